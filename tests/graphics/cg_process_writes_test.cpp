// Command 2 writing real images: what an operation writes into a tinted
// object stays once the tint is gone, an object that is both source and
// receiver is read as it was before the operation, an object without pixels
// makes the operation do nothing, and V and V2 are evaluated by the handler
// whatever kind the command table gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cg_process_ops.h"
#include "core/err.h"
#include "graphics/cmd_cg_process.h"
#include "graphics/compositor.h"
#include "graphics/text_style.h"
#include "script/script_files.h"
#include "tests/graphics/fake_font.h"
#include "tests/graphics/graphics_tree.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

namespace {

const char ERRORS[] = R"(
.error 100242 "BADNAME %s"
)";

class CgProcessWrites : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    Harness_Reset();
    Txt_FreeRecord();
    ASSERT_EQ(Txt_InitRecord(), 0);
    FakeInstall({{"F", SJ_JAPANESE, PLAT_PITCH_FIXED}});
    Fake().paint = [](const uint8_t*, int, uint8_t* bits, int32_t side, int32_t stride) {
      FakeInk(bits, side, stride, 0, 0, side, side);
    };
    CgProcess_InstallOps();
  }
  void TearDown() override {
    for (CgProcessOp& op : g_cgProcessOps) op = nullptr;
    FakeRemove();
    Txt_FreeRecord();
    Harness_Reset();
    GraphicsTree::TearDown();
  }
  // A w x h image whose pixel i is at(i).
  TreeNode* Image(const std::string& name, uint32_t w, uint32_t h, uint32_t (*at)(uint32_t)) {
    TreeNode* n = Add(name, false, 0, 0, w, h);
    uint32_t* px = Cg_AllocPixels(w, h, nullptr);
    Cg_SetPixelBuffer(Rec(n), px, w, h);
    for (uint32_t i = 0; i < w * h; i++) px[i] = at(i);
    return n;
  }
  // Tints the object and makes its toned copy as a draw of the window does.
  static void Tint(TreeNode* n) {
    CgRecord* r = Rec(n);
    r->tone = 0x404040;
    uint32_t* copy = Cg_AllocPixels(r->width, r->height, nullptr);
    ASSERT_NE(copy, nullptr);
    Soft_ApplyTone(reinterpret_cast<uint8_t*>(copy), reinterpret_cast<const uint8_t*>(r->pixelBuffer), 0, 0,
                   int32_t(r->width) - 1, int32_t(r->height) - 1, int32_t(r->width), int32_t(r->height),
                   int32_t(r->width), int32_t(r->height), r->tone);
    r->tonedPixels = r->pixels = copy;
    r->toneStamp = 1;
  }
  int Run(const std::string& lines, const AsmCommandTable* table = nullptr) {
    Err_ResetForTest();
    std::string text = std::string(SCRIPT_TEST_ERRORS) + ERRORS + ".var lvl 1000 int\n.script 0 \"main.txt\"\nstart:\n" +
                       lines + "\n";
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(text, table ? *table : Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return -99;
    }
    AsmFiles files = Asm_BuildFiles(p);
    if (Harness_Install(files) != 0) return -98;
    g_quitRequested = 0;
    return Harness_RunAll();
  }
  static std::vector<uint32_t> Pixels(TreeNode* n) {
    const CgRecord* r = Rec(n);
    return std::vector<uint32_t>(r->pixels, r->pixels + size_t(r->width) * r->height);
  }
};

uint32_t Pattern(uint32_t i) { return 0xFF000000u | (i * 0x0B0D11u & 0xFFFFFF); }
uint32_t Blank(uint32_t) { return 0xFF101010u; }
// Alpha that varies, so composing is not a plain copy.
uint32_t Varied(uint32_t i) { return ((i * 37u & 0xFF) << 24) | (i * 0x050709u & 0xFFFFFF); }

// Every writer, into a receiver whose toned copy is what the window shows:
// after the tone is neutral again the receiver shows what the same writer
// gives an object that was never tinted.
TEST_F(CgProcessWrites, WritesIntoATintedObjectStay) {
  struct Case {
    const char* what;
    std::string line;
    bool intoSource;   // s receives (else d itself)
    bool same = false;  // the receiver's picture comes out as it was
  };
  const Case cases[] = {
      {"text", "text_style slot=1, size=4, line_height=2, smoothing=0, colour1=0xFF, gradient=0\n"
               "cg_process name=\"d\", text_slot=1, draw_text=1, text=\"a\"", false},
      {"rotate into the second object", "cg_process name=\"d\", source1=\"s\", rotate=1, value=180", true},
      {"rotate the object itself", "cg_process name=\"d\", rotate=1, value=180", false},
      {"smooth rotation of the object itself", "cg_process name=\"d\", rotate_smooth=1, value=90", false},
      {"trim into the second object", "cg_process name=\"d\", source1=\"s\", auto_trim=1, value=0", true},
      {"trim the object itself", "cg_process name=\"d\", auto_trim=1, value=15", false, true},
      {"canvas of the object itself", "cg_process name=\"d\", canvas=1, x0=1, x1=0, y0=0, y1=1", false},
      {"nearest resize of the object itself", "cg_process name=\"d\", resize_nearest=1, width=8, height=3", false, true},
      {"resize into the second object", "cg_process name=\"d\", source1=\"s\", resize_bicubic=1, width=8, height=3",
       true},
      {"an effect in place", "cg_process name=\"d\", effect24a=1, value=0x123456", false},
      {"an effect into a new image", "cg_process name=\"d\", effect28=1", false},
      {"compose", "cg_process name=\"d\", source1=\"s\", compose=1", true},
      {"compose with both opacities", "cg_process name=\"d\", source1=\"s\", compose_dual=1", true},
      {"cross-fade", "cg_process name=\"d\", source1=\"d\", source2=\"s\", cross_fade=1, value=90", true},
      {"mask of different pixels", "cg_process name=\"d\", source1=\"s\", mask_different=1", true},
      {"mask of equal pixels", "cg_process name=\"d\", source1=\"s\", mask_equal=1", true},
      {"mask image of command 1", "cg_create name=\"s\", mask_image=\"d\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> results[2];
    for (int tinted = 0; tinted < 2; tinted++) {
      TreeNode* d = Image("d", 8, 3, Pattern);
      TreeNode* s = Image("s", 8, 3, Blank);
      TreeNode* receiver = c.intoSource ? s : d;
      const std::vector<uint32_t> before = Pixels(receiver);
      if (tinted) {
        Tint(receiver);
        ASSERT_NE(Rec(receiver)->pixels, Rec(receiver)->pixelBuffer);
      }
      ASSERT_EQ(Run(c.line), 0) << g_errorText;
      // Neutral again: the picture is the object's own pixels.
      ASSERT_EQ(Run(std::string("cg_create name=\"") + receiver->name + "\", tone=0x808080"), 0) << g_errorText;
      EXPECT_EQ(Rec(receiver)->pixels, Rec(receiver)->pixelBuffer);
      results[tinted] = Pixels(receiver);
      if (!tinted && c.same) EXPECT_EQ(results[0], before);
      if (!tinted && !c.same) EXPECT_NE(results[0], before) << "the writer changes the receiver";
      Obj_Delete(d);
      Obj_Delete(s);
    }
    EXPECT_EQ(results[1], results[0]);
  }
}

// One object as the first image and as the receiver, placed at (3, 2): the
// result is the one two separate objects with the same pixels give.
TEST_F(CgProcessWrites, AnObjectComposedOntoItselfIsReadAsItWas) {
  struct Case {
    const char* what;
    const char* op;
    bool fade;   // the receiver is source 2
  };
  const Case cases[] = {
      {"compose", "compose=1", false},
      {"compose with both opacities", "compose_dual=1", false},
      {"mask of different pixels", "mask_different=1", false},
      {"mask of equal pixels", "mask_equal=1", false},
      {"cross-fade", "cross_fade=1, value=100", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeNode* self = Image("self", 40, 30, Varied);
    TreeNode* first = Image("first", 40, 30, Varied);
    TreeNode* apart = Image("apart", 40, 30, Varied);
    TreeNode* other = Image("other", 40, 30, Pattern);
    Rec(self)->opacity = Rec(first)->opacity = Rec(apart)->opacity = 200;
    std::string alone, together;
    if (c.fade) {
      together = std::string("cg_process name=\"self\", source1=\"other\", source2=\"self\", x0=3, y0=2, ") + c.op;
      alone = std::string("cg_process name=\"first\", source1=\"other\", source2=\"apart\", x0=3, y0=2, ") + c.op;
    } else {
      together = std::string("cg_process name=\"self\", source1=\"self\", x0=3, y0=2, ") + c.op;
      alone = std::string("cg_process name=\"first\", source1=\"apart\", x0=3, y0=2, ") + c.op;
    }
    ASSERT_EQ(Run(alone), 0) << g_errorText;
    ASSERT_EQ(Run(together), 0) << g_errorText;
    const std::vector<uint32_t> want = Pixels(apart), got = Pixels(self);
    int wrong = 0;
    for (size_t i = 0; i < want.size(); i++) wrong += want[i] != got[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(want, std::vector<uint32_t>(want.size(), 0u)) << "the operation wrote something";
    for (TreeNode* n : {self, first, apart, other}) Obj_Delete(n);
  }
}

// A group without pixels under an effect or a resize: nothing happens and
// nothing is reported.
TEST_F(CgProcessWrites, AnObjectWithoutPixelsMakesTheOperationDoNothing) {
  Add("flat", true, 0, 0, 0, 4);
  Add("empty", true, 0, 0, 0, 0);
  const char* const ops[] = {
      "effect2=1, value=3", "effect28=1", "effect24a=1, value=5", "resize_nearest=1, width=4, height=4",
      "resize_smooth=1, width=4, height=4", "rotate=1, value=90", "canvas=1, x0=1, x1=1, y0=1, y1=1",
      "auto_trim=1, value=15",
  };
  for (const char* group : {"flat/", "empty/"}) {
    for (const char* op : ops) {
      SCOPED_TRACE(std::string(group) + " " + op);
      EXPECT_EQ(Run(std::string("cg_process name=\"") + group + "\", " + op), 0);
      EXPECT_STREQ(g_errorText, "");
      EXPECT_EQ(g_quitRequested.load(), 0);
    }
  }
  EXPECT_EQ(Rec(Obj_FindByPath(g_objRoot, "W0/flat", 1))->width, 0u);
}

TEST_F(CgProcessWrites, AnEmptySourceNameIsRefused) {
  Image("d", 4, 2, Pattern);
  for (const char* sources : {"source1=\"\"", "source1=\"s\", source2=\"\""}) {
    SCOPED_TRACE(sources);
    EXPECT_EQ(Run(std::string("cg_process name=\"d\", compose=1, ") + sources), -1);
    EXPECT_NE(std::string(g_errorText).find("BADNAME"), std::string::npos) << g_errorText;
    EXPECT_EQ(g_quitRequested.load(), 0);
    EXPECT_EQ(Obj_FindByPath(g_objRoot, "W0/", 0), nullptr);
    for (TreeNode* c = w0->firstChild; c; c = c->next) EXPECT_STRNE(c->name, "") << "no object named \"\"";
  }
}

// With V and V2 of the raw kind the fetch leaves them to the handler, which
// evaluates them when the operation runs.
TEST_F(CgProcessWrites, ValuesOfTheRawKindAreEvaluatedByTheHandler) {
  for (int raw = 0; raw < 2; raw++) {
    SCOPED_TRACE(raw ? "raw" : "integer");
    AsmCommandTable table = Harness_CommandTable();
    table.commands[2].params[9].kind = raw ? 2 : 0;
    table.commands[2].params[10].kind = raw ? 2 : 0;
    TreeNode* d = Image("d", 4, 2, Blank);
    std::vector<uint32_t> seen;
    for (int level : {100, 128, 200}) {
      Cg_SetPixelBuffer(Rec(d), Cg_AllocPixels(4, 2, nullptr), 4, 2);
      for (uint32_t i = 0; i < 8; i++) Rec(d)->pixels[i] = 0xFF808080u;
      // Another command with an integer in the same argument slot before it.
      ASSERT_EQ(Run("let target=lvl, value=" + std::to_string(level) +
                        "\ncg_process name=\"d\", effect1=1, value=lvl",
                    &table),
                0)
          << g_errorText;
      const uint32_t c = uint32_t(0x80 + level - 128);
      EXPECT_EQ(Rec(d)->pixels[0], 0xFF000000u | c << 16 | c << 8 | c) << level;
      seen.push_back(Rec(d)->pixels[0]);
    }
    EXPECT_NE(seen[0], seen[2]);
    // V2 too: the alpha ramp runs from V to V2.
    Cg_SetPixelBuffer(Rec(d), Cg_AllocPixels(4, 2, nullptr), 4, 2);
    for (uint32_t i = 0; i < 8; i++) Rec(d)->pixels[i] = 0xFF808080u;
    ASSERT_EQ(Run("let target=lvl, value=2\ncg_process name=\"d\", effect27=1, value=0, value2=lvl", &table), 0)
        << g_errorText;
    EXPECT_EQ(Rec(d)->pixels[3] >> 24, 0u) << "columns after V2 = 2 are clear";
    EXPECT_EQ(Rec(d)->pixels[0] >> 24, 255u);
    Obj_Delete(d);
  }
}

}  // namespace
