// A fake pair of E-mote libraries ("emotedriver.dll" and "RIRirir.dll")
// registered in the library table. Every call is logged; the answers of the
// driver and player creation and of the two queries can be scripted.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FakeEmoteCall {
  int ordinal;
  void* handle;           // driver or player (for ordinal 2: the device)
  const void* data;       // 119: file data
  uint32_t size;          // 119: file size
  int32_t ints[2];        // the integer arguments, in order
  float floats[5];        // the float arguments, in order
  std::string text;       // 233, 245, 246, 247: the text argument
};

struct FakeEmoteScript {
  bool driverNull = false;     // ordinal 2 answers null
  bool playerNull = false;     // ordinal 119 stores null
  uint8_t motionRunning = 0;   // answer of ordinal 246
  uint8_t animating = 0;       // answer of ordinal 255
};

// Registers both libraries (with every entry the engine uses), clears the log
// and resets the script. Uninstall unregisters both.
void FakeEmote_Install();
void FakeEmote_Uninstall();
FakeEmoteScript& FakeEmote_Script();
const std::vector<FakeEmoteCall>& FakeEmote_Calls();
void FakeEmote_ClearCalls();
// The handles the fake gives out: distinct for this many players in a row.
constexpr int FAKE_EMOTE_PLAYERS = 256;
// What a player's draw leaves in the device's current target: an opaque
// green square of this size at its top left.
constexpr int FAKE_EMOTE_SQUARE = 4;
constexpr uint32_t FAKE_EMOTE_COLOUR = 0xFF00FF00u;
void* FakeEmote_Driver();
void* FakeEmote_Player(int index);
