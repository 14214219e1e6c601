// Commands 10 and 69 through compiled scripts on the headless desktop: the
// message box's buttons and answers, the text-input dialog, and the cursor's
// visibility, position, shape and layer picture.
#include <gtest/gtest.h>

#include <string>

#include "display/cursor.h"
#include "display/dialogs.h"
#include "display/input.h"
#include "display/present.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/plat_backend.h"
#include "platform/input/plat_input.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"
#include "script/control_flow.h"
#include "script/var.h"
#include "tests/graphics/graphics_tree.h"
#include "tests/support/script_harness.h"

namespace {

// These numbers must match the .var lines in TEXT: scripts say i, f and s, while the tests set and
// read the same variables by number.
enum : uint32_t { I = 1000, F = 1001, S = 1002 };

// Load appends its line after the start label, so the tested command comes first in script 0. Each
// variable has a single element, so index 0 is the one to use.
const char TEXT[] = R"(
.error 101140 "WRONGTYPE"
.vartable max=1100
.var i 1000 int[1]
.var f 1001 float[1]
.var s 1002 string[1]
.script 0 "main.txt"
start:
)";

// Each test assembles one command line, runs it and looks at what the headless backend recorded.
// Commands, cursor, input and dialogs keep their state in globals, so whatever a test changes
// there has to be reset for the next one.
class CommandFixture : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    Plat_UseBackend(Plat_HeadlessBackend());
    Plat_SetMainThread();
    Harness_Reset();
    Var_ResetReportsForTest();
    Cur_ResetForTest();
    In_ResetForTest();
    Plat_HeadlessResetCursor();
    Plat_DialogScriptAnswers({});
    Plat_TextInputScript({});
    Plat_TextInputLogClear();
    // The output fit is set by one test and not put back in TearDown, so it is zeroed here before
    // each test.
    g_outputSize = {0, 0};
    g_outputOffset = {0, 0};
  }
  void TearDown() override {
    // Null unless the test called MainWindow.
    if (window) Plat_WindowDestroy(window);
    Plat_DialogScriptAnswers({});
    Plat_TextInputScript({});
    Cur_ResetForTest();
    Harness_Reset();
    GraphicsTree::TearDown();
  }
  // Assembles TEXT plus the line and installs the result without running it, so a test can preset
  // variables or queue dialog answers in between. A line that does not assemble fails the test and
  // gives false; a failed install is recorded as a failure too, but still gives true.
  bool Load(const std::string& line) {
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(std::string(TEXT) + line + "\n", Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    AsmFiles files = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(files), 0);
    return true;
  }
  // The -99 for a line that did not load makes the caller's comparison with 0 fail as well.
  int Run(const std::string& line) { return Load(line) ? Harness_Run(0, 0) : -99; }
  // Window 0 on the headless desktop, with its picture's logical size.
  void MainWindow(int64_t w, int64_t h) {
    PlatWindowDesc d{};
    d.className = "zt-cursor";
    d.title = "t";
    // Pointer paths are given in desktop coordinates, so a test adds this origin: desktop (107,
    // 59) is client (7, 9).
    d.x = 100;
    d.y = 50;
    d.width = 1920;
    d.height = 1080;
    d.proc = Plat_DefWindowProc;
    window = Plat_WindowCreate(&d);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(window, nullptr);
    g_windows[0].handle = window;
    // The logical size is that of the picture scripts address. It is independent of the 1920 x
    // 1080 window, and g_outputSize and g_outputOffset say where the picture lies in the client
    // area.
    g_windows[0].logicalWidth = w;
    g_windows[0].logicalHeight = h;
  }
  PlatWindow* window = nullptr;
};

// ---- command 10: the message box ----

TEST_F(CommandFixture, MessageBoxButtonsAndAnswers) {
  // The answer is the button's place in the box, counted from 1, not its id. Cancel therefore
  // gives 2 in an OK/Cancel box but 3 in a Yes/No/Cancel box.
  struct Case {
    const char* params;
    int answer;          // what the player presses
    uint32_t buttons;    // the box shown
    int64_t want;
  } cases[] = {
      {"", PLAT_IDOK, PLAT_MB_OK, 1},
      {"okcancel=1", PLAT_IDOK, PLAT_MB_OKCANCEL, 1},
      {"okcancel=1", PLAT_IDCANCEL, PLAT_MB_OKCANCEL, 2},
      {"yesno=1", PLAT_IDYES, PLAT_MB_YESNO, 1},
      {"yesno=1", PLAT_IDNO, PLAT_MB_YESNO, 2},
      {"yesnocancel=1", PLAT_IDCANCEL, PLAT_MB_YESNOCANCEL, 3},
      {"yesno=1, yesnocancel=1", PLAT_IDNO, PLAT_MB_YESNOCANCEL, 2},   // the later parameter wins
      {"yesnocancel=1, okcancel=1", PLAT_IDYES, PLAT_MB_YESNOCANCEL, 1},   // by number, not by place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    std::string line = std::string("message_box caption=\"cap\", text=\"body\", answer=i[0]") +
                       (*c.params ? ", " : "") + c.params;
    ASSERT_TRUE(Load(line));
    // 77 is no possible answer, so a command that leaves the variable alone fails the check below.
    Var_SetNumber(I, 0, 77);
    Plat_DialogLogClear();
    Plat_DialogScriptAnswers({c.answer});
    EXPECT_EQ(Harness_Run(0, 0), 0);
    EXPECT_EQ(Var_GetInt(I, 0), c.want);
    ASSERT_EQ(Plat_DialogLog().size(), 1u);
    // The mask keeps the button set alone; the next test compares the flags whole, with default
    // button and icon.
    EXPECT_EQ(Plat_DialogLog()[0].flags & 0xf, c.buttons);
    EXPECT_EQ(Plat_DialogLog()[0].caption, "cap");
    EXPECT_EQ(Plat_DialogLog()[0].text, "body");
  }
  // A float target takes the same number.
  ASSERT_TRUE(Load("message_box yesno=1, answer=f[0]"));
  Plat_DialogScriptAnswers({PLAT_IDNO});
  EXPECT_EQ(Harness_Run(0, 0), 0);
  EXPECT_EQ(Var_GetFloat(F, 0), 2.0);
}

TEST_F(CommandFixture, MessageBoxDefaultButtonAndIcon) {
  // No answer is queued in this test, so the box answers with its default button: default_button=2
  // on Yes/No/Cancel gives No, which is 2. Numbers outside the known ones add no flag, as
  // default_button=7 and icon=5 show.
  struct Case {
    const char* params;
    uint32_t flags;
    int64_t unscripted;   // what the box's default button answers
  } cases[] = {
      {"yesnocancel=1", PLAT_MB_YESNOCANCEL, 1},
      {"yesnocancel=1, default_button=2", PLAT_MB_YESNOCANCEL | PLAT_MB_DEFBUTTON2, 2},
      {"yesnocancel=1, default_button=3", PLAT_MB_YESNOCANCEL | PLAT_MB_DEFBUTTON3, 3},
      {"okcancel=1, default_button=2, icon=1", PLAT_MB_OKCANCEL | PLAT_MB_DEFBUTTON2 | PLAT_MB_ICONINFORMATION, 2},
      {"default_button=7, icon=2", PLAT_MB_ICONQUESTION, 1},
      {"icon=3", PLAT_MB_ICONWARNING, 1},
      {"icon=4", PLAT_MB_ICONERROR, 1},
      {"icon=5", PLAT_MB_OK, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    ASSERT_TRUE(Load(std::string("message_box answer=i[0], ") + c.params));
    Plat_DialogLogClear();
    EXPECT_EQ(Harness_Run(0, 0), 0);
    ASSERT_EQ(Plat_DialogLog().size(), 1u);
    EXPECT_EQ(Plat_DialogLog()[0].flags, c.flags);
    EXPECT_EQ(Var_GetInt(I, 0), c.unscripted);
  }
}

// A skipped box leaves no log entry at all. A string as the answer's target is reported as 101140,
// yet the command still returns 0 and the script is not stopped.
TEST_F(CommandFixture, MessageBoxSkipAndWrongTarget) {
  Plat_DialogLogClear();
  EXPECT_EQ(Run("message_box text=\"x\", skip=1, answer=i[0]"), 0);
  EXPECT_TRUE(Plat_DialogLog().empty());
  EXPECT_EQ(Run("message_box text=\"x\", answer=s[0]"), 0);
  EXPECT_EQ(Var_LastReportForTest(), 101140u);
}

// A hidden cursor is shown for the box and for the text-input dialog.
TEST_F(CommandFixture, MessageBoxShowsTheCursor) {
  for (const char* command : {"message_box text=\"x\"", "message_box text=\"x\", input=1, answer=i[0]"}) {
    SCOPED_TRACE(command);
    // Reset in each pass, because showCalls is a running count and must be 1 for each command
    // alone.
    Plat_HeadlessResetCursor();
    Cur_ResetForTest();
    g_cursorShown = 0;
    EXPECT_EQ(Run(command), 0);
    EXPECT_EQ(g_cursorShown.load(), 1);
    EXPECT_EQ(g_cursorRequest.load(), 0);   // applied at once
    EXPECT_TRUE(Plat_HeadlessCursor().shown);
    EXPECT_EQ(Plat_HeadlessCursor().showCalls, 1);
  }
}

// ---- command 10: the text-input dialog ----

TEST_F(CommandFixture, TextInputAnswers) {
  const std::string sjisA = "\x82\xa0", sjisI = "\x82\xa2";   // two double-byte characters
  struct Case {
    const char* label;
    const char* params;
    std::vector<std::string> typed;   // empty: OK pressed on the default text
    std::string want;
  } cases[] = {
      {"typed", "", {"hello"}, "hello"},
      {"the limit stops typing", ", limit=8", {"abcdefghij"}, "abcdefgh"},
      {"the limit counts Shift-JIS bytes", ", limit=3", {sjisA + sjisI}, sjisA},
      {"the default text stands", ", default=\"dflt\"", {}, "dflt"},
      {"no limit below 1", ", limit=-4", {"abcdefghij"}, "abcdefghij"},
      {"the answer buffer holds 4095 bytes", "", {std::string(5000, 'x')}, std::string(4095, 'x')},
      {"cut before a double-byte character", "", {std::string(4094, 'x') + sjisA}, std::string(4094, 'x')},
  };
  // Text is cut at whole characters. With limit=3 the second character would end at byte 4, so the
  // 2 bytes of the first remain; 4094 single bytes plus one double-byte character make 4096, one
  // over the buffer's 4095, so that character goes entirely.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Load(std::string("message_box caption=\"t\", text=\"p\", input=1, answer=i[0], text_out=s[0]") +
                     c.params));
    // Cleared so that the 1 read afterwards must come from this run's OK.
    Var_SetNumber(I, 0, 0);
    Plat_TextInputScript(c.typed);
    EXPECT_EQ(Harness_Run(0, 0), 0);
    EXPECT_EQ(Var_GetInt(I, 0), 1);
    EXPECT_EQ(std::string(Var_ElemGetString(S, 0)), c.want);
  }
  // The log is not cleared between cases, so it has one entry per case in table order. The indices
  // 1 and 3 below mean the limit=8 and default-text rows; a row inserted before them shifts these.
  auto log = Plat_TextInputLog();
  ASSERT_EQ(log.size(), std::size(cases));
  EXPECT_EQ(log[0].title, "t");
  EXPECT_EQ(log[0].prompt, "p");
  EXPECT_EQ(log[1].limitBytes, 8);
  EXPECT_EQ(log[3].text, "dflt");
  EXPECT_TRUE(Plat_DialogLog().empty());   // no message box besides
}

// ---- command 69 ----

TEST_F(CommandFixture, CursorModes) {
  // A request is left only when the visibility really changes: 2 for shown to hidden, 1 for hidden
  // to shown, otherwise 0. In mode 1 the armed flag decides: an armed window keeps its hidden
  // cursor hidden and stays armed.
  struct Case {
    const char* label;
    uint8_t shown, armed;
    int mode;
    uint8_t wantShown, wantRequest, wantAutoHide, wantArmed;
  } cases[] = {
      {"hide a shown cursor", 1, 1, 0, 0, 2, 0, 0},
      {"hide a hidden cursor", 0, 0, 0, 0, 0, 0, 0},
      {"auto-hide shows a hidden cursor", 0, 0, 1, 1, 1, 1, 0},
      {"auto-hide leaves an armed one", 0, 1, 1, 0, 0, 1, 1},
      {"show", 0, 1, 2, 1, 1, 0, 0},
      {"show a shown cursor", 1, 1, 2, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The starting state is written after the reset, so that no case inherits what the one before
    // it left.
    Cur_ResetForTest();
    g_cursorShown = c.shown;
    g_windows[0].autoHideArmed = c.armed;
    EXPECT_EQ(Run("cursor mode=" + std::to_string(c.mode)), 0);
    EXPECT_EQ(g_cursorShown.load(), c.wantShown);
    EXPECT_EQ(g_cursorRequest.load(), c.wantRequest);
    EXPECT_EQ(g_cursorAutoHide.load(), c.wantAutoHide);
    EXPECT_EQ(g_windows[0].autoHideArmed, c.wantArmed);
  }
  // Without a mode the command still stores its other settings.
  EXPECT_EQ(Run("cursor delay=700, show_on_move=0, show_on_button=0, show_on_wheel=1"), 0);
  EXPECT_EQ(g_cursorHideDelay.load(), 700u);
  EXPECT_EQ(g_windows[0].showCursorOnMove, 0);
  EXPECT_EQ(g_windows[0].showCursorOnButton, 0);
  EXPECT_EQ(g_windows[0].showCursorOnWheel, 1);
}

// 400 of an 800-pixel picture shown 1600 wide from 160 is client x 960.
TEST_F(CommandFixture, CursorPositionThroughTheOutputFit) {
  MainWindow(800, 600);
  g_outputSize = {1600, 1200};
  g_outputOffset = {160, 0};
  Plat_HeadlessSetPointerPath({{100 + 7, 50 + 9}});   // client (7, 9)
  EXPECT_EQ(Run("cursor x=400"), 0);
  PlatCursorRecord r = Plat_HeadlessCursor();
  EXPECT_EQ(r.warpWindow, window);
  EXPECT_EQ(r.warpX, 960);
  EXPECT_EQ(r.warpY, 9);   // y stays where the pointer is
  // Read back in picture coordinates: (960 - 160) * 800 / 1600 = 400.
  EXPECT_EQ(In_CursorX(0), 400);
  // Picture x 0 lands on the offset, 160, and y 599 becomes 599 * 1200 / 600 = 1198. The record is
  // not reset between the two runs, so warps counts both.
  EXPECT_EQ(Run("cursor x=0, y=599"), 0);
  r = Plat_HeadlessCursor();
  EXPECT_EQ(r.warpX, 160);
  EXPECT_EQ(r.warpY, 1198);
  EXPECT_EQ(r.warps, 2);
  Plat_HeadlessSetPointerPath({});
}

TEST_F(CommandFixture, CursorSystemShapes) {
  // 0, 14 and -1 lie outside the table of shapes and give the arrow.
  struct Case {
    int value, shape;
  } cases[] = {{1, PLAT_CURSOR_IBEAM}, {3, PLAT_CURSOR_CROSS}, {13, PLAT_CURSOR_HELP},
               {0, PLAT_CURSOR_ARROW}, {14, PLAT_CURSOR_ARROW}, {-1, PLAT_CURSOR_ARROW}};
  for (const Case& c : cases) {
    Plat_HeadlessResetCursor();
    // The reset leaves the arrow, so another shape is set first; otherwise the arrow cases would
    // pass even if the command did nothing.
    Plat_SetSystemCursor(PLAT_CURSOR_WAIT);
    EXPECT_EQ(Run("cursor shape=" + std::to_string(c.value)), 0);
    EXPECT_EQ(Plat_HeadlessCursor().shape, c.shape) << c.value;
  }
}

TEST_F(CommandFixture, CursorFromALayer) {
  TreeNode* n = Add("cur", false, 0, 0, 32, 32);
  ASSERT_EQ(Cg_SetPixelBuffer(Rec(n), Cg_AllocPixels(32, 32, "cur"), 32, 32), 0);
  EXPECT_EQ(Run("cursor image=\"cur\", hot_x=16, hot_y=16"), 0);
  PlatCursorRecord r = Plat_HeadlessCursor();
  // -1 stands for a cursor made from a picture instead of a system shape.
  EXPECT_EQ(r.shape, -1);
  EXPECT_EQ(r.imageWidth, 32);
  EXPECT_EQ(r.imageHeight, 32);
  EXPECT_EQ(r.hotX, 16);
  EXPECT_EQ(r.hotY, 16);
  // A missing layer changes nothing; one without pixels is refused with its
  // box.
  Plat_HeadlessResetCursor();
  EXPECT_EQ(Run("cursor image=\"none\""), 0);
  EXPECT_EQ(Plat_HeadlessCursor().shape, PLAT_CURSOR_ARROW);
  // The layer has a size but no pixel buffer, which is what gets it refused; the box names that
  // size.
  Add("empty", false, 0, 0, 8, 8);
  Plat_DialogLogClear();
  EXPECT_EQ(Run("cursor image=\"empty\""), 0);
  EXPECT_EQ(Plat_HeadlessCursor().shape, PLAT_CURSOR_ARROW);
  ASSERT_EQ(Plat_DialogLog().size(), 1u);
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(Plat_DialogLog()[0].text.rfind("CURSOR ERR.\r\n", 0), 0u);
  EXPECT_NE(Plat_DialogLog()[0].text.find(" 8x8 "), std::string::npos);
}

// Command 49 switching the mouse keys hides and shows the cursor.
TEST_F(CommandFixture, RunModesRequestTheCursor) {
  Cur_InstallHooks();
  // Starts switched on so that mouse_keys=0 is a real change. The second run relies on the hidden
  // state the first one leaves.
  g_cfgMouseKeysOn = 1;
  EXPECT_EQ(Run("set_run_modes mouse_keys=0"), 0);
  EXPECT_EQ(g_cursorRequest.load(), 2);
  EXPECT_EQ(g_cursorShown.load(), 0);
  EXPECT_EQ(Run("set_run_modes mouse_keys=1"), 0);
  EXPECT_EQ(g_cursorRequest.load(), 1);
  EXPECT_EQ(g_cursorShown.load(), 1);
  // The hook is a global pointer, so it is taken out again before other tests run scripts.
  g_vmCursorRequest = nullptr;
}

}  // namespace
