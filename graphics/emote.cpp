/*
 * Loads the wrapper library, fills a table of function pointers by ordinal and forwards typed
 * calls through it. Emote_Bind has to succeed before a wrapper can reach the library; until then,
 * and again after Emote_Unbind, the table is all null and the wrappers fall through to their empty
 * answers. The library handle, the table and g_emoteAvailable change together, so they always
 * describe the same state.
 */
#include "graphics/emote.h"

#include "platform/library/plat_library.h"

EmoteApi g_emoteApi = {};

// Owned here. The pointers in g_emoteApi are good only while this handle stays loaded.
static PlatLibrary* s_emoteLib = nullptr;

// Fn is deduced from the table slot, so the signature declared in EmoteApi is the one used for the
// call and has to match the entry behind that ordinal.
template <typename Fn>
static void BindOrdinal(Fn* slot, int ordinal) {
  *slot = reinterpret_cast<Fn>(Plat_GetProcByOrdinal(s_emoteLib, ordinal));
}

uint8_t Emote_Bind() {
  // Dropping an earlier binding first keeps a second call from leaking its handle, and leaves the
  // table and flag cleared if a load below fails.
  Emote_Unbind();
  // The wrapper needs the driver; the probe only checks that it loads.
  PlatLibrary* driver = Plat_LoadLibrary("emotedriver.dll");
  if (!driver) return 0;
  Plat_FreeLibrary(driver);
  s_emoteLib = Plat_LoadLibrary("RIRirir.dll");
  if (!s_emoteLib) return 0;
  // A missing entry is accepted: its wrapper then does nothing.
  EmoteApi& a = g_emoteApi;
  // The ordinals must agree with the numbers beside the fields in EmoteApi. They do not follow the
  // letters: setFloatC is 216 and setFloatB is 218.
  BindOrdinal(&a.createDriver, 2);
  BindOrdinal(&a.releaseDriver, 102);
  BindOrdinal(&a.setupDriver, 110);
  BindOrdinal(&a.createPlayer, 119);
  BindOrdinal(&a.releasePlayer, 202);
  BindOrdinal(&a.initPlayer, 205);
  BindOrdinal(&a.setFloatA, 214);
  BindOrdinal(&a.setFloatC, 216);
  BindOrdinal(&a.setFloatB, 218);
  BindOrdinal(&a.setCoord, 220);
  BindOrdinal(&a.setScale, 222);
  BindOrdinal(&a.setRotation, 224);
  BindOrdinal(&a.setVariable, 233);
  BindOrdinal(&a.setFloatEx, 235);
  BindOrdinal(&a.clearFloatEx, 236);
  BindOrdinal(&a.playMotion, 245);
  BindOrdinal(&a.isMotionRunning, 246);
  BindOrdinal(&a.setString, 247);
  BindOrdinal(&a.callPlain, 253);
  BindOrdinal(&a.advance, 254);
  BindOrdinal(&a.isAnimating, 255);
  BindOrdinal(&a.draw, 256);
  // Set once the library is loaded, even if some entries came back null, so the flag does not
  // promise that a particular call exists.
  g_emoteAvailable = 1;
  return 1;
}

// Release players and drivers before this: afterwards the release wrappers find a null entry and
// do nothing. May be called when nothing is bound.
void Emote_Unbind() {
  if (s_emoteLib) Plat_FreeLibrary(s_emoteLib);
  s_emoteLib = nullptr;
  g_emoteApi = {};
  g_emoteAvailable = 0;
}

// Every wrapper also refuses a null handle: a player is never created
// without a driver, and no call reaches the library for a missing player.
void* EmoteLib_CreateDriver(void* device) {
  if (!g_emoteApi.createDriver) return nullptr;
  EmoteDeviceDesc desc{device, 0, 0};
  return g_emoteApi.createDriver(&desc);
}

void EmoteLib_ReleaseDriver(void* driver) {
  if (g_emoteApi.releaseDriver && driver) g_emoteApi.releaseDriver(driver);
}

void EmoteLib_SetupDriver(void* driver) {
  if (g_emoteApi.setupDriver && driver) g_emoteApi.setupDriver(driver, 0);
}

void* EmoteLib_CreatePlayer(void* driver, const void* data, uint32_t size) {
  if (!g_emoteApi.createPlayer || !driver || !data) return nullptr;
  // Starts as null so that a call which leaves the out parameter untouched is seen by the caller
  // as no player.
  void* player = nullptr;
  g_emoteApi.createPlayer(driver, data, size, &player);
  return player;
}

// The handle is passed by value, so the caller has to forget its own copy.
void EmoteLib_ReleasePlayer(void* player) {
  if (g_emoteApi.releasePlayer && player) g_emoteApi.releasePlayer(player);
}

void EmoteLib_InitPlayer(void* player) {
  if (g_emoteApi.initPlayer && player) g_emoteApi.initPlayer(player);
}

void EmoteLib_SetFloatA(void* player, float value) {
  if (g_emoteApi.setFloatA && player) g_emoteApi.setFloatA(player, value);
}

void EmoteLib_SetFloatB(void* player, float value) {
  if (g_emoteApi.setFloatB && player) g_emoteApi.setFloatB(player, value);
}

void EmoteLib_SetFloatC(void* player, float value) {
  if (g_emoteApi.setFloatC && player) g_emoteApi.setFloatC(player, value);
}

void EmoteLib_SetCoord(void* player, float x, float y) {
  // The two trailing integers are fixed at zero here and in the scale and rotation calls; callers
  // cannot set them.
  if (g_emoteApi.setCoord && player) g_emoteApi.setCoord(player, x, y, 0, 0);
}

void EmoteLib_SetScale(void* player, float scale) {
  if (g_emoteApi.setScale && player) g_emoteApi.setScale(player, scale, 0, 0);
}

void EmoteLib_SetRotation(void* player, float radians) {
  if (g_emoteApi.setRotation && player) g_emoteApi.setRotation(player, radians, 0, 0);
}

void EmoteLib_SetVariable(void* player, const char* name, float value, float time) {
  // The name is checked as well as the player, so a null name drops the call.
  if (g_emoteApi.setVariable && player && name) g_emoteApi.setVariable(player, name, value, time, 0);
}

void EmoteLib_SetFloatEx(void* player, float a, float b, float c, float d, float e) {
  if (g_emoteApi.setFloatEx && player) g_emoteApi.setFloatEx(player, a, b, c, d, e);
}

void EmoteLib_ClearFloatEx(void* player) {
  if (g_emoteApi.clearFloatEx && player) g_emoteApi.clearFloatEx(player);
}

void EmoteLib_PlayMotion(void* player, const char* nameUtf8) {
  if (g_emoteApi.playMotion && player && nameUtf8) g_emoteApi.playMotion(player, nameUtf8, 1);
}

// Without an entry or a player the answer is 0, the same as for a motion that has ended.
uint8_t EmoteLib_IsMotionRunning(void* player) {
  if (!g_emoteApi.isMotionRunning || !player) return 0;
  return g_emoteApi.isMotionRunning(player, "");
}

void EmoteLib_SetString(void* player, const char* textUtf8) {
  if (g_emoteApi.setString && player && textUtf8) g_emoteApi.setString(player, textUtf8);
}

void EmoteLib_CallPlain(void* player) {
  if (g_emoteApi.callPlain && player) g_emoteApi.callPlain(player);
}

void EmoteLib_Advance(void* player, float sixtieths) {
  if (g_emoteApi.advance && player) g_emoteApi.advance(player, sixtieths);
}

uint8_t EmoteLib_IsAnimating(void* player) {
  if (!g_emoteApi.isAnimating || !player) return 0;
  return g_emoteApi.isAnimating(player);
}

void EmoteLib_Draw(void* player) {
  if (g_emoteApi.draw && player) g_emoteApi.draw(player);
}
