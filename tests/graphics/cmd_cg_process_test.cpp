// Command 2 through compiled scripts: which operation runs, with which
// rectangle, values and sources, its checks and reports, text drawing with
// the style slots, and commands 26 and 27 that set and read the styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "graphics/cmd_cg_process.h"
#include "graphics/font.h"
#include "graphics/text_style.h"
#include "script/args.h"
#include "script/script_files.h"
#include "script/var.h"
#include "tests/graphics/fake_font.h"
#include "tests/graphics/graphics_tree.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

namespace {

// Drives cg_process, text_style and text_info through compiled scripts and checks what they hand
// on, draw or store. Every operation slot is filled with a recorder, so a test sees which slot the
// command chose and with which arguments, without any image work being done. Text drawing and the
// styles are not replaced: they run against a fake font, and the tests look at the resulting
// pixels and slots. The arguments are kept as a copy so that they can be examined after the
// command has returned.
struct Call {
  int slot;
  CgProcessArgs args;
};
// Filled by the recorders and emptied by Run just before a script starts, so it holds only the
// calls of the latest Run.
std::vector<Call> g_calls;
// What every recorder returns. Run does not reset it, so a test that sets it to 1 makes all its
// later operations fail too.
int g_opResult = 0;

// An operation receives its arguments but not the slot it was called through, so each slot needs a
// function of its own with the number built in.
template <int SLOT>
int Record(const CgProcessArgs* a) {
  g_calls.push_back({SLOT, *a});
  return g_opResult;
}

// The fold over S writes one assignment per slot: for 0, 1, 2 it stores Record<0>, Record<1> and
// Record<2> at those places.
template <int... S>
void FillSlots(std::integer_sequence<int, S...>) {
  ((g_cgProcessOps[S] = Record<S>), ...);
}

// Run puts this after SCRIPT_TEST_ERRORS. The tests search for the capital words at the start of
// the texts, so those must stay distinct. Variables o and os take the output of text_info and are
// read back as 1000 and 1001.
const char ERRORS[] = R"(
.error 101240 "FONTMAX %s %s %lld %lld"
.error 101281 "XRECT %s %s"
.error 101282 "ROTRECT %s %s"
.error 101283 "MOSRECT %s %s"
.error 101284 "SCATRECT %s %s"
.error 101291 "GROUPSRC %s %s"
.error 101296 "COPYSRC %s %s"
.error 101297 "XSRC %s %s"
.error 101298 "COMPSRC %s %s"
.vartable max=1100
.var o 1000 int[1]
.var os 1001 string[1]
)";

class CgProcess : public GraphicsTree {
 protected:
  // Freeing and making the text record again gives each test the default style, whatever an
  // earlier one set. The order of the fake fonts matters: "A" gets index 0, "B" 1 and SJ_MS_GOTHIC
  // 2, while scripts count them from 1.
  void SetUp() override {
    GraphicsTree::SetUp();
    Harness_Reset();
    Txt_FreeRecord();
    ASSERT_EQ(Txt_InitRecord(), 0);
    FakeInstall({{"A", SJ_WESTERN, PLAT_PITCH_FIXED}, {"B", SJ_JAPANESE, PLAT_PITCH_VARIABLE},
                 {SJ_MS_GOTHIC, SJ_JAPANESE, PLAT_PITCH_FIXED}});
    FillSlots(std::make_integer_sequence<int, CGP_SLOTS>{});
    g_calls.clear();
    g_opResult = 0;
  }
  void TearDown() override {
    for (CgProcessOp& op : g_cgProcessOps) op = nullptr;
    // One test puts its own function here; without this line later tests would go on calling it.
    g_dirtyCompositeTree = saved;
    FakeRemove();
    Txt_FreeRecord();
    Harness_Reset();
    GraphicsTree::TearDown();
  }
  // An object below W0 with a w x h image of fill.
  TreeNode* Image(const std::string& name, uint32_t w, uint32_t h, uint32_t fill = 0xFF000000) {
    // The object gets its pixel buffer first and is then filled through the record. An object made
    // by Add alone stays without pixels, which is why tests that need an image come through here.
    TreeNode* n = Add(name, false, 0, 0, w, h);
    uint32_t* px = Cg_AllocPixels(w, h, nullptr);
    Cg_SetPixelBuffer(Rec(n), px, w, h);
    for (uint32_t i = 0; i < w * h; i++) Rec(n)->pixels[i] = fill;
    return n;
  }
  // Loads the error texts, the variables and the given lines as one script and runs it to the end.
  // Objects, text styles and the selected slot outlive a call, so a later Run sees what an earlier
  // one left behind; several tests rely on this.
  int Run(const std::string& lines) {
    Err_ResetForTest();
    int step = Harness_Load(std::string(SCRIPT_TEST_ERRORS) + ERRORS + ".script 0 \"main.txt\"\nstart:\n" + lines + "\n");
    // Load failures get values of their own, so they cannot be taken for the -1 of a command that
    // failed.
    if (step != 0) return step < 0 ? -99 : -98;
    g_quitRequested = 0;
    g_calls.clear();
    return Harness_RunAll();
  }
  static std::string ErrorText() { return g_errorText; }
  // Read when the fixture object is built, thus before the test body can replace the function.
  DirtyCompositeFn saved = g_dirtyCompositeTree;
};

TEST_F(CgProcess, ChoosesTheFirstGivenOperation) {
  Image("d", 10, 8);
  Image("s", 4, 4);
  struct Case {
    const char* what;
    std::string params;
    int slot;
    // A mode of 0 means that the row does not check the mode; subMode is compared in every row.
    int mode, subMode;
  };
  // The order of the parameters in the line plays no part: effect24c=1, effect21=1 still runs 21.
  // The three parts of effect 24 share one mode and differ in subMode, so effect24c arrives as
  // mode 24, subMode 3.
  const Case cases[] = {
      {"brightness and blur together: brightness only", "effect1=1, effect2=1, value=5", CGP_EFFECT, 1, 0},
      {"blur", "effect2=1", CGP_EFFECT, 2, 0},
      {"effect 21 comes before effect 24", "effect24c=1, effect21=1", CGP_EFFECT, 21, 0},
      {"effect 24 sub-mode 3", "effect24c=1", CGP_EFFECT, 24, 3},
      {"effect 24 sub-mode 2", "effect24b=1", CGP_EFFECT, 24, 2},
      {"resize before everything", "resize_nearest=1, effect1=1, width=5, height=4", CGP_RESIZE, 10, 0},
      {"bicubic resize", "resize_bicubic=1, width=5, height=4", CGP_RESIZE, 31, 0},
      {"Lanczos resize", "resize_lanczos=1, width=5, height=4", CGP_RESIZE, 51, 0},
      {"rotation mode 12", "rotate=2, value=30", CGP_ROTATE, 12, 0},
      {"smooth rotation", "rotate_smooth=1, value=30", CGP_ROTATE_SMOOTH, 11, 0},
      {"effects come before composition", "compose=1, effect27=1, source1=\"s\"", CGP_EFFECT, 27, 0},
      {"composition", "compose=1, source1=\"s\"", CGP_COMPOSE_OVER, 0, 0},
      {"cross-fade", "cross_fade=1, source1=\"s\", source2=\"s\"", CGP_CROSS_FADE, 0, 0},
      {"mask", "mask_equal=1, source1=\"s\"", CGP_MASK_EQUAL, 0, 0},
      {"trim", "auto_trim=1, value=15", CGP_AUTO_TRIM, 0, 0},
      {"canvas", "canvas=1, x0=-3, x1=20", CGP_RESIZE_CANVAS, 0, 0},
      {"copy effect 9", "effect9=1, source1=\"s\"", CGP_EFFECT, 9, 0},
      {"paste", "gpu_paste=1", CGP_GPU_PASTE, 0, 0},
      {"capture", "gpu_capture=1", CGP_GPU_CAPTURE, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("cg_process name=\"d\", " + c.params), 0) << c.what << ": " << ErrorText();
    // Exactly one call, also for rows that ask for two operations: the one passed over must not
    // run afterwards.
    ASSERT_EQ(g_calls.size(), 1u) << c.what;
    EXPECT_EQ(g_calls[0].slot, c.slot) << c.what;
    if (c.mode) EXPECT_EQ(g_calls[0].args.mode, c.mode) << c.what;
    EXPECT_EQ(g_calls[0].args.subMode, c.subMode) << c.what;
  }
  // Nothing but the source test: no operation runs and the command succeeds.
  ASSERT_EQ(Run("cg_process name=\"d\", source_only=1, source1=\"s\""), 0);
  EXPECT_TRUE(g_calls.empty());
  // Paste asks for a repaint.
  g_repaintRequested = 0;
  ASSERT_EQ(Run("cg_process name=\"d\", gpu_paste=1"), 0);
  EXPECT_EQ(g_repaintRequested, 1);
  // A failing operation makes the command fail.
  g_opResult = 1;
  // The operation returned 1, yet the script sees -1: any failure of an operation ends as the
  // command's own error value.
  EXPECT_EQ(Run("cg_process name=\"d\", effect2=1"), -1);
}

TEST_F(CgProcess, RectangleAndValues) {
  Image("d", 10, 8);
  struct Case {
    const char* what;
    std::string params;
    // Inclusive corners in pixels; x0h and x1h below are the same corners in hundredths of a
    // pixel.
    int64_t x0, y0, x1, y1;
    int64_t x0h, x1h, value, value2;
  };
  // For the 10 x 8 image the last pixel is (9, 7), hence the default x1 = 9 and x1h = 900. With
  // clamping, -5 becomes 0 and 50 becomes 9; x1_100=5000 is cut to 900 and leaves the whole-pixel
  // corners alone. Resize, composition and the equal mask get -5 and 50 unchanged, as -500 and
  // 5000 in hundredths, and may thus receive corners outside the image. Source "s" is not made
  // beforehand: the command creates a missing source itself.
  const Case cases[] = {
      {"defaults: the whole loaded image", "effect2=1", 0, 0, 9, 7, 0, 900, 0, 0},
      {"clamped inside the image", "effect2=1, x0=-5, y0=2, x1=50, y1=3, value=7, value2=-2", 0, 2, 9, 3, 0, 900, 7, -2},
      {"hundredths override and are clamped", "effect2=1, x0_100=250, x1_100=5000", 0, 0, 9, 7, 250, 900, 0, 0},
      {"resize takes the coordinates as they are",
       "resize_nearest=1, x0=-5, x1=50, width=3, height=3", -5, 0, 50, 7, -500, 5000, 0, 0},
      {"composition too", "compose=1, source1=\"s\", x0=-5, x1=50", -5, 0, 50, 7, -500, 5000, 0, 0},
      {"and the equal mask, last of that run", "mask_equal=1, source1=\"s\", x0=-5, x1=50", -5, 0, 50, 7, -500,
       5000, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("cg_process name=\"d\", " + c.params), 0) << c.what << ": " << ErrorText();
    ASSERT_EQ(g_calls.size(), 1u) << c.what;
    const CgProcessArgs& a = g_calls[0].args;
    EXPECT_EQ(a.x0, c.x0) << c.what;
    EXPECT_EQ(a.y0, c.y0) << c.what;
    EXPECT_EQ(a.x1, c.x1) << c.what;
    EXPECT_EQ(a.y1, c.y1) << c.what;
    EXPECT_EQ(a.x0h, c.x0h) << c.what;
    EXPECT_EQ(a.x1h, c.x1h) << c.what;
    EXPECT_EQ(a.value, c.value) << c.what;
    EXPECT_EQ(a.value2, c.value2) << c.what;
  }
  ASSERT_EQ(Run("cg_process name=\"d\", resize_smooth=1, width100=250, height=2"), 0) << ErrorText();
  // The size is handed on in hundredths whichever way it was given: width100=250 stays 250, and
  // height=2 becomes 200.
  EXPECT_EQ(g_calls[0].args.newWidth100, 250);
  EXPECT_EQ(g_calls[0].args.newHeight100, 200);
  EXPECT_EQ(g_calls[0].args.mode, 41);
}

TEST_F(CgProcess, ObjectsAndSources) {
  // A destination that does not exist: nothing to do.
  ASSERT_EQ(Run("cg_process name=\"none\", effect2=1"), 0);
  EXPECT_TRUE(g_calls.empty());
  // A missing destination is passed over in silence, unlike a missing source, which is created.
  EXPECT_EQ(g_errorText[0], 0);
  // A missing source is made: 1 x 1, no pixels, Z key 1.
  Image("d", 4, 4);
  ASSERT_EQ(Run("cg_process name=\"d\", source1=\"new\", index1=2, effect2=1"), 0) << ErrorText();
  // The index becomes part of the object's name, so source1="new" with index1=2 is found as
  // "new.2". The last argument tells plain objects (0) from groups (1).
  TreeNode* made = Obj_FindByPath(g_objRoot, "W0/new.2", 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->z, 1);
  EXPECT_EQ(Rec(made)->width, 1u);
  EXPECT_FALSE(Cg_HasPixels(Rec(made)));
  ASSERT_EQ(g_calls.size(), 1u);
  // The new object is handed to the operation within the same command, so an operation has to cope
  // with a source that has no pixels.
  EXPECT_EQ(g_calls[0].args.source[0], made);
  EXPECT_EQ(g_calls[0].args.sourceCount, 1);
  // Sources count in order: source 2 without source 1 is none.
  ASSERT_EQ(Run("cg_process name=\"d\", source2=\"x\", effect2=1"), 0);
  // Source 2 alone is not moved up into the first place; counting stops at the first gap.
  EXPECT_EQ(g_calls[0].args.sourceCount, 0);
  // A group destination is recomposited before the operation.
  Add("g", true, 0, 0, 6, 6);
  // The group is given a 6 x 6 pixel buffer, as a group made by Add has none of its own.
  Cg_SetPixelBuffer(Rec(Obj_FindByPath(g_objRoot, "W0/g", 1)), Cg_AllocPixels(6, 6, nullptr), 6, 6);
  // A static local can be used in the lambda without a capture. It keeps its value when the test
  // is repeated in one process, so it is set to 0 before use.
  static int composed;
  composed = 0;
  g_dirtyCompositeTree = [](TreeNode*, int, int, int, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int) {
    composed++;
    // Run empties g_calls before the script starts, so an entry here would mean that the operation
    // ran on the old picture.
    EXPECT_TRUE(g_calls.empty()) << "before the operation";
    return 0;
  };
  ASSERT_EQ(Run("cg_process name=\"g/\", effect2=1"), 0) << ErrorText();
  EXPECT_EQ(composed, 1);
  ASSERT_EQ(g_calls.size(), 1u);
  CgRecord* g = Rec(Obj_FindByPath(g_objRoot, "W0/g", 1));
  // The redraw covers the whole group: the right edge is inclusive, so a width of 6 gives 5.
  EXPECT_EQ(g->fullRedraw, 1);
  EXPECT_EQ(g->dirtyRect[2], 5);
  // Exchange swaps the objects' names.
  TreeNode* a = Image("xa", 2, 2);
  TreeNode* b = Image("xb", 3, 3);
  ASSERT_EQ(Run("cg_process name=\"xa\", source1=\"xb\", exchange=1"), 0) << ErrorText();
  // The nodes stay where they are in memory and only the names move, so a pointer held from before
  // now belongs to the other name. The swap takes effect although every slot holds a recorder, so
  // exchange does not go through the slots.
  EXPECT_EQ(Obj_FindByPath(g_objRoot, "W0/xa", 0), b);
  EXPECT_EQ(Obj_FindByPath(g_objRoot, "W0/xb", 0), a);
}

TEST_F(CgProcess, Errors) {
  Image("d", 10, 8);
  Add("grp", true, 0, 0, 4, 4);
  struct Case {
    const char* what;
    std::string params;
    // Part of the expected message: text word, command, parameter, then for RANGE the value given
    // and the limits that apply.
    const char* report;
  };
  // The limits depend on the operation: value may reach 256 for effect2 but only 15 for auto_trim
  // and 1 for effect11. For a reversed rectangle the lower limit is the other corner, so x0=5,
  // x1=2 reports 2 against 5. The corner x0=30000000 becomes 3000000000 in hundredths, above the
  // largest signed 32-bit value 2147483647, and is reported under the name x0_100.
  const Case cases[] = {
      {"V above 256 for blur", "effect2=1, value=257", "RANGE cg_process value 257 0 256"},
      {"negative V", "effect1=1, value=-1", "RANGE cg_process value -1 0 256"},
      {"V above 1", "effect11=1, value=2", "RANGE cg_process value 2 0 1"},
      {"trim sides above 15", "auto_trim=1, value=16", "RANGE cg_process value 16 0 15"},
      {"rotation with a rectangle", "rotate=1, x0=1", "ROTRECT cg_process rotate"},
      {"smooth rotation with a rectangle", "rotate_smooth=1, y1=1", "ROTRECT cg_process rotate_smooth"},
      {"mosaic with a rectangle", "effect20=1, x1=3", "MOSRECT cg_process effect20"},
      {"scatter with a rectangle", "effect10=1, y0=3", "SCATRECT cg_process effect10"},
      {"a group as source", "source1=\"grp/\", effect2=1", "GROUPSRC cg_process W0/grp"},
      {"copy effect without a source", "effect8=1", "COPYSRC cg_process effect8"},
      {"exchange without a source", "exchange=1", "XSRC cg_process exchange"},
      {"exchange with a rectangle", "exchange_all=1, source1=\"s\", x0=0", "XRECT cg_process exchange_all"},
      {"composition without a source", "compose=1", "COMPSRC cg_process compose"},
      {"mask without a source", "mask_different=1", "COMPSRC cg_process mask_different"},
      {"resize width 0", "resize_nearest=1, width=0, height=2", "RANGE cg_process width 0 1 8192"},
      {"resize height above 8192", "resize_nearest=1, width=2, height=8193", "RANGE cg_process height 8193 1 8192"},
      {"a resize mode that selects nothing", "resize_bilinear=2, width=2, height=2", "RANGE cg_process resize_bilinear 2 1 1"},
      {"a rotation mode that turns nothing", "rotate=3", "RANGE cg_process rotate 3 1 2"},
      {"resize corners beyond 32 bits", "resize_nearest=1, width=2, height=2, x0=30000000",
       "RANGE cg_process x0_100 3000000000"},
      {"a rectangle with x1 left of x0", "effect2=1, x0=5, x1=2", "RANGE cg_process x1 2 5"},
      {"a rectangle with y1 above y0", "effect2=1, y0=5, y1=2", "RANGE cg_process y1 2 5"},
      {"a text slot beyond 7", "text_slot=8", "RANGE cg_process text_slot 8 0 7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run("cg_process name=\"d\", " + c.params), -1) << c.what;
    EXPECT_NE(ErrorText().find(c.report), std::string::npos) << c.what << ": " << ErrorText();
    EXPECT_EQ(g_quitRequested.load(), 0) << c.what << ": the report is not fatal";
    // The checks come before the operation, so a refused command has not touched the image.
    EXPECT_TRUE(g_calls.empty()) << c.what;
  }
  // A group canvas of side 0 has no rectangle: the operation is handed on,
  // and does nothing by its own rule, without a report.
  Add("flat", true, 0, 0, 0, 4);
  EXPECT_EQ(Run("cg_process name=\"flat/\", effect2=1"), 0);
  EXPECT_EQ(ErrorText(), "");
  // The recorder is reached even for the empty canvas, so every operation must itself accept an
  // image with a side of 0.
  EXPECT_EQ(g_calls.size(), 1u);
  // Text drawing needs its text; the command fails without a report.
  EXPECT_EQ(Run("cg_process name=\"d\", draw_text=1"), -1);
  // An operation whose module is not built: a report naming it.
  g_cgProcessOps[CGP_EFFECT] = nullptr;
  // The empty slot is noticed by the command and not called. Unlike the rows above, this ends the
  // game, because no script could continue sensibly without the operation.
  EXPECT_EQ(Run("cg_process name=\"d\", effect2=1"), -1);
  EXPECT_NE(ErrorText().find("UNKNOWN"), std::string::npos) << ErrorText();
  EXPECT_EQ(g_quitRequested.load(), 1) << "an operation the engine lacks ends the game";
}

// Every character inks its whole cell.
void PaintAll() {
  // The callback ignores the character it is given, so each one yields the same full block and
  // only positions and sizes matter in the tests.
  Fake().paint = [](const uint8_t*, int, uint8_t* bits, int32_t side, int32_t stride) {
    FakeInk(bits, side, stride, 0, 0, side, side);
  };
}

TEST_F(CgProcess, DrawsTextWithTheSlotStyle) {
  PaintAll();
  // The fill differs from the text colour and its alpha is not 255, so inked and untouched pixels
  // cannot be confused.
  TreeNode* d = Image("d", 20, 6, 0x11111111);
  // Slot 3: size 4 x 3, sharp, colour 0x0000FF; "ab" then a double-byte
  // character: advances 2, 2 (fixed pitch, half width) and 4.
  ASSERT_EQ(Run("text_style slot=3, size=4, line_height=3, smoothing=0, colour1=0xFF, gradient=0\n"
                "cg_process name=\"d\", text_slot=3, draw_text=1, text=\"ab\xe3\x81\x82\", x0=1, y0=2"),
            0)
      << ErrorText();
  const CgRecord* r = Rec(d);
  // The 20 is the width of "d", so this helper is of no use for other images.
  auto px = [r](int x, int y) { return r->pixels[y * 20 + x]; };
  for (int x = 0; x < 20; x++) {
    // Each character inks 4 columns but a letter advances only 2: "a" covers 1 to 4, "b" 3 to 6
    // and the last character 5 to 8. Together that is columns 1 to 8 without a hole.
    bool inCell = x >= 1 && x < 1 + 2 + 2 + 4;
    EXPECT_EQ(px(x, 2), inCell ? 0xFF0000FFu : 0x11111111u) << x;
    EXPECT_EQ(px(x, 1), 0x11111111u) << x;
  }
  // The line height of 3 starting at y0 = 2 covers rows 2, 3 and 4; row 5 must keep its fill.
  EXPECT_EQ(px(1, 4), 0xFF0000FFu);
  EXPECT_EQ(px(1, 5), 0x11111111u);
  EXPECT_EQ(g_textSlot, 0) << "no operation ended the command: slot 0 again";

  // With composition after the text the selected slot stays current, and the
  // composition sees x0 as parameter 12 gave it.
  ASSERT_EQ(Run("cg_process name=\"d\", text_slot=3, draw_text=1, text=\"a\", x0=12, compose=1, source1=\"s\""), 0)
      << ErrorText();
  EXPECT_EQ(g_textSlot, 3);
  // Only the composition is recorded, as text is drawn by the command itself and not through a
  // slot.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].slot, CGP_COMPOSE_OVER);
  EXPECT_EQ(g_calls[0].args.x0, 12);
  // Column 13 was still unpainted after the first script, whose text ended at column 8, so the ink
  // comes from this command.
  EXPECT_EQ(px(13, 2), 0xFF0000FFu) << "the text was drawn first";
  // The command left slot 3 selected, and Run does not change that; the lines that follow expect
  // to start from slot 0.
  g_textSlot = 0;

  // A character reaching past the image is dropped whole.
  TreeNode* e = Image("e", 5, 3, 0x11111111);
  ASSERT_EQ(Run("text_style slot=1, size=4, line_height=3, smoothing=0, colour1=0xFF, gradient=0\n"
                "cg_process name=\"e\", text_slot=1, draw_text=1, text=\"ab\", x0=0"),
            0);
  // "a" covers columns 0 to 3. "b" would start at 2 and need columns 2 to 5, but the last column
  // is 4, so nothing of it is drawn and column 4 keeps its fill.
  EXPECT_EQ(Rec(e)->pixels[0], 0xFF0000FFu);
  EXPECT_EQ(Rec(e)->pixels[3], 0xFF0000FFu);
  EXPECT_EQ(Rec(e)->pixels[4], 0x11111111u) << "b's cell would reach column 5: dropped whole";
}

TEST_F(CgProcess, TextStyleCommand) {
  struct Case {
    const char* what;
    std::string lines;
    int slot;   // slot to inspect
    int64_t size, colour1;
    // The size in the text record, which follows slot 0 only: a change to slot 2 must leave it as
    // it was.
    int64_t recordSize;
  };
  // The default size is 20 and the default colour1 0xFFFFFF. So 20 + 300 = 320 is cut to 256, and
  // 0xFFFFFF - 0x1000000 = -1 is raised to 0. An operator on slot 2 starts from slot 0's value: 30
  // + 10 = 40, stored in slot 2 while slot 0 and the record keep 30. Only = reports a value out of
  // range; the operators clip.
  const Case cases[] = {
      {"size += 300 stops at 256", "text_style size+=300", 0, 256, 0xFFFFFF, 256},
      {"colour1 -= 0x1000000 stops at 0", "text_style colour1-=0x1000000", 0, 20, 0, 20},
      {"slot 2 size += 10 reads slot 0's size", "text_style size=30\ntext_style slot=2, size+=10", 2, 40, 0xFFFFFF, 30},
      {"slot 2 leaves slot 0 and the record alone", "text_style slot=2, size=99", 0, 20, 0xFFFFFF, 20},
      {"size *= 0 gives 0", "text_style size*=0", 0, 0, 0xFFFFFF, 0},
      {"size /= 0 keeps the size", "text_style size/=0", 0, 20, 0xFFFFFF, 20},
  };
  for (const Case& c : cases) {
    // Styles survive a Run, so each row starts again from a fresh record; otherwise the size of
    // one row would be the starting value of the next.
    Txt_FreeRecord();
    ASSERT_EQ(Txt_InitRecord(), 0);
    Txt_InitGlyphTables();
    ASSERT_EQ(Run(c.lines), 0) << c.what << ": " << ErrorText();
    // A command that succeeds selects slot 0 again, even when its line named slot 2.
    EXPECT_EQ(g_textSlot, 0) << c.what;
    EXPECT_EQ(g_textStyle[c.slot].size, c.size) << c.what;
    EXPECT_EQ(g_textStyle[c.slot].colour1, uint32_t(c.colour1)) << c.what;
    EXPECT_EQ(g_textRecord->size, c.recordSize) << c.what;
  }
  // Fonts by number and by name.
  struct FontCase {
    const char* what;
    std::string line;
    int result;
    int32_t font;
    const char* report;
  };
  // Scripts count fonts from 1 and the slot stores the index from 0, so font=3 is stored as 2.
  // Font numbers outside 1 to 3 are reported, while an unknown face name is ignored and the
  // command still succeeds.
  const FontCase fonts[] = {
      {"font 3 is the third entry", "text_style font=3", 0, 2, nullptr},
      {"font 1", "text_style font=1", 0, 0, nullptr},
      {"font 4 is beyond the count", "text_style font=4", -1, 2, "FONTMAX text_style font 4 3"},
      {"font 0", "text_style font=0", -1, 2, "BELOW text_style font 0 1"},
      {"a face by name", "text_style face=\"B\"", 0, 1, nullptr},
      {"an unknown name changes nothing", "text_style face=\"Z\"", 0, 2, nullptr},
      {"a slot beyond 7", "text_style slot=8", -1, 2, "RANGE text_style slot 8 0 7"},
      {"= outside the range", "text_style gradient=9", -1, 2, "RANGE text_style gradient 9 0 8"},
  };
  for (const FontCase& f : fonts) {
    // Every row starts with index 2, which is therefore the expected font wherever a row changes
    // nothing.
    g_textStyle[0].font = 2;
    EXPECT_EQ(Run(f.line), f.result) << f.what;
    EXPECT_EQ(g_textStyle[0].font, f.font) << f.what;
    if (f.report) EXPECT_NE(ErrorText().find(f.report), std::string::npos) << f.what << ": " << ErrorText();
  }
  // A failure leaves the slot parameter 0 chose current, and what came
  // before applied.
  EXPECT_EQ(Run("text_style slot=5, smoothing=0, gradient=9"), -1);
  EXPECT_EQ(g_textSlot, 5);
  // The parameters take effect one after another, so smoothing was stored before gradient=9 was
  // refused; nothing is rolled back.
  EXPECT_EQ(g_textStyle[5].smoothing, 0);
  // Undoes the selection that the failed command left behind.
  g_textSlot = 0;
}

TEST_F(CgProcess, TextInfoCommand) {
  Fake().paint = [](const uint8_t*, int, uint8_t* bits, int32_t side, int32_t stride) {
    FakeInk(bits, side, stride, 0, 100, 40, side);   // proportional: 13 x 11 at size 20
  };
  struct Case {
    const char* what;
    std::string query;
    int64_t number;
  };
  // With size 20 a fixed-pitch letter is half as wide, 10, and a double-byte character takes the
  // full 20, whatever ink the fake font paints. Font 1 was installed as SJ_WESTERN and font 2 as
  // SJ_JAPANESE, which gives 1 and 0 for other_script.
  const Case cases[] = {
      {"colour2 starts as 'same as colour1'", "colour2=1", 0xFFFFFFFF},
      {"size", "size=1", 20},
      {"gradient", "gradient=1", 1},
      {"smoothing", "smoothing=1", 1},
      {"font count", "font_count=1", 3},
      {"font count asked with 2: nothing", "font_count=2", 0},
      {"zero", "zero=1", 0},
      {"other script of font 1", "other_script=1, font=1", 1},
      {"other script of font 2", "other_script=1, font=2", 0},
      {"width of a fixed-pitch letter", "width=1, char=\"A\"", 10},
      {"height of a fixed-pitch letter", "height=1, char=\"A\"", 20},
      {"width of a double-byte character", "width=1, char=\"\xe3\x81\x82\"", 20},
      {"nothing asked", "", 0},
  };
  for (const Case& c : cases) {
    std::string q = c.query.empty() ? "" : c.query + ", ";
    // The variable is set to 77 in the same script, so an answer of 0 proves that the command
    // wrote it.
    ASSERT_EQ(Run("o[0] = 77\ntext_info " + q + "out=o[0]"), 0) << c.what << ": " << ErrorText();
    EXPECT_EQ(Var_GetInt(1000, 0), c.number) << c.what;
  }
  // Each query reads its own field: every field set to a value no other
  // field has.
  ASSERT_EQ(Run("text_style size=24, line_height=30, gradient=3, direction=2, blend=1, bold=1, smoothing=0, "
                "colour1=0x123456, colour2=0x654321"),
            0)
      << ErrorText();
  // These values were stored by the script above and are read by separate ones, which works
  // because the record outlives a Run.
  const Case fields[] = {
      {"size", "size=1", 24},           {"line height", "line_height=1", 30}, {"gradient", "gradient=1", 3},
      {"direction", "direction=1", 2},  {"blend", "blend=1", 1},              {"bold", "bold=1", 1},
      {"smoothing", "smoothing=1", 0},  {"colour1", "colour1=1", 0x123456},   {"colour2", "colour2=1", 0x654321},
  };
  for (const Case& c : fields) {
    ASSERT_EQ(Run("o[0] = 77\ntext_info " + c.query + ", out=o[0]"), 0) << c.what << ": " << ErrorText();
    EXPECT_EQ(Var_GetInt(1000, 0), c.number) << c.what;
  }
  // Brings back size 20 and the other values, since the width expected below holds for that size.
  ASSERT_EQ(Run("text_style size=20, line_height=20, gradient=1, direction=0, blend=0, bold=0, smoothing=1, "
                "colour1=0xFFFFFF"),
            0);
  // The current slot's font measures; the style comes from the record.
  ASSERT_EQ(Run("text_style font=2\ntext_info width=1, char=\"A\", out=o[0]"), 0);
  // Font 2 has variable pitch, so the width follows the painted ink, 13, and not the half cell of
  // 10 that fixed-pitch font 1 gave for the same letter.
  EXPECT_EQ(Var_GetInt(1000, 0), 13);
  // Face names: of font N, or of the current slot's font.
  ASSERT_EQ(Run("text_info face_name=1, font=1, out=os[0]"), 0);
  EXPECT_STREQ(Var_ElemGetString(1001, 0), "A");
  ASSERT_EQ(Run("text_style font=3\ntext_info face_name=1, out=os[0]"), 0);
  // No font number is given in the query, so the name comes from the font that text_style has just
  // put into the current slot.
  EXPECT_EQ(std::string(Var_ElemGetString(1001, 0)), SJ_MS_GOTHIC);
  // Three fonts are installed, so number 4 is refused; the report gives the number asked for and
  // then the count.
  EXPECT_EQ(Run("text_info face_name=1, font=4, out=os[0]"), -1);
  EXPECT_NE(ErrorText().find("FONTMAX text_info font 4 3"), std::string::npos) << ErrorText();
}

}  // namespace
