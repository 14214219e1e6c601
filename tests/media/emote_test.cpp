/*
 * Checks how the Emote layer binds two optional libraries and forwards calls to them, using a fake
 * that records what reaches it. FakeEmote_Install registers both libraries, Emote_Bind then fills
 * g_emoteApi and sets g_emoteAvailable, and the EmoteLib_ functions go through that table to the
 * fake. The tests script the fake's answers and read its call log. Registry, binding and dialog
 * log are global state, so a fixture resets them, and a test must install the fake before it
 * binds.
 */
#include "graphics/emote.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "tests/support/fake_emote.h"

namespace {

class EmoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_ResetLibraries();
    Plat_DialogLogClear();
  }
  void TearDown() override {
    // Unbinding comes first because a bound wrapper library is still held, and the registry should
    // not be reset underneath it.
    Emote_Unbind();
    Plat_ResetLibraries();
  }
};

TEST_F(EmoteTest, AbsentLibrariesLeaveEmoteOffSilently) {
  // As built: neither library exists here.
  EXPECT_EQ(Plat_LoadLibrary("emotedriver.dll"), nullptr);
  EXPECT_EQ(Emote_Bind(), 0);
  EXPECT_EQ(g_emoteAvailable, 0);
  struct Case {
    const char* label;
    bool driver, wrapper;
  } cases[] = {{"neither", false, false}, {"driver only", true, false}, {"wrapper only", false, true}};
  for (const Case& c : cases) {
    // Both libraries are registered and then the absent one is removed, so "driver only" means
    // that just RIRirir.dll is taken away.
    FakeEmote_Install();
    if (!c.driver) Plat_UnregisterLibrary("emotedriver.dll");
    if (!c.wrapper) Plat_UnregisterLibrary("RIRirir.dll");
    EXPECT_EQ(Emote_Bind(), 0) << c.label;
    EXPECT_EQ(g_emoteAvailable, 0) << c.label;
    EXPECT_EQ(g_emoteApi.draw, nullptr) << c.label;
    // With one library present it may be loaded before the other is found missing. A count of 0
    // shows that a failed bind leaves nothing held.
    EXPECT_EQ(Plat_LibraryLoadCount("emotedriver.dll"), 0) << c.label;
    EXPECT_EQ(Plat_LibraryLoadCount("RIRirir.dll"), 0) << c.label;
    FakeEmote_Uninstall();
  }
  // Without the library every call is a no-op answering null or 0.
  EXPECT_EQ(EmoteLib_CreateDriver(nullptr), nullptr);
  // Real handles of the fake are passed here, so the null and 0 answers come from the missing
  // binding and not from a null handle.
  EXPECT_EQ(EmoteLib_CreatePlayer(FakeEmote_Driver(), "x", 1), nullptr);
  EXPECT_EQ(EmoteLib_IsAnimating(FakeEmote_Player(0)), 0);
  EmoteLib_Draw(FakeEmote_Player(0));
  EXPECT_TRUE(FakeEmote_Calls().empty());
  EXPECT_TRUE(Plat_DialogLog().empty());
}

TEST_F(EmoteTest, BindProbesTheDriverAndKeepsTheWrapper) {
  FakeEmote_Install();
  EXPECT_EQ(Emote_Bind(), 1);
  EXPECT_EQ(g_emoteAvailable, 1);
  EXPECT_EQ(Plat_LibraryLoadCount("emotedriver.dll"), 0);  // loaded and unloaded again
  // The wrapper has to stay loaded, since the pointers in g_emoteApi lead into it.
  EXPECT_EQ(Plat_LibraryLoadCount("RIRirir.dll"), 1);
  EXPECT_NE(g_emoteApi.createDriver, nullptr);
  EXPECT_NE(g_emoteApi.draw, nullptr);
  Emote_Unbind();
  EXPECT_EQ(g_emoteAvailable, 0);
  // The table is emptied together with the unload, so no pointer into the released library
  // remains.
  EXPECT_EQ(g_emoteApi.createDriver, nullptr);
  EXPECT_EQ(Plat_LibraryLoadCount("RIRirir.dll"), 0);
}

TEST_F(EmoteTest, WrappersPassTheirArguments) {
  FakeEmote_Install();
  ASSERT_EQ(Emote_Bind(), 1);
  int device = 0;
  void* driver = EmoteLib_CreateDriver(&device);
  ASSERT_EQ(driver, FakeEmote_Driver());
  static const char kData[] = "psb";
  void* player = EmoteLib_CreatePlayer(driver, kData, 3);
  ASSERT_EQ(player, FakeEmote_Player(0));
  // Both answers are set to 1 because 0 is also what an unbound call returns.
  FakeEmote_Script().motionRunning = 1;
  FakeEmote_Script().animating = 1;
  FakeEmote_ClearCalls();

  // Each row pairs one wrapper call with the export number it must reach and an optional look at
  // the recorded arguments. The two release rows stand last because the rows before them use the
  // same player and driver.
  struct Case {
    int ordinal;
    std::function<void()> call;
    std::function<void(const FakeEmoteCall&)> check;
  } cases[] = {
      {110, [&] { EmoteLib_SetupDriver(driver); }, [](const FakeEmoteCall& c) { EXPECT_EQ(c.ints[0], 0); }},
      {205, [&] { EmoteLib_InitPlayer(player); }, nullptr},
      {214, [&] { EmoteLib_SetFloatA(player, 0.5f); }, [](const FakeEmoteCall& c) { EXPECT_EQ(c.floats[0], 0.5f); }},
      {218, [&] { EmoteLib_SetFloatB(player, 0.25f); }, [](const FakeEmoteCall& c) { EXPECT_EQ(c.floats[0], 0.25f); }},
      {216, [&] { EmoteLib_SetFloatC(player, 2.0f); }, [](const FakeEmoteCall& c) { EXPECT_EQ(c.floats[0], 2.0f); }},
      {220, [&] { EmoteLib_SetCoord(player, -1.5f, 3.0f); },
       [](const FakeEmoteCall& c) {
         EXPECT_EQ(c.floats[0], -1.5f);
         EXPECT_EQ(c.floats[1], 3.0f);
         // EmoteLib_SetCoord takes only two floats, so these two zero integers are added by the
         // wrapper itself.
         EXPECT_EQ(c.ints[0], 0);
         EXPECT_EQ(c.ints[1], 0);
       }},
      {222, [&] { EmoteLib_SetScale(player, 0.75f); }, [](const FakeEmoteCall& c) { EXPECT_EQ(c.floats[0], 0.75f); }},
      {224, [&] { EmoteLib_SetRotation(player, 1.25f); }, [](const FakeEmoteCall& c) { EXPECT_EQ(c.floats[0], 1.25f); }},
      {233, [&] { EmoteLib_SetVariable(player, "face", 0.5f, 6.0f); },
       [](const FakeEmoteCall& c) {
         EXPECT_EQ(c.text, "face");
         EXPECT_EQ(c.floats[0], 0.5f);
         EXPECT_EQ(c.floats[1], 6.0f);
         EXPECT_EQ(c.ints[0], 0);
       }},
      {235, [&] { EmoteLib_SetFloatEx(player, 0, 1, 2, 3, 4); },
       [](const FakeEmoteCall& c) {
         // The arguments 0 to 4 are all different, so two swapped floats would be noticed.
         for (int i = 0; i < 5; i++) EXPECT_EQ(c.floats[i], float(i));
       }},
      {236, [&] { EmoteLib_ClearFloatEx(player); }, nullptr},
      {245, [&] { EmoteLib_PlayMotion(player, "walk"); },
       [](const FakeEmoteCall& c) {
         EXPECT_EQ(c.text, "walk");
         // The caller gives only the motion name. The 1 is supplied by the wrapper.
         EXPECT_EQ(c.ints[0], 1);
       }},
      {246, [&] { EXPECT_EQ(EmoteLib_IsMotionRunning(player), 1); },
       [](const FakeEmoteCall& c) { EXPECT_EQ(c.text, ""); }},
      {247, [&] { EmoteLib_SetString(player, "text"); }, [](const FakeEmoteCall& c) { EXPECT_EQ(c.text, "text"); }},
      {253, [&] { EmoteLib_CallPlain(player); }, nullptr},
      {254, [&] { EmoteLib_Advance(player, 0.96f); }, [](const FakeEmoteCall& c) { EXPECT_EQ(c.floats[0], 0.96f); }},
      {255, [&] { EXPECT_EQ(EmoteLib_IsAnimating(player), 1); }, nullptr},
      {256, [&] { EmoteLib_Draw(player); }, nullptr},
      {202, [&] { EmoteLib_ReleasePlayer(player); }, nullptr},
      {102, [&] { EmoteLib_ReleaseDriver(driver); }, nullptr},
  };
  for (const Case& c : cases) {
    // Emptying the log for each row makes entry 0 belong to this call, and the size check then
    // also catches a wrapper that calls twice.
    FakeEmote_ClearCalls();
    c.call();
    ASSERT_EQ(FakeEmote_Calls().size(), 1u) << c.ordinal;
    const FakeEmoteCall& call = FakeEmote_Calls()[0];
    EXPECT_EQ(call.ordinal, c.ordinal);
    // Rows 110 and 102 act on the driver; the other rows carry the player handle.
    EXPECT_EQ(call.handle, c.ordinal == 110 || c.ordinal == 102 ? driver : player) << c.ordinal;
    // Rows with nullptr hold an empty std::function, and calling one would throw.
    if (c.check) c.check(call);
  }
}

TEST_F(EmoteTest, CreationCallsAndScriptedFailures) {
  FakeEmote_Install();
  ASSERT_EQ(Emote_Bind(), 1);
  int device = 0;
  void* driver = EmoteLib_CreateDriver(&device);
  ASSERT_EQ(FakeEmote_Calls().size(), 1u);
  EXPECT_EQ(FakeEmote_Calls()[0].ordinal, 2);
  EXPECT_EQ(FakeEmote_Calls()[0].handle, &device);
  EXPECT_EQ(FakeEmote_Calls()[0].ints[0], 0);
  EXPECT_EQ(FakeEmote_Calls()[0].ints[1], 0);

  static const char kData[] = "psbdata";
  FakeEmote_ClearCalls();
  EXPECT_NE(EmoteLib_CreatePlayer(driver, kData, 7), nullptr);
  ASSERT_EQ(FakeEmote_Calls().size(), 1u);
  EXPECT_EQ(FakeEmote_Calls()[0].ordinal, 119);
  EXPECT_EQ(FakeEmote_Calls()[0].handle, driver);
  EXPECT_EQ(FakeEmote_Calls()[0].data, kData);
  // Seven is the length of "psbdata" without its terminator, passed on just as the caller gave it.
  EXPECT_EQ(FakeEmote_Calls()[0].size, 7u);

  // A library that answers null is a different failure from a missing one: the calls are made, and
  // the null is handed back to the caller.
  FakeEmote_Script().driverNull = true;
  FakeEmote_Script().playerNull = true;
  EXPECT_EQ(EmoteLib_CreateDriver(&device), nullptr);
  EXPECT_EQ(EmoteLib_CreatePlayer(driver, kData, 7), nullptr);
  EXPECT_EQ(EmoteLib_IsAnimating(FakeEmote_Player(0)), 0);
  EXPECT_EQ(EmoteLib_IsMotionRunning(FakeEmote_Player(0)), 0);

  // Without a driver (or a player) nothing reaches the library.
  FakeEmote_ClearCalls();
  EXPECT_EQ(EmoteLib_CreatePlayer(nullptr, kData, 7), nullptr);
  EmoteLib_Draw(nullptr);
  EmoteLib_SetupDriver(nullptr);
  EXPECT_TRUE(FakeEmote_Calls().empty());
}

TEST_F(EmoteTest, MissingEntryIsToleratedAndNeverCalled) {
  FakeEmote_Install();
  // Exports are hidden by number, with no name given. This has to precede Emote_Bind, which fills
  // the table. The three numbers belong to draw, isAnimating and createDriver.
  Plat_HideExport("RIRirir.dll", nullptr, 256);
  Plat_HideExport("RIRirir.dll", nullptr, 255);
  Plat_HideExport("RIRirir.dll", nullptr, 2);
  ASSERT_EQ(Emote_Bind(), 1);
  EXPECT_EQ(g_emoteAvailable, 1);
  EXPECT_EQ(g_emoteApi.draw, nullptr);
  EXPECT_EQ(g_emoteApi.isAnimating, nullptr);
  EXPECT_EQ(g_emoteApi.createDriver, nullptr);
  EXPECT_NE(g_emoteApi.advance, nullptr);
  // The fake would answer 1, so the 0 expected below proves that the hidden entry was not reached.
  FakeEmote_Script().animating = 1;
  int device = 0;
  EXPECT_EQ(EmoteLib_CreateDriver(&device), nullptr);
  EmoteLib_Draw(FakeEmote_Player(0));
  EXPECT_EQ(EmoteLib_IsAnimating(FakeEmote_Player(0)), 0);
  EXPECT_TRUE(FakeEmote_Calls().empty());
  // A neighbouring entry still works, so one missing export does not disable the rest.
  EmoteLib_Advance(FakeEmote_Player(0), 1.0f);
  ASSERT_EQ(FakeEmote_Calls().size(), 1u);
  EXPECT_EQ(FakeEmote_Calls()[0].ordinal, 254);
}

}  // namespace
