// E-mote players: up to 128 at once, each owned by the graphics object whose
// image it replaces, living on the driver that sits on the off-screen drawing
// device. Players are advanced by elapsed time every frame, drawn by the
// device's layer drawing and driven by command 12. Everything here does
// nothing unless the E-mote library is bound (g_emoteAvailable).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/soft3d/soft_d3d.h"

struct CgRecord;

constexpr int EMOTE_SLOT_COUNT = 128;
// A frame whose lateness exceeds this (ms) advances its players by
// EMOTE_LATE_STEP_MS instead.
constexpr float EMOTE_LATE_LIMIT_MS = 10000.0f;
constexpr float EMOTE_LATE_STEP_MS = 16.0f;
// Command 12 hands at most this many named variables to a player.
constexpr int EMOTE_MAX_VARIABLES = 256;

struct EmoteSlot {
  CgRecord* record;   // null: free
  float pendingMs;    // elapsed time not yet given to the player
};

extern EmoteSlot g_emotePlayers[EMOTE_SLOT_COUNT];
extern void* g_emoteDriver;

// The driver on the device: releases every player, then creates the driver
// when there is none. 0 when a driver exists afterwards, 1 otherwise.
int Emote_InitDevice(void* device);

// 0 created and registered, 1 refused (after its box; the record keeps no
// player).
int Emote_CreatePlayer(CgRecord* rec, const void* data, uint32_t size);
void Emote_ReleasePlayer(CgRecord* rec);
// Every player, then the driver.
void Emote_ReleaseAll();
// True while any player still has an animation running (the frame loop keeps
// drawing for it).
bool Emote_AnyPlayerAnimating();
// Effects 8 and 9 hand a player to another record: its slots follow it.
void Emote_RetargetSlots(CgRecord* from, CgRecord* to);
// The slot of a record, or -1.
int Emote_FindSlot(const CgRecord* rec);

// Drawing, in the order the layer drawing calls them (the device's
// transforms for a player come between the rotation and the pending time:
// Gpu_SetEmoteTransforms in display/gpu_internal.h).
void Emote_SetCoord(CgRecord* rec, float x, float y);
void Emote_SetScale(CgRecord* rec, float scale);
void Emote_SetRotation(CgRecord* rec, float radians);
// Gives the record's pending time to its player (when not 0) and zeroes it.
void Emote_AdvancePending(CgRecord* rec);
void Emote_Draw(CgRecord* rec);
// ms * 0.06 sixtieths of a second.
void Emote_Advance(CgRecord* rec, float ms);

// The world, view and projection transforms of a target of width x height
// with offsets a, b and rotation c (degrees). A zero width or height counts
// as a 1 x 1 target.
struct EmoteTransforms {
  SoftMatrix world, view, projection;
};
EmoteTransforms Emote_ComputeTransforms(float width, float height, float a, float b, float c);

// The frame pacer's step: hands every pending time to its player, then
// stores this frame's lateness (ms) as the new pending time of every slot.
void Emote_PaceFrame(uint32_t lateMs);

// Shift-JIS to UTF-8 for the library; an invalid sequence gives "".
std::string Str_SjisToUtf8(std::string_view sjis);

// Command 12.
int Cmd_EmoteControl();

// Start-up: connects the image decoder, object deletion and effects 8 and 9
// to this module.
void Emote_InstallHooks();

// Tests: frees every slot without calling the library.
void Emote_ResetForTest();
