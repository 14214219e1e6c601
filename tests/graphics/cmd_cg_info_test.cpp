// Command 4 through compiled scripts: one fact per call, chosen by the first
// query given, written into an integer, float or string element.
#include <string>
#include <variant>

#include "core/err.h"
#include "display/window.h"
#include "graphics/cmd_cg_info.h"
#include "script/script_files.h"
#include "script/var.h"
#include "tests/graphics/fx_image.h"
#include "tests/support/script_harness.h"

namespace {

// Asks cg_info for one fact per script line and compares what arrives in the output variable. The
// fixture builds a small object tree with known positions, pixels and user values; Run compiles a
// line, presets the outputs and executes it, and the tests read the result back by variable
// number. These numbers must therefore equal the ones declared in PROGRAM_HEAD. The last test
// calls Obj_ReadPixel directly, without a script.
constexpr uint32_t VI = 1000, VF = 1001, VS = 1002;

// Scripts write to i, f and s by name while the tests read by number, so the .var lines and the
// constants above must change together. In the NOPOINT text the command name and the parameter
// name fill the two places.
const char PROGRAM_HEAD[] = R"(
.error 100010 "MEMORY"
.error 101000 "RANGE %s %s %lld %lld %lld"
.error 101295 "NOPOINT %s %s"
.vartable max=1100
.var i 1000 int[2]
.var f 1001 float[2]
.var s 1002 string[2]
.script 0 "main.txt"
)";

class CgInfo : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    Harness_Reset();
    // "a" at (3, 4): 8 x 10, transparent but for 0xFF123456 at (5, 7).
    a = Add("a", false, 3, 4, 1, 1);
    FillImage(Rec(a), 8, 10, [](uint32_t x, uint32_t y) { return x == 5 && y == 7 ? 0xFF123456u : 0x00808080u; });
    Rec(a)->userValue1 = 44;
    // The script counts these values from 1 and the array from 0, so gpu_value3 reads
    // gpuValues[2]. Both 3 and 5 are filled so that a line asking for both shows which one wins:
    // 7, the lower number, although gpu_value5 is written first.
    Rec(a)->gpuValues[2] = 7;
    Rec(a)->gpuValues[4] = 9;
    Cg_SetText(Rec(a)->maskName, "mk");
    Add("b.2", false, 0, 0, 1, 1);
    // A group whose children A, B, C have Z 1, 2, 3.
    Add("grp", true, 0, 0, 4, 4);
    // Counted from the highest Z the children are C, B, A, and then the group "sub" with Z 0,
    // which gives them positions 1 to 4. A and C share u2 = 5, so a search on user2 has more than
    // one match.
    const struct { const char* name; int64_t z, u1, u2; } kids[] = {
        {"grp/A", 1, 10, 5}, {"grp/B", 2, 20, 7}, {"grp/C", 3, 30, 5}};
    for (auto k : kids) {
      CgRecord* r = Rec(Add(k.name, false, 0, 0, 1, 1, k.z));
      r->userValue1 = k.u1;
      r->userValue2 = k.u2;
    }
    Add("grp/sub", true, 0, 0, 1, 1, 0);
    g_windows[0].logicalWidth = 640;
    g_windows[0].logicalHeight = 480;
    // Window queries that give no point use the cursor: 8 - 3 = 5 and 11 - 4 = 7 land on the one
    // opaque pixel of "a".
    g_windows[0].cursorX = 8;
    g_windows[0].cursorY = 11;
  }
  void TearDown() override {
    Harness_Reset();
    GraphicsTree::TearDown();
  }
  // Runs one command line; its result.
  int Run(const std::string& line) {
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(std::string(PROGRAM_HEAD) + line + "\n", Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      // A value apart from 0 and -1, so a line that does not compile cannot pass for a command
      // that reported an error.
      return -99;
    }
    AsmFiles files = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(files), 0);
    Var_ResetReportsForTest();
    // Each output starts with a value that no case expects. A query that writes nothing is noticed
    // even where the right answer is 0 or -1, and the error test can show that a failed command
    // left its output alone.
    Var_SetNumber(VI, 0, 12345);
    Var_SetDouble(VF, 0, 1.5);
    Var_SetString(VS, 0, "old");
    g_quitRequested = 0;
    return Harness_Run(0, 0);
  }
  TreeNode* a = nullptr;
};

TEST_F(CgInfo, Queries) {
  struct Case {
    const char* line;   // the output is i[0] unless the line names another
    // The type held here selects the variable that is compared: int64_t reads i[0], double f[0]
    // and string s[0]. It has to agree with the out= of the line, or the check would look at a
    // preset value.
    std::variant<int64_t, double, std::string> want;
  };
  // Where two queries are given, the order in the line does not decide: height=1, width=1 answers
  // the width, 8. The search for user1=10 with user2=7 gives -1 because A has only the first value
  // and B only the second. For opaque_edge, point_x selects the edge and point_y is the threshold:
  // the single opaque pixel (5, 7) gives 7 for selectors 1 and 2 and 5 for 3 and 4, while
  // threshold 255 finds nothing since alpha 255 is not above it.
  const Case cases[] = {
      {"cg_info name=\"a\", exists=1, out=i[0]", int64_t(1)},
      {"cg_info name=\"b\", index=2, exists=1, out=i[0]", int64_t(1)},
      {"cg_info name=\"a\", height=1, width=1, out=i[0]", int64_t(8)},
      {"cg_info name=\"a\", height=1, visible=1, out=i[0]", int64_t(1)},
      {"cg_info name=\"a\", x=1, out=i[0]", int64_t(3)},
      {"cg_info name=\"a\", z=1, out=i[0]", int64_t(1)},
      {"cg_info name=\"a\", gpu_value5=1, gpu_value3=1, out=i[0]", int64_t(7)},
      {"cg_info name=\"a\", mask_name=1, out=s[0]", std::string("mk")},
      {"cg_info name=\"a\", user1=1, out=f[0]", 44.0},
      {"cg_info name=\"a\", out=i[0]", int64_t(0)},
      // A missing object: a zero of the variable's type.
      {"cg_info name=\"zz\", width=1, out=i[0]", int64_t(0)},
      {"cg_info name=\"zz\", width=1, out=f[0]", 0.0},
      {"cg_info name=\"zz\", mask_name=1, out=s[0]", std::string("")},
      {"cg_info name=\"grp/zz\", exists=1, out=i[0]", int64_t(0)},
      // Search from the highest Z: position 1 is C.
      {"cg_info name=\"grp/\", search=1, user1=20, out=i[0]", int64_t(2)},
      {"cg_info name=\"grp/\", search=1, user2=5, out=i[0]", int64_t(1)},
      {"cg_info name=\"grp/\", search=1, user2=5, position=2, out=i[0]", int64_t(3)},
      {"cg_info name=\"grp/\", search=1, user1=10, user2=7, out=i[0]", int64_t(-1)},
      {"cg_info name=\"grp/\", search=1, user1=10, position=9, out=i[0]", int64_t(-1)},
      {"cg_info name=\"grp/\", search=1, out=i[0]", int64_t(0)},
      {"cg_info name=\"a\", search=1, user1=20, out=i[0]", int64_t(44)},   // not a group: user1 is read
      {"cg_info name=\"grp/\", child_count=1, out=i[0]", int64_t(4)},
      {"cg_info name=\"grp/\", child_name=1, out=s[0]", std::string("C")},
      {"cg_info name=\"grp/\", child_name=1, position=4, out=s[0]", std::string("sub")},
      {"cg_info name=\"grp/\", child_group=1, position=4, out=i[0]", int64_t(1)},
      {"cg_info name=\"grp/\", child_group=1, position=-3, out=i[0]", int64_t(0)},
      {"cg_info name=\"grp/\", child_group=1, position=5, out=i[0]", int64_t(0)},
      // The window point: the mouse at (8, 11) is (5, 7) of "a".
      {"cg_info name=\"a\", window_colour=0, out=i[0]", int64_t(0x123456)},
      {"cg_info name=\"a\", window_alpha=-5, out=i[0]", int64_t(255)},
      {"cg_info name=\"a\", window_argb=0, out=i[0]", int64_t(int32_t(0xFF123456u))},
      {"cg_info name=\"a\", window_alpha=0, point_x=3, point_y=4, out=i[0]", int64_t(0)},
      {"cg_info name=\"a\", window_alpha=0, point_x=640, point_y=4, out=i[0]", int64_t(-1)},
      {"cg_info name=\"a\", window_alpha=0, point_x=-1, point_y=4, out=i[0]", int64_t(-1)},
      {"cg_info name=\"a\", window_alpha=0, point_x=2, point_y=4, out=i[0]", int64_t(-1)},
      {"cg_info name=\"a\", window_colour=1, out=i[0]", int64_t(-1)},   // window 1 has no size
      {"cg_info name=\"a\", object_colour=1, point_x=5, point_y=7, out=i[0]", int64_t(0x123456)},
      {"cg_info name=\"a\", object_colour=1, point_x=8, point_y=7, out=i[0]", int64_t(-1)},
      // Edges of the area above the threshold.
      {"cg_info name=\"a\", opaque_edge=1, point_x=3, out=i[0]", int64_t(5)},
      {"cg_info name=\"a\", opaque_edge=1, point_x=2, out=i[0]", int64_t(7)},
      {"cg_info name=\"a\", opaque_edge=1, point_x=1, out=i[0]", int64_t(7)},
      {"cg_info name=\"a\", opaque_edge=1, point_x=4, out=i[0]", int64_t(5)},
      {"cg_info name=\"a\", opaque_edge=1, point_x=5, out=i[0]", int64_t(0)},
      {"cg_info name=\"a\", opaque_edge=1, point_x=1, point_y=255, out=i[0]", int64_t(-1)},
      {"cg_info name=\"b\", index=2, opaque_edge=1, point_x=1, out=i[0]", int64_t(-1)},   // no pixels
      {"cg_info name=\"b\", index=2, object_colour=1, point_x=0, point_y=0, out=i[0]", int64_t(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A missing object, a point outside the image and a search without a match are answers and not
    // errors, so the command must succeed for every row.
    ASSERT_EQ(Run(c.line), 0) << g_errorText;
    EXPECT_EQ(g_quitRequested, 0);
    if (auto* n = std::get_if<int64_t>(&c.want)) {
      EXPECT_EQ(Var_GetInt(VI, 0), *n);
    } else if (auto* d = std::get_if<double>(&c.want)) {
      EXPECT_EQ(Var_GetFloat(VF, 0), *d);
    } else if (auto* s = std::get_if<std::string>(&c.want)) {
      EXPECT_EQ(std::string(Var_ElemGetString(VS, 0)), *s);
    }
  }
}

TEST_F(CgInfo, ObjectPointWithoutItsPointIsAnError) {
  // Only point_x is given. Window queries can fall back on the cursor, but object_colour needs
  // both coordinates.
  EXPECT_EQ(Run("cg_info name=\"a\", object_colour=1, point_x=5, out=i[0]"), -1);
  EXPECT_EQ(g_quitRequested, 1);
  EXPECT_NE(std::string(g_errorText).find("NOPOINT cg_info object_colour"), std::string::npos) << g_errorText;
  // The preset from Run is still there: the command failed before it wrote its output.
  EXPECT_EQ(Var_GetInt(VI, 0), 12345);
}

TEST_F(CgInfo, ReadPixelModesAndAncestors) {
  // Positions add up over the named ancestors.
  TreeNode* g = Add("g", true, 100, 50, 20, 20);
  TreeNode* p = Add("g/p", false, 10, 5, 1, 1);
  FillImage(Rec(p), 2, 2, [](uint32_t x, uint32_t y) { return x == 1 && y == 1 ? 0x80010203u : 0u; });
  // The image's corner lies at 100 + 10 = 110 and 50 + 5 = 55, so the point (111, 56) is pixel (1,
  // 1). Mode 1 returns the colour without alpha, mode 2 the alpha, and mode 3 all 32 bits as a
  // signed number, here a negative one.
  EXPECT_EQ(Obj_ReadPixel(p, 111, 56, 1), 0x010203);
  EXPECT_EQ(Obj_ReadPixel(p, 111, 56, 2), 0x80);
  EXPECT_EQ(Obj_ReadPixel(p, 111, 56, 3), int64_t(int32_t(0x80010203u)));
  // 112 - 110 = 2 is already outside a width of 2, and 109 in the next check lies one column
  // before the image.
  EXPECT_EQ(Obj_ReadPixel(p, 112, 56, 1), -1);
  EXPECT_EQ(Obj_ReadPixel(p, 109, 55, 1), -1);
  EXPECT_EQ(Obj_ReadPixel(g, 100, 50, 1), -1);   // a group without pixels
}

}  // namespace
