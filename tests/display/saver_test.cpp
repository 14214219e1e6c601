// The screen-saver build on the headless backend: the command line a host
// passes, the checks on the preview bitmap, and the preview window.
#include "display/saver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/window/plat_window.h"

// Tests the screen-saver entry points from the bottom up: parsing a host's arguments, taking a BMP
// image into the preview buffers, creating the preview window, and the whole command-line path.
// The free functions build picture bytes, and the fixture writes them behind 100 bytes of program
// in a temporary file that the engine is told is its own executable. The code under test works
// through globals (g_saverPreview, g_exePathReal, g_appendedOffset, g_argc and g_argv), so a case
// must set what it needs first, and the fixture puts those globals back afterwards.
extern int g_argc;
extern char** g_argv;

namespace {

typedef std::vector<uint8_t> Bytes;

// Writes the low byte first, as BMP fields are stored, whatever the byte order of the machine. The
// four bytes at `at` must already exist, since the vector is not grown.
void Put32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A 24-bit bottom-up BMP file image; pixel (x, y) of the picture (top row
// y = 0) is B = x, G = y, R = 0x80.
Bytes Bitmap(int32_t width, int32_t height, uint16_t bits = 24) {
  // BMP rows are padded to a multiple of four bytes: 101 pixels take 303 bytes and a stride of
  // 304, one pixel takes 3 bytes and a stride of 4.
  const int64_t stride = (int64_t(width) * 3 + 3) & ~int64_t(3);
  // A negative height sizes the buffer by its magnitude, while the header below keeps the sign.
  // Such an image is therefore complete, and the sign alone can be the ground for refusing it.
  const int64_t rows = height < 0 ? -int64_t(height) : height;
  Bytes b(size_t(54 + stride * rows), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(&b, 2, uint32_t(b.size()));
  Put32(&b, 10, 54);
  Put32(&b, 14, 40);
  Put32(&b, 18, uint32_t(width));
  Put32(&b, 22, uint32_t(height));
  b[26] = 1;
  b[28] = uint8_t(bits);
  for (int64_t row = 0; row < rows; row++) {
    const int64_t y = rows - 1 - row;   // stored bottom row first
    // Pixels are filled in for 24 bits only. Other depths keep the 24-bit stride and zeroed rows,
    // which is enough for cases that must be refused by the depth field.
    for (int32_t x = 0; x < width && bits == 24; x++) {
      uint8_t* p = &b[size_t(54 + row * stride + x * 3)];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = 0x80;
    }
  }
  return b;
}

// Takes its bytes by value, so shortening them leaves the caller's image whole.
Bytes Cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

TEST(SaverCommandLine, OptionsAsAHostWritesThem) {
  struct Case {
    std::vector<const char*> args;
    SaverAction action;
    uint64_t parent;
  } cases[] = {
      {{"/P", "1234"}, SAVER_PREVIEW, 1234},
      {{"-p", "1234"}, SAVER_PREVIEW, 1234},
      {{"/preview", "77"}, SAVER_PREVIEW, 77},   // only the letter after the mark counts
      {{"/p", "0x3a00007"}, SAVER_PREVIEW, 0x3a00007},
      {{"/p", "12ab"}, SAVER_PREVIEW, 0},        // not a window id
      {{"/p", "-5"}, SAVER_PREVIEW, 0},
      {{"/a", "1234"}, SAVER_EXIT, 0},
      {{"-A", "9"}, SAVER_EXIT, 0},
      {{"/c"}, SAVER_ABOUT, 0},
      {{"/C:4242"}, SAVER_ABOUT, 0},
      {{}, SAVER_ABOUT, 0},
      {{"/s"}, SAVER_RUN, 0},
      {{"-S"}, SAVER_RUN, 0},
      {{"/p"}, SAVER_RUN, 0},                    // a preview needs its window
      {{"/c", "1234"}, SAVER_RUN, 0},
      {{"/p", "1", "2"}, SAVER_RUN, 0},
      {{"/"}, SAVER_RUN, 0},                     // one byte is no option
      {{"p", "1234"}, SAVER_RUN, 0},             // no mark
      {{"game.txt"}, SAVER_RUN, 0},
  };
  // These arguments leave out the program name, unlike g_argv in the later tests.
  for (auto& c : cases) {
    uint64_t parent = 0;
    std::string shown;
    for (auto* a : c.args) shown += std::string(a) + " ";
    EXPECT_EQ(Wnd_SaverParseCommandLine(int(c.args.size()), c.args.data(), &parent), c.action) << shown;
    EXPECT_EQ(parent, c.parent) << shown;
  }
}

TEST(SaverBitmap, CheckedBeforeAnythingIsCopied) {
  struct Case {
    const char* name;
    Bytes bmp;
    bool ok;
    int64_t stride;
  } cases[] = {
      {"101 wide", Bitmap(101, 3), true, 304},
      {"4 wide", Bitmap(4, 2), true, 12},
      {"1 x 1", Bitmap(1, 1), true, 4},
      {"32-bit", Bitmap(4, 2, 32), false, 0},
      {"negative height", Bitmap(4, -2), false, 0},
      {"no width", Bitmap(0, 2), false, 0},
      {"below the headers", Cut(Bitmap(4, 2), 53), false, 0},
      {"last row cut", Cut(Bitmap(101, 3), Bitmap(101, 3).size() - 1), false, 0},
      {"empty", Bytes(), false, 0},
  };
  // The preview buffers carry over from case to case. The refused images follow three accepted
  // ones, so the zero stride and empty buffers also show that a refusal clears what an earlier
  // success left.
  for (auto& c : cases) {
    const char* reason = nullptr;
    EXPECT_EQ(Wnd_SaverTakeBitmap(c.bmp.data(), c.bmp.size(), &reason), c.ok) << c.name;
    EXPECT_EQ(g_saverPreview.stride, c.stride) << c.name;
    if (!c.ok) {
      EXPECT_NE(reason, nullptr) << c.name;
      EXPECT_TRUE(g_saverPreview.pixels.empty()) << c.name;
      EXPECT_TRUE(g_saverPreview.rows.empty()) << c.name;
    }
  }
  // Headers that lie: a bigger info header, compression, sizes whose rows
  // would need gigabytes (refused from the sizes, nothing allocated).
  struct Lie {
    const char* name;
    size_t at;
    uint32_t value;
  } lies[] = {
      {"108-byte header", 14, 108},
      {"compressed", 30, 1},
      {"huge width", 18, 0x7fffffff},
      {"huge height", 22, 0x7fffffff},
  };
  // Each lie changes a single header field of a good 78-byte image (54 of headers, two rows of
  // 12), so nothing else can cause the refusal.
  for (auto& l : lies) {
    Bytes b = Bitmap(4, 2);
    Put32(&b, l.at, l.value);
    EXPECT_FALSE(Wnd_SaverTakeBitmap(b.data(), b.size(), nullptr)) << l.name;
    EXPECT_TRUE(g_saverPreview.pixels.empty()) << l.name;
  }
  // Rows run top to bottom whatever order the file stores them in.
  Bytes b = Bitmap(101, 3);
  ASSERT_TRUE(Wnd_SaverTakeBitmap(b.data(), b.size(), nullptr));
  ASSERT_EQ(g_saverPreview.rows.size(), 3u);
  for (int y = 0; y < 3; y++) {
    // Byte 1 of a row is the green of its first pixel, and byte 100 * 3 is the blue of its last
    // one. In the file, y = 0 is the third row stored.
    EXPECT_EQ(g_saverPreview.rows[size_t(y)][1], y);         // green = y
    EXPECT_EQ(g_saverPreview.rows[size_t(y)][100 * 3], 100);  // blue = x
  }
  Wnd_SaverFreeBuffers();
}

// An engine file stand-in with a block appended at `offset`.
class SaverPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Plat_UseBackend(Plat_HeadlessBackend()));
    Plat_DialogLogClear();
    char tmpl[] = "/tmp/zt_saver_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed; WriteProgram opens the file again by path.
    close(fd);
    path = tmpl;
    savedExe = g_exePathReal;
    strcpy(g_exePathReal, path.c_str());
    savedOffset = g_appendedOffset;
    Plat_HeadlessSetForeignWindow(PARENT, 160, 120);
  }
  void TearDown() override {
    Plat_HeadlessSetForeignWindow(PARENT, 0, 0);
    strcpy(g_exePathReal, savedExe.c_str());
    g_appendedOffset = savedOffset;
    g_saverPreview.window = nullptr;
    g_saverPreview.parent = 0;
    g_saverPreview.previewing = 0;
    Wnd_SaverFreeBuffers();
    unlink(path.c_str());
    // g_argv points into this fixture's own vector, which goes away with it, so the globals must
    // not keep the pointer.
    g_argc = 0;
    g_argv = nullptr;
  }
  // The program file: 100 bytes of program, then the block.
  void WriteProgram(const Bytes& bmp, int64_t sizeField = -1) {
    Bytes file(100, 0x90);
    g_appendedOffset = uint32_t(file.size());
    Bytes block(16, 0);
    memcpy(block.data(), "ZTER", 4);
    Put32(&block, 4, uint32_t(16 + bmp.size()));
    Put32(&block, 8, sizeField < 0 ? uint32_t(bmp.size()) : uint32_t(sizeField));
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), bmp.begin(), bmp.end());
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
  }
  // Pumps until nothing waits.
  static void Pump() {
    PlatMsg m;
    // A quit message is taken out and dropped here, so a test that wants to see it must peek for
    // itself.
    while (Plat_PeekMessage(&m, true))
      if (m.message != PLAT_WM_QUIT) Plat_DispatchMessage(&m);
  }
  // The pointers are taken after the words have reached their final place in the member, and stay
  // good until the next call. The closing null is not counted in g_argc.
  void SetArgs(std::vector<std::string> words) {
    args = std::move(words);
    argv.clear();
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    g_argc = int(args.size());
    g_argv = argv.data();
  }
  static constexpr uint64_t PARENT = 0x4400001;
  std::string path, savedExe;
  uint32_t savedOffset = 0;
  std::vector<std::string> args;
  std::vector<char*> argv;
};

TEST_F(SaverPreviewTest, ShowsTheBitmapOneToOneOnBlack) {
  WriteProgram(Bitmap(101, 30));
  g_saverPreview.parent = PARENT;
  ASSERT_EQ(Wnd_SaverCreatePreview(), 0);
  PlatWindow* w = g_saverPreview.window;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(g_saverPreview.stride, 304);
  Pump();
  int fw = 0, fh = 0;
  const uint8_t* fb = Plat_WindowFramebuffer(w, &fw, &fh);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fw, 160);   // the host's window size
  EXPECT_EQ(fh, 120);
  struct Probe {
    int x, y;
    uint8_t b, g, r;
  } probes[] = {
      {0, 0, 0, 0, 0x80}, {100, 0, 100, 0, 0x80}, {5, 29, 5, 29, 0x80},   // the picture, top row first
      {101, 0, 0, 0, 0},  {0, 30, 0, 0, 0},       {159, 119, 0, 0, 0},    // black around it
  };
  for (auto& p : probes) {
    // Four bytes per pixel with no padding between rows: probe (100, 0) reads from byte 400 and
    // expects blue 100.
    const uint8_t* px = fb + (size_t(p.y) * size_t(fw) + size_t(p.x)) * 4;
    EXPECT_EQ(px[0], p.b) << p.x << "," << p.y;
    EXPECT_EQ(px[1], p.g) << p.x << "," << p.y;
    EXPECT_EQ(px[2], p.r) << p.x << "," << p.y;
  }
  // The window going ends the preview loop.
  Plat_WindowDestroy(w);
  PlatMsg m;
  ASSERT_TRUE(Plat_PeekMessage(&m, true));
  EXPECT_EQ(m.message, uint32_t(PLAT_WM_QUIT));
}

TEST_F(SaverPreviewTest, ABadBlockLeavesThePreviewEmpty) {
  struct Case {
    const char* name;
    Bytes bmp;
    int64_t sizeField;
  } cases[] = {
      {"size past the end of the file", Bitmap(8, 8), 1 << 30},
      {"32-bit bitmap", Bitmap(8, 8, 32), -1},
      {"size below the headers", Cut(Bitmap(8, 8), 40), -1},
  };
  // A bad block is no creation error: the call still returns 0 and the window comes up black. The
  // first case claims 1 << 30 bytes in a file of 362.
  for (auto& c : cases) {
    WriteProgram(c.bmp, c.sizeField);
    g_saverPreview.parent = PARENT;
    ASSERT_EQ(Wnd_SaverCreatePreview(), 0) << c.name;
    Pump();
    int fw = 0, fh = 0;
    const uint8_t* fb = Plat_WindowFramebuffer(g_saverPreview.window, &fw, &fh);
    ASSERT_NE(fb, nullptr) << c.name;
    bool black = true;
    for (int i = 0; i < fw * fh; i++) black = black && fb[i * 4] == 0 && fb[i * 4 + 1] == 0 && fb[i * 4 + 2] == 0;
    EXPECT_TRUE(black) << c.name;
    Plat_WindowDestroy(g_saverPreview.window);
    // Takes out the quit message that the destroyed window leaves, so the next case starts with an
    // empty queue.
    Pump();
  }
}

TEST_F(SaverPreviewTest, CommandLineRunsOrEndsAsAsked) {
  WriteProgram(Bitmap(8, 8));
  // "情報" and "スクリーンセーバー\n\nVersion 1.00"
  const std::string caption = "\x8f\xee\x95\xf1";
  const std::string text = "\x83X\x83N\x83\x8a\x81[\x83\x93\x83Z\x81[\x83o\x81[\n\nVersion 1.00";
  struct Case {
    std::vector<std::string> words;
    int result;
    bool box;
  } cases[] = {
      {{"engine"}, -1, true},
      {{"engine", "/c"}, -1, true},
      {{"engine", "/a", "99"}, -1, false},
      {{"engine", "/s"}, 0, false},
      // A window that does not exist: the preview ends at once.
      {{"engine", "/p", "77"}, -1, false},
  };
  // A result of 0 lets the game run and -1 ends the program. The log is cleared for each case, so
  // its size counts this case's boxes alone.
  for (auto& c : cases) {
    Plat_DialogLogClear();
    SetArgs(c.words);
    EXPECT_EQ(Wnd_SaverHandleCommandLine(), c.result) << c.words.back();
    ASSERT_EQ(Plat_DialogLog().size(), c.box ? 1u : 0u) << c.words.back();
    if (c.box) {
      EXPECT_EQ(Plat_DialogLog()[0].caption, caption);
      EXPECT_EQ(Plat_DialogLog()[0].text, text);
    }
  }
}

TEST_F(SaverPreviewTest, PreviewLoopEndsWhenItsWindowCloses) {
  WriteProgram(Bitmap(8, 8));
  SetArgs({"engine", "-P", std::to_string(PARENT)});
  // The host closes its window once the preview is up.
  std::atomic<bool> stop{false};
  // The call under test blocks in its message loop, so the close has to come from a second thread.
  // It is posted, which leaves the handling to the thread running the loop.
  std::thread host([&] {
    while (!stop) {
      if (PlatWindow* w = Plat_FindWindowByClass("zantrascreensaver")) {
        Plat_PostMessage(w, PLAT_WM_CLOSE, 0, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(Wnd_SaverHandleCommandLine(), -1);
  // Ends the helper even if the handler returned before a window was found; without it the join
  // could wait forever.
  stop = true;
  host.join();
  EXPECT_EQ(Plat_FindWindowByClass("ZANTRAScreenSaver"), nullptr);
  // The loop leaves both fields set when it ends, so TearDown has to clear them.
  EXPECT_EQ(g_saverPreview.previewing, 1);
  EXPECT_EQ(g_saverPreview.parent, PARENT);
}

}  // namespace
