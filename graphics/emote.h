// Binding of the E-mote libraries: the driver library must be loadable, the
// wrapper library provides the calls. Neither exists on Linux, so E-mote
// stays off unless a test registers a fake pair. Each call goes through a
// typed wrapper that does nothing (or answers null / 0) when the library
// lacks that entry. The binding sits with the graphics records, which hold
// the players and release them when a record goes; the players themselves
// are media/emote_player.h.
#pragma once
#include <cstdint>

#include "core/app.h"   // g_emoteAvailable

// What the driver is created on: the Direct3D device and two zero words.
struct EmoteDeviceDesc {
  void* device;
  uint32_t reserved0;
  uint32_t reserved1;
};

// One typed pointer per ordinal the engine calls; null when missing.
struct EmoteApi {
  void* (*createDriver)(EmoteDeviceDesc* desc);                                   // 2
  void (*releaseDriver)(void* driver);                                            // 102
  void (*setupDriver)(void* driver, int32_t zero);                                // 110
  void (*createPlayer)(void* driver, const void* data, uint32_t size, void** outPlayer);  // 119
  void (*releasePlayer)(void* player);                                            // 202
  void (*initPlayer)(void* player);                                               // 205
  void (*setFloatA)(void* player, float value);                                   // 214
  void (*setFloatC)(void* player, float value);                                   // 216
  void (*setFloatB)(void* player, float value);                                   // 218
  void (*setCoord)(void* player, float x, float y, int32_t zero0, int32_t zero1);  // 220
  void (*setScale)(void* player, float scale, int32_t zero0, int32_t zero1);       // 222
  void (*setRotation)(void* player, float radians, int32_t zero0, int32_t zero1);  // 224
  void (*setVariable)(void* player, const char* name, float value, float time, int32_t zero);  // 233
  void (*setFloatEx)(void* player, float a, float b, float c, float d, float e);  // 235
  void (*clearFloatEx)(void* player);                                             // 236
  void (*playMotion)(void* player, const char* nameUtf8, int32_t one);            // 245
  uint8_t (*isMotionRunning)(void* player, const char* empty);                    // 246
  void (*setString)(void* player, const char* textUtf8);                          // 247
  void (*callPlain)(void* player);                                                // 253
  void (*advance)(void* player, float sixtieths);                                 // 254
  uint8_t (*isAnimating)(void* player);                                           // 255
  void (*draw)(void* player);                                                     // 256
};

extern EmoteApi g_emoteApi;
// g_emoteAvailable (core/app.h): the wrapper library is bound.

// Start-up: probe the driver library, then bind the wrapper library. Returns
// g_emoteAvailable.
uint8_t Emote_Bind();
// Shutdown: unloads the wrapper library and clears the table and the flag.
void Emote_Unbind();

// Typed calls. Each checks its entry; a missing entry (or E-mote off) gives
// null / 0 and calls nothing.
void* EmoteLib_CreateDriver(void* device);
void EmoteLib_ReleaseDriver(void* driver);
void EmoteLib_SetupDriver(void* driver);
void* EmoteLib_CreatePlayer(void* driver, const void* data, uint32_t size);
void EmoteLib_ReleasePlayer(void* player);
void EmoteLib_InitPlayer(void* player);
void EmoteLib_SetFloatA(void* player, float value);
void EmoteLib_SetFloatB(void* player, float value);
void EmoteLib_SetFloatC(void* player, float value);
void EmoteLib_SetCoord(void* player, float x, float y);
void EmoteLib_SetScale(void* player, float scale);
void EmoteLib_SetRotation(void* player, float radians);
void EmoteLib_SetVariable(void* player, const char* name, float value, float time);
void EmoteLib_SetFloatEx(void* player, float a, float b, float c, float d, float e);
void EmoteLib_ClearFloatEx(void* player);
void EmoteLib_PlayMotion(void* player, const char* nameUtf8);
uint8_t EmoteLib_IsMotionRunning(void* player);
void EmoteLib_SetString(void* player, const char* textUtf8);
void EmoteLib_CallPlain(void* player);
void EmoteLib_Advance(void* player, float sixtieths);
uint8_t EmoteLib_IsAnimating(void* player);
void EmoteLib_Draw(void* player);
