// The E-mote players against the fake library: slots, creation and release,
// the frame pacing of their time, the animating query, the transforms and
// command 12 through compiled scripts.
#include "media/emote_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "app/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "graphics/cg_record.h"
#include "graphics/fx.h"
#include "resources/img_decode.h"
#include "graphics/emote.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "script/var.h"
#include "tests/support/fake_emote.h"
#include "tests/support/script_harness.h"

namespace {

// The three refusals, as the player shows them (Shift-JIS).
const std::string ALREADY =
    "EmotePlayer\x82\xaa\x82\xb7\x82\xc5\x82\xc9\x93\xc7\x82\xdd\x8d\x9e\x82\xdc\x82\xea\x82\xc4\x82\xa2\x82\xdc"
    "\x82\xb7.";
const std::string LOAD_FAILED =
    "EmotePlayer\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
const std::string TOO_MANY =
    "EmotePlayer\x8d\xc5\x91\xe5\x93\xc7\x8d\x9e\x90\x94\x82\xf0\x83I\x81[\x83o\x81[\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";

const uint8_t PSB[4] = {'P', 'S', 'B', 0};

// The fake logs calls in order, so comparing the whole list also catches a missing, extra or
// swapped call.
std::vector<int> Ordinals() {
  std::vector<int> v;
  for (const FakeEmoteCall& c : FakeEmote_Calls()) v.push_back(c.ordinal);
  return v;
}

class EmotePlayers : public ::testing::Test {
 protected:
  // The fake must be installed before Emote_Bind, which looks its functions up there. Refusals are
  // read from the dialog log, so it starts empty.
  void SetUp() override {
    Plat_ResetLibraries();
    Plat_DialogLogClear();
    Plat_DialogEchoToStderr(false);
    Emote_ResetForTest();
    FakeEmote_Install();
    ASSERT_EQ(Emote_Bind(), 1);
  }
  void TearDown() override {
    // Releasing still calls the library, so it has to come before the unbind. The records are
    // members and live until after this.
    Emote_ReleaseAll();
    Emote_Unbind();
    Plat_ResetLibraries();
    Plat_DialogEchoToStderr(true);
  }
  // Slots keep a pointer to the record. Holding records through unique_ptr keeps that address when
  // the vector grows.
  CgRecord* NewRecord() {
    records.push_back(std::make_unique<CgRecord>());
    return records.back().get();
  }
  std::vector<std::unique_ptr<CgRecord>> records;
  char device = 0;
};

TEST_F(EmotePlayers, TheDriverIsCreatedOnceOnTheDevice) {
  EXPECT_EQ(Emote_InitDevice(&device), 0);
  EXPECT_EQ(g_emoteDriver, FakeEmote_Driver());
  ASSERT_EQ(Ordinals(), (std::vector<int>{2, 110}));
  EXPECT_EQ(FakeEmote_Calls()[0].handle, &device);
  EXPECT_EQ(FakeEmote_Calls()[1].ints[0], 0);
  // A driver that cannot be made leaves none, and says so.
  Emote_ReleaseAll();
  FakeEmote_Script().driverNull = true;
  EXPECT_EQ(Emote_InitDevice(&device), 1);
  EXPECT_EQ(g_emoteDriver, nullptr);
}

TEST_F(EmotePlayers, CreationSetsTheThreeValuesAndTakesASlot) {
  ASSERT_EQ(Emote_InitDevice(&device), 0);
  CgRecord* r = NewRecord();
  FakeEmote_ClearCalls();
  ASSERT_EQ(Emote_CreatePlayer(r, PSB, 4), 0);
  EXPECT_EQ(r->emotePlayer, FakeEmote_Player(0));
  EXPECT_EQ(Emote_FindSlot(r), 0);
  // 119 makes the player; 214, 218 and 216 then set 0.5 each, in the order the command's value_a,
  // value_b and value_c use as well.
  ASSERT_EQ(Ordinals(), (std::vector<int>{119, 214, 218, 216}));
  EXPECT_EQ(FakeEmote_Calls()[0].data, PSB);
  EXPECT_EQ(FakeEmote_Calls()[0].size, 4u);
  for (int i = 1; i < 4; i++) EXPECT_EQ(FakeEmote_Calls()[i].floats[0], 0.5f);
  EXPECT_TRUE(Plat_DialogLog().empty());
}

// A missing driver or a player already there is refused without a library call; a null player is
// known only after 119. In these cases exactly one dialog appears and the record takes no slot.
TEST_F(EmotePlayers, RefusalsShowTheirTextAndLeaveNoPlayer) {
  struct Case {
    const char* label;
    bool driver;
    bool playerNull;
    bool hasPlayer;
    const std::string* text;
    std::vector<int> calls;
  } cases[] = {
      {"no driver", false, false, false, &LOAD_FAILED, {}},
      {"library gives no player", true, true, false, &LOAD_FAILED, {119}},
      {"record already has one", true, false, true, &ALREADY, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops the driver a case before may have made, so that c.driver alone decides whether there
    // is one.
    Emote_ReleaseAll();
    if (c.driver) ASSERT_EQ(Emote_InitDevice(&device), 0);
    FakeEmote_Script().playerNull = c.playerNull;
    CgRecord* r = NewRecord();
    static char existing;
    if (c.hasPlayer) r->emotePlayer = &existing;
    FakeEmote_ClearCalls();
    Plat_DialogLogClear();
    EXPECT_EQ(Emote_CreatePlayer(r, PSB, 4), 1);
    EXPECT_EQ(Ordinals(), c.calls);
    ASSERT_EQ(Plat_DialogLog().size(), 1u);
    EXPECT_EQ(Plat_DialogLog()[0].text, *c.text);
    EXPECT_EQ(Plat_DialogLog()[0].caption, "");
    EXPECT_EQ(r->emotePlayer, c.hasPlayer ? &existing : nullptr);
    EXPECT_EQ(Emote_FindSlot(r), -1);
    r->emotePlayer = nullptr;
  }
}

TEST_F(EmotePlayers, The129thPlayerIsRefusedAndReleasingOneFreesASlot) {
  ASSERT_EQ(Emote_InitDevice(&device), 0);
  std::vector<CgRecord*> held;
  // Fills the table. The fake numbers its players in creation order, so the one refused later is
  // FakeEmote_Player(EMOTE_SLOT_COUNT).
  for (int i = 0; i < EMOTE_SLOT_COUNT; i++) {
    held.push_back(NewRecord());
    ASSERT_EQ(Emote_CreatePlayer(held.back(), PSB, 4), 0) << i;
  }
  EXPECT_TRUE(Plat_DialogLog().empty());
  CgRecord* extra = NewRecord();
  FakeEmote_ClearCalls();
  EXPECT_EQ(Emote_CreatePlayer(extra, PSB, 4), 1);
  ASSERT_EQ(Plat_DialogLog().size(), 1u);
  EXPECT_EQ(Plat_DialogLog()[0].text, TOO_MANY);
  // The new player is given back at once.
  ASSERT_EQ(Ordinals(), (std::vector<int>{119, 202}));
  // The player is made before the full table refuses it, so it has to be given back with 202 or it
  // would stay allocated without an owner.
  EXPECT_EQ(FakeEmote_Calls()[1].handle, FakeEmote_Player(EMOTE_SLOT_COUNT));
  EXPECT_EQ(extra->emotePlayer, nullptr);

  // Set by hand so that the reset to 0 on release can be seen. 2 is the value an image decode
  // leaves in a record with a player.
  held[37]->textureKind = 2;
  Emote_ReleasePlayer(held[37]);
  EXPECT_EQ(held[37]->emotePlayer, nullptr);
  EXPECT_EQ(held[37]->textureKind, 0);
  EXPECT_EQ(g_emotePlayers[37].record, nullptr);
  EXPECT_EQ(Emote_CreatePlayer(extra, PSB, 4), 0);
  EXPECT_EQ(Emote_FindSlot(extra), 37);
}

TEST_F(EmotePlayers, ReleaseAllGivesBackEveryPlayerThenTheDriver) {
  ASSERT_EQ(Emote_InitDevice(&device), 0);
  CgRecord* a = NewRecord();
  CgRecord* b = NewRecord();
  ASSERT_EQ(Emote_CreatePlayer(a, PSB, 4), 0);
  ASSERT_EQ(Emote_CreatePlayer(b, PSB, 4), 0);
  FakeEmote_ClearCalls();
  Emote_ReleaseAll();
  // Players go first in slot order and the driver last with 102, so the driver exists for as long
  // as a player does.
  ASSERT_EQ(Ordinals(), (std::vector<int>{202, 202, 102}));
  EXPECT_EQ(FakeEmote_Calls()[0].handle, FakeEmote_Player(0));
  EXPECT_EQ(FakeEmote_Calls()[1].handle, FakeEmote_Player(1));
  EXPECT_EQ(a->emotePlayer, nullptr);
  EXPECT_EQ(b->emotePlayer, nullptr);
  EXPECT_EQ(g_emoteDriver, nullptr);
  EXPECT_EQ(Emote_FindSlot(a), -1);
  // A new device set-up releases what is left before making its driver.
  ASSERT_EQ(Emote_InitDevice(&device), 0);
  ASSERT_EQ(Emote_CreatePlayer(a, PSB, 4), 0);
  FakeEmote_ClearCalls();
  EXPECT_EQ(Emote_InitDevice(&device), 0);
  EXPECT_EQ(Ordinals(), (std::vector<int>{202, 102, 2, 110}));
}

// Time is handed over one frame late: Emote_PaceFrame first sends what the last frame stored, then
// stores its own. Up to and including 10000 ms the value is kept; above that 16 is stored.
TEST_F(EmotePlayers, ThePacerHandsEachLatenessOnceAndCapsALateFrame) {
  ASSERT_EQ(Emote_InitDevice(&device), 0);
  CgRecord* r = NewRecord();
  ASSERT_EQ(Emote_CreatePlayer(r, PSB, 4), 0);
  struct Case {
    uint32_t late;
    float pending;
  } cases[] = {{0, 0.0f}, {33, 33.0f}, {10000, 10000.0f}, {10001, 16.0f}, {20000, 16.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.late);
    // The case before left 5 here, which the first call would send.
    g_emotePlayers[0].pendingMs = 0.0f;
    FakeEmote_ClearCalls();
    Emote_PaceFrame(c.late);
    EXPECT_TRUE(FakeEmote_Calls().empty());
    EXPECT_EQ(g_emotePlayers[0].pendingMs, c.pending);
    // The next frame hands it over (when there is any) before storing its own.
    Emote_PaceFrame(5);
    if (c.pending == 0.0f) {
      EXPECT_TRUE(FakeEmote_Calls().empty());
    } else {
      ASSERT_EQ(Ordinals(), (std::vector<int>{254}));
      // Milliseconds times 0.06 are sixtieths of a second: 33 gives 1.98, the capped 16 gives
      // 0.96.
      EXPECT_EQ(FakeEmote_Calls()[0].floats[0], c.pending * 0.06f);
    }
    EXPECT_EQ(g_emotePlayers[0].pendingMs, 5.0f);
  }
  // Drawing also takes the pending time, so it is never applied twice.
  FakeEmote_ClearCalls();
  // The first call sends 5 * 0.06 = 0.3 and empties the field, so the second one finds nothing to
  // send.
  Emote_AdvancePending(r);
  Emote_AdvancePending(r);
  ASSERT_EQ(Ordinals(), (std::vector<int>{254}));
  EXPECT_EQ(FakeEmote_Calls()[0].floats[0], 5.0f * 0.06f);
  Emote_PaceFrame(7);
  EXPECT_EQ(Ordinals(), (std::vector<int>{254}));
}

// 255 is asked first, and 246 only when that does not answer 1; a query that comes too early or
// too often shows in the list.
TEST_F(EmotePlayers, AnimatingAsksBothQueriesUntilOneSaysSo) {
  struct Case {
    uint8_t animating, motion;
    bool result;
    std::vector<int> calls;
  } cases[] = {
      {0, 0, false, {255, 246}},
      {1, 0, true, {255}},
      {0, 1, true, {255, 246}},
      {2, 2, false, {255, 246}},  // only a byte of 1 counts
  };
  ASSERT_EQ(Emote_InitDevice(&device), 0);
  EXPECT_FALSE(Emote_AnyPlayerAnimating());
  CgRecord* r = NewRecord();
  ASSERT_EQ(Emote_CreatePlayer(r, PSB, 4), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.animating) * 10 + c.motion);
    FakeEmote_Script().animating = c.animating;
    FakeEmote_Script().motionRunning = c.motion;
    FakeEmote_ClearCalls();
    EXPECT_EQ(Emote_AnyPlayerAnimating(), c.result);
    EXPECT_EQ(Ordinals(), c.calls);
    if (c.calls.size() == 2) EXPECT_EQ(FakeEmote_Calls()[1].text, "");
  }
}

TEST_F(EmotePlayers, DrawingCallsReachOnlyARecordWithAPlayer) {
  ASSERT_EQ(Emote_InitDevice(&device), 0);
  CgRecord* r = NewRecord();
  CgRecord* none = NewRecord();
  ASSERT_EQ(Emote_CreatePlayer(r, PSB, 4), 0);
  // The record without a player goes first and must leave the log empty, so callers need no check
  // of their own.
  for (CgRecord* rec : {none, r}) {
    FakeEmote_ClearCalls();
    Emote_SetCoord(rec, -1.5f, 2.25f);
    Emote_SetScale(rec, 0.75f);
    Emote_SetRotation(rec, -0.5f);
    Emote_Draw(rec);
    if (rec == none) {
      EXPECT_TRUE(FakeEmote_Calls().empty());
      continue;
    }
    ASSERT_EQ(Ordinals(), (std::vector<int>{220, 222, 224, 256}));
    EXPECT_EQ(FakeEmote_Calls()[0].floats[0], -1.5f);
    EXPECT_EQ(FakeEmote_Calls()[0].floats[1], 2.25f);
    EXPECT_EQ(FakeEmote_Calls()[1].floats[0], 0.75f);
    EXPECT_EQ(FakeEmote_Calls()[2].floats[0], -0.5f);
  }
}

TEST_F(EmotePlayers, EffectsMoveTheSlotWithThePlayer) {
  ASSERT_EQ(Emote_InitDevice(&device), 0);
  CgRecord* from = NewRecord();
  CgRecord* to = NewRecord();
  ASSERT_EQ(Emote_CreatePlayer(from, PSB, 4), 0);
  // The slot number stays and only its record pointer changes. Without this, Emote_FindSlot would
  // not find the record that now has the player.
  Emote_RetargetSlots(from, to);
  EXPECT_EQ(Emote_FindSlot(from), -1);
  EXPECT_EQ(Emote_FindSlot(to), 0);
}

TEST_F(EmotePlayers, ASecondImageReplacesThePlayerAndStaysAnEmoteObject) {
  ASSERT_EQ(Emote_InitDevice(&device), 0);
  Emote_InstallHooks();
  // Cg_FreeRecord gives the record back below, so it comes from Mem_AllocZero and not from
  // NewRecord, whose unique_ptr would free it again.
  auto* rec = static_cast<CgRecord*>(Mem_AllocZero(sizeof(CgRecord)));
  ASSERT_EQ(Img_DecodeEmoteBytes(PSB, 4, rec, "a.psb"), 0);
  EXPECT_EQ(rec->emotePlayer, FakeEmote_Player(0));
  FakeEmote_ClearCalls();
  ASSERT_EQ(Img_DecodeEmoteBytes(PSB, 4, rec, "b.psb"), 0);
  ASSERT_GE(FakeEmote_Calls().size(), 2u);
  EXPECT_EQ(FakeEmote_Calls()[0].ordinal, 202);
  EXPECT_EQ(FakeEmote_Calls()[0].handle, FakeEmote_Player(0));
  EXPECT_EQ(FakeEmote_Calls()[1].ordinal, 119);
  EXPECT_EQ(rec->emotePlayer, FakeEmote_Player(1));
  // Releasing the old player sets this to 0, so the decode has to write 2 after it.
  EXPECT_EQ(rec->textureKind, 2);
  EXPECT_EQ(Emote_FindSlot(rec), 0);
  int used = 0;
  for (const EmoteSlot& s : g_emotePlayers) used += s.record != nullptr;
  EXPECT_EQ(used, 1);
  // Deleting the object frees its slot.
  Cg_FreeRecord(rec);
  EXPECT_EQ(Emote_FindSlot(rec), -1);
  // The hooks are globals; once cleared, they no longer lead later tests into the player code.
  g_imgEmoteCreatePlayer = nullptr;
  g_cgReleaseEmoteHook = nullptr;
  g_fxEmoteRetargetHook = nullptr;
}

// The array reference keeps the 4 x 4 size in the type. A tolerance is needed because the cosine
// of 90 degrees does not come out as exactly 0 in floating point.
void ExpectMatrix(const SoftMatrix& got, const float (&want)[4][4]) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_NEAR(got.m[i][j], want[i][j], 1e-4f) << i << "," << j;
}

TEST(EmoteTransforms, MatchHandComputedMatrices) {
  // Hand computation: the eye looks down -z with up (0, -1, 0), so the view's
  // axes are x = (1, 0, 0), y = (0, -1, 0), z = (0, 0, -1); the last row is
  // minus each axis dotted with the eye; then x is mirrored.
  struct Case {
    // The eye is (-a - 0.5, 0.5 - b, h / 2): 800 x 600 with a = 10 and b = 20 gives (-10.5, -19.5,
    // 300). The first projection entry is h / w, here 600 / 800 = 0.75. The mirror negates the
    // view's first row only, so the last row keeps 10.5. c is in degrees, and the world matrix
    // turns by -c.
    float w, h, a, b, c;
    float projection[4][4];
    float view[4][4];
    float world[4][4];
  } cases[] = {
      {1, 1, 0, 0, 0,
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}},
       {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0.5f, 0.5f, 0.5f, 1}},
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      // eye (-10.5, -19.5, 300); rotation by -90 degrees.
      {800, 600, 10, 20, 90,
       {{0.75f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}},
       {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {10.5f, -19.5f, 300, 1}},
       {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      // A zero width would divide: it counts as a 1 x 1 target.
      {0, 600, 0, 0, 0,
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}},
       {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0.5f, 0.5f, 0.5f, 1}},
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    EmoteTransforms t = Emote_ComputeTransforms(c.w, c.h, c.a, c.b, c.c);
    ExpectMatrix(t.projection, c.projection);
    ExpectMatrix(t.view, c.view);
    ExpectMatrix(t.world, c.world);
  }
}

TEST(EmoteText, ShiftJisBecomesUtf8AndBadInputBecomesEmpty) {
  // A lone lead byte at the end empties the whole text: the good "ab" before it is dropped too.
  struct Case {
    std::string sjis, utf8;
  } cases[] = {
      {"idle", "idle"},
      {"\x82\xa0", "\xe3\x81\x82"},   // hiragana a
      {"\x83\x5c", "\xe3\x82\xbd"},   // a trail byte equal to '\'
      {"ab\x81", ""},                 // a lead byte without its trail
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Str_SjisToUtf8(c.sjis), c.utf8) << c.sjis;
}

// Command 12 through compiled scripts, on a graphics object "W0/e" that has a
// player and "W0/plain" that has none.
const char CMD_TEXT[] = R"(
.error 100010 "MEMORY"
.error 101140 "WRONGTYPE"
.vartable max=1100
.var names 1000 string[4]
.var values 1001 float[3]
.var ivalues 1002 int[2]
.script 0 "main.txt"
start:
)";

// Adds an object tree and the script harness to the player fixture, so a line of script runs
// through assembling, name lookup and the fake library.
class EmoteCommand : public EmotePlayers {
 protected:
  void SetUp() override {
    EmotePlayers::SetUp();
    Harness_Reset();
    Obj_BuildPathTable();
    g_objRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    g_objRoot->payload = Mem_AllocZero(sizeof(CgRecord));
    // Scripts give names relative to this base: name="e" reaches W0/e.
    strcpy(g_cgNameBase, "W0");
    TreeNode* w0 = Obj_Create(g_objRoot, "W0", 1, 1);
    ASSERT_NE(Obj_NewCgPayloadChecked(w0), nullptr);
    for (const char* name : {"W0/e", "W0/e.3", "W0/plain"}) {
      TreeNode* n = Obj_Create(g_objRoot, name, 0, 1);
      ASSERT_NE(Obj_NewCgPayloadChecked(n), nullptr);
    }
    ASSERT_EQ(Emote_InitDevice(&device), 0);
    // The order fixes the fake's numbers: W0/e gets player 0 and W0/e.3 player 1, which the cases
    // use as P0 and P1. W0/plain stays without one.
    for (const char* name : {"W0/e", "W0/e.3"}) {
      CgRecord* r = static_cast<CgRecord*>(Obj_FindByPath(g_objRoot, name, 0)->payload);
      ASSERT_EQ(Emote_CreatePlayer(r, PSB, 4), 0);
    }
  }
  void TearDown() override {
    // Release needs the records, so it runs before the tree is deleted, and the base's TearDown,
    // which unbinds the library, comes last.
    Emote_ReleaseAll();
    Obj_DeleteChildren(g_objRoot);
    Cg_FreeRecord(static_cast<CgRecord*>(g_objRoot->payload));
    Obj_FreeNode(g_objRoot);
    g_objRoot = nullptr;
    Harness_Reset();
    EmotePlayers::TearDown();
  }
  int Run(const std::string& line) {
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(std::string(CMD_TEXT) + line + "\n", Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      // -99 is neither of the results the tests expect, 0 and -1, so a line that does not assemble
      // cannot pass as a command's failure.
      return -99;
    }
    AsmFiles files = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(files), 0);
    Var_SetString(1000, 0, "eye");
    Var_SetString(1000, 1, "mouth");
    // An empty name here ends the list, so count=3 makes two calls.
    Var_SetString(1000, 2, "");
    Var_SetString(1000, 3, "brow");
    Var_SetDouble(1001, 0, 0.25);
    Var_SetDouble(1001, 1, -3.5);
    Var_SetDouble(1001, 2, 7.0);
    Var_SetNumber(1002, 0, 4);
    Var_SetNumber(1002, 1, -2);
    // Clears what creating the players logged, so the list holds the command's calls alone.
    FakeEmote_ClearCalls();
    return Harness_Run(0, 0);
  }
};

TEST_F(EmoteCommand, EachFormCallsItsOrdinalsWithExactValues) {
  void* const P0 = FakeEmote_Player(0);
  void* const P1 = FakeEmote_Player(1);
  // Text and int0 are compared for every call, so an entry must give "" and 0 where nothing is
  // passed. Of the floats only the listed ones are compared.
  struct Expect {
    int ordinal;
    void* player;
    std::vector<float> floats;
    std::string text;
    int32_t int0;
  };
  // Values arrive in ten-thousandths: 2500 becomes 0.25 and -10000 becomes -1. A time of 100 ms
  // becomes 100 * 0.06 = 6. With ex=1 five floats are passed; those not given are 0 for the first
  // and 1 for the third and fifth, so ex2=5 and ex4=-7 give 0, 5, 1, -7, 1. ivalues has two
  // entries, so count=50 makes two calls.
  struct Case {
    const char* line;
    std::vector<Expect> calls;
  } cases[] = {
      // The script's Shift-JIS name reaches the library as UTF-8.
      {"emote_control name=\"e\", motion=\"\xe6\xad\xa9\xe3\x81\x8f\", motion_mode=1",
       {{245, P0, {}, "\xe6\xad\xa9\xe3\x81\x8f", 1}}},
      {"emote_control name=\"e\", motion=\"face\", motion_mode=2", {{247, P0, {}, "face", 0}}},
      {"emote_control name=\"e\", motion=\"face\"", {}},   // the mode decides: nothing without it
      {"emote_control name=\"e\", plain=1", {{253, P0, {}, "", 0}}},
      {"emote_control name=\"e\", plain=2", {}},
      {"emote_control name=\"e\", value_a=2500, value_b=-10000, value_c=1",
       {{214, P0, {0.25f}, "", 0}, {218, P0, {-1.0f}, "", 0}, {216, P0, {float(1.0 / 10000.0)}, "", 0}}},
      {"emote_control name=\"e\", index=3, value_a=10000", {{214, P1, {1.0f}, "", 0}}},
      {"emote_control name=\"e\", ex=1, ex2=5, ex4=-7", {{235, P0, {0.0f, 5.0f, 1.0f, -7.0f, 1.0f}, "", 0}}},
      {"emote_control name=\"e\", ex=0, ex1=9", {{236, P0, {}, "", 0}}},
      // The list stops at the first empty name; the time is in sixtieths.
      {"emote_control name=\"e\", names=names, values=values, count=3, time=100",
       {{233, P0, {0.25f, 6.0f}, "eye", 0}, {233, P0, {-3.5f, 6.0f}, "mouth", 0}}},
      // A count beyond either array takes the shorter one's length.
      {"emote_control name=\"e\", names=names, values=ivalues, count=50",
       {{233, P0, {4.0f, 0.0f}, "eye", 0}, {233, P0, {-2.0f, 0.0f}, "mouth", 0}}},
      {"emote_control name=\"e\", names=names, values=values, count=-4", {}},
      // Names that are not a string array pass nothing.
      {"emote_control name=\"e\", names=values, values=values, count=2", {}},
      // An object without a player, or no object at all: nothing, no error.
      {"emote_control name=\"plain\", plain=1, value_a=1, ex=1", {}},
      {"emote_control name=\"missing\", plain=1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), 0);
    const auto& got = FakeEmote_Calls();
    // Must stop here on a mismatch, since the loop indexes c.calls by the calls received.
    ASSERT_EQ(got.size(), c.calls.size());
    for (size_t i = 0; i < got.size(); i++) {
      const Expect& e = c.calls[i];
      EXPECT_EQ(got[i].ordinal, e.ordinal) << i;
      EXPECT_EQ(got[i].handle, e.player) << i;
      for (size_t k = 0; k < e.floats.size(); k++) EXPECT_EQ(got[i].floats[k], e.floats[k]) << i << "," << k;
      EXPECT_EQ(got[i].text, e.text) << i;
      EXPECT_EQ(got[i].ints[0], e.int0) << i;
    }
  }
}

TEST_F(EmoteCommand, AnUnresolvableNameFails) {
  // A name of 300 characters fails the command with -1, while a short name without an object, as
  // in the table above, succeeds and does nothing.
  EXPECT_EQ(Run("emote_control name=\"" + std::string(300, 'a') + "\", plain=1"), -1);
  EXPECT_TRUE(FakeEmote_Calls().empty());
}

}  // namespace
