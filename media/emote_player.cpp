/*
 * Ties each E-mote player to the image record that owns it, through two links kept in step: the
 * record's emotePlayer pointer and a slot in a fixed table that also holds time not yet played.
 * Creation fills both and release clears both. Emote_PaceFrame loads the slots with a frame's
 * time; drawing spends it through Emote_AdvancePending, and the next pace step spends whatever was
 * not drawn. Players live on one shared driver, so they are released before it.
 */
#include "media/emote_player.h"

#include <cmath>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "graphics/cg_record.h"
#include "graphics/emote.h"
#include "graphics/fx.h"
#include "platform/text/plat_text.h"
#include "resources/img_decode.h"

EmoteSlot g_emotePlayers[EMOTE_SLOT_COUNT];
void* g_emoteDriver = nullptr;

namespace {

// "EmotePlayerがすでに読み込まれています."
constexpr char EMOTE_MSG_ALREADY[] =
    "EmotePlayer\x82\xaa\x82\xb7\x82\xc5\x82\xc9\x93\xc7\x82\xdd\x8d\x9e\x82\xdc\x82\xea\x82\xc4\x82\xa2\x82\xdc"
    "\x82\xb7.";
// "EmotePlayer読み込みに失敗しました."
constexpr char EMOTE_MSG_LOAD_FAILED[] =
    "EmotePlayer\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// "EmotePlayer最大読込数をオーバーしました."
constexpr char EMOTE_MSG_TOO_MANY[] =
    "EmotePlayer\x8d\xc5\x91\xe5\x93\xc7\x8d\x9e\x90\x94\x82\xf0\x83I\x81[\x83o\x81[\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";

constexpr float PI = 3.14159265358979323846f;

void* PlayerOf(const CgRecord* rec) { return rec ? rec->emotePlayer : nullptr; }

// The image decoder's call: the player, or null after the refusal's box.
void* CreateForDecoder(CgRecord* target, const uint8_t* data, uint32_t size) {
  if (Emote_CreatePlayer(target, data, size) != 0) return nullptr;
  return target->emotePlayer;
}

}  // namespace

int Emote_InitDevice(void* device) {
  // Also nulls g_emoteDriver, so the test below passes and the driver is built on the new device.
  Emote_ReleaseAll();
  if (!g_emoteDriver) {
    g_emoteDriver = EmoteLib_CreateDriver(device);
    EmoteLib_SetupDriver(g_emoteDriver);
  }
  return g_emoteDriver ? 0 : 1;
}

int Emote_FindSlot(const CgRecord* rec) {
  // Free slots hold a null record, so a null argument would otherwise match the first free one.
  if (!rec) return -1;
  for (int i = 0; i < EMOTE_SLOT_COUNT; i++)
    if (g_emotePlayers[i].record == rec) return i;
  return -1;
}

int Emote_CreatePlayer(CgRecord* rec, const void* data, uint32_t size) {
  if (!rec) return 1;
  if (rec->emotePlayer) {
    Err_ShowBox("", "%s", EMOTE_MSG_ALREADY);
    return 1;
  }
  // Without a driver (the device fell back to the processor after the library
  // bound) the library would be handed a null driver: refuse instead.
  void* player = g_emoteDriver ? EmoteLib_CreatePlayer(g_emoteDriver, data, size) : nullptr;
  if (!player) {
    Err_ShowBox("", "%s", EMOTE_MSG_LOAD_FAILED);
    return 1;
  }
  int slot = -1;
  for (int i = 0; i < EMOTE_SLOT_COUNT && slot < 0; i++)
    if (!g_emotePlayers[i].record) slot = i;
  if (slot < 0) {
    Err_ShowBox("", "%s", EMOTE_MSG_TOO_MANY);
    // The player exists but has no slot to be paced from, so it is given back here.
    EmoteLib_ReleasePlayer(player);
    rec->emotePlayer = nullptr;
    return 1;
  }
  rec->emotePlayer = player;
  g_emotePlayers[slot] = EmoteSlot{rec, 0.0f};
  // 0.5 is what command 12 passes for a script value of 5000.
  EmoteLib_SetFloatA(player, 0.5f);
  EmoteLib_SetFloatB(player, 0.5f);
  EmoteLib_SetFloatC(player, 0.5f);
  return 0;
}

void Emote_ReleasePlayer(CgRecord* rec) {
  if (!rec || !rec->emotePlayer) return;
  for (EmoteSlot& s : g_emotePlayers)
    if (s.record == rec) s = EmoteSlot{nullptr, 0.0f};
  EmoteLib_ReleasePlayer(rec->emotePlayer);
  rec->emotePlayer = nullptr;
  rec->textureKind = 0;
}

void Emote_ReleaseAll() {
  for (EmoteSlot& s : g_emotePlayers) {
    if (s.record) Emote_ReleasePlayer(s.record);
    // Emote_ReleasePlayer returns early for a record whose player is already gone and leaves its
    // slot taken; this frees it anyway.
    s = EmoteSlot{nullptr, 0.0f};
  }
  if (g_emoteDriver) EmoteLib_ReleaseDriver(g_emoteDriver);
  g_emoteDriver = nullptr;
}

// Moves only the slot, with its pending time; the emotePlayer pointers of both records are left to
// the caller.
void Emote_RetargetSlots(CgRecord* from, CgRecord* to) {
  for (EmoteSlot& s : g_emotePlayers)
    if (s.record == from) s.record = to;
}

void Emote_SetCoord(CgRecord* rec, float x, float y) { EmoteLib_SetCoord(PlayerOf(rec), x, y); }
void Emote_SetScale(CgRecord* rec, float scale) { EmoteLib_SetScale(PlayerOf(rec), scale); }
void Emote_SetRotation(CgRecord* rec, float radians) { EmoteLib_SetRotation(PlayerOf(rec), radians); }
void Emote_Draw(CgRecord* rec) { EmoteLib_Draw(PlayerOf(rec)); }
// For example, 16 ms becomes 0.96 and 1000 ms becomes 60.
void Emote_Advance(CgRecord* rec, float ms) { EmoteLib_Advance(PlayerOf(rec), ms * 0.06f); }

void Emote_AdvancePending(CgRecord* rec) {
  int slot = Emote_FindSlot(rec);
  if (slot < 0 || g_emotePlayers[slot].pendingMs == 0.0f) return;
  Emote_Advance(rec, g_emotePlayers[slot].pendingMs);
  g_emotePlayers[slot].pendingMs = 0.0f;
}

EmoteTransforms Emote_ComputeTransforms(float w, float h, float a, float b, float c) {
  // Either size 0 would divide by zero in the projection.
  if (w == 0.0f || h == 0.0f) w = h = 1.0f;
  EmoteTransforms t{};
  // With the eye h / 2 from the plane z = 0, one unit there covers one pixel. At 1280 x 720 a
  // point 640 from the centre gives 640 * 0.5625 / 360 = 1, the edge of the target.
  t.projection.m[0][0] = h / w;
  t.projection.m[1][1] = 1.0f;
  t.projection.m[2][2] = 1.0f;
  t.projection.m[2][3] = 1.0f;
  SoftVec3 eye{-0.5f - a, 0.5f - b, h / 2};
  SoftVec3 at{-0.5f - a, 0.5f - b, h / 2 - 1.0f};
  SoftVec3 up{0.0f, -1.0f, 0.0f};
  SoftMat_LookAtLH(&t.view, &eye, &at, &up);
  // Mirrors x only; the translation of 0.5 + a made by the look-at stays, so a positive a still
  // shifts the picture the same way.
  t.view.m[0][0] = -t.view.m[0][0];
  SoftMatrix rotation, identity;
  SoftMat_RotationZ(&rotation, -2.0f * PI * c / 360.0f);
  SoftMat_Multiply(&t.world, &rotation, SoftMat_Identity(&identity));
  return t;
}

void Emote_PaceFrame(uint32_t lateMs) {
  if (!g_emoteAvailable) return;
  // Spends time no draw has taken, since the loop below overwrites it rather than adding to it.
  // Slots already drawn hold 0 and are skipped.
  for (EmoteSlot& s : g_emotePlayers)
    if (s.record && s.pendingMs != 0.0f) {
      Emote_Advance(s.record, s.pendingMs);
      s.pendingMs = 0.0f;
    }
  float late = float(lateMs);
  // 10000 ms still passes whole; 10001 ms becomes 16.
  if (late > EMOTE_LATE_LIMIT_MS) late = EMOTE_LATE_STEP_MS;
  for (EmoteSlot& s : g_emotePlayers)
    if (s.record) s.pendingMs = late;
}

bool Emote_AnyPlayerAnimating() {
  for (const EmoteSlot& s : g_emotePlayers) {
    void* player = PlayerOf(s.record);
    // Covers free slots too, as a null record yields a null player.
    if (!player) continue;
    if (EmoteLib_IsAnimating(player) == 1) return true;
    if (EmoteLib_IsMotionRunning(player) == 1) return true;
  }
  return false;
}

std::string Str_SjisToUtf8(std::string_view sjis) {
  std::string out;
  if (!Plat_SjisToUtf8Strict(sjis, &out)) return std::string();
  return out;
}

void Emote_InstallHooks() {
  g_imgEmoteCreatePlayer = CreateForDecoder;
  g_cgReleaseEmoteHook = Emote_ReleasePlayer;
  g_fxEmoteRetargetHook = Emote_RetargetSlots;
}

// Records keep their emotePlayer pointers, so Emote_CreatePlayer still refuses one that had a
// player.
void Emote_ResetForTest() {
  for (EmoteSlot& s : g_emotePlayers) s = EmoteSlot{nullptr, 0.0f};
  g_emoteDriver = nullptr;
}
