// The clipboard of each backend: the desktop's is the real X selection (run
// under Xvfb; skipped without a display), the headless one in memory. An
// empty text reads back as the empty text on both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clipboard/plat_clipboard.h"
#include "platform/plat_backend.h"
#include "platform/window/plat_window.h"

namespace {

struct Clip {
  const char* what;
  std::string set;    // Shift-JIS
  std::string read;
};

const Clip CLIPS[] = {
    {"plain text", "abc", "abc"},
    {"the empty text", "", ""},
    {"Japanese", "\x93\xfa\x96\x7b", "\x93\xfa\x96\x7b"},   // "日本"
    {"the empty text after a text", "", ""},
};

void RoundTrips() {
  for (const Clip& c : CLIPS) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Plat_SetClipboardText(c.set.c_str()));
    std::string got = "unchanged";
    ASSERT_TRUE(Plat_GetClipboardText(&got));
    EXPECT_EQ(got, c.read);
  }
}

class ClipboardBackend : public ::testing::Test {
 protected:
  void TearDown() override {
    Plat_ShutdownBackend();
    Plat_ClearMemoryClipboard();
  }
};

TEST_F(ClipboardBackend, HeadlessTextsReadBackTable) {
  ASSERT_TRUE(Plat_UseBackend(Plat_HeadlessBackend()));
  Plat_ClearMemoryClipboard();
  std::string got;
  EXPECT_FALSE(Plat_GetClipboardText(&got));   // no text at all
  RoundTrips();
}

#ifdef ZT_HAVE_SDL
TEST_F(ClipboardBackend, DesktopTextsReadBackThroughTheXSelectionTable) {
  const char* d = getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no display";
  if (!Plat_UseBackend(Plat_SdlBackend())) GTEST_SKIP() << "SDL video does not start";
  // The selection belongs to a window of this program, as in the engine.
  PlatWindowDesc desc{"ztClip", "clip", PLAT_DEFAULT_POS, PLAT_DEFAULT_POS, 32, 32, Plat_DefWindowProc, nullptr, nullptr};
  PlatWindow* w = Plat_WindowCreate(&desc);
  ASSERT_NE(w, nullptr);
  RoundTrips();
  Plat_WindowDestroy(w);
}
#endif

}  // namespace
