// Command 2 reaches the engine's own image routines once start-up has filled
// its operation table: a compiled script changes a real image.
#include <gtest/gtest.h>

#include <string>

#include "core/err.h"
#include "app/cg_process_ops.h"
#include "graphics/cmd_cg_process.h"
#include "graphics/text_style.h"
#include "script/script_files.h"
#include "tests/graphics/graphics_tree.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

namespace {

class CgProcessOps : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    Harness_Reset();
    Txt_FreeRecord();
    ASSERT_EQ(Txt_InitRecord(), 0);
    CgProcess_InstallOps();
  }
  void TearDown() override {
    for (CgProcessOp& op : g_cgProcessOps) op = nullptr;
    Txt_FreeRecord();
    Harness_Reset();
    GraphicsTree::TearDown();
  }
  TreeNode* Image(const std::string& name, uint32_t w, uint32_t h, uint32_t fill) {
    TreeNode* n = Add(name, false, 0, 0, w, h);
    uint32_t* px = Cg_AllocPixels(w, h, nullptr);
    Cg_SetPixelBuffer(Rec(n), px, w, h);
    for (uint32_t i = 0; i < w * h; i++) Rec(n)->pixels[i] = fill;
    return n;
  }
  int Run(const std::string& line) {
    Err_ResetForTest();
    int step = Harness_Load(std::string(SCRIPT_TEST_ERRORS) + ".script 0 \"main.txt\"\nstart:\n" + line + "\n");
    if (step != 0) return step < 0 ? -99 : -98;
    g_quitRequested = 0;
    return Harness_RunAll();
  }
};

TEST_F(CgProcessOps, ScriptsChangeRealImages) {
  struct Case {
    const char* what;
    std::string params;
    uint32_t width, height;  // of the image afterwards
    uint32_t firstPixel;
    uint32_t imageAt;  // where the old top-left pixel went (index)
    uint32_t imagePixel;
  };
  const Case cases[] = {
      {"negative", "effect28=1", 4, 2, 0xFFEFDFCF, 7, 0xFFEFDFCF},
      {"nearest resize", "resize_nearest=1, width=8, height=6", 8, 6, 0xFF102030, 47, 0xFF102030},
      // The new canvas is the grey of no alpha; the image sits at (1, 0).
      {"canvas margins", "canvas=1, x0=1, x1=2, y0=0, y1=3", 7, 5, 0x00808080, 1, 0xFF102030},
  };
  for (const Case& c : cases) {
    TreeNode* n = Image("d", 4, 2, 0xFF102030);
    ASSERT_EQ(Run("cg_process name=\"d\", " + c.params), 0) << c.what << ": " << g_errorText;
    CgRecord* r = Rec(n);
    ASSERT_NE(r->pixels, nullptr) << c.what;
    EXPECT_EQ(r->width, c.width) << c.what;
    EXPECT_EQ(r->height, c.height) << c.what;
    EXPECT_EQ(r->pixels[0], c.firstPixel) << c.what;
    EXPECT_EQ(r->pixels[c.imageAt], c.imagePixel) << c.what;
    Obj_Delete(n);
  }
}

// Without the animation-player library there is no device: the paste and
// the capture change nothing and command 2 goes on.
TEST_F(CgProcessOps, TheDirect3DOperationsDoNothingWithoutTheDevice) {
  TreeNode* d = Image("d", 4, 2, 0xFF102030);
  TreeNode* s = Image("s", 3, 3, 0xFF405060);
  for (const char* op : {"gpu_paste=1", "gpu_capture=1"}) {
    EXPECT_EQ(Run(std::string("cg_process name=\"d\", source1=\"s\", ") + op), 0) << op;
    EXPECT_STREQ(g_errorText, "") << op;
    EXPECT_EQ(Rec(s)->width, 3u) << op;
    EXPECT_EQ(Rec(s)->pixels[8], 0xFF405060u) << op;
    EXPECT_EQ(Rec(d)->pixels[7], 0xFF102030u) << op;
  }
}

}  // namespace
