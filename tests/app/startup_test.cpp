/*
 * Drives the start-up routines directly in the test process by setting their global inputs and
 * reading back the globals they leave. The appended-data test writes a small file, registers a
 * resource record that points into it and compares the return value, flags and logged dialogs. The
 * other tests cover output size, argument copying and worker count. Because the globals outlive a
 * test, cases set what they depend on first, and most tests put values back at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "app/app.h"
#include "core/settings.h"
#include "core/str.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/exeres/plat_exeres.h"
#include "platform/time/plat_time.h"

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/zt_startup_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Stores x lowest byte first and grows the vector with zeros when the four bytes do not fit; 16
// becomes 10 00 00 00 in hex.
void Put32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  if (v->size() < at + 4) v->resize(at + 4);
  for (int i = 0; i < 4; i++) (*v)[at + i] = uint8_t(x >> (8 * i));
}

struct AppendedCase {
  const char* name;
  bool hasResource;
  int64_t res201;       // -1: the file's own size
  bool magic;           // the block carries "ZTER"
  uint32_t bitmapSize;  // third header word
  int8_t result;
  uint8_t screenSaver;
  bool fsBox;
};

TEST(Startup, CheckAppendedData) {
  const AppendedCase cases[] = {
      {"resource missing", false, 0, false, 0, -1, 0, true},
      {"resource zero", true, 0, false, 0, -1, 0, true},
      {"own size: nothing appended", true, -1, false, 0, 0, 0, false},
      {"offset 4", true, 4, true, 0, 0, 0, false},
      {"block without magic", true, 64, false, 0, 0, 0, false},
      {"block with magic", true, 64, true, 0, 1, 0, false},
      {"screen-saver block", true, 64, true, 40, 1, 1, false},
      {"offset past the end", true, 100000, true, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string exe = dir.path + "/engine";
    std::vector<uint8_t> image(64, 0xcc);
    // Only offset 64 gets a block: 88 bytes in all, with the header words at 64, 68 and 72. The
    // other cases keep the plain 64 bytes, so 100000 lies past the end and -1 becomes 64, exactly
    // the end.
    if (c.res201 == 64) {
      image.resize(64 + 16 + 8, 0);
      if (c.magic) memcpy(&image[64], "ZTER", 4);
      Put32(&image, 68, 16);
      Put32(&image, 72, c.bitmapSize);
    }
    WriteFile(exe, image);
    Str_Copy(g_exePathReal, sizeof g_exePathReal, exe.c_str());
    PlatExeResRecord rec{};
    memcpy(rec.marker, PLAT_EXERES_MARKER, sizeof rec.marker);
    rec.hasRes201 = c.hasResource;
    rec.res201 = c.res201 < 0 ? uint32_t(image.size()) : uint32_t(c.res201);
    rec.hasBin148 = 1;
    rec.bin148Size = 4;
    Plat_SetExeResources(&rec);
    // The screen-saver case leaves its flag at 1 and the next case expects 0, so the flags are
    // cleared on every pass.
    g_releaseData = g_singleFile = g_screenSaver = 0;
    g_embeddedPackOffset = 0;
    Plat_DialogLogClear();

    EXPECT_EQ(App_CheckAppendedData(), c.result);
    EXPECT_EQ(g_screenSaver, c.screenSaver);
    EXPECT_EQ(g_releaseData, c.result == 1 ? 1 : 0);
    EXPECT_EQ(g_singleFile, c.result == 1 ? 1 : 0);
    // This is the header's second word as stored, not the file position 64 + 16 = 80.
    if (c.result == 1) EXPECT_EQ(g_embeddedPackOffset, 16);
    bool sawFs = false;
    for (const auto& d : Plat_DialogLog())
      if (d.kind == 0 && d.text == "FS" && d.caption.empty()) sawFs = true;
    EXPECT_EQ(sawFs, c.fsBox);
  }
  Plat_SetExeResources(nullptr);
  g_releaseData = g_singleFile = g_screenSaver = 0;
}

// A size that fits, equality included, is kept. If either side is too large, both become half the
// display: 800 x 1200 on 1920 x 1080 gives 960 x 540, without keeping the proportions.
TEST(Startup, OutputSize) {
  struct Case {
    int64_t lw, lh;
    int dw, dh;
    int64_t ow, oh;
  } cases[] = {
      {1920, 1080, 1280, 1024, 640, 512},
      {1280, 720, 1280, 720, 1280, 720},
      {800, 1200, 1920, 1080, 960, 540},
      {640, 480, 1920, 1080, 640, 480},
      {1281, 720, 1281, 1023, 1281, 720},
  };
  for (const auto& c : cases) {
    int64_t w, h;
    App_ComputeOutputSize(c.lw, c.lh, c.dw, c.dh, &w, &h);
    EXPECT_EQ(w, c.ow);
    EXPECT_EQ(h, c.oh);
  }
}

TEST(Startup, ArgumentsKeepTheFirstEight) {
  std::vector<std::string> words = {"engine", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  g_argc = int(argv.size());
  g_argv = argv.data();
  Cfg_CopyArguments();
  // g_argLast is an index, not a count: the program name plus eight arguments fill slots 0 to 8,
  // and "i" and "j" are dropped.
  EXPECT_EQ(g_argLast, 8);
  EXPECT_STREQ(g_args[0], "engine");
  EXPECT_STREQ(g_args[8], "h");

  char* two[] = {words[0].data(), words[1].data()};
  g_argc = 2;
  g_argv = two;
  Cfg_CopyArguments();
  EXPECT_EQ(g_argLast, 1);
  EXPECT_STREQ(g_args[1], "a");
  // The first call filled these slots, so this shows that a shorter list erases the older words.
  for (int i = 2; i < APP_MAX_ARGS; i++) EXPECT_STREQ(g_args[i], "") << i;
  g_argc = 0;
  g_argv = nullptr;
}

TEST(Startup, WorkerCountFollowsProcessorsAndLimits) {
  App_ReadSystemCaps();
  EXPECT_EQ(g_osVersion, 255) << "unknown builds count as the newest system";
  int expect = g_cpuCount < 1 ? 1 : (g_cpuCount > 4 ? 4 : g_cpuCount);
  EXPECT_EQ(g_workerCount, expect);
  g_workerMax = 1;
  App_ReadSystemCaps();
  EXPECT_EQ(g_workerCount, 1);
  // Restores the limit of four that the expected value above is built on.
  g_workerMax = 4;
}

}  // namespace
