// The text field of the system-utility command over the main window: what
// the scripts do with it through compiled commands, and what a player types
// into it (the headless field takes the input the desktop would deliver).
#include <cstring>
#include <string>
#include <vector>

#include "system/cmd_sysutil.h"
#include "display/present.h"
#include "display/window.h"
#include "platform/plat_backend.h"
#include "platform/clipboard/plat_clipboard.h"
#include "platform/edit/plat_edit.h"
#include "platform/window/plat_window.h"
#include "tests/system/sys_cmd_fixture.h"

namespace {

// "あ", "日本" in Shift-JIS.
const std::string A_SJIS = "\x82\xa0";
const std::string NIHON_SJIS = "\x93\xfa\x96\x7b";
const std::string NIHON_UTF8 = "\xe6\x97\xa5\xe6\x9c\xac";

struct TextInputCall {
  bool on;
  PlatRect caret;
};
std::vector<TextInputCall> g_textInput;
// The rectangle is copied because the log outlives the call. A null caret is recorded as -1 in
// each member, which differs from the carets tested here.
void RecordTextInput(PlatWindow*, bool on, const PlatRect* caret) {
  g_textInput.push_back({on, caret ? *caret : PlatRect{-1, -1, -1, -1}});
}
const PlatEditBackend RECORDING = {RecordTextInput};

struct EditField : SysCmdTest {
  PlatWindow* window = nullptr;
  void SetUp() override {
    SysCmdTest::SetUp();
    ASSERT_TRUE(Plat_UseBackend(Plat_HeadlessBackend()));
    PlatWindowDesc d{};
    d.className = "zt-edit";
    d.title = "t";
    d.width = 320;
    d.height = 240;
    d.proc = Plat_DefWindowProc;
    window = Plat_WindowCreate(&d);
    ASSERT_NE(window, nullptr);
    g_mainWindow = window;
    g_windows[0].handle = window;
    Fit(320, 240, 320, 240, 0, 0);
    Plat_ClearMemoryClipboard();
    g_textInput.clear();
    Plat_EditSetBackend(&RECORDING);
  }
  void TearDown() override {
    // The field goes first, while its window and the recording backend are still there. The
    // globals then drop the window before it is destroyed, so no dead handle stays reachable
    // through them.
    Plat_EditClose();
    Plat_EditSetBackend(nullptr);
    g_mainWindow = nullptr;
    g_windows[0].handle = nullptr;
    Plat_WindowDestroy(window);
    Fit(0, 0, 0, 0, 0, 0);
    SysCmdTest::TearDown();
  }
  // Sets how the logical picture maps onto the client area: scale is output size over logical
  // size, and the offset is added afterwards. With 320 to 640 and an offset of 40, a logical x of
  // 10 lands at 10 * 2 + 40 = 60.
  static void Fit(int64_t logicalW, int64_t logicalH, int64_t outW, int64_t outH, int64_t offX, int64_t offY) {
    g_windows[0].logicalWidth = logicalW;
    g_windows[0].logicalHeight = logicalH;
    g_outputSize = {outW, outH};
    g_outputOffset = {offX, offY};
  }
  // A field of "abcd"-like text at (10, 20), 100 x 18, with the keyboard.
  void Field(const std::string& text) {
    // Creating a field does not give it the keyboard, hence the second command. The text goes into
    // the script source unescaped, so a quote or backslash in it would change the script.
    ASSERT_EQ(Run("system_util sub=10102, text_a=\"" + text + "\", p2=10, p3=20, p4=100, p5=18\nsystem_util sub=20005"), 0);
  }
  std::string ReadBack() {
    EXPECT_EQ(Run("system_util sub=10105, out=s[0]"), 0);
    return Str(SV_S, 0);
  }
  // Returns the colour without its top byte. The value for a point outside has a non-zero top
  // byte, so it can never equal a real pixel and such a comparison fails. memcpy reads the four
  // bytes without relying on alignment.
  uint32_t Pixel(int x, int y) {
    int w = 0, h = 0;
    const uint8_t* fb = Plat_WindowFramebuffer(window, &w, &h);
    if (!fb || x < 0 || y < 0 || x >= w || y >= h) return 0xdeadbeef;
    uint32_t p;
    memcpy(&p, fb + (size_t(y) * w + x) * 4, 4);
    return p & 0xffffff;
  }
  // The engine presents a picture of one colour over the whole client.
  void PresentPicture(uint32_t colour) {
    std::vector<uint32_t> pic(320 * 240, colour);
    ASSERT_TRUE(Plat_WindowPresent(window, reinterpret_cast<const uint8_t*>(pic.data()), 320, 240, 320 * 4));
  }
};

// ---- the sub-functions through compiled scripts ----

TEST_F(EditField, SubFunctionsTable) {
  // 300 double-byte characters: the script source is UTF-8, the engine
  // holds Shift-JIS.
  std::string longUtf8, longSjis;
  // Each character is three bytes in UTF-8 but two in Shift-JIS, so 129 whole characters, 258
  // bytes, fit under the read limit of 259.
  for (int i = 0; i < 300; i++) {
    longUtf8 += "\xe3\x81\x82";
    longSjis += A_SJIS;
  }
  // Positions and sizes are read as signed 32-bit numbers, so 4294967295 becomes -1. Negative
  // sizes are stored as given, while values far beyond a screen are held within plus or minus
  // 2^20, which leaves room for later scaling.
  struct Case {
    const char* what;
    std::string lines;     // then s[0] := sub-function 10105
    std::string read;
    bool exists, focused;
    PlatRect rect;         // when it exists
  } cases[] = {
      {"created with its text", "system_util sub=10102, text_a=\"abc\", p2=10, p3=20, p4=100, p5=18", "abc", true,
       false, {10, 20, 100, 18}},
      {"text replaced", "system_util sub=10102, text_a=\"abc\", p2=1, p3=2, p4=30, p5=16\nsystem_util sub=10104, text_a=\"xyz\"",
       "xyz", true, false, {1, 2, 30, 16}},
      {"closed", "system_util sub=10102, text_a=\"abc\", p2=1, p3=2, p4=30, p5=16\nsystem_util sub=10103", "", false,
       false, {}},
      {"no field: setting and focusing do nothing", "system_util sub=10104, text_a=\"x\"\nsystem_util sub=20005", "",
       false, false, {}},
      {"focus given", "system_util sub=10102, p2=0, p3=0, p4=50, p5=16\nsystem_util sub=20005", "", true, true,
       {0, 0, 50, 16}},
      {"focus given and taken", "system_util sub=10102, p2=0, p3=0, p4=50, p5=16\nsystem_util sub=20005\nsystem_util sub=20006",
       "", true, false, {0, 0, 50, 16}},
      {"a second field replaces the first", "system_util sub=10102, text_a=\"a\", p2=0, p3=0, p4=50, p5=16\n"
       "system_util sub=10102, text_a=\"b\", p2=5, p3=6, p4=70, p5=20", "b", true, false, {5, 6, 70, 20}},
      {"a read stops at 259 bytes on a character boundary",
       "system_util sub=10102, p2=0, p3=0, p4=50, p5=16\nsystem_util sub=10104, text_a=\"" + longUtf8 + "\"",
       longSjis.substr(0, 258), true, false, {0, 0, 50, 16}},
      {"nonsense sizes are kept and drawn clipped", "system_util sub=10102, text_a=\"q\", p2=-40, p3=300, p4=-5, p5=4294967295",
       "q", true, false, {-40, 300, -5, -1}},
      {"sizes past any screen are bounded", "system_util sub=10102, text_a=\"q\", p2=2147483647, p3=-2147483648, p4=2147483647, p5=2147483647",
       "q", true, false, {1 << 20, -(1 << 20), 1 << 20, 1 << 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The field outlives a script run, so one left by the previous row could satisfy or spoil this
    // one.
    Plat_EditClose();
    ASSERT_EQ(Run(c.lines + "\nsystem_util sub=10105, out=s[0]"), 0);
    EXPECT_EQ(Str(SV_S, 0), c.read);
    EXPECT_EQ(Plat_EditExists(), c.exists);
    EXPECT_EQ(Plat_EditFocused(), c.focused);
    if (c.exists) {
      PlatRect r;
      Plat_EditGetRect(&r, nullptr);
      EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
                std::vector<int>({c.rect.x, c.rect.y, c.rect.width, c.rect.height}));
      EXPECT_EQ(Plat_EditOwner(), window);
    }
  }
}

TEST_F(EditField, WithoutAMainWindowThereIsNoField) {
  // Creating then does nothing and reading gives an empty text, both without an error. TearDown
  // still destroys the window through the fixture's own pointer.
  g_mainWindow = nullptr;
  ASSERT_EQ(Run("system_util sub=10102, text_a=\"abc\", p2=0, p3=0, p4=50, p5=16\nsystem_util sub=10105, out=s[0]"), 0);
  EXPECT_FALSE(Plat_EditExists());
  EXPECT_EQ(Str(SV_S, 0), "");
}

// ---- what the player types ----

enum Step { TYPE, KEY, SHIFT_KEY, CTRL_KEY, COMPOSE };
struct Input {
  Step step;
  std::string text;   // TYPE, COMPOSE (UTF-8)
  // The row names tell the keys apart: 37 and 39 move left and right, 36 and 35 go to the start
  // and end, 8 and 46 delete backwards and forwards.
  uint32_t vk;        // the keys; COMPOSE: the cursor
};

// Caret and anchor are byte offsets into the Shift-JIS text, and they are equal when nothing is
// selected. Backspace at the end of "a" plus two double-byte characters removes two bytes, so the
// caret moves from 5 to 3. While a composition is open, keys are taken but change neither text nor
// caret.
TEST_F(EditField, TypingTable) {
  // One byte is left below the limit of 256: the double-byte character would make 257 and is
  // refused, "y" fills it, and "z" no longer fits.
  const std::string full255(255, 'x');
  struct Case {
    const char* what;
    std::string start;
    std::vector<Input> inputs;
    std::string text;   // what the script reads back
    int caret, anchor;
  } cases[] = {
      {"typed at the caret", "", {{TYPE, "ab", 0}, {KEY, "", 37}, {TYPE, "X", 0}}, "aXb", 2, 2},
      {"home and end", "bc", {{KEY, "", 35}, {TYPE, "d", 0}, {KEY, "", 36}, {TYPE, "a", 0}}, "abcd", 1, 1},
      {"shift selects and typing replaces", "abcd", {{KEY, "", 35}, {SHIFT_KEY, "", 37}, {SHIFT_KEY, "", 37}, {TYPE, "Z", 0}},
       "abZ", 3, 3},
      {"left on a selection goes to its start", "abcd", {{KEY, "", 35}, {SHIFT_KEY, "", 36}, {KEY, "", 37}}, "abcd", 0, 0},
      {"backspace takes a whole double-byte character", "a" + NIHON_SJIS, {{KEY, "", 35}, {KEY, "", 8}},
       "a\x93\xfa", 3, 3},
      {"delete at the end does nothing", "ab", {{KEY, "", 35}, {KEY, "", 46}}, "ab", 2, 2},
      {"delete before a double-byte character", NIHON_SJIS + "b", {{KEY, "", 46}}, "\x96\x7b" "b", 0, 0},
      {"right steps over a double-byte character", NIHON_SJIS, {{KEY, "", 39}, {TYPE, "-", 0}},
       "\x93\xfa-\x96\x7b", 3, 3},
      {"typed text reaches the script in Shift-JIS", "", {{TYPE, NIHON_UTF8, 0}}, NIHON_SJIS, 4, 4},
      {"characters without a Shift-JIS form and control characters are left out", "",
       {{TYPE, "a\xf0\x9f\x98\x80\tb\n", 0}}, "ab", 2, 2},
      {"the limit refuses a character that does not fit whole", full255,
       {{KEY, "", 35}, {TYPE, "\xe3\x81\x82", 0}, {TYPE, "yz", 0}}, full255 + "y", 256, 256},
      {"copy and paste", "ab", {{CTRL_KEY, "", 'A'}, {CTRL_KEY, "", 'C'}, {KEY, "", 35}, {CTRL_KEY, "", 'V'}}, "abab", 4, 4},
      {"cut", "abcd", {{KEY, "", 39}, {SHIFT_KEY, "", 39}, {SHIFT_KEY, "", 39}, {CTRL_KEY, "", 'X'}, {KEY, "", 35},
                       {CTRL_KEY, "", 'V'}}, "adbc", 4, 4},
      {"a composition is not text until committed; its keys are the input method's", "a",
       {{KEY, "", 35}, {COMPOSE, "\xe3\x81\xab\xe3\x81\xbb", 2}, {KEY, "", 8}, {KEY, "", 36}}, "a", 1, 1},
      {"a committed composition", "a", {{KEY, "", 35}, {COMPOSE, "\xe3\x81\xab", 1}, {TYPE, NIHON_UTF8, 0}},
       "a" + NIHON_SJIS, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Field("");
    // Set through the platform call because these bytes are already Shift-JIS, while script source
    // is UTF-8. The caret is then at 0, which is why many rows begin with key 35.
    Plat_EditSetText(c.start.c_str());
    for (const Input& in : c.inputs) {
      switch (in.step) {
        // True means that the field took the input, not that the text changed: characters that are
        // left out or do not fit still return true.
        case TYPE: EXPECT_TRUE(Plat_EditTypeUtf8(in.text.c_str())); break;
        case KEY: EXPECT_TRUE(Plat_EditKeyDown(in.vk, false, false)); break;
        case SHIFT_KEY: EXPECT_TRUE(Plat_EditKeyDown(in.vk, true, false)); break;
        case CTRL_KEY: EXPECT_TRUE(Plat_EditKeyDown(in.vk, false, true)); break;
        case COMPOSE: Plat_EditCompose(in.text.c_str(), int(in.vk)); break;
      }
    }
    EXPECT_EQ(ReadBack(), c.text);
    int caret = -1, anchor = -1;
    Plat_EditSelection(&caret, &anchor);
    EXPECT_EQ(caret, c.caret);
    EXPECT_EQ(anchor, c.anchor);
  }
}

TEST_F(EditField, WithoutTheKeyboardNothingIsTypedAndKeysGoToTheWindow) {
  ASSERT_EQ(Run("system_util sub=10102, text_a=\"ab\", p2=10, p3=20, p4=100, p5=18"), 0);
  EXPECT_FALSE(Plat_EditTypeUtf8("x"));
  EXPECT_FALSE(Plat_EditKeyDown(8, false, false));
  EXPECT_EQ(ReadBack(), "ab");
  // With the keyboard: editing keys and letters are the field's, the
  // function and escape keys stay the window's.
  ASSERT_EQ(Run("system_util sub=20005"), 0);
  // A letter key is taken but inserts nothing; the text itself arrives through Plat_EditTypeUtf8.
  // So the text read back is still "ab".
  EXPECT_TRUE(Plat_EditKeyDown('Q', false, false));
  EXPECT_FALSE(Plat_EditKeyDown(27, false, false));
  EXPECT_FALSE(Plat_EditKeyDown(112, false, false));
  EXPECT_EQ(ReadBack(), "ab");
}

TEST_F(EditField, TheInputMethodFollowsTheCaretAndTheKeyboard) {
  Field("");
  ASSERT_FALSE(g_textInput.empty());
  EXPECT_TRUE(g_textInput.back().on);
  EXPECT_EQ(g_textInput.back().caret.x, 12);   // the field's edge and margin
  EXPECT_EQ(g_textInput.back().caret.y, 22);
  ASSERT_TRUE(Plat_EditTypeUtf8("ab"));
  // A half-width cell is 7 pixels and a full-width one 14, so "ab" moves the caret by 14 and the
  // two Japanese characters by another 28.
  EXPECT_EQ(g_textInput.back().caret.x, 12 + 14);   // two half-width cells of a 14-pixel font
  ASSERT_TRUE(Plat_EditTypeUtf8(NIHON_UTF8.c_str()));
  EXPECT_EQ(g_textInput.back().caret.x, 12 + 14 + 28);
  ASSERT_EQ(Run("system_util sub=20006"), 0);
  EXPECT_FALSE(g_textInput.back().on);
  // Cleared so that the exact calls can be counted: one when the keyboard is given, one when
  // closing takes it away.
  g_textInput.clear();
  ASSERT_EQ(Run("system_util sub=20005\nsystem_util sub=10103"), 0);
  ASSERT_EQ(g_textInput.size(), 2u);
  EXPECT_TRUE(g_textInput[0].on);
  EXPECT_FALSE(g_textInput[1].on);
}

TEST_F(EditField, MouseTakesTheKeyboardPlacesTheCaretAndSelects) {
  ASSERT_EQ(Run("system_util sub=10102, text_a=\"abcd\", p2=10, p3=20, p4=100, p5=18"), 0);
  // The field covers x 10 to 109 and y 20 to 37, so both points lie just outside. A miss must not
  // give it the keyboard.
  EXPECT_FALSE(Plat_EditMouseDown(window, 9, 25, false));    // beside the field
  EXPECT_FALSE(Plat_EditMouseDown(window, 50, 38, false));   // below it
  EXPECT_FALSE(Plat_EditFocused());
  // Text starts at x 12; cells are 7 pixels: x 12 + 14 + 1 is nearest the
  // boundary after "ab".
  EXPECT_TRUE(Plat_EditMouseDown(window, 12 + 14 + 1, 25, false));
  EXPECT_TRUE(Plat_EditFocused());
  // x 300 is far outside the field, but while the button is held the drag still counts and the
  // caret stops at the end of the text.
  EXPECT_TRUE(Plat_EditMouseMove(window, 300, 25));
  EXPECT_TRUE(Plat_EditMouseUp(window));
  EXPECT_FALSE(Plat_EditMouseMove(window, 12, 25));   // the button is up
  int caret, anchor;
  Plat_EditSelection(&caret, &anchor);
  EXPECT_EQ(anchor, 2);
  EXPECT_EQ(caret, 4);
  ASSERT_TRUE(Plat_EditTypeUtf8("Z"));
  EXPECT_EQ(ReadBack(), "abZ");
}

// ---- where and how it shows ----

TEST_F(EditField, DrawnOverTheEnginesPictureAndPlacedThroughTheFit) {
  PresentPicture(0x204060);
  ASSERT_EQ(Run("system_util sub=10102, text_a=\"\", p2=10, p3=20, p4=100, p5=18"), 0);
  EXPECT_EQ(Pixel(10, 20), 0xa0a0a0u);     // the edge
  EXPECT_EQ(Pixel(60, 30), 0xffffffu);     // the inside
  EXPECT_EQ(Pixel(12, 23), 0xffffffu);     // no caret without the keyboard
  EXPECT_EQ(Pixel(110, 30), 0x204060u);    // the picture beside it
  ASSERT_EQ(Run("system_util sub=20005"), 0);
  EXPECT_EQ(Pixel(12, 23), 0x000000u);     // the caret
  // The engine presents again: the field stays on top.
  PresentPicture(0x102030);
  EXPECT_EQ(Pixel(60, 30), 0xffffffu);
  EXPECT_EQ(Pixel(5, 5), 0x102030u);
  // The window is scaled (twice the size, 40 pixels right): the next present
  // places the field and its font through the same fit as the picture.
  Fit(320, 240, 640, 480, 40, 0);
  PresentPicture(0x102030);
  PlatRect r;
  int font = 0;
  Plat_EditGetRect(&r, &font);
  // The fit doubles and then shifts: x 10 * 2 + 40 = 60, y 20 * 2 = 40, size 200 x 36. The
  // 14-pixel font becomes 28.
  EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}), std::vector<int>({60, 40, 200, 36}));
  EXPECT_EQ(font, 28);
  // Closed: the next present shows the picture where it was.
  ASSERT_EQ(Run("system_util sub=10103"), 0);
  PresentPicture(0x102030);
  // This point lay inside the scaled field, which covered x 60 to 259 and y 40 to 75.
  EXPECT_EQ(Pixel(100, 50), 0x102030u);
}

TEST_F(EditField, CreatedOnAScaledWindowAtOnce) {
  Fit(320, 240, 160, 120, 0, 10);
  ASSERT_EQ(Run("system_util sub=10102, text_a=\"\", p2=10, p3=20, p4=100, p5=18"), 0);
  PlatRect r;
  int font = 0;
  Plat_EditGetRect(&r, &font);
  // No present has run since the fit changed, so creation itself applies it: half scale gives x 5
  // and size 50 x 9, and y is 20 / 2 + 10 = 20.
  EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}), std::vector<int>({5, 20, 50, 9}));
  EXPECT_EQ(font, 7);
}

}  // namespace
