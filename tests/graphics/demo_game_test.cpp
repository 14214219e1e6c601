// The demo game's own pack (as the build makes it) runs in this process and
// is composed frame by frame into window 0's picture: every image format ends
// up in a graphics object with its real size, chosen frames of the scene
// match a picture worked out here from the images' formulas and the blend
// arithmetic, the dialogue and the choice follow the keys pressed, and with
// nothing pressed the game goes on and ends by itself.
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/obj_tree.h"
#include "display/input.h"
#include "display/menu_item.h"
#include "graphics/compositor.h"
#include "display/window.h"
#include "graphics/blend.h"
#include "graphics/cg_record.h"
#include "graphics/compose.h"
#include "app/cg_process_ops.h"
#include "graphics/cmd_cg_process.h"
#include "graphics/dirty.h"
#include "graphics/pixel_kernels.h"
#include "graphics/text_style.h"
#include "platform/text/plat_text.h"
#include "graphics/worker_pool.h"
#include "platform/plat_backend.h"
#include "platform/input/plat_input.h"
#include "platform/window/plat_window.h"
#include "resources/io_threads.h"
#include "script/task_record.h"
#include "script/control_flow.h"
#include "script/tasks.h"
#include "script/var.h"
#include "script/vm.h"
#include "tests/resources/locator_test_fixture.h"
#include "tests/support/script_harness.h"

namespace {

constexpr int WIN_W = 640, WIN_H = 480;
constexpr int STRIP_Y = 400;   // the format thumbnails start here; the scene is above

// ---- the scene's images, as tools/demo_art.py writes them ----------------

struct Px { int r, g, b, a; };

Px Day(int x, int y) {
  if (y >= 330) return {70 + x % 40, 120 + y / 8, 60, 255};
  return {90 + y * 100 / 479, 150 + x * 60 / 639, 230 - y * 90 / 479, 255};
}
Px Night(int x, int y) {
  if (y >= 330) return {30, 40 + (x % 40) / 2, 50, 255};
  if ((x * x + x * y + y * 71) % 509 == 0) return {255, 255, 230, 255};
  return {20 + y * 30 / 479, 20 + x * 20 / 639, 70 + y * 50 / 479, 255};
}
int Wipe(int x) { return 255 - x * 255 / 639; }
Px Hero(int x, int y) {
  const int dx = x - 100, dy = y - 60;
  if (dx * dx + dy * dy <= 45 * 45) return {235 - y / 2, 160 + x / 3, 150, 255};
  if (x >= 40 && x <= 159 && y >= 110 && y <= 299) return {160, 40 + x / 2, 60 + y / 3, 255};
  if (x >= 10 && x <= 189 && y >= 150 && y <= 299) return {80 + y / 4, 80, 200, 120};
  return {0, 0, 0, 0};
}
bool InEllipse(int x, int y, int64_t rx, int64_t ry) {
  const int64_t dx = x - 100, dy = y - 150;
  return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}
Px Ghost(int x, int y) {
  if (InEllipse(x, y, 90, 140)) return {120 + x / 2, 200, 255 - y / 2, 255};
  if (InEllipse(x, y, 98, 148)) return {250, 250, 250, 96};
  return {0, 0, 0, 0};
}

// ---- the scene as main.zts sets it up --------------------------------------

constexpr int HERO_X = 110, HERO_Y = 90, HERO_OPACITY = 208;
constexpr int GHOST_X = 250, GHOST_Y = 90;
constexpr int GHOST_TONE_R = 0xC0, GHOST_TONE_G = 0x90, GHOST_TONE_B = 0x60;
constexpr int MASK_SHARPNESS = 16;
constexpr int LAYER_W = 200, LAYER_H = 300;

// After the scene: the script's variables and the frames it waits for input.
constexpr uint32_t VAR_STEP = 1003, VAR_CHOICE = 1004, VAR_TAKEN = 1005;
constexpr int IDLE_FRAMES = 1200;
constexpr int VK_LBUTTON = 1, VK_RETURN = 13, VK_UP = 38, VK_DOWN = 40;

// Floor of a / 256 for negative a as well.
int FloorDiv256(int a) { return a >= 0 ? a / 256 : -((-a + 255) / 256); }

// Colour tone of one channel: v above 128 pushes towards white, below 128
// towards black.
int Tone(int x, int v) {
  const int up = v > 128 ? v - 128 : 0, down = v < 128 ? 128 - v : 0;
  return x + (255 - x) * up / 128 - x * down / 128;
}

// The window's pixel (x, y) at mask progress `level`, as bytes B, G, R, A.
uint32_t Expected(int x, int y, int level) {
  const Px day = Day(x, y);
  int d[4] = {day.b, day.g, day.r, day.a};   // opaque and covering: copied

  // Night, masked by the wipe ramp at full opacity: the mask byte's weight
  // w = min(m * k / 2 + p * (k / 2 + 1) - 128 * k, 255) + 1; at most 1 leaves
  // the pixel, else each colour moves from d towards the night by w / 256.
  {
    const int m = Wipe(x);
    int v = ((m * MASK_SHARPNESS) >> 1) + level * ((MASK_SHARPNESS >> 1) + 1) - 128 * MASK_SHARPNESS;
    if (v > 255) v = 255;
    const int w = v + 1;
    if (w > 1) {
      const Px n = Night(x, y);
      const int s[3] = {n.b, n.g, n.r};
      for (int c = 0; c < 3; c++) d[c] = d[c] - FloorDiv256((d[c] - s[c]) * w);
    }
  }
  // The hero: normal mode with its alpha scaled by the opacity, all four
  // bytes: a = A * op / 256, d' = (s * (a + 1) + d * (256 - a)) / 256.
  if (x >= HERO_X && x < HERO_X + LAYER_W && y >= HERO_Y && y < HERO_Y + LAYER_H) {
    const Px h = Hero(x - HERO_X, y - HERO_Y);
    const int s[4] = {h.b, h.g, h.r, h.a};
    const int a = (h.a * HERO_OPACITY) >> 8;
    for (int c = 0; c < 4; c++) d[c] = (s[c] * (a + 1) + d[c] * (256 - a)) >> 8;
  }
  // The ghost: toned first, then multiply F = s * d / 255 weighted by its
  // alpha: d' = d + floor((F - d) * (A + 1) / 256); the alpha byte stays.
  if (x >= GHOST_X && x < GHOST_X + LAYER_W && y >= GHOST_Y && y < GHOST_Y + LAYER_H) {
    const Px g = Ghost(x - GHOST_X, y - GHOST_Y);
    const int s[3] = {Tone(g.b, GHOST_TONE_B), Tone(g.g, GHOST_TONE_G), Tone(g.r, GHOST_TONE_R)};
    for (int c = 0; c < 3; c++) {
      const int f = s[c] * d[c] / 255;
      d[c] = d[c] + FloorDiv256((f - d[c]) * (g.a + 1));
    }
  }
  return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
}

// Frees a tree built by Obj_CreateRoots and grown by the game, each node's
// record by `payload`.
void FreeTree(TreeNode* node, void (*payload)(TreeNode*)) {
  if (!node) return;
  for (TreeNode* c = node->firstChild; c;) {
    TreeNode* next = c->next;
    FreeTree(c, payload);
    c = next;
  }
  payload(node);
  Obj_FreeNode(node);
}

void FreeRoots() {
  FreeTree(g_objRoot, [](TreeNode* n) { Cg_FreeRecord(static_cast<CgRecord*>(n->payload)); });
  FreeTree(g_taskRoot, [](TreeNode* n) {
    if (n != g_taskRoot) Vm_FreeTaskRecord(static_cast<TaskRecord*>(n->payload));
    else Mem_Free(n->payload);
  });
  FreeTree(g_soundRoot, [](TreeNode* n) { Mem_Free(n->payload); });
  FreeTree(g_menuRoot, [](TreeNode* n) { Menu_FreeRecord(static_cast<MenuItemRecord*>(n->payload)); });
  g_objRoot = g_taskRoot = g_soundRoot = g_menuRoot = nullptr;
  for (WindowRecord& w : g_windows) w = WindowRecord{};
}

class DemoGame : public LocatorTest {
 protected:
  void SetUp() override {
    LocatorTest::SetUp();
    // The demo's pack as the build makes it, in this game folder.
    std::string copy = "cp '" + std::string(ZT_BUILD_DIR) + "/demo.zpf' '" + root + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    ASSERT_EQ(Pack_BuildIndex(), 0);
    ASSERT_EQ(g_releaseData, 1) << "the pack holds the compiled project";
    Harness_Reset();
    Vm_ResetTasksForTest();
    Codec_BindPng();
    Webp_Bind();
    App_InitLocks();
    Img_InstallDecoders();
    Img_StartDecodeThread();
    Io_StartThread();
    Blend_InitTables();
    Pix_InitKernels();
    CgProcess_InstallOps();
    Txt_FreeRecord();
    ASSERT_EQ(Txt_InitRecord(), 0);
    Txt_InstallSysVarBuffers();
    ASSERT_EQ(Pool_StartWorkers(), 0);
    for (WindowRecord& w : g_windows) w = WindowRecord{};
    g_windows[0].logicalWidth = WIN_W;
    g_windows[0].logicalHeight = WIN_H;
    Obj_CreateRoots();
    g_windows[0].shown = 1;
    // Keys reach the scripts through the input module of an active window.
    Plat_UseBackend(Plat_HeadlessBackend());
    // Window 0 exists as start-up makes it: the demo puts its menu bar on it.
    App_InitMainWindowRecord(&g_windows[0], "demo");
    g_windowExists[0] = 1;
    ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt:demo", "demo"), 1);
    Plat_HeadlessClearKeys();
    In_ResetForTest();
    In_InstallSysVarSources();
    g_cfgKeysOn = 1;
    g_cfgMouseKeysOn = 1;
    g_windows[0].active = 1;
  }
  void TearDown() override {
    Plat_HeadlessClearKeys();
    In_ResetForTest();
    g_quitRequested = 1;
    Pool_StopWorkers();
    Io_StopThread();
    Img_StopDecodeThread();
    if (g_windows[0].handle) {
      g_windows[0].closeMode = 3;   // going away without ending anything
      Plat_WindowDestroy(g_windows[0].handle);
    }
    g_windowExists[0] = -1;
    Cg_FreeWindowScreen(0);
    FreeRoots();
    for (CgProcessOp& op : g_cgProcessOps) op = nullptr;
    Txt_FreeRecord();
    g_cgImageLoader = CgImageLoader{nullptr, nullptr, nullptr};
    App_DeleteLocks();
    Harness_Reset();
    LocatorTest::TearDown();
  }

  // One frame as the frame tick runs it: the scripts, then the composition
  // of window 0, then the dirty rectangles start again.
  void Frame() {
    In_PollKeyboardMouse();
    In_UpdateFrameInput();
    g_frameCount++;
    g_runPass++;
    Vm_RunTasks(g_taskRoot);
    if (g_quitRequested) return;
    ASSERT_EQ(Soft_DrawWindow(&g_windows[0]), 0);
    Dirty_ResetAll(g_objRoot->firstChild);
  }

  // Compares the scene part of window 0's picture with Expected at `level`;
  // the first few differences are listed.
  void CheckPicture(int level) {
    const CgRecord* win = static_cast<const CgRecord*>(g_windows[0].root->payload);
    ASSERT_NE(win->pixels, nullptr);
    ASSERT_EQ(win->width, uint32_t(WIN_W));
    ASSERT_EQ(win->height, uint32_t(WIN_H));
    int wrong = 0;
    for (int y = 0; y < STRIP_Y; y++)
      for (int x = 0; x < WIN_W; x++) {
        const uint32_t got = win->pixels[y * WIN_W + x], want = Expected(x, y, level);
        if (got != want && ++wrong <= 5)
          ADD_FAILURE() << "level " << level << " pixel (" << x << ", " << y << "): got " << std::hex
                        << got << ", expected " << want;
      }
    EXPECT_EQ(wrong, 0) << "pixels that differ at level " << level;
  }
};

TEST_F(DemoGame, LoadsAnImageOfEveryFormatAndEnds) {
  ASSERT_EQ(Vm_SystemStart(), 0);
  int frames = 0;
  while (!g_quitRequested && frames < 10000) {
    g_runPass++;
    Vm_RunTasks(g_taskRoot);
    frames++;
  }
  EXPECT_TRUE(g_quitRequested) << "the demo ends with the end command";
  EXPECT_STREQ(g_errorText, "") << "and reports nothing on the way";
  // The scene's 180 frames, then two lines, the choice and the answer, each
  // going on by itself after its idle frames.
  EXPECT_EQ(frames, 181 + 4 * IDLE_FRAMES);
  EXPECT_EQ(Var_GetInt(VAR_STEP, 0), 3);
  EXPECT_EQ(Var_GetInt(VAR_TAKEN, 0), 1) << "the first box, highlighted at the start, is taken";
  struct Expect {
    const char* object;
    uint32_t width, height;
  } objects[] = {{"W0/title", 160, 120}, {"W0/stripes", 160, 120}, {"W0/photo", 160, 120},
                 {"W0/badge", 96, 96},   {"W0/leaf", 160, 120},    {"W0/fast", 160, 120},
                 {"W0/day", 640, 480},   {"W0/night", 640, 480},   {"W0/wipe", 640, 480},
                 {"W0/hero", 200, 300},  {"W0/ghost", 200, 300},
                 // The hero at half size, and that copy turned (same size).
                 {"W0/mini", 100, 150},  {"W0/tilt", 100, 150}};
  for (const auto& o : objects) {
    SCOPED_TRACE(o.object);
    TreeNode* node = Obj_FindByPath(g_objRoot, o.object, 0);
    ASSERT_NE(node, nullptr);
    const CgRecord* rec = static_cast<const CgRecord*>(node->payload);
    EXPECT_EQ(rec->width, o.width);
    EXPECT_EQ(rec->height, o.height);
    EXPECT_TRUE(Cg_HasPixels(rec));
  }
  // The photo thumbnail went sepia: in every pixel red >= green >= blue.
  const CgRecord* photo = static_cast<const CgRecord*>(Obj_FindByPath(g_objRoot, "W0/photo", 0)->payload);
  int notSepia = 0;
  for (uint32_t i = 0; i < photo->width * photo->height; i++) {
    const uint32_t p = photo->pixels[i];
    const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    if (!(r >= g && g >= b)) notSepia++;
  }
  EXPECT_EQ(notSepia, 0);
  // The hero itself stays as it was loaded.
  const CgRecord* hero = static_cast<const CgRecord*>(Obj_FindByPath(g_objRoot, "W0/hero", 0)->payload);
  const Px h = Hero(100, 60);
  EXPECT_EQ(hero->pixels[60 * LAYER_W + 100],
            uint32_t(h.b) | uint32_t(h.g) << 8 | uint32_t(h.r) << 16 | uint32_t(h.a) << 24);
}

// Before, halfway through and after the day-to-night transition, the composed
// picture holds exactly the pixels the images and the blend arithmetic give.
TEST_F(DemoGame, ComposesTheSceneFrameByFrame) {
  ASSERT_EQ(Vm_SystemStart(), 0);
  // Frame: the mask progress the script has set by then.
  struct Check { int frame, level; } checks[] = {{1, 0}, {62, 128}, {94, 256}, {180, 256}};
  size_t next = 0;
  int frames = 0;
  while (!g_quitRequested && frames < 10000) {
    // Past the chosen frames only the scripts run (the idle waits to the end).
    if (next < std::size(checks)) Frame();
    else {
      g_runPass++;
      Vm_RunTasks(g_taskRoot);
    }
    if (HasFatalFailure()) return;
    frames++;
    if (next < std::size(checks) && frames == checks[next].frame) {
      SCOPED_TRACE("frame " + std::to_string(frames));
      TreeNode* night = Obj_FindByPath(g_objRoot, "W0/night", 0);
      ASSERT_NE(night, nullptr);
      EXPECT_EQ(static_cast<const CgRecord*>(night->payload)->maskLevel, checks[next].level);
      CheckPicture(checks[next].level);
      next++;
    }
  }
  EXPECT_EQ(next, std::size(checks)) << "every chosen frame was composed";
  EXPECT_EQ(frames, 181 + 4 * IDLE_FRAMES);
}

int16_t Opacity(const char* object) {
  TreeNode* n = Obj_FindByPath(g_objRoot, object, 0);
  return n ? static_cast<const CgRecord*>(n->payload)->opacity : -1;
}

bool Visible(const char* object) {
  TreeNode* n = Obj_FindByPath(g_objRoot, object, 0);
  return n && static_cast<const CgRecord*>(n->payload)->visible;
}

// The dialogue waits for Enter (a held key counts once), the arrows move the
// choice's highlight, Enter takes it, and the last Enter ends the game long
// before the idle frames would.
TEST_F(DemoGame, DialogueAndChoiceFollowTheKeys) {
  struct Case {
    const char* what;
    std::vector<int> keys;   // pressed one after the other in the choice
    int taken;
  } cases[] = {
      {"Enter at once", {VK_RETURN}, 1},
      {"down, Enter", {VK_DOWN, VK_RETURN}, 2},
      {"down, up, Enter", {VK_DOWN, VK_UP, VK_RETURN}, 1},
      {"down twice stays on the second", {VK_DOWN, VK_DOWN, VK_RETURN}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(Vm_SystemStart(), 0);
    int frames = 0;
    auto run = [&](int n) {
      for (int i = 0; i < n && !g_quitRequested; i++) {
        Frame();
        frames++;
      }
    };
    // A key down for `held` frames, then up for one.
    auto press = [&](int vk, int held) {
      Plat_HeadlessSetKey(vk, true);
      run(held);
      Plat_HeadlessSetKey(vk, false);
      run(1);
    };
    run(181);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Var_GetInt(VAR_STEP, 0), 1) << "the first line shows after the scene";
    EXPECT_TRUE(Visible("W0/say1"));
    run(60);
    EXPECT_EQ(Var_GetInt(VAR_STEP, 0), 1) << "nothing pressed: the line stays";
    // The right button is neither a click nor Enter.
    press(2, 1);
    EXPECT_EQ(Var_GetInt(VAR_STEP, 0), 1);
    // Held for ten frames: one line on, the choice not yet open.
    press(VK_RETURN, 10);
    EXPECT_EQ(Var_GetInt(VAR_STEP, 0), 2);
    EXPECT_FALSE(Visible("W0/say1"));
    EXPECT_TRUE(Visible("W0/say2"));
    EXPECT_FALSE(Visible("W0/pick1"));
    // Held for ten frames: the second line goes, the choice stays open.
    press(VK_RETURN, 10);
    EXPECT_EQ(Var_GetInt(VAR_STEP, 0), 2);
    EXPECT_EQ(Var_GetInt(VAR_TAKEN, 0), 0);
    EXPECT_TRUE(Visible("W0/pick1"));
    EXPECT_EQ(Opacity("W0/pick1"), 240);
    EXPECT_EQ(Opacity("W0/pick2"), 112);
    for (int vk : c.keys) press(vk, 1);
    EXPECT_EQ(Var_GetInt(VAR_TAKEN, 0), c.taken);
    EXPECT_EQ(Var_GetInt(VAR_STEP, 0), 3) << "the answer to the choice shows";
    // The box is drawn from the message text, which holds the answer alone.
    EXPECT_EQ(std::string(g_textRecord->textBuffer1),
              Plat_Utf8ToSjis(c.taken == 1 ? "「では、星を見に行きましょう。」" : "「では、家に帰りましょう。」"));
    EXPECT_FALSE(Visible("W0/pick1"));
    EXPECT_FALSE(Visible("W0/pick2"));
    EXPECT_FALSE(g_quitRequested);
    press(VK_RETURN, 1);
    EXPECT_TRUE(g_quitRequested) << "the last Enter ends the game";
    EXPECT_LT(frames, 181 + IDLE_FRAMES);
  }
}

// While the choice is open, the highlighted box is the nearly opaque one.
TEST_F(DemoGame, TheHighlightFollowsTheArrows) {
  ASSERT_EQ(Vm_SystemStart(), 0);
  auto run = [this](int n) {
    for (int i = 0; i < n && !g_quitRequested; i++) Frame();
  };
  auto press = [&](int vk) {
    Plat_HeadlessSetKey(vk, true);
    run(1);
    Plat_HeadlessSetKey(vk, false);
    run(1);
  };
  run(181);
  press(VK_RETURN);
  press(VK_RETURN);
  struct Step { int vk; int16_t first, second; } steps[] = {
      {VK_DOWN, 112, 240}, {VK_DOWN, 112, 240}, {VK_UP, 240, 112}, {VK_DOWN, 112, 240}};
  for (const Step& s : steps) {
    press(s.vk);
    EXPECT_EQ(Opacity("W0/pick1"), s.first) << "after key " << s.vk;
    EXPECT_EQ(Opacity("W0/pick2"), s.second) << "after key " << s.vk;
    EXPECT_EQ(Var_GetInt(VAR_CHOICE, 0), s.second == 240 ? 2 : 1);
  }
  EXPECT_EQ(Var_GetInt(VAR_TAKEN, 0), 0) << "the arrows alone take nothing";
}

}  // namespace
