// Command 1 through compiled scripts: images loaded by the real locator, file
// and decode threads from a game folder, objects in a graphics tree under
// "W0", and the dirty box of "W0" after each command.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/tables.h"
#include "display/gpu.h"
#include "display/window.h"
#include "graphics/cmd_cg.h"
#include "graphics/dirty.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/io_threads.h"
#include "script/args.h"
#include "tests/resources/locator_test_fixture.h"
#include "tests/support/script_harness.h"

namespace {

using Rect = std::array<int64_t, 4>;

// Load puts these ahead of the script lines, so a report becomes a short keyword followed by its
// arguments. RANGE prints command, parameter, value, lowest and highest: opacity=300 gives "RANGE
// cg_create opacity 300 0 256". BELOW prints the value and the minimum. The error tests search for
// these strings, so a changed text or argument order breaks them.
const char ERRORS[] = R"(
.error 100010 "MEMORY"
.error 100030 "NOTIMAGE %s %s"
.error 100240 "NOZ %s"
.error 100242 "BADNAME %s"
.error 100243 "NOSIZE %s"
.error 101000 "RANGE %s %s %lld %lld %lld"
.error 101010 "BELOW %s %s %lld %lld"
.error 101230 "NOOBJ %s %s"
.error 101250 "NOSHARE %s %s"
.error 101280 "GROUPIMG %s"
.error 104030 "FILEMEM %s"
)";

// "レイヤ画像とマスクレイヤ画像のサイズが異なります。"
const std::string MASK_SIZE_BOX =
    "\x83\x8c\x83\x43\x83\x84\x89\xe6\x91\x9c\x82\xc6\x83\x7d\x83\x58\x83\x4e\x83\x8c\x83\x43"
    "\x83\x84\x89\xe6\x91\x9c\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa\x88\xd9\x82\xc8\x82\xe8"
    "\x82\xdc\x82\xb7\x81\x42";

// "ＣＧサイズが大きすぎます。X=8193, Y=1"
const std::string CG_SIZE_BOX =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac"
    "\x82\xdc\x82\xb7\x81\x42X=8193, Y=1";

// The test image "a": 4 x 2, opaque, every pixel distinct (0xAARRGGBB).
constexpr uint32_t AW = 4, AH = 2;
// Red and the green byte depend on x and y alone, blue on both, so a swapped, shifted or mirrored
// pixel shows up. Pixel (1, 1) has red 50, green 95 and blue 100, which is 0xff325f64. The largest
// values are 130, 95 and 140, so no channel spills into its neighbour.
uint32_t APixel(uint32_t x, uint32_t y) { return 0xff000000u | (x * 40 + 10) << 16 | (y * 90 + 5) << 8 | (x + 4 * y) * 20; }

Bytes Bmp(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& px) { return Bmp24(w, h, px); }

// Fixture that owns a small object tree and runs compiled scripts against it. A test calls Load
// and then either RunAll, which measures the last command alone, or Harness_Run for single
// commands when it has to change state between them. SetUp and TearDown work on globals, so
// whatever a test installs there has to be undone in TearDown.
class CmdCg : public LocatorTest {
 protected:
  // The locks are made before either thread starts, and TearDown deletes them after both have
  // stopped. Keep the two in step when adding a thread or a lock.
  void SetUp() override {
    LocatorTest::SetUp();
    App_InitLocks();
    Img_InstallDecoders();
    Img_StartDecodeThread();
    Io_StartThread();
    WriteRaw("cg/a.bmp", Bmp(AW, AH, APixel));
    // Blue runs 0, 60, 120, ... over the 4 x 2 mask.
    WriteRaw("cg/mask.bmp", Bmp(AW, AH, [](uint32_t x, uint32_t y) { return 0x203000u | (x + 4 * y) * 30; }));
    // Two pixels narrower than "a", for the cases where a mask must be refused because of its
    // size.
    WriteRaw("cg/small.bmp", Bmp(2, 2, [](uint32_t, uint32_t) { return 0xffffffu; }));
    for (WindowRecord& w : g_windows) w = WindowRecord{};
    // The root is built by hand from zeroed memory instead of through Obj_Create, which needs a
    // parent. TearDown therefore has to free its record and its node separately.
    g_objRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    g_objRoot->payload = Mem_AllocZero(sizeof(CgRecord));
    // Prefix for the names used in scripts: with it, name="a", index=1 becomes the path "W0/a.1"
    // that the tests look up.
    strcpy(g_cgNameBase, "W0");
    w0 = Obj_Create(g_objRoot, "W0", 1, 1);
    w0Rec = Obj_NewCgPayloadChecked(w0);
    ASSERT_NE(w0Rec, nullptr);
    // W0 needs an area for the boxes of its children to fall in. Boxes are cut at its edges: an
    // object moved to y = -1 still gives a box that starts at row 0.
    w0Rec->width = w0Rec->loadedWidth = 640;
    w0Rec->height = w0Rec->loadedHeight = 480;
    g_windows[0].root = w0;
  }
  // Undoes SetUp and the globals that tests change. The quit flag goes up first, then both threads
  // are stopped, and after that the loader, the locks and the tree they might use are taken down.
  void TearDown() override {
    g_quitRequested = 1;
    Io_StopThread();
    Img_StopDecodeThread();
    g_cgImageLoader = CgImageLoader{nullptr, nullptr, nullptr};
    App_DeleteLocks();
    // Children go before the root's own record and node, because the root is the way to reach
    // them.
    Obj_DeleteChildren(g_objRoot);
    Cg_FreeRecord(static_cast<CgRecord*>(g_objRoot->payload));
    Obj_FreeNode(g_objRoot);
    g_objRoot = nullptr;
    for (WindowRecord& w : g_windows) w = WindowRecord{};
    // The capture parameter stores a node pointer here, and that node belonged to the tree deleted
    // above.
    g_captureLayer = nullptr;
    g_useDirect3D = 0;
    g_cgRebuildLayerTexturesHook = nullptr;
    g_cgDrawFrameHook = nullptr;
    g_repaintRequested = 0;
    Harness_Reset();
    LocatorTest::TearDown();
  }

  // Installs a script of these command lines (with the test's error texts)
  // against the table, and starts a fresh tree and frame.
  void Load(const std::vector<std::string>& lines, const AsmCommandTable* table = nullptr) {
    // Clears what the previous case left, so table-driven tests can call Load in a loop. W0 itself
    // stays, which keeps w0 and w0Rec valid. The ASSERTs below leave just this function: after a
    // failed assembly the caller carries on, with the old count.
    Harness_Reset();
    Obj_DeleteChildren(w0);
    std::string text = std::string(ERRORS) + ".script 0 \"main.txt\"\n";
    for (const auto& l : lines) text += l + "\n";
    AsmProgram p;
    std::string error;
    // A caller may pass its own table, as the test with the range checks off does. Without one the
    // harness table is used.
    ASSERT_TRUE(Asm_Assemble(text, table ? *table : Harness_CommandTable(), &p, &error)) << error;
    AsmFiles files = Asm_BuildFiles(p);
    ASSERT_EQ(Harness_Install(files), 0);
    // With this byte set, a command on a missing object is an error; cleared, the command passes
    // silently. A test that wants it cleared has to do so after Load.
    g_optionBytes[1] = 1;
    // Earlier cases may have ended with a quit request, which would otherwise carry over into this
    // one.
    g_quitRequested = 0;
    g_repaintRequested = 0;
    Plat_DialogLogClear();
    // One line is one command, so line i runs at index i. The error texts and the .script line are
    // added separately and are not counted.
    count = uint32_t(lines.size());
  }
  // Runs the commands before the last one (each must succeed), starts a new
  // frame, then runs the last one and gives its result.
  int RunAll() {
    // Writing pc + 1 < count avoids an unsigned wrap in the loop, but count - 1 below still needs
    // at least one line.
    for (uint32_t pc = 0; pc + 1 < count; pc++) {
      EXPECT_EQ(Harness_Run(0, pc), 0) << "command " << pc << ": " << g_errorText;
    }
    // Drops the marks of the preparing commands, starting at W0, the root's first child. Without
    // this the box of the initial load would hide what the last command marked.
    Dirty_ResetAll(g_objRoot->firstChild);
    g_repaintRequested = 0;
    return Harness_Run(0, count - 1);
  }
  // The group argument selects the kind of node. Tests pass 2 where the path may name either a
  // plain object or a group.
  static TreeNode* Node(const char* path, int group = 0) { return Obj_FindByPath(g_objRoot, path, group); }
  // Null both for a missing node and for a node without a record. Use Node where that difference
  // matters.
  static CgRecord* Rec(const char* path, int group = 0) {
    TreeNode* n = Node(path, group);
    return n ? static_cast<CgRecord*>(n->payload) : nullptr;
  }
  // Edges are inclusive, so the 4 x 2 image at the origin gives {0, 0, 3, 1}. With no dirty flag
  // the result equals NO_BOX, whatever numbers the rectangle still holds.
  Rect W0Box() const {
    if (!w0Rec->hasDirty) return {0, 0, -1, -1};  // no box
    return {w0Rec->dirtyRect[0], w0Rec->dirtyRect[1], w0Rec->dirtyRect[2], w0Rec->dirtyRect[3]};
  }

  TreeNode* w0 = nullptr;
  CgRecord* w0Rec = nullptr;
  uint32_t count = 0;
};

constexpr Rect NO_BOX = {0, 0, -1, -1};
// The usual first command: it makes W0/a.1 with Z key 1. The file name has no extension, so the
// locator has to find cg/a.bmp by itself.
const std::string LOAD_A = "cg_create name=\"a\", index=1, file=\"cg/a\"";

// One script with its expected outcome. The box belongs to W0 even when the inspected object sits
// in a group, and check receives the object's node and record after the run.
struct Case {
  const char* what;
  std::vector<std::string> lines;  // the last one is checked
  const char* object;              // full path of the object to inspect
  Rect box;                        // W0's dirty box after the last command
  bool repaint;
  std::function<void(const TreeNode*, const CgRecord*)> check;
};

// An expected box joins the area before the command with the area after it. The object in "grp" is
// loaded at x 0 and then moved to 5, so it covers 0 to 8 inside the group; the group stands at
// 100, 50, which makes the box {100, 50, 108, 51} in W0.
TEST_F(CmdCg, AppliesEachParameter) {
  const Case cases[] = {
      {"an image file gives the object bg.3 with Z key 3 and its pixels",
       {"cg_create name=\"bg\", index=3, file=\"cg/a\""}, "W0/bg.3", {0, 0, 3, 1}, true,
       [](const TreeNode* n, const CgRecord* r) {
         EXPECT_EQ(n->z, 3);
         ASSERT_EQ(r->width, AW);
         ASSERT_EQ(r->height, AH);
         ASSERT_NE(r->pixels, nullptr);
         for (uint32_t y = 0; y < AH; y++)
           for (uint32_t x = 0; x < AW; x++) EXPECT_EQ(r->pixels[y * AW + x], APixel(x, y)) << x << "," << y;
       }},
      {"a Z key beside the index wins", {"cg_create name=\"bg\", index=3, z=10, file=\"cg/a\""}, "W0/bg.3",
       {0, 0, 3, 1}, true, [](const TreeNode* n, const CgRecord*) { EXPECT_EQ(n->z, 10); }},
      {"z -= on an existing object stops at 1", {LOAD_A, "cg_create name=\"a\", index=1, z-=5"}, "W0/a.1",
       {0, 0, 3, 1}, true, [](const TreeNode* n, const CgRecord*) { EXPECT_EQ(n->z, 1); }},
      {"a missing file gives an empty 1 x 1 image", {"cg_create name=\"e\", index=1, file=\"cg/none\""},
       "W0/e.1", {0, 0, 0, 0}, true,
       [](const TreeNode*, const CgRecord* r) {
         EXPECT_EQ(r->width, 1u);
         EXPECT_EQ(r->height, 1u);
         ASSERT_NE(r->pixels, nullptr);
         // Just the alpha byte matters for an empty image; its colour is left open.
         EXPECT_EQ(r->pixels[0] >> 24, 0u);
       }},
      {"a blank canvas of a given size is opaque black around one clear pixel",
       {"cg_create name=\"c\", index=1, file=\"\", width=3, height=2"}, "W0/c.1", {0, 0, 2, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         ASSERT_EQ(r->width, 3u);
         ASSERT_EQ(r->height, 2u);
         // The new canvas size replaces the loaded size as well, so later steps see a 3 x 2 image.
         EXPECT_EQ(r->loadedWidth, 3u);
         // Index 0 is the one clear pixel; the five after it must be opaque black.
         EXPECT_EQ(r->pixels[0] >> 24, 0u);
         for (int i = 1; i < 6; i++) EXPECT_EQ(r->pixels[i], 0xff000000u) << i;
       }},
      {"a loaded image on a larger canvas keeps its picture top left, the rest opaque black",
       {"cg_create name=\"a\", index=1, file=\"cg/a\", width=6, height=3"}, "W0/a.1", {0, 0, 5, 2}, true,
       [](const TreeNode*, const CgRecord* r) {
         ASSERT_EQ(r->width, 6u);
         ASSERT_EQ(r->height, 3u);
         for (uint32_t y = 0; y < 3; y++)
           for (uint32_t x = 0; x < 6; x++)
             EXPECT_EQ(r->pixels[y * 6 + x], x < AW && y < AH ? APixel(x, y) : 0xff000000u) << x << "," << y;
       }},
      {"a smaller canvas keeps the top-left corner",
       {"cg_create name=\"a\", index=1, file=\"cg/a\", width=2, height=1"}, "W0/a.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         // The expected box is still 4 x 2, the area of the image as loaded, although the canvas
         // ends up at 2 x 1.
         ASSERT_EQ(r->width, 2u);
         ASSERT_EQ(r->height, 1u);
         EXPECT_EQ(r->pixels[0], APixel(0, 0));
         EXPECT_EQ(r->pixels[1], APixel(1, 0));
       }},
      {"opacity += 100 on 200 gives 256",
       {LOAD_A, "cg_create name=\"a\", index=1, opacity=200", "cg_create name=\"a\", index=1, opacity+=100"},
       "W0/a.1", {0, 0, 3, 1}, true, [](const TreeNode*, const CgRecord* r) { EXPECT_EQ(r->opacity, 256); }},
      {"the same opacity again changes nothing", {LOAD_A, "cg_create name=\"a\", index=1, opacity=256"},
       "W0/a.1", NO_BOX, false, [](const TreeNode*, const CgRecord* r) { EXPECT_EQ(r->opacity, 256); }},
      {"x = 10 marks the old and the new area and sets x100",
       {LOAD_A, "cg_create name=\"a\", index=1, x=10"}, "W0/a.1", {0, 0, 13, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         // The old area spans columns 0 to 3 and the new one 10 to 13, hence a box from 0 to 13.
         EXPECT_EQ(r->x, 10);
         EXPECT_EQ(r->x100, 1000);
       }},
      {"x100 and y100 set the pixels, truncating",
       {LOAD_A, "cg_create name=\"a\", index=1, x=10", "cg_create name=\"a\", index=1, x100=1550, y100=-150"},
       "W0/a.1", {10, 0, 18, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         // 1550 / 100 gives 15, and -150 / 100 gives -1 by truncation, where rounding down would
         // give -2. The box joins columns 10 to 13 from the earlier command with 15 to 18; row -1
         // is cut off at W0's edge.
         EXPECT_EQ(r->x100, 1550);
         EXPECT_EQ(r->x, 15);
         EXPECT_EQ(r->y100, -150);
         EXPECT_EQ(r->y, -1);
       }},
      {"hiding marks the area that was shown", {LOAD_A, "cg_create name=\"a\", index=1, visible=0"}, "W0/a.1",
       {0, 0, 3, 1}, true, [](const TreeNode*, const CgRecord* r) { EXPECT_EQ(r->visible, 0); }},
      {"tone, saturation, blend mode and mask fields",
       {LOAD_A, "cg_create name=\"a\", index=1, tone=0x404040, saturation=200, blend=5, mask_level=100, "
                "mask_softness=0x10100, mask=\"m\", mask_index=2"},
       "W0/a.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         EXPECT_EQ(r->tone, 0x404040);
         EXPECT_EQ(r->saturation, 200);
         EXPECT_EQ(r->blendMode, 5);
         EXPECT_EQ(r->maskLevel, 100);
         // 0x10100 keeps its low 16 bits, 0x100, which is 256.
         EXPECT_EQ(r->maskSoftness, 256);
         // Name and index are joined with a dot, the same form an object path uses.
         EXPECT_STREQ(r->maskName, "m.2");
       }},
      {"only user values: no dirty box and no repaint",
       {LOAD_A, "cg_create name=\"a\", index=1, user1=5, user2-=7"}, "W0/a.1", NO_BOX, false,
       [](const TreeNode*, const CgRecord* r) {
         EXPECT_EQ(r->userValue1, 5);
         // User values start at 0, so -= 7 gives -7.
         EXPECT_EQ(r->userValue2, -7);
       }},
      {"Direct3D values are stored", {LOAD_A, "cg_create name=\"a\", index=1, scale_x=5000, rotation1+=1500, "
                                      "gpu_value4=7, gpu_level=9, gpu_tone=3, gpu_switch=0x102, partner=\"p\", "
                                      "gpu_factor=12, resize=1"},
       "W0/a.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         EXPECT_EQ(r->scaleX, 5000);
         // Scale is set per axis: scale_x=5000 leaves the vertical scale at its starting value of
         // 10000.
         EXPECT_EQ(r->scaleY, 10000);
         EXPECT_EQ(r->gpuRotation[1], 1500.0f);
         EXPECT_EQ(r->gpuValues[4], 7);
         EXPECT_EQ(r->gpuLevel, 9);
         EXPECT_EQ(r->gpuTone, 3);
         // 0x102 is stored as its low byte, 2.
         EXPECT_EQ(r->gpuSwitch, 2);
         EXPECT_STREQ(r->gpuPartnerName, "p");
         EXPECT_EQ(r->gpuFactor, 12);
         EXPECT_EQ(r->resizeSwitch, 1);
       }},
      {"a group with size and Z key gets a transparent canvas, wholly dirty",
       {"cg_create name=\"grp/\", z=2, width=64, height=48"}, "W0/grp", {0, 0, 63, 47}, false,
       [](const TreeNode* n, const CgRecord* r) {
         // The slash at the end of the script name makes the node a group; the path in the tree is
         // written without it.
         EXPECT_EQ(n->group, 1);
         ASSERT_EQ(r->width, 64u);
         ASSERT_EQ(r->height, 48u);
         EXPECT_EQ(r->fullRedraw, 1);
         // ASSERT stops at the first bad pixel, where EXPECT could report up to 3072 of them.
         for (uint32_t i = 0; i < 64 * 48; i++) ASSERT_EQ(r->pixels[i], 0u) << i;
       }},
      {"a group's canvas is remade at its new width, marked but no repaint request",
       {"cg_create name=\"grp/\", z=2, width=64, height=48", "cg_create name=\"grp/\", width=32"}, "W0/grp",
       {0, 0, 63, 47}, false,
       [](const TreeNode*, const CgRecord* r) {
         EXPECT_EQ(r->width, 32u);
         EXPECT_EQ(r->height, 48u);
         EXPECT_EQ(r->loadedWidth, 32u);
         Rect box = {r->dirtyRect[0], r->dirtyRect[1], r->dirtyRect[2], r->dirtyRect[3]};
         // The group's own box covers its new 32 columns, while W0's box keeps the old 64, so that
         // the strip the group gave up is drawn again.
         EXPECT_EQ(box, (Rect{0, 0, 31, 47}));
       }},
      {"a group width below 1 is kept as 0 and touches no pixels",
       {"cg_create name=\"grp/\", z=2, width=64, height=48", "cg_create name=\"grp/\", width=0"}, "W0/grp",
       {0, 0, 63, 47}, false,
       [](const TreeNode*, const CgRecord* r) {
         EXPECT_EQ(r->width, 0u);
         EXPECT_FALSE(Cg_HasPixels(r));
       }},
      {"an object in a group marks the group and W0 shifted",
       {"cg_create name=\"grp/\", z=2, width=64, height=48", "cg_create name=\"grp/\", x=100, y=50",
        "cg_create name=\"grp/a\", index=1, file=\"cg/a\", x=5"},
       "W0/grp/a.1", {100, 50, 108, 51}, true, [](const TreeNode*, const CgRecord* r) { EXPECT_EQ(r->x, 5); }},
      {"a shared record is the other object's own",
       {LOAD_A, "cg_create name=\"b\", index=1, share=\"a.1\""}, "W0/b.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         // The same pointer, not an equal copy: a change made through either name shows in both.
         // The count of 2 records that two nodes hold it.
         EXPECT_EQ(r, Rec("W0/a.1"));
         EXPECT_EQ(r->refCount, 2);
       }},
      {"a mask image's blue bytes become the alpha bytes",
       {LOAD_A, "cg_create name=\"m\", index=1, file=\"cg/mask\"", "cg_create name=\"a\", index=1, mask_image=\"m.1\""},
       "W0/a.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         EXPECT_EQ(r->hasAlpha, 1);
         // The mask's blue is 30 times the pixel index, up to 210. Pixel 5 lies at (1, 1), so its
         // alpha becomes 150 and 0xff325f64 turns into 0x96325f64; the colour bytes stay.
         for (uint32_t i = 0; i < AW * AH; i++)
           EXPECT_EQ(r->pixels[i], (APixel(i % AW, i / AW) & 0xffffffu) | (i * 30) << 24) << i;
       }},
      {"a missing mask image changes nothing", {LOAD_A, "cg_create name=\"a\", index=1, mask_image=\"none\""},
       "W0/a.1", NO_BOX, false, [](const TreeNode*, const CgRecord* r) { EXPECT_EQ(r->hasAlpha, 0); }},
      {"z += past the largest key wraps and is raised to 1",
       {LOAD_A, "cg_create name=\"a\", index=1, z=2", "cg_create name=\"a\", index=1, z+=9223372036854775807"},
       "W0/a.1", {0, 0, 3, 1}, true, [](const TreeNode* n, const CgRecord*) { EXPECT_EQ(n->z, 1); }},
      {"z *= on a new object starts from 1", {"cg_create name=\"a\", index=4, z*=6, file=\"cg/a\""}, "W0/a.4",
       {0, 0, 3, 1}, true, [](const TreeNode* n, const CgRecord*) { EXPECT_EQ(n->z, 6); }},
      {"z on an existing object reorders it and counts as a change",
       {LOAD_A, "cg_create name=\"b\", index=2, file=\"cg/a\"", "cg_create name=\"a\", index=1, z=3"}, "W0/a.1",
       {0, 0, 3, 1}, true,
       [](const TreeNode* n, const CgRecord*) {
         EXPECT_EQ(n->z, 3);
         // Siblings are kept in rising Z order. Key 3 moves a.1 behind b.2, whose key is 2, so a.1
         // becomes the second child.
         EXPECT_EQ(n->parent->firstChild->next, n) << "a.1 now drawn after b.2";
       }},
      {"visible compares the whole value and keeps its low byte",
       {LOAD_A, "cg_create name=\"a\", index=1, visible=0x101"}, "W0/a.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) { EXPECT_EQ(r->visible, 1); }},
      {"relative operators are held inside each field's bounds",
       {LOAD_A, "cg_create name=\"a\", index=1, mask_level=100, gpu_factor=200, resize=1",
        "cg_create name=\"a\", index=1, saturation+=200, tone-=0x900000, mask_level-=200, gpu_factor+=200, "
        "gpu_level*=9, resize+=1, gpu_tone+=0x7fffffff"},
       "W0/a.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         // Results outside a field's range are moved to the nearest bound instead of being
         // refused. The mask level goes 100 - 200 = -100 and ends at 0, the factor 200 + 200 = 400
         // and ends at 256, the resize switch 1 + 1 = 2 and ends at 1.
         EXPECT_EQ(r->saturation, 256);
         EXPECT_EQ(r->tone, 0);
         EXPECT_EQ(r->maskLevel, 0);
         EXPECT_EQ(r->gpuFactor, 256);
         EXPECT_EQ(r->gpuLevel, 256);
         EXPECT_EQ(r->resizeSwitch, 1);
         // The upper bound for a tone is 0x1000000, one more than the largest 24-bit colour.
         EXPECT_EQ(r->gpuTone, 0x1000000);
       }},
      {"rotation is kept as a float of the truncated value",
       {LOAD_A, "cg_create name=\"a\", index=1, rotation0=7", "cg_create name=\"a\", index=1, rotation0*=3, "
                "rotation2-=5, gpu_value0+=4, scale_y/=4"},
       "W0/a.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         // The operators work on the value already stored: 7 * 3 = 21, 0 - 5 = -5, 0 + 4 = 4 and
         // 10000 / 4 = 2500.
         EXPECT_EQ(r->gpuRotation[0], 21.0f);
         EXPECT_EQ(r->gpuRotation[2], -5.0f);
         EXPECT_EQ(r->gpuValues[0], 4);
         EXPECT_EQ(r->scaleY, 2500);
       }},
      {"the partner name always counts as a change",
       {LOAD_A, "cg_create name=\"a\", index=1, partner=\"\""}, "W0/a.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) { EXPECT_STREQ(r->gpuPartnerName, ""); }},
      {"the same mask name again changes nothing",
       {LOAD_A, "cg_create name=\"a\", index=1, mask=\"m\"", "cg_create name=\"a\", index=1, mask=\"m\""},
       "W0/a.1", NO_BOX, false, [](const TreeNode*, const CgRecord* r) { EXPECT_STREQ(r->maskName, "m"); }},
      {"long names are cut at 260 bytes on a character boundary",
       {LOAD_A, "cg_create name=\"a\", index=1, mask=\"" + std::string(250, 'm') + "\", mask_index=-1234567890123, "
                "partner=\"" + std::string(259, 'p') + "ア\""},   // two bytes in Shift-JIS
       "W0/a.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) {
         // The joined name would be 250 + 15 = 265 bytes. Cutting at 260 leaves room for ten bytes
         // of the suffix, so the index loses its last five digits.
         EXPECT_EQ(std::string(r->maskName), std::string(250, 'm') + ".-12345678");
         // 259 bytes plus a two-byte character make 261. A cut at 260 would split that character,
         // so it is dropped whole and 259 bytes remain.
         EXPECT_EQ(std::string(r->gpuPartnerName), std::string(259, 'p'));
       }},
      {"a group made with a side below 1 has no pixels",
       {"cg_create name=\"grp/\", z=2, width=-5, height=48"}, "W0/grp", NO_BOX, false,
       [](const TreeNode* n, const CgRecord* r) {
         EXPECT_EQ(n->group, 1);
         // The requested -5 is stored as 0, while the valid height is kept. Code that uses a
         // group's pixels has to ask Cg_HasPixels first.
         EXPECT_EQ(r->width, 0u);
         EXPECT_EQ(r->height, 48u);
         EXPECT_FALSE(Cg_HasPixels(r));
       }},
      {"a group grows back from a side of 0",
       {"cg_create name=\"grp/\", z=2, width=64, height=48", "cg_create name=\"grp/\", height=0",
        "cg_create name=\"grp/\", width=8, height=4"},
       "W0/grp", {0, 0, 63, 47}, false,
       [](const TreeNode*, const CgRecord* r) {
         // The box is still 64 x 48, the last canvas that had pixels, and not the 64 x 0 state in
         // between.
         ASSERT_EQ(r->width, 8u);
         ASSERT_EQ(r->height, 4u);
         ASSERT_TRUE(Cg_HasPixels(r));
         for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(r->pixels[i], 0u) << i;
       }},
      {"width alone on a plain object only counts as a change",
       {LOAD_A, "cg_create name=\"a\", index=1, width=20"}, "W0/a.1", {0, 0, 3, 1}, true,
       [](const TreeNode*, const CgRecord* r) { EXPECT_EQ(r->width, AW); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.lines);
    EXPECT_EQ(RunAll(), 0) << g_errorText;
    // Checked apart from the result, since a command can also report trouble through the quit
    // flag.
    EXPECT_EQ(g_quitRequested.load(), 0) << g_errorText;
    // The repaint request marks the new area too; a group's box is set by its canvas.
    EXPECT_EQ(W0Box(), c.box);
    EXPECT_EQ(g_repaintRequested, c.repaint ? 1 : 0);
    TreeNode* n = Node(c.object, 2);
    // In the test body a failed ASSERT ends the whole test, so the cases after this one do not
    // run.
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->payload, nullptr);
    c.check(n, static_cast<CgRecord*>(n->payload));
  }
}

// One refused script. An empty error text matches any report, so those rows rest on the result and
// the quit flag; their message boxes are checked in BoxesAndSilentCases.
struct ErrorCase {
  const char* what;
  std::vector<std::string> lines;
  const char* error;       // part of the report ("" none)
  const char* absent;      // a path that must not exist afterwards, or null
  bool quit;
};

// Separates two kinds of refusal. A missing object or Z key fails the command and lets the program
// go on, while a value outside the table's range, an oversized canvas, a too long name or a mask
// of another size also requests a quit.
TEST_F(CmdCg, RefusesWhatItCannotDo) {
  const std::string longName(300, 'n');
  const ErrorCase cases[] = {
      {"a plain object that does not exist", {"cg_create name=\"x\", opacity=5"}, "NOOBJ cg_create W0/x", "W0/x", false},
      {"a group name with an image", {"cg_create name=\"grp/\", z=1, file=\"cg/a\""}, "GROUPIMG cg_create", "W0/grp",
       false},
      {"an existing group with an image",
       {"cg_create name=\"grp/\", z=2, width=8, height=8", "cg_create name=\"grp/\", file=\"cg/a\""},
       "GROUPIMG cg_create", nullptr, false},
      {"a new object without a Z key", {"cg_create name=\"x\", file=\"cg/a\""}, "NOZ cg_create", "W0/x", false},
      {"a shared object that does not exist", {"cg_create name=\"x\", index=1, share=\"none\""},
       "NOSHARE cg_create W0/none", "W0/x.1", false},
      {"an empty shared name leaves no node without a record", {"cg_create name=\"x\", index=1, share=\"\""},
       "NOSHARE cg_create", "W0/x.1", false},
      {"a canvas for a loaded image needs both sizes", {"cg_create name=\"x\", index=1, file=\"cg/a\", width=5"},
       "NOSIZE cg_create", nullptr, false},
      {"a canvas of width 0", {"cg_create name=\"x\", index=1, file=\"cg/a\", width=0, height=5"},
       "BELOW cg_create width 0 1", nullptr, false},
      {"a canvas wider than 8192", {"cg_create name=\"x\", index=1, file=\"cg/a\", width=8193, height=1"}, "",
       nullptr, true},
      {"a name too long for a path", {"cg_create name=\"" + longName + "\", index=1, file=\"cg/a\""}, "BADNAME",
       nullptr, true},
      {"an empty name", {"cg_create name=\"\", index=1, file=\"cg/a\""}, "BADNAME", nullptr, false},
      {"opacity above 256 is the table's range check", {LOAD_A, "cg_create name=\"a\", index=1, opacity=300"},
       "RANGE cg_create opacity 300 0 256", nullptr, true},
      {"blend mode 19", {LOAD_A, "cg_create name=\"a\", index=1, blend=19"}, "RANGE cg_create blend 19 0 18", nullptr,
       true},
      {"a mask image of another size stops the program",
       {LOAD_A, "cg_create name=\"m\", index=1, file=\"cg/small\"", "cg_create name=\"a\", index=1, mask_image=\"m.1\""},
       "", nullptr, true},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.lines);
    EXPECT_EQ(RunAll(), -1);
    EXPECT_NE(std::string(g_errorText).find(c.error), std::string::npos) << g_errorText;
    EXPECT_EQ(g_quitRequested.load(), c.quit ? 1 : 0);
    // A refused creation must not leave a half-made node behind. A null path makes no claim: some
    // commands fail after their object was already made.
    if (c.absent) {
      EXPECT_EQ(Node(c.absent, 2), nullptr);
    }
  }
}

// Covers what the tables above cannot express: the exact message boxes, and commands that do
// nothing without reporting it.
TEST_F(CmdCg, BoxesAndSilentCases) {
  Load({LOAD_A, "cg_create name=\"m\", index=1, file=\"cg/small\"", "cg_create name=\"a\", index=1, mask_image=\"m.1\""});
  EXPECT_EQ(RunAll(), -1);
  EXPECT_TRUE(Shown(MASK_SIZE_BOX));
  // A canvas wider than 8192 shows the size box.
  Load({"cg_create name=\"x\", index=1, file=\"cg/a\", width=8193, height=1"});
  EXPECT_EQ(RunAll(), -1);
  EXPECT_TRUE(Shown(CG_SIZE_BOX));
  // The image is loaded before the canvas step fails, and that load is not rolled back.
  EXPECT_EQ(Rec("W0/x.1")->width, AW) << "the image keeps its size";
  // Option byte 1 cleared: a missing object is no error and nothing is made.
  Load({"cg_create name=\"x\", opacity=5"});
  // Has to follow Load, which sets this byte to 1 again.
  g_optionBytes[1] = 0;
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(g_errorText[0], 0);
  EXPECT_EQ(Node("W0/x"), nullptr);
  // A group name without size or Z key does nothing.
  Load({"cg_create name=\"grp/\", width=5"});
  // Option byte 1 is back at 1 here, so the silence comes from the group rule and not from that
  // option.
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Node("W0/grp", 1), nullptr);
}

// A command table whose range checks are all off: what the handler itself
// must keep out of the record.
TEST_F(CmdCg, ChecksValuesTheTableLetsThrough) {
  // A copy, so switching off the checks of command 1 does not reach the harness's own table.
  AsmCommandTable table = Harness_CommandTable();
  for (AsmParam& p : table.commands[1].params) p.check = 0;
  // Assigned values out of range are refused with -1 and leave the record as it was; relative
  // results are clamped and succeed. For x the limit comes from x100: 92233720368547759 * 100
  // exceeds the largest 64-bit integer, while -92233720368547758 * 100 = -9223372036854775800 just
  // fits. A blend mode is judged by its low byte, so 0x103 is taken as 3.
  struct Check {
    const char* line;
    int result;
    const char* error;
    std::function<void(const CgRecord*)> check;
  } cases[] = {
      {"cg_create name=\"a\", index=1, opacity=300", -1, "RANGE cg_create opacity 300 0 256",
       [](const CgRecord* r) { EXPECT_EQ(r->opacity, 256); }},
      {"cg_create name=\"a\", index=1, opacity+=-500", 0, "", [](const CgRecord* r) { EXPECT_EQ(r->opacity, 0); }},
      {"cg_create name=\"a\", index=1, mask_level*=-2", 0, "", [](const CgRecord* r) { EXPECT_EQ(r->maskLevel, 0); }},
      {"cg_create name=\"a\", index=1, blend=19", -1, "RANGE cg_create blend 19 0 18",
       [](const CgRecord* r) { EXPECT_EQ(r->blendMode, 0); }},
      {"cg_create name=\"a\", index=1, blend=0x103", 0, "", [](const CgRecord* r) { EXPECT_EQ(r->blendMode, 3); }},
      {"cg_create name=\"a\", index=1, tone=0x1000001", -1, "RANGE cg_create tone",
       [](const CgRecord* r) { EXPECT_EQ(r->tone, CG_NEUTRAL_TONE); }},
      {"cg_create name=\"a\", index=1, x=92233720368547759", -1, "RANGE cg_create x",
       [](const CgRecord* r) { EXPECT_EQ(r->x, 0); }},
      {"cg_create name=\"a\", index=1, x=-92233720368547758", 0, "",
       [](const CgRecord* r) { EXPECT_EQ(r->x100, -9223372036854775800); }},
      {"cg_create name=\"a\", index=1, resize=7", -1, "RANGE cg_create resize 7 0 1",
       [](const CgRecord* r) { EXPECT_EQ(r->resizeSwitch, 0); }},
      {"cg_create name=\"a\", index=1, z+=-5", 0, "", [](const CgRecord*) { EXPECT_EQ(Node("W0/a.1")->z, 1); }},
      {"cg_create name=\"a\", index=1, z-=5", 0, "", [](const CgRecord*) { EXPECT_EQ(Node("W0/a.1")->z, 1); }},
      {"cg_create name=\"a\", index=1, z/=-1", 0, "", [](const CgRecord*) { EXPECT_EQ(Node("W0/a.1")->z, 1); }},
      {"cg_create name=\"a\", index=1, z*=0", 0, "", [](const CgRecord*) { EXPECT_EQ(Node("W0/a.1")->z, 1); }},
      {"cg_create name=\"a\", index=1, saturation+=500, gpu_factor-=999", 0, "",
       [](const CgRecord* r) {
         EXPECT_EQ(r->saturation, 256);
         EXPECT_EQ(r->gpuFactor, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Load({LOAD_A, c.line}, &table);
    EXPECT_EQ(RunAll(), c.result);
    // For rows with an empty text this holds for any report; the result checked above is what
    // counts there.
    EXPECT_NE(std::string(g_errorText).find(c.error), std::string::npos) << g_errorText;
    CgRecord* r = Rec("W0/a.1");
    ASSERT_NE(r, nullptr);
    // Runs for the refused rows too, which shows that a refusal did not alter the field.
    c.check(r);
  }
}

// Objects that are only their 1 x 1 placeholders (as command 2 makes its
// missing sources) have no pixels: the mask step never reads or writes them.
TEST_F(CmdCg, MaskImagesWithoutPixels) {
  // The rows fix the order of the tests in the mask step. Missing mask pixels are noticed first
  // and end it quietly, even for 4 x 2 against 1 x 1. Sizes are compared after that, so a
  // placeholder target with a real 4 x 2 mask still gets the size box.
  struct MaskCase {
    const char* what;
    bool targetLoaded;  // a.1 is the 4 x 2 image, else a placeholder
    bool maskLoaded;    // m.1 is the 4 x 2 mask, else a placeholder
    int result;
    bool box;           // the mask-size box, and the program stops
  } cases[] = {
      {"a mask without pixels is no mask, whatever the sizes", true, false, 0, false},
      {"neither has pixels", false, false, 0, false},
      {"a placeholder of another size than the mask", false, true, -1, true},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.what);
    Load({LOAD_A, "cg_create name=\"m\", index=1, file=\"cg/mask\"", "cg_create name=\"a\", index=1, mask_image=\"m.1\""});
    // Commands 0 and 1 would load both images. Running them singly lets a placeholder be made by
    // hand at the same path instead, which RunAll could not do.
    for (int i = 0; i < 2; i++) {
      bool loaded = i == 0 ? c.targetLoaded : c.maskLoaded;
      const char* path = i == 0 ? "W0/a.1" : "W0/m.1";
      if (loaded) {
        ASSERT_EQ(Harness_Run(0, uint32_t(i)), 0) << g_errorText;
      } else {
        ASSERT_NE(Obj_NewCgPayloadChecked(Obj_Create(g_objRoot, path, 0, 1)), nullptr);
      }
    }
    // Copied before the mask step so that an unwanted write to the target can be seen afterwards.
    std::vector<uint32_t> before;
    if (c.targetLoaded) before.assign(Rec("W0/a.1")->pixels, Rec("W0/a.1")->pixels + AW * AH);
    // Cleared after the loads, so a request seen below can come only from the mask command.
    g_repaintRequested = 0;
    EXPECT_EQ(Harness_Run(0, 2), c.result) << g_errorText;
    EXPECT_EQ(Shown(MASK_SIZE_BOX), c.box);
    EXPECT_EQ(g_quitRequested.load(), c.box ? 1 : 0);
    EXPECT_EQ(g_repaintRequested, 0);
    CgRecord* r = Rec("W0/a.1");
    EXPECT_EQ(r->hasAlpha, 0);
    if (c.targetLoaded) EXPECT_EQ(std::vector<uint32_t>(r->pixels, r->pixels + AW * AH), before);
    else EXPECT_EQ(r->pixels, nullptr);
  }
}

// A record's pixels pointer refers either to the original buffer or to a toned copy. Going back to
// the neutral tone has to switch it to the original.
TEST_F(CmdCg, NeutralToneDrawsTheBufferAgain) {
  Load({LOAD_A, "cg_create name=\"a\", index=1, tone=0x808080"});
  ASSERT_EQ(Harness_Run(0, 0), 0);
  CgRecord* r = Rec("W0/a.1");
  ASSERT_NE(r, nullptr);
  // What the compositor does while the tone is not neutral.
  r->tonedPixels = static_cast<uint32_t*>(Mem_AllocZero(4 * AW * AH + 4 * AW + 4));
  r->pixels = r->tonedPixels;
  // Set directly so that tone=0x808080 in the second command is a real change.
  r->tone = 0x404040;
  EXPECT_EQ(Harness_Run(0, 1), 0);
  EXPECT_EQ(r->pixels, r->pixelBuffer);
}

TEST_F(CmdCg, Direct3DTexturesFrameAndCapture) {
  // Static because the hook lambdas use it without capturing anything. It outlives the test, hence
  // the clear.
  static std::vector<std::string> calls;
  calls.clear();
  Load({LOAD_A, "cg_create name=\"a\", index=1, texture=1, tile=3, capture=1, draw=0"});
  g_cgRebuildLayerTexturesHook = [](CgRecord*, int64_t tile, int size, int limit) {
    calls.push_back("tiles " + std::to_string(tile) + " " + std::to_string(size) + " " + std::to_string(limit));
    return 0;
  };
  g_cgDrawFrameHook = [] { calls.push_back("draw"); };
  // Without the device: only the capture object is taken.
  EXPECT_EQ(RunAll(), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(g_captureLayer, Node("W0/a.1"));
  EXPECT_EQ(Rec("W0/a.1")->textureKind, 0);
  g_useDirect3D = 1;
  // Runs the second command alone, so the image is not loaded a second time.
  EXPECT_EQ(Harness_Run(0, 1), 0);
  // The script's tile=3 arrives as 2, the textures are built before the frame is drawn, and draw=0
  // still causes a draw.
  EXPECT_EQ(calls, (std::vector<std::string>{"tiles 2 512 256", "draw"}));
  EXPECT_EQ(Rec("W0/a.1")->textureKind, 1);
  // A failed texture build ends the turn.
  g_cgRebuildLayerTexturesHook = [](CgRecord*, int64_t, int, int) { return 1; };
  EXPECT_EQ(Harness_Run(0, 1), -1);
}

// A node that exists without a record (left by a failed construction): the
// steps that change a record do nothing; the Z key still moves the node, and
// a texture request while the device is in use shows the "CG_TEX" box.
TEST_F(CmdCg, NodeWithoutRecord) {
  const std::string CG_TEX_BOX = "CG_TEX \x83\x47\x83\x89\x81\x5b.";  // "CG_TEX エラー."
  Load({"cg_create name=\"t\", index=1, file=\"cg/a\", opacity=5, x=3, mask_image=\"t.1\", mask=\"m\", "
        "width=4, height=4, blend=2, capture=1, user1=9, z=7",
        "cg_create name=\"t\", index=1, texture=1"});
  // Obj_Create alone makes the node; leaving out Obj_NewCgPayloadChecked is what keeps it without
  // a record.
  TreeNode* n = Obj_Create(g_objRoot, "W0/t.1", 0, 1);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(Harness_Run(0, 0), 0) << g_errorText;
  EXPECT_EQ(n->payload, nullptr);
  EXPECT_EQ(n->z, 7);
  // Capture needs just the node, so it works without a record.
  EXPECT_EQ(g_captureLayer, n);
  EXPECT_EQ(g_quitRequested.load(), 0);
  // Without the device the texture request is ignored.
  EXPECT_EQ(Harness_Run(0, 1), 0);
  EXPECT_FALSE(Shown(CG_TEX_BOX));
  g_useDirect3D = 1;
  EXPECT_EQ(Harness_Run(0, 1), -1);
  ASSERT_FALSE(Plat_DialogLog().empty());
  EXPECT_EQ(Plat_DialogLog().back().caption, "Error");
  EXPECT_EQ(Plat_DialogLog().back().text, CG_TEX_BOX);
  // Unlike an unreadable image, this failure ends the command but not the program.
  EXPECT_EQ(g_quitRequested.load(), 0);
  Obj_Delete(n);
}

// An image that cannot be read ends the game; everything applied before the
// load stays applied.
TEST_F(CmdCg, UnreadableImageStopsTheProgram) {
  Load({LOAD_A, "cg_create name=\"a\", index=1, z=5, file=\"cg/a\", opacity=7"});
  ASSERT_EQ(Harness_Run(0, 0), 0);
  // The whole loader is saved because the first load needs the real one; the replacement affects
  // just the second command, whose read then reports failure.
  CgImageLoader saved = g_cgImageLoader;
  g_cgImageLoader.read = [](CgRecord*, const char*, int32_t, void**) { return 1; };
  EXPECT_EQ(Harness_Run(0, 1), -1);
  g_cgImageLoader = saved;
  EXPECT_EQ(g_quitRequested.load(), 1);
  // The Z key is applied before the load and opacity after it, so the failure in between leaves 5
  // here and the old 256 below.
  EXPECT_EQ(Node("W0/a.1")->z, 5);
  EXPECT_EQ(Rec("W0/a.1")->opacity, 256) << "the steps after the load did not run";
}

// RunAll has cleared the marks of the load, so this box comes from the deletion itself: the 4 x 2
// area the object leaves must be drawn again.
TEST_F(CmdCg, DeleteCommandRemovesTheObject) {
  Load({LOAD_A, "cg_delete name=\"a\", index=1"});
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Node("W0/a.1"), nullptr);
  EXPECT_EQ(W0Box(), (Rect{0, 0, 3, 1}));
}

}  // namespace
