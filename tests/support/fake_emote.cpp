/*
 * Each entry point here appends a record to one shared log and, where it has an answer to give,
 * takes it from the script a test has set. The functions reach the caller through an ordinal table
 * that the install step registers under a library name, so the calling code looks them up as it
 * would real ones. Handles are plain addresses of static bytes. The log, script, player counter
 * and remembered device are file-wide, so only one fake exists at a time and a test should install
 * it before using it.
 */
#include "tests/support/fake_emote.h"

#include "display/gpu.h"
#include "graphics/emote.h"
#include "platform/library/plat_library.h"
#include "platform/soft3d/soft_d3d.h"

#include <type_traits>

static std::vector<FakeEmoteCall> s_calls;
static FakeEmoteScript s_script;
// Only the addresses of this byte and of the player bytes matter: they serve as handles, and their
// contents are neither read nor written here.
static char s_driver;
static char s_players[FAKE_EMOTE_PLAYERS];
static int s_nextPlayer = 0;
static void* s_device = nullptr;   // what the driver was made on: the player draws there

// Starts from a zeroed record, so arguments an entry doesn't have read as 0, null or empty text.
// The returned reference points into the vector and is good only until the next call is logged or
// the log is cleared, so callers fill it at once.
static FakeEmoteCall& Log(int ordinal, void* handle) {
  FakeEmoteCall c{};
  c.ordinal = ordinal;
  c.handle = handle;
  s_calls.push_back(c);
  return s_calls.back();
}

// The device is remembered and logged even when the script makes the answer null. It takes the
// handle's place in the record because no driver exists yet.
static void* CreateDriver(EmoteDeviceDesc* desc) {
  s_device = desc->device;
  FakeEmoteCall& c = Log(2, desc->device);
  c.ints[0] = int32_t(desc->reserved0);
  c.ints[1] = int32_t(desc->reserved1);
  return s_script.driverNull ? nullptr : &s_driver;
}
static void ReleaseDriver(void* d) { Log(102, d); }
static void SetupDriver(void* d, int32_t zero) { Log(110, d).ints[0] = zero; }
// The record keeps the data pointer, not a copy of the bytes, so a test may read through it only
// while the caller's buffer lives. A scripted null leaves s_nextPlayer alone, so the next success
// still gets the next handle. The 257th player gets the first handle again, as 256 % 256 is 0.
static void CreatePlayer(void* d, const void* data, uint32_t size, void** out) {
  FakeEmoteCall& c = Log(119, d);
  c.data = data;
  c.size = size;
  *out = s_script.playerNull ? nullptr : &s_players[s_nextPlayer++ % FAKE_EMOTE_PLAYERS];
}
static void PlayerOnly(int ordinal, void* p) { Log(ordinal, p); }
static void ReleasePlayer(void* p) { PlayerOnly(202, p); }
static void InitPlayer(void* p) { PlayerOnly(205, p); }
static void ClearFloatEx(void* p) { PlayerOnly(236, p); }
static void CallPlain(void* p) { PlayerOnly(253, p); }
// A player draws a small opaque green square at the top left of whatever the
// device draws into, as a real player draws through the device it was given.
static void Draw(void* p) {
  // Logged before the device check, so a test sees the call even when nothing is drawn.
  PlayerOnly(256, p);
  // Tests of the player slots make the driver on a stand-in pointer: only
  // the engine's real device is drawn on.
  if (!s_device || s_device != static_cast<void*>(g_d3dDevice)) return;
  const SoftRect square{0, 0, FAKE_EMOTE_SQUARE, FAKE_EMOTE_SQUARE};
  SoftDev_Clear(static_cast<SoftDevice*>(s_device), 1, &square, SOFT_CLEAR_TARGET, FAKE_EMOTE_COLOUR, 1.0f, 0);
}
static void OneFloat(int ordinal, void* p, float f) { Log(ordinal, p).floats[0] = f; }
static void SetFloatA(void* p, float f) { OneFloat(214, p, f); }
static void SetFloatC(void* p, float f) { OneFloat(216, p, f); }
static void SetFloatB(void* p, float f) { OneFloat(218, p, f); }
static void Advance(void* p, float f) { OneFloat(254, p, f); }
// Despite the name, the two integers are logged as received, which lets a test check that the
// engine really passes zeros.
static void FloatAndZeros(int ordinal, void* p, float f, int32_t a, int32_t b) {
  FakeEmoteCall& c = Log(ordinal, p);
  c.floats[0] = f;
  c.ints[0] = a;
  c.ints[1] = b;
}
static void SetScale(void* p, float f, int32_t a, int32_t b) { FloatAndZeros(222, p, f, a, b); }
static void SetRotation(void* p, float f, int32_t a, int32_t b) { FloatAndZeros(224, p, f, a, b); }
static void SetCoord(void* p, float x, float y, int32_t a, int32_t b) {
  FakeEmoteCall& c = Log(220, p);
  c.floats[0] = x;
  c.floats[1] = y;
  c.ints[0] = a;
  c.ints[1] = b;
}
// The name is copied into the record's string, so it outlives the caller's buffer; it must not be
// null.
static void SetVariable(void* p, const char* name, float value, float time, int32_t zero) {
  FakeEmoteCall& c = Log(233, p);
  c.text = name;
  c.floats[0] = value;
  c.floats[1] = time;
  c.ints[0] = zero;
}
static void SetFloatEx(void* p, float a, float b, float c, float d, float e) {
  FakeEmoteCall& call = Log(235, p);
  float v[5] = {a, b, c, d, e};
  for (int i = 0; i < 5; i++) call.floats[i] = v[i];
}
static void PlayMotion(void* p, const char* name, int32_t one) {
  FakeEmoteCall& c = Log(245, p);
  c.text = name;
  c.ints[0] = one;
}
// The script is read at each call, so a test can change the answer between two queries.
static uint8_t IsMotionRunning(void* p, const char* empty) {
  Log(246, p).text = empty;
  return s_script.motionRunning;
}
static void SetString(void* p, const char* text) { Log(247, p).text = text; }
static uint8_t IsAnimating(void* p) {
  Log(255, p);
  return s_script.animating;
}

// Each entry must have exactly the shape the engine calls it with.
#define EXPORT(ord, fn, field)                                                          \
  {nullptr, ord, [] {                                                                   \
     static_assert(std::is_same_v<decltype(&fn), decltype(EmoteApi::field)>, #fn);      \
     return reinterpret_cast<void*>(&fn);                                               \
   }()}
// Entries carry no name and are identified by ordinal alone. The number here and the one the
// function logs are written separately, so change both together.
static const PlatExport s_exports[] = {
    EXPORT(2, CreateDriver, createDriver),
    EXPORT(102, ReleaseDriver, releaseDriver),
    EXPORT(110, SetupDriver, setupDriver),
    EXPORT(119, CreatePlayer, createPlayer),
    EXPORT(202, ReleasePlayer, releasePlayer),
    EXPORT(205, InitPlayer, initPlayer),
    EXPORT(214, SetFloatA, setFloatA),
    EXPORT(216, SetFloatC, setFloatC),
    EXPORT(218, SetFloatB, setFloatB),
    EXPORT(220, SetCoord, setCoord),
    EXPORT(222, SetScale, setScale),
    EXPORT(224, SetRotation, setRotation),
    EXPORT(233, SetVariable, setVariable),
    EXPORT(235, SetFloatEx, setFloatEx),
    EXPORT(236, ClearFloatEx, clearFloatEx),
    EXPORT(245, PlayMotion, playMotion),
    EXPORT(246, IsMotionRunning, isMotionRunning),
    EXPORT(247, SetString, setString),
    EXPORT(253, CallPlain, callPlain),
    EXPORT(254, Advance, advance),
    EXPORT(255, IsAnimating, isAnimating),
    EXPORT(256, Draw, draw),
};
#undef EXPORT

void FakeEmote_Install() {
  s_calls.clear();
  s_script = {};
  s_nextPlayer = 0;
  s_device = nullptr;
  // This library is registered with no entries at all; the whole table belongs to the other one.
  Plat_RegisterLibrary("emotedriver.dll", nullptr, 0);
  Plat_RegisterLibrary("RIRirir.dll", s_exports, int(sizeof s_exports / sizeof s_exports[0]));
}

// The log and the script outlast this call and can still be read until they are cleared or the
// fake is installed again.
void FakeEmote_Uninstall() {
  Plat_UnregisterLibrary("emotedriver.dll");
  Plat_UnregisterLibrary("RIRirir.dll");
}

FakeEmoteScript& FakeEmote_Script() { return s_script; }
// The reference follows the live log, so later calls show up in it, but a reference to a single
// record may dangle once another call is logged.
const std::vector<FakeEmoteCall>& FakeEmote_Calls() { return s_calls; }
void FakeEmote_ClearCalls() { s_calls.clear(); }
void* FakeEmote_Driver() { return &s_driver; }
// Index 0 is the first player made after an install, and 256 wraps back to it. The index must not
// be negative.
void* FakeEmote_Player(int index) { return &s_players[index % FAKE_EMOTE_PLAYERS]; }
