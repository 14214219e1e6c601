// The library notices of "/info": the texts built into the program, the
// choice by the libraries a process has loaded, and the engine run as a
// player would run it with "/info".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/notices.h"
#include "platform/dialog/plat_dialog.h"

extern char** environ;

namespace {

#ifdef ZT_TEST_ENGINE_DESKTOP
constexpr bool ENGINE_HAS_DESKTOP = true;
#else
constexpr bool ENGINE_HAS_DESKTOP = false;
#endif

// The source tree's core/notices/, beside tests/data (which may not exist).
const std::string NOTICE_DIR = [] {
  std::string data = ZT_TEST_DATA;
  return data.substr(0, data.rfind("/tests/data")) + "/core/notices/";
}();

std::string ReadFile(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

// Each library, a shared object that stands for it, its notice file, and
// what its licence asks to be reproduced besides the copyright line.
struct Library {
  const char* object;   // as the loader names it
  const char* notice;
  bool bsd3;            // the conditions and the disclaimer
  bool lgpl;            // the GNU LGPL text
  std::vector<const char*> family;   // every shared object of the library
};
const Library LIBRARIES[] = {
    {"libz.so.1", "zlib", false, false, {"libz.so"}},
    {"libsnappy.so.1", "snappy", true, false, {"libsnappy.so"}},
    {"libpng16.so.16", "libpng", false, false, {"libpng16.so"}},
    {"libjpeg.so.62", "libjpeg-turbo", true, false, {"libjpeg.so", "libturbojpeg.so"}},
    {"libwebp.so.7", "libwebp", true, false, {"libwebp.so", "libwebpdemux.so", "libwebpmux.so", "libsharpyuv.so"}},
    {"libogg.so.0", "libogg", true, false, {"libogg.so"}},
    {"libvorbisfile.so.3", "libvorbis", true, false, {"libvorbis.so", "libvorbisfile.so", "libvorbisenc.so"}},
    {"libtheoradec.so.1", "libtheora", true, false, {"libtheora.so", "libtheoradec.so", "libtheoraenc.so"}},
    {"libavcodec.so.59", "ffmpeg", false, true,
     {"libavcodec.so", "libavformat.so", "libavutil.so", "libswscale.so", "libswresample.so"}},
    {"libSDL2-2.0.so.0", "sdl2", false, false, {"libSDL2-2.0.so"}},
    {"libgtk-3.so.0", "gtk", false, true, {"libgtk-3.so", "libgdk-3.so"}},
    {"libfreetype.so.6", "freetype", false, false, {"libfreetype.so"}},
    {"libfontconfig.so.1", "fontconfig", false, false, {"libfontconfig.so"}},
};

const char BSD_CONDITION[] = "Redistributions in binary form must reproduce the above";
const char BSD_DISCLAIMER[] = "IN NO EVENT SHALL";
const char LGPL_TITLE[] = "GNU LESSER GENERAL PUBLIC LICENSE";

// The copyright line of a notice file: its first line that names one.
std::string CopyrightLine(const std::string& notice) {
  size_t at = notice.find("opyright");
  if (at == std::string::npos) return "";
  size_t start = notice.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return notice.substr(start, notice.find('\n', at) - start);
}

TEST(Notices, EveryFileIsBuiltInWholeAndPlainAscii) {
  for (const char* name : {"zlib", "snappy", "libpng", "libjpeg-turbo", "libwebp", "libogg", "libvorbis", "libtheora",
                           "ffmpeg", "sdl2", "gtk", "freetype", "fontconfig", "lgpl-2.1"}) {
    SCOPED_TRACE(name);
    std::string file = ReadFile(NOTICE_DIR + name + ".txt");
    ASSERT_FALSE(file.empty());
    const char* built = App_NoticeText(name);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built, file) << "the program holds the repository's text";
    // The dialog reads its text as Shift-JIS: only ASCII reads the same.
    for (unsigned char c : file) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
  }
  EXPECT_EQ(App_NoticeText("no-such-library"), nullptr);
}

TEST(Notices, OneSectionPerLoadedLibraryAsItsLicenceAsks) {
  for (const Library& lib : LIBRARIES) {
    SCOPED_TRACE(lib.notice);
    const std::string notice = ReadFile(NOTICE_DIR + lib.notice + ".txt");
    ASSERT_NE(CopyrightLine(notice), "");
    if (lib.bsd3) {
      EXPECT_NE(notice.find(BSD_CONDITION), std::string::npos);
      EXPECT_NE(notice.find(BSD_DISCLAIMER), std::string::npos);
    }
    std::string text = App_LibraryNoticesFor({"/usr/lib/x86_64-linux-gnu/" + std::string(lib.object), "linux-vdso.so.1"});
    EXPECT_NE(text.find(notice), std::string::npos) << "the whole notice";
    EXPECT_EQ(text.find(LGPL_TITLE) != std::string::npos, lib.lgpl);
    // No other library's notice.
    for (const Library& other : LIBRARIES)
      if (&other != &lib)
        EXPECT_EQ(text.find(ReadFile(NOTICE_DIR + other.notice + ".txt")), std::string::npos) << other.notice;
  }
  // Names that only look alike are no library of ours.
  std::string none = App_LibraryNoticesFor({"/lib/libzstd.so.1", "/lib/libpngx.so", "libgtk-4.so.1"});
  EXPECT_EQ(none.find("Copyright"), std::string::npos) << none;
}

TEST(Notices, OggVorbisLibpngAndZlibComeFirst) {
  std::vector<std::string> all;
  for (const Library& lib : LIBRARIES) all.push_back(lib.object);
  std::string text = App_LibraryNoticesFor(all);
  size_t ogg = text.find(ReadFile(NOTICE_DIR + "libogg.txt"));
  size_t vorbis = text.find(ReadFile(NOTICE_DIR + "libvorbis.txt"));
  size_t png = text.find(ReadFile(NOTICE_DIR + "libpng.txt"));
  size_t zlib = text.find(ReadFile(NOTICE_DIR + "zlib.txt"));
  size_t jpeg = text.find(ReadFile(NOTICE_DIR + "libjpeg-turbo.txt"));
  ASSERT_NE(jpeg, std::string::npos);
  EXPECT_LT(ogg, vorbis);
  EXPECT_LT(vorbis, png);
  EXPECT_LT(png, zlib);
  EXPECT_LT(zlib, jpeg);
  const std::string lgpl = ReadFile(NOTICE_DIR + "lgpl-2.1.txt");
  ASSERT_NE(text.find(lgpl), std::string::npos);
  EXPECT_EQ(text.find(lgpl), text.rfind(lgpl)) << "the LGPL once, for GTK and FFmpeg together";
}

TEST(Notices, ShownInTheErrorDialogAsAFatalReport) {
  Err_ResetForTest();
  g_quitRequested = 0;
  Plat_DialogLogClear();
  Plat_DialogEchoToStderr(false);
  App_ShowLibraryNotices();
  App_ShowLibraryNotices();   // one dialog per run
  Plat_DialogEchoToStderr(true);
  ASSERT_EQ(Plat_DialogLog().size(), 1u);
  const PlatDialogRecord& d = Plat_DialogLog()[0];
  EXPECT_EQ(d.kind, 1);
  EXPECT_EQ(d.caption, "License Information");
  EXPECT_EQ(d.text, App_LibraryNoticesFor(App_LoadedObjects()));
  EXPECT_GT(d.text.size(), size_t(ERR_TEXT_SIZE)) << "longer than a report text, and whole";
  EXPECT_NE(d.text.find(ReadFile(NOTICE_DIR + "zlib.txt")), std::string::npos);
  EXPECT_EQ(g_quitRequested.load(), 1);
  Err_ResetForTest();
  g_quitRequested = 0;
}

// The shared objects the dynamic loader would load for the engine, by the
// loader's own listing.
std::string LoaderListing(const std::string& program) {
  std::string out;
  if (FILE* p = popen(("ldd '" + program + "' 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(Notices, InfoOptionPrintsTheNoticesOfTheLinkedLibraries) {
  const std::string engine = std::string(ZT_BUILD_DIR) + "/engine";
  const std::string listing = LoaderListing(engine);
  // The engine always links these: the listing cannot come back empty.
  for (const char* always : {"libz.so", "libpng16.so", "libjpeg.so", "libwebp.so", "libsnappy.so"})
    ASSERT_NE(listing.find(always), std::string::npos) << always << "\n" << listing;

  char dirTemplate[] = "/tmp/zt_info_XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const std::string errPath = dir + "/stderr.txt";
  std::vector<std::string> env = {"ZT_BACKEND=headless", "XDG_RUNTIME_DIR=" + dir};
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "ZT_BACKEND=", 11) != 0 && strncmp(*e, "DISPLAY=", 8) != 0 &&
        strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
      env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = engine, arg1 = "/INFO";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, engine.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  // A hang guard only: the engine ends at once.
  for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(10000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the engine did not end";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string err = ReadFile(errPath);
  std::system(("rm -rf '" + dir + "'").c_str());
  EXPECT_NE(err.find("License Information"), std::string::npos);

  bool lgpl = false;
  for (const Library& lib : LIBRARIES) {
    SCOPED_TRACE(lib.notice);
    bool linked = false;
    for (const char* name : lib.family) linked = linked || listing.find(std::string("\t") + name) != std::string::npos;
    // The movie libraries, the Theora decoder and the dialog toolkit are not
    // linked but loaded at their first use, which the notices themselves are.
    const std::string name = lib.notice;
    if (name == "ffmpeg" || name == "gtk" || name == "libtheora") {
      EXPECT_FALSE(linked) << "loaded at first use, not with the program";
      // Nothing the engine links brings them in either.
      for (const char* name : lib.family) EXPECT_EQ(listing.find(name), std::string::npos) << name;
      // The dialog toolkit belongs to the desktop backend: an engine built
      // without it never loads the toolkit and lists no notice for it.
      linked = name != "gtk" || ENGINE_HAS_DESKTOP;
    }
    const std::string notice = ReadFile(NOTICE_DIR + lib.notice + ".txt");
    EXPECT_EQ(err.find(CopyrightLine(notice)) != std::string::npos, linked);
    EXPECT_EQ(err.find(notice) != std::string::npos, linked) << "the whole notice";
    if (linked && lib.bsd3) {
      size_t at = err.find(notice);
      ASSERT_NE(at, std::string::npos);
      EXPECT_NE(err.find(BSD_DISCLAIMER, at), std::string::npos);
    }
    lgpl = lgpl || (linked && lib.lgpl);
  }
  EXPECT_EQ(err.find(LGPL_TITLE) != std::string::npos, lgpl);
}

}  // namespace
