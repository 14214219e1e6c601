// Present on the headless backend: which path each mode takes, and what
// lands in the window's framebuffer for each of them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "display/display_mode.h"
#include "display/present.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "graphics/pixel_kernels.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/plat_backend.h"
#include "platform/window/plat_window.h"
#include "tests/graphics/graphics_tree.h"

namespace {

typedef std::vector<uint8_t> Bytes;
// Coordinates written as plain numbers further down assume this 8 x 6 size, such as row 5 as the
// bottom edge and column 3 as the first one outside a rectangle.
constexpr int PW = 8, PH = 6;

// The initialisers below fill these fields by position, and all seven are bytes, so reordering
// them would still compile while every case quietly tested another mode.
struct ModeState {
  uint8_t fullScreen, maximized, scale, smooth, useSse, cpuSse, frameThread;
};

// Writes the settings straight into the globals that present reads. The fixture uses it both to
// enter a mode and to put the saved one back.
void SetMode(const ModeState& m) {
  g_fullScreen = m.fullScreen;
  g_maximized = m.maximized;
  g_cfgFullScreenScale = m.scale;
  g_cfgSmooth = m.smooth;
  g_useSse = m.useSse;
  g_cpuFeatures.sse = m.cpuSse;
  g_cfgFrameThread = m.frameThread;
}

// Gives each test a headless window 0 of the picture's own size, with client and output equal to
// it, so a test starts on the 1:1 copy path and leaves it only by changing a size or a mode.
class PresentTest : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    ASSERT_TRUE(Plat_UseBackend(Plat_HeadlessBackend()));
    // Must be read before SetMode overwrites the globals, and in the field order of ModeState,
    // since TearDown passes it back unchanged.
    saved = {g_fullScreen, g_maximized, g_cfgFullScreenScale, g_cfgSmooth, g_useSse, g_cpuFeatures.sse,
             g_cfgFrameThread};
    // The starting mode is windowed, scale 1, smoothing on, both SSE flags set and no frame
    // thread. With an output of another size this selects the threaded bilinear scaler.
    SetMode({0, 0, 1, 1, 1, 1, 0});
    // An 8 x 6 picture whose every pixel is distinct.
    ASSERT_EQ(Cg_SetPixelBuffer(w0Rec, Cg_AllocPixels(PW, PH, nullptr), PW, PH), 0);
    auto* p = reinterpret_cast<uint8_t*>(w0Rec->pixels);
    // With i up to 47 no channel wraps: byte 0 ends at 236, byte 1 at 143, and byte 2 falls only
    // to 208. None of them reaches 0 either, so a copied pixel can't be mistaken for black.
    for (int i = 0; i < PW * PH; i++) {
      p[i * 4 + 0] = uint8_t(i * 5 + 1);
      p[i * 4 + 1] = uint8_t(i * 3 + 2);
      p[i * 4 + 2] = uint8_t(255 - i);
      p[i * 4 + 3] = 255;
    }
    w0Rec->visible = 1;
    g_windows[0].logicalWidth = PW;
    g_windows[0].logicalHeight = PH;
    g_windows[0].shown = 1;
    PlatWindowDesc d{};
    d.className = "present";
    d.title = "present";
    d.width = PW;
    d.height = PH;
    d.user = nullptr;
    g_windows[0].handle = Plat_WindowCreate(&d);
    ASSERT_NE(g_windows[0].handle, nullptr);
    g_clientSize = {PW, PH};
    g_outputSize = {PW, PH};
    g_outputOffset = {0, 0};
  }
  // Takes the remaining messages off the queue while the backend is still running, then shuts it
  // down before the mode globals and the graphics tree go back.
  void TearDown() override {
    PlatMsg m;
    while (Plat_PeekMessage(&m, true)) {}
    Plat_ShutdownBackend();
    SetMode(saved);
    // The too-wide output test leaves this flag raised, and a raised flag makes present draw
    // nothing, so it would spoil the tests that follow.
    g_quitRequested = 0;
    GraphicsTree::TearDown();
  }
  // Framebuffer of window 0, packed rows.
  Bytes Frame(int* w = nullptr, int* h = nullptr) {
    int fw = 0, fh = 0;
    const uint8_t* fb = Plat_WindowFramebuffer(g_windows[0].handle, &fw, &fh);
    if (w) *w = fw;
    if (h) *h = fh;
    return fb ? Bytes(fb, fb + size_t(fw) * fh * 4) : Bytes();
  }
  const uint8_t* Pic(int x, int y) { return reinterpret_cast<uint8_t*>(w0Rec->pixels) + (y * PW + x) * 4; }
  // The backend's client size and the global are separate values, and this keeps them in step. A
  // test that wants them to differ sets the global alone.
  void SetClient(int w, int h) {
    Plat_HeadlessSetClientSize(g_windows[0].handle, w, h);
    g_clientSize = {w, h};
  }
  // All four edges are inclusive: 2 to 4 means three columns, and a right edge of -1 with left 0
  // means an empty rectangle.
  void SetDrawn(int64_t l, int64_t t, int64_t r, int64_t b) {
    w0Rec->drawnRect[0] = l, w0Rec->drawnRect[1] = t, w0Rec->drawnRect[2] = r, w0Rec->drawnRect[3] = b;
  }
  ModeState saved{};
};

// Checks the decision alone: Pres_Choose is asked for an action and a scaler, and nothing is
// drawn.
TEST_F(PresentTest, CaseSelection) {
  struct Case {
    int window;
    ModeState mode;
    bool sameSize;
    PresAction action;
    PresScaleFn scaler;
  };
  // In a window, scaler A needs smoothing, both SSE flags and the frame thread; clearing either
  // SSE flag gives B. In full screen, scale 0 means a platform stretch whatever the smoothing or
  // size, while other scales pick a scaler even when the sizes match.
  const Case cases[] = {
      // Sub-windows copy 1:1 in every mode.
      {1, {0, 0, 1, 1, 1, 1, 0}, false, PRES_COPY_DRAWN, nullptr},
      {2, {1, 0, 2, 0, 1, 1, 1}, false, PRES_COPY_DRAWN, nullptr},
      // Window 0 in a window.
      {0, {0, 0, 1, 1, 1, 1, 0}, true, PRES_COPY_DRAWN, nullptr},
      {0, {0, 0, 1, 1, 1, 1, 0}, false, PRES_SCALE_AT_ROOT, Pres_ScaleBilinearThreaded},
      {0, {0, 0, 1, 1, 1, 1, 1}, false, PRES_SCALE_AT_ROOT, Pres_ScaleBilinearA},
      {0, {0, 0, 1, 1, 0, 1, 0}, false, PRES_SCALE_AT_ROOT, Pres_ScaleBilinearB},
      {0, {0, 0, 1, 1, 1, 0, 0}, false, PRES_SCALE_AT_ROOT, Pres_ScaleBilinearB},
      {0, {0, 0, 1, 0, 1, 1, 1}, false, PRES_SCALE_AT_ROOT, Pres_ScaleNearestThreaded},
      // Maximised: always bilinear, never A, even with smoothing off.
      {0, {0, 1, 0, 0, 1, 1, 1}, true, PRES_SCALE_CENTRED, Pres_ScaleBilinearThreaded},
      {0, {0, 1, 1, 1, 0, 1, 1}, false, PRES_SCALE_CENTRED, Pres_ScaleBilinearB},
      // Full screen.
      {0, {1, 0, 1, 1, 1, 1, 1}, true, PRES_SCALE_CENTRED, Pres_ScaleBilinearThreaded},
      {0, {1, 0, 3, 1, 1, 0, 0}, false, PRES_SCALE_CENTRED, Pres_ScaleBilinearB},
      {0, {1, 0, 0, 1, 1, 1, 0}, false, PRES_STRETCH_CENTRED, nullptr},
      {0, {1, 0, 0, 0, 1, 1, 0}, true, PRES_STRETCH_CENTRED, nullptr},
      {0, {1, 0, 2, 0, 1, 1, 0}, false, PRES_SCALE_CENTRED, Pres_ScaleNearestThreaded},
  };
  for (const Case& c : cases) {
    SetMode(c.mode);
    // The differing size is twice the picture, 16 x 12 against 8 x 6.
    g_outputSize = c.sameSize ? Size64{PW, PH} : Size64{PW * 2, PH * 2};
    const PresChoice got = Pres_Choose(&g_windows[c.window], w0Rec);
    const size_t i = size_t(&c - cases);
    EXPECT_EQ(got.action, c.action) << "case " << i;
    EXPECT_EQ(got.scaler, c.scaler) << "case " << i;
  }
}

// Same size: only the drawn rectangle reaches the window.
TEST_F(PresentTest, SameSizeCopiesOnlyTheDrawnRectangle) {
  // Columns 2 to 4 and rows 1 to 3, so 9 of the 48 pixels are expected in the window and the other
  // 39 stay black.
  SetDrawn(2, 1, 4, 3);
  Pres_PresentWindow(&g_windows[0], w0Rec);
  int fw, fh;
  Bytes fb = Frame(&fw, &fh);
  ASSERT_EQ(fw, PW);
  ASSERT_EQ(fh, PH);
  for (int y = 0; y < PH; y++)
    for (int x = 0; x < PW; x++) {
      const bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 3;
      const uint8_t* f = &fb[(size_t(y) * PW + x) * 4];
      if (inside) EXPECT_EQ(memcmp(f, Pic(x, y), 4), 0) << x << "," << y;
      else EXPECT_EQ(f[0] | f[1] | f[2], 0) << x << "," << y;
    }
}

// A rectangle at the left edge that reaches the bottom copies its columns
// from the top of the picture.
TEST_F(PresentTest, BottomLeftRectangleCopiesWholeColumns) {
  // The rectangle covers only rows 4 and 5, yet rows 0 to 5 of columns 0 to 2 are expected. Column
  // 3 must stay black, which shows that the copy grows upwards but not sideways.
  SetDrawn(0, 4, 2, 5);
  w0Rec->y = 0;
  Pres_PresentWindow(&g_windows[0], w0Rec);
  Bytes fb = Frame();
  for (int y = 0; y < PH; y++) {
    for (int x = 0; x < 3; x++) EXPECT_EQ(memcmp(&fb[(size_t(y) * PW + x) * 4], Pic(x, y), 4), 0) << x << "," << y;
    EXPECT_EQ(fb[(size_t(y) * PW + 3) * 4], 0) << y;
  }
}

TEST_F(PresentTest, NothingForAnEmptyRectangleAZeroOutputOrAQuit) {
  // Each case has one reason to draw nothing. The last three use the full rectangle, so only the
  // zero width, the zero height or the quit flag can stop them.
  struct Case { int64_t r; Size64 out; uint8_t quit; };
  const Case cases[] = {{-1, {PW, PH}, 0}, {PW - 1, {0, PH}, 0}, {PW - 1, {PW, 0}, 0}, {PW - 1, {PW, PH}, 1}};
  for (const Case& c : cases) {
    SetDrawn(0, 0, c.r, PH - 1);
    g_outputSize = c.out;
    g_quitRequested = c.quit;
    Pres_PresentWindow(&g_windows[0], w0Rec);
    g_quitRequested = 0;
    Bytes fb = Frame();
    for (uint8_t b : fb) ASSERT_EQ(b, 0) << size_t(&c - cases);
  }
}

// A window of another size: the scaled picture at the root's position,
// equal to the scaler's own bytes, with the transfer buffer following the
// output size.
TEST_F(PresentTest, ScaledWindowShowsTheScalerBytesAndResizesTheBuffer) {
  // Two enlargements, then a reduction, so the buffer has to follow the output down as well as up.
  for (Size64 out : {Size64{13, 9}, Size64{20, 15}, Size64{5, 4}}) {
    SetClient(int(out.width), int(out.height));
    g_outputSize = out;
    Pres_RepaintWindow(&g_windows[0]);
    EXPECT_EQ(w0Rec->needsRedraw, 1);
    // Four bytes a pixel plus one spare row and one spare pixel: 13 x 9 gives 468 + 52 + 4 = 524.
    EXPECT_EQ(g_transferBufferSize, 4 * out.width * out.height + 4 * out.width + 4);
    Bytes want(size_t(out.width) * out.height * 4);
    // The mode in force selects the threaded scaler, but the single-threaded B serves as reference
    // because both produce the same bytes. Source edges are inclusive hundredths, so 8 columns end
    // at 700, while the output size is passed as a full 1300 for 13.
    Pres_ScaleBilinearB(want.data(), reinterpret_cast<uint8_t*>(w0Rec->pixels), 0, 0, (PW - 1) * 100,
                        (PH - 1) * 100, 0, 0, PW, PH, out.width * 100, out.height * 100);
    EXPECT_EQ(Frame(), want) << out.width << "x" << out.height;
  }
}

// Full screen and maximised: the output centred in the client, black around.
TEST_F(PresentTest, CentredOutputWithBlackMargins) {
  // ox and oy are half of client minus output: (24 - 16) / 2 = 4 across in the first case, and (10
  // - 12) / 2 = -1 down in the second, where the output is taller than the client.
  struct Case { ModeState mode; int cw, ch; Size64 out; int64_t ox, oy; };
  const Case cases[] = {
      {{1, 0, 1, 1, 1, 1, 0}, 24, 12, {16, 12}, 4, 0},    // fit, wider client
      {{1, 0, 2, 1, 1, 1, 0}, 16, 10, {16, 12}, 0, -1},   // cover overflows
      {{0, 1, 1, 0, 1, 1, 0}, 20, 20, {16, 12}, 2, 4},    // maximised, smoothing off
      {{1, 0, 0, 1, 1, 1, 0}, 12, 10, {PW, PH}, 2, 2},    // scaling none: the platform stretches
  };
  for (const Case& c : cases) {
    SetMode(c.mode);
    SetClient(c.cw, c.ch);
    // Leftovers of an earlier frame that the margins must cover.
    std::vector<uint8_t> white(size_t(c.cw) * c.ch * 4, 255);
    Plat_WindowBlit(g_windows[0].handle, 0, 0, white.data(), c.cw, c.ch, c.cw * 4, 0, 0, c.cw, c.ch);
    g_outputSize = c.out;
    Pres_RepaintWindow(&g_windows[0]);
    EXPECT_EQ(g_outputOffset.width, c.ox);
    EXPECT_EQ(g_outputOffset.height, c.oy);
    Bytes want(size_t(c.out.width) * c.out.height * 4);
    // Here the output has the picture's own size, so the stretch changes nothing and the picture
    // itself is the expected result. A maximised window is excluded because it goes through a
    // scaler even at scale 0.
    if (c.mode.scale == 0 && !c.mode.maximized)
      want.assign(reinterpret_cast<uint8_t*>(w0Rec->pixels), reinterpret_cast<uint8_t*>(w0Rec->pixels) + PW * PH * 4);
    else
      Pres_ScaleBilinearB(want.data(), reinterpret_cast<uint8_t*>(w0Rec->pixels), 0, 0, (PW - 1) * 100,
                          (PH - 1) * 100, 0, 0, PW, PH, c.out.width * 100, c.out.height * 100);
    int fw, fh;
    Bytes fb = Frame(&fw, &fh);
    ASSERT_EQ(fw, c.cw);
    ASSERT_EQ(fh, c.ch);
    for (int y = 0; y < c.ch; y++)
      for (int x = 0; x < c.cw; x++) {
        // Turns a client position into an output position; anything outside the output is margin.
        // With oy = -1, client row 0 shows output row 1, and output rows 0 and 11 are cut off.
        const int64_t u = x - c.ox, v = y - c.oy;
        const uint8_t* f = &fb[(size_t(y) * c.cw + x) * 4];
        if (u >= 0 && v >= 0 && u < c.out.width && v < c.out.height)
          ASSERT_EQ(memcmp(f, &want[size_t(v * c.out.width + u) * 4], 4), 0) << size_t(&c - cases) << ": " << x << "," << y;
        else
          ASSERT_EQ(f[0] | f[1] | f[2] | f[3], 0) << size_t(&c - cases) << ": margin " << x << "," << y;
      }
  }
}

// Nothing to show: black over the logical width rounded to 4 plus 4, every
// frame, and no paint request. A changed picture asks for one paint only.
TEST_F(PresentTest, PerFrameBlackOrOnePaint) {
  // The client is larger than the 8 x 6 black area, so white must survive to its right and below
  // it.
  SetClient(16, 8);
  g_windows[0].logicalWidth = 6;   // black over 8 x 6 (6 & ~3 = 4, plus 4)
  g_windows[0].logicalHeight = 6;
  PlatMsg m;
  // The window is whitened again for the second round, so black painted only once would fail
  // there.
  for (int frame = 0; frame < 2; frame++) {
    std::vector<uint8_t> white(16 * 8 * 4, 255);
    Plat_WindowBlit(g_windows[0].handle, 0, 0, white.data(), 16, 8, 64, 0, 0, 16, 8);
    w0Rec->visible = 0;
    // Set beforehand so that the check after the call shows the flag being cleared.
    g_windows[0].presented = 1;
    EXPECT_EQ(Soft_PresentWindow(&g_windows[0]), 0);
    EXPECT_EQ(g_windows[0].presented, 0);
    Bytes fb = Frame();
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++)
        ASSERT_EQ(fb[(size_t(y) * 16 + x) * 4], (x < 8 && y < 6) ? 0 : 255) << frame << ": " << x << "," << y;
    EXPECT_FALSE(Plat_PeekMessage(&m, false));
  }
  w0Rec->visible = 1;
  w0Rec->needsRedraw = 1;
  EXPECT_EQ(Soft_PresentWindow(&g_windows[0]), 0);
  EXPECT_EQ(Soft_PresentWindow(&g_windows[0]), 0);
  EXPECT_EQ(g_windows[0].presented, 1);
  ASSERT_TRUE(Plat_PeekMessage(&m, true));
  EXPECT_EQ(m.message, uint32_t(PLAT_WM_PAINT));
  EXPECT_FALSE(Plat_PeekMessage(&m, true));   // coalesced
  // The message has already left the queue, but the paint itself runs only when it is dispatched,
  // and that is what lets the next present ask again.
  Plat_DispatchMessage(&m);
  EXPECT_EQ(Soft_PresentWindow(&g_windows[0]), 0);   // asks again once the paint ran
  EXPECT_TRUE(Plat_PeekMessage(&m, true));
  g_quitRequested = 1;
  EXPECT_EQ(Soft_PresentWindow(&g_windows[0]), 1);
}

TEST_F(PresentTest, BlankClientPaintsTheClientSizeBlack) {
  SetClient(12, 8);
  std::vector<uint8_t> white(12 * 8 * 4, 255);
  Plat_WindowBlit(g_windows[0].handle, 0, 0, white.data(), 12, 8, 48, 0, 0, 12, 8);
  // Set apart from the real client width of 12, so the two right-hand columns staying white show
  // that blanking goes by this global.
  g_clientSize = {10, 8};
  EXPECT_EQ(Wnd_BlankClient(&g_windows[0]), 0);
  Bytes fb = Frame();
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 12; x++) ASSERT_EQ(fb[(size_t(y) * 12 + x) * 4], x < 10 ? 0 : 255) << x << "," << y;
}

// An output wider than 8192 is refused with the size box and a fatal
// report; nothing is written.
TEST_F(PresentTest, TooWideOutputIsReported) {
  // One column over the limit; the height of 2 shows that width alone is enough for the refusal.
  g_outputSize = {8193, 2};
  Pres_RepaintWindow(&g_windows[0]);
  EXPECT_EQ(g_transferBuffer, nullptr);
  EXPECT_TRUE(g_quitRequested.load());
  bool boxShown = false;
  for (const auto& d : Plat_DialogLog())
    if (d.text.find("X=8193, Y=2") != std::string::npos) boxShown = true;
  EXPECT_TRUE(boxShown);
}

TEST(PresVertex, FillsItsFieldsOnly) {
  // Larger than the 28 bytes the call writes, and filled with a marker so that any write past them
  // shows.
  uint8_t v[84];
  memset(v, 0xAB, sizeof v);
  Pres_FillScreenVertex(v, 1.5f, -2.0f, 0.25f, 0x80FF0010u, 0.75f, 1.0f);
  // The colour occupies bytes 16 to 19, where f[4] would be, so it is read separately as an
  // integer and f[4] is not compared. f[3] must be 1 although no argument supplies it.
  float f[7];
  memcpy(f, v, sizeof f);
  uint32_t colour;
  memcpy(&colour, v + 16, 4);
  EXPECT_EQ(f[0], 1.5f);
  EXPECT_EQ(f[1], -2.0f);
  EXPECT_EQ(f[2], 0.25f);
  EXPECT_EQ(f[3], 1.0f);
  EXPECT_EQ(colour, 0x80FF0010u);
  EXPECT_EQ(f[5], 0.75f);
  EXPECT_EQ(f[6], 1.0f);
  for (size_t i = 28; i < sizeof v; i++) EXPECT_EQ(v[i], 0xAB) << i;
}

}  // namespace
