/*
 * Follows a CG record from creation through pixel buffers, image loading and group canvases to the
 * release by its last holder. Real tree and record functions run on the GraphicsTree fixture,
 * while a counting allocator, a scripted image loader and release hooks let a test force a failure
 * at a chosen step and see how far the work got. These fakes keep their state in globals, as do
 * the quit flag and the dialog log, so table-driven tests reset what they examine before each
 * case. Failure cases look at what is left behind as well as at the returned value.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "graphics/emote.h"
#include "platform/library/plat_library.h"
#include "platform/time/plat_time.h"
#include "tests/graphics/graphics_tree.h"
#include "tests/support/fake_emote.h"

namespace {

// "ＣＧサイズが大きすぎます。"
const std::string SIZE_BOX_HEAD =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81\x42";

// The module's allocator: fails the n-th call, and can hand out dirty memory
// at another so that a missing clear shows.
struct AllocFake {
  // Counted from 1. The default 0 matches no call, so nothing fails.
  int failAt = 0;
  int calls = 0;
  int dirtyAt = 0;
};
AllocFake g_alloc;
void* FakeAlloc(size_t n) {
  // Counting comes before the comparison, so a failed call uses up its number too and later
  // allocations keep their positions.
  int call = ++g_alloc.calls;
  if (call == g_alloc.failAt) return nullptr;
  void* p = Mem_AllocZero(n);
  // The pattern reads back as 0xabababab in a pixel that nobody cleared.
  if (p && call == g_alloc.dirtyAt) memset(p, 0xab, n);
  return p;
}
// Restarts the count, so positions are relative to this call. Install it after any set-up
// allocations that should not be counted.
void UseFakeAlloc(int failAt, int dirtyAt = 0) {
  g_alloc = AllocFake{failAt, 0, dirtyAt};
  Cg_SetAllocatorForTest(FakeAlloc);
}

int g_released = 0;  // records whose last holder went away
void CountRelease(CgRecord*) { g_released++; }

// Collects the texts of the kind 0 records in the order of the log. The log keeps growing until it
// is cleared, so a test that expects an exact number of boxes clears it first.
std::vector<std::string> Boxes() {
  std::vector<std::string> out;
  for (const PlatDialogRecord& r : Plat_DialogLog())
    if (r.kind == 0) out.push_back(r.text);
  return out;
}

class CgRecordTest : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    // The counter outlives a test, so it must restart here for the exact totals below to hold.
    g_released = 0;
    g_cgReleaseTexturesHook = CountRelease;
  }
};

TEST_F(CgRecordTest, NewRecordDefaults) {
  TreeNode* n = Obj_Create(g_objRoot, "W0/a", 0, 1);
  CgRecord* r = Obj_NewCgPayloadChecked(n);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(n->payload, r);
  EXPECT_EQ(r->width, 1u);
  EXPECT_EQ(r->height, 1u);
  EXPECT_EQ(r->loadedWidth, 1u);
  EXPECT_EQ(r->loadedHeight, 1u);
  EXPECT_EQ(r->opacity, 256);
  EXPECT_EQ(r->maskLevel, 256);
  EXPECT_EQ(r->maskSoftness, 0);
  EXPECT_EQ(r->visible, 1);
  EXPECT_EQ(r->scaleX, 10000);
  EXPECT_EQ(r->scaleY, 10000);
  EXPECT_EQ(r->saturation, 128);
  EXPECT_EQ(r->tone, 0x808080);
  EXPECT_EQ(r->gpuLevel, 128);
  EXPECT_EQ(r->gpuTone, 0x808080);
  EXPECT_EQ(r->refCount, 1);
  // A fresh record claims a size of 1 x 1 while it has no pixels at all. Code must therefore ask
  // Cg_HasPixels and not judge by width and height.
  EXPECT_EQ(r->pixels, nullptr);
  EXPECT_EQ(r->pixelBuffer, nullptr);
  EXPECT_FALSE(Cg_HasPixels(r));
  ASSERT_NE(r->maskName, nullptr);
  ASSERT_NE(r->gpuPartnerName, nullptr);
  EXPECT_STREQ(r->maskName, "");
  EXPECT_STREQ(r->gpuPartnerName, "");
  EXPECT_EQ(Obj_NewCgPayloadChecked(nullptr), nullptr);
  EXPECT_FALSE(g_quitRequested);
}

TEST_F(CgRecordTest, ConstructorAllocationFailureIsFatalAndLeavesNoPayload) {
  // The record, then the two text buffers.
  for (int failAt : {1, 2, 3}) {
    SCOPED_TRACE(failAt);
    // The flag stays set after a fatal error. Without this reset the second and third rounds would
    // pass on the first round's failure.
    g_quitRequested = 0;
    TreeNode* n = Obj_Create(g_objRoot, "W0/a", 0, 1);
    UseFakeAlloc(failAt);
    EXPECT_EQ(Obj_NewCgPayload(n), 1);
    EXPECT_EQ(n->payload, nullptr);
    EXPECT_TRUE(g_quitRequested);
    // Takes the fake out before the node is deleted and the next one is created, so neither runs
    // under an allocator set to fail.
    Cg_SetAllocatorForTest(nullptr);
    Obj_Delete(n);
  }
}

TEST_F(CgRecordTest, TextBuffersKeep260BytesOnACharacterBoundary) {
  CgRecord* r = Rec(Add("a", false, 0, 0, 1, 1));
  Cg_SetText(r->maskName, std::string(300, 'm').c_str());
  // The length excludes the terminator, so each text buffer has to hold at least 261 bytes.
  EXPECT_EQ(strlen(r->maskName), 260u);
  // A double-byte character at bytes 259-260 would cross the limit.
  Cg_SetText(r->gpuPartnerName, (std::string(259, 'p') + "\x83\x41").c_str());
  // 259 single bytes plus the two-byte character make 261. The whole character is dropped, because
  // keeping its first byte alone would leave a broken string.
  EXPECT_EQ(strlen(r->gpuPartnerName), 259u);
  Cg_SetText(r->maskName, nullptr);
  EXPECT_STREQ(r->maskName, "");
}

TEST_F(CgRecordTest, PixelBufferSizes) {
  constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
  struct Case {
    // The sizes are 64-bit so that a huge value reaches the limit check unshortened. For 8192 x
    // 131072 the pixels alone need 4 * 2^30 = 2^32 bytes, which is 0 in 32 bits.
    int64_t w, h;
    bool ok;
    uint64_t bytes;
  };
  // The expected size is 4 * w * h for the image, 4 * w for one spare row and 4 bytes more: 3 x 2
  // takes 24 + 12 + 4 = 40. A size of 0 x 0 is accepted and still gets the last 4 bytes.
  const Case cases[] = {
      {1, 1, true, 12},
      {0, 0, true, 4},
      {3, 2, true, 4 * 3 * 2 + 4 * 3 + 4},
      {8192, 1, true, 4 * 8192 + 4 * 8192 + 4},
      {8193, 1, false, 0},
      {-1, 1, false, 0},
      {1, -1, false, 0},
      // An image is at most 8192 high as well as wide.
      {1, 8192, true, 4 * 8192 + 4 + 4},
      {8192, 8192, true, 4ull * 8192 * 8192 + 4 * 8192 + 4},
      {1, 8193, false, 0},
      {8192, 32768, false, 0},
      {8192, 131070, false, 0},
      // Sizes whose 32-bit product would wrap to a small buffer.
      {8192, 131072, false, 0},
      {8192, int64_t(1) << 40, false, 0},
      {1, MAX, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    uint64_t bytes = 0;
    EXPECT_EQ(Cg_PixelBufferBytes(c.w, c.h, &bytes), c.ok);
    // The byte count is compared only for accepted sizes, so nothing is promised here about the
    // output after a refusal.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

// Both kinds of failure return null and request the end of the game, but only a size outside the
// limits shows a box. Running out of memory adds no box of this kind.
TEST_F(CgRecordTest, PixelAllocationErrors) {
  struct Case {
    const char* what;
    int64_t w, h;
    int failAt;
    bool ok;
    const char* box;  // the size box's tail, or null for none
  };
  const Case cases[] = {
      {"width 8192", 8192, 2, 0, true, nullptr},
      {"width 8193 shows the size box", 8193, 2, 0, false, "X=8193, Y=2"},
      {"negative width is too wide", -1, 2, 0, false, "X=-1, Y=2"},
      {"height 8192", 2, 8192, 0, true, nullptr},
      {"height 8193 shows the size box", 2, 8193, 0, false, "X=2, Y=8193"},
      {"the hostile save's 8192 x 32768", 8192, 32768, 0, false, "X=8192, Y=32768"},
      {"a height beyond 32 bits shows the largest value", 8192, int64_t(1) << 40, 0, false, "X=8192, Y=2147483647"},
      {"negative height is outside too", 4, -1, 0, false, "X=4, Y=-1"},
      {"out of memory", 4, 4, 1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plat_DialogLogClear();
    g_quitRequested = 0;
    UseFakeAlloc(c.failAt);
    uint32_t* p = Cg_AllocPixels(c.w, c.h, "x.png");
    EXPECT_EQ(p != nullptr, c.ok);
    EXPECT_EQ(bool(g_quitRequested), !c.ok);
    std::vector<std::string> boxes = Boxes();
    if (c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], SIZE_BOX_HEAD + c.box);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // The index written below is the last whole pixel of the buffer: for 8192 x 2 it is 8192 * 3 =
    // 24576, right behind the image and its spare row.
    if (p) {
      // The spare row and the 4 spare bytes are part of the buffer.
      p[c.w * (c.h + 1)] = 1;
      Mem_Free(p);
    }
  }
}

TEST_F(CgRecordTest, SetPixelBufferReplacesTheImage) {
  CgRecord* r = Rec(Add("a", false, 0, 0, 1, 1));
  r->pixelBuffer = static_cast<uint32_t*>(Mem_AllocZero(64));
  r->tonedPixels = static_cast<uint32_t*>(Mem_AllocZero(64));
  // The record now shows its toned copy. Installing a new buffer must drop that copy and move this
  // pointer, or the old picture would stay on view.
  r->pixels = r->tonedPixels;
  r->toneStamp = 7;
  uint32_t* nb = Cg_AllocPixels(5, 3, "");
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(Cg_SetPixelBuffer(r, nb, 5, 3), 0);
  EXPECT_EQ(r->pixelBuffer, nb);
  EXPECT_EQ(r->pixels, nb);
  EXPECT_EQ(r->tonedPixels, nullptr);
  EXPECT_EQ(r->toneStamp, 0);
  EXPECT_EQ(r->width, 5u);
  EXPECT_EQ(r->height, 3u);
  EXPECT_EQ(r->loadedWidth, 5u);
  EXPECT_EQ(r->loadedHeight, 3u);
  // Installing the buffer it already has keeps it.
  Cg_SetPixelBuffer(r, nb, 5, 3);
  // Index 14 is the last pixel of 5 x 3. Writing through nb and reading through the record shows
  // that both still mean the same live buffer.
  nb[14] = 9;
  EXPECT_EQ(r->pixels[14], 9u);
}

TEST_F(CgRecordTest, MakeEmptyGivesOneTransparentPixel) {
  Plat_ClockSetManual(true);
  Plat_ClockSet(12345);
  // Cleared so that the 12345 expected below can only come from the manual clock during the call.
  g_frameRefTime = 0;
  CgRecord* r = Rec(Add("a", false, 0, 0, 1, 1));
  Cg_SetPixelBuffer(r, Cg_AllocPixels(8, 8, ""), 8, 8);
  r->tonedPixels = static_cast<uint32_t*>(Mem_AllocZero(300));
  r->pixels = r->tonedPixels;
  r->hasAlpha = r->decodeBusy = 1;

  EXPECT_EQ(Cg_MakeEmpty(r), 0);
  EXPECT_EQ(r->width, 1u);
  EXPECT_EQ(r->height, 1u);
  EXPECT_EQ(r->loadedWidth, 1u);
  EXPECT_EQ(r->loadedHeight, 1u);
  EXPECT_EQ(r->hasAlpha, 0);
  EXPECT_EQ(r->decodeBusy, 0);
  EXPECT_EQ(r->tonedPixels, nullptr);
  ASSERT_NE(r->pixels, nullptr);
  EXPECT_EQ(r->pixels, r->pixelBuffer);
  EXPECT_EQ(r->pixels[0], CG_TRANSPARENT_FILL);
  EXPECT_EQ(g_frameRefTime, 12345u);

  // Out of memory: -1 and the old (larger) buffer stays.
  g_quitRequested = 0;
  // A failed allocation must come before the old buffer is given up. Otherwise the record would be
  // left pointing at freed memory.
  uint32_t* before = r->pixelBuffer;
  UseFakeAlloc(1);
  EXPECT_EQ(Cg_MakeEmpty(r), -1);
  EXPECT_TRUE(g_quitRequested);
  EXPECT_EQ(r->pixelBuffer, before);
  // The clock mode is global, so it is switched back for the tests that follow.
  Plat_ClockSetManual(false);
}

// The locator and the file and decode threads, scripted.
struct LoaderFake {
  // 1 means found, 0 not found and -1 an error. Not found leads to an empty image, while an error
  // makes the load fail.
  int resolveResult = 1;
  int32_t type = CG_TYPE_PNG;
  // Any value other than 0 is handed back as the failed read's result, before a file or pixels
  // exist.
  int readResult = 0;
  bool preload = false;  // the pixels come straight from the preload cache
  int64_t w = 3, h = 2;
  // The counters sit in the script itself, so assigning a case's script to g_loader also sets them
  // back to 0.
  int resolves = 0, reads = 0, decodes = 0;
};
LoaderFake g_loader;
// Only the address matters. FakeRead hands it out as the open file and FakeDecode expects the same
// pointer back; a later test uses it as a player handle.
int token;

uint32_t* InstallPixels(CgRecord* rec, int64_t w, int64_t h) {
  uint32_t* p = Cg_AllocPixels(w, h, "img");
  // Cg_AllocPixels has already requested the end of the game by now, as with width 8193. The old
  // buffer is still untouched at this point.
  if (!p) return nullptr;
  // As the decoders do: the buffer and the size, not the loaded size.
  Mem_Free(rec->pixelBuffer);
  // A record that shows its toned copy keeps doing so here. The load itself has to end with the
  // toned copy gone and pixels on the new buffer, which the loading test checks.
  if (rec->pixels != rec->tonedPixels) rec->pixels = p;
  rec->pixelBuffer = p;
  rec->width = uint32_t(w);
  rec->height = uint32_t(h);
  p[0] = 0x11223344;
  return p;
}
int FakeResolve(const char*, int32_t* type) {
  g_loader.resolves++;
  *type = g_loader.type;
  return g_loader.resolveResult;
}
int FakeRead(CgRecord* rec, const char*, int32_t, void** file) {
  g_loader.reads++;
  if (g_loader.readResult != 0) return g_loader.readResult;
  if (g_loader.preload) {
    *file = nullptr;
    // With a null file the pixels are already in the record, so the load must skip the decoder.
    // The preload case expects one read and no decode.
    return InstallPixels(rec, g_loader.w, g_loader.h) ? 0 : 1;
  }
  *file = &token;
  return 0;
}
int FakeDecode(CgRecord* rec, const char*, int32_t, void* file) {
  g_loader.decodes++;
  EXPECT_EQ(file, &token);
  if (!InstallPixels(rec, g_loader.w, g_loader.h)) return -1;
  rec->hasAlpha = 1;
  return 0;
}

TEST_F(CgRecordTest, LoadingImages) {
  struct Case {
    const char* what;
    const char* name;
    LoaderFake script;
    int result;
    uint32_t w, h;       // size afterwards (when the result is 0)
    uint32_t pixel0;
    bool quit;
    // The two counts show where the load stopped: 0 and 0 before reading, 1 and 0 after a failed
    // read or a preload hit, 1 and 1 after decoding.
    int reads, decodes;
  };
  LoaderFake png;
  LoaderFake missing;
  missing.resolveResult = 0;
  LoaderFake resolveError;
  resolveError.resolveResult = -1;
  LoaderFake wav;
  wav.type = CG_TYPE_WAV;
  LoaderFake ogg;
  ogg.type = CG_TYPE_OGG;
  LoaderFake none;
  none.type = CG_TYPE_NONE;
  LoaderFake readFails;
  readFails.readResult = 1;
  LoaderFake preload;
  preload.preload = true;
  preload.w = 4;
  preload.h = 5;
  LoaderFake wide;
  wide.w = 8192;
  LoaderFake tooWide;
  tooWide.w = 8193;
  const Case cases[] = {
      {"a decoded image", "bg", png, 0, 3, 2, 0x11223344, false, 1, 1},
      {"an empty name makes the image empty", "", png, 0, 1, 1, CG_TRANSPARENT_FILL, false, 0, 0},
      {"a name not found makes the image empty", "bg", missing, 0, 1, 1, CG_TRANSPARENT_FILL, false,
       0, 0},
      {"a resolver error", "bg", resolveError, -1, 0, 0, 0, false, 0, 0},
      {"a sound file is no image", "bg", wav, -1, 0, 0, 0, true, 0, 0},
      {"an Ogg file is no image", "bg", ogg, -1, 0, 0, 0, true, 0, 0},
      {"no type is no image", "bg", none, -1, 0, 0, 0, true, 0, 0},
      {"a failed read", "bg", readFails, 1, 0, 0, 0, false, 1, 0},
      {"from the preload cache, without decoding", "bg", preload, 0, 4, 5, 0x11223344, false, 1, 0},
      {"width 8192", "bg", wide, 0, 8192, 2, 0x11223344, false, 1, 1},
      // The decoder's fatal report ends the game; the load itself is done
      // and leaves an empty image.
      {"width 8193", "bg", tooWide, 0, 1, 1, CG_TRANSPARENT_FILL, true, 1, 1},
  };
  g_cgImageLoader = CgImageLoader{FakeResolve, FakeRead, FakeDecode};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_quitRequested = 0;
    g_loader = c.script;
    TreeNode* n = Add("a", false, 0, 0, 1, 1);
    CgRecord* r = Rec(n);
    // An earlier image with a toned copy in use.
    Cg_SetPixelBuffer(r, Cg_AllocPixels(7, 7, ""), 7, 7);
    // 4 * 7 * 8 + 4 = 228 bytes, the same size as a real 7 x 7 pixel buffer with its spare row and
    // spare bytes.
    r->tonedPixels = static_cast<uint32_t*>(Mem_AllocZero(4 * 7 * 8 + 4));
    r->pixels = r->tonedPixels;
    r->hasAlpha = 1;

    // The read's own error code comes through unchanged: a failed read gives 1, not -1.
    EXPECT_EQ(Cg_LoadImage(r, c.name, "CG"), c.result);
    EXPECT_EQ(bool(g_quitRequested), c.quit);
    EXPECT_EQ(g_loader.reads, c.reads);
    EXPECT_EQ(g_loader.decodes, c.decodes);
    if (c.result == 0) {
      EXPECT_EQ(r->width, c.w);
      EXPECT_EQ(r->height, c.h);
      EXPECT_EQ(r->loadedWidth, c.w);
      EXPECT_EQ(r->loadedHeight, c.h);
      EXPECT_EQ(r->tonedPixels, nullptr);
      ASSERT_EQ(r->pixels, r->pixelBuffer);
      EXPECT_EQ(r->pixels[0], c.pixel0);
      // The flag was set to 1 before the load, so a preloaded or empty image shows 0 only if the
      // load clears it. Only a decoded picture that survives has it set, since FakeDecode sets it
      // again.
      EXPECT_EQ(r->hasAlpha, c.decodes && c.pixel0 != CG_TRANSPARENT_FILL ? 1 : 0);
    }
    Obj_Delete(n);
  }
  // Without a locator nothing can be read: an error, not an empty image.
  g_cgImageLoader = CgImageLoader{};
  g_quitRequested = 0;
  CgRecord* r = Rec(Add("b", false, 0, 0, 1, 1));
  EXPECT_EQ(Cg_LoadImage(r, "bg", "CG"), -1);
  EXPECT_TRUE(g_quitRequested);
  EXPECT_FALSE(Cg_HasPixels(r));
}

TEST_F(CgRecordTest, CreateGroupGivesAClearedWhollyDirtyCanvas) {
  UseFakeAlloc(0, /*dirtyAt=*/4);  // record, two text buffers, then the canvas
  CgRecord* r = Cg_CreateGroup("W0/g", 4, 3, 7);
  ASSERT_NE(r, nullptr);
  TreeNode* g = Obj_FindByPath(g_objRoot, "W0/g", 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->z, 7);
  EXPECT_EQ(g->payload, r);
  EXPECT_EQ(r->width, 4u);
  EXPECT_EQ(r->height, 3u);
  EXPECT_EQ(r->loadedWidth, 4u);
  EXPECT_EQ(r->loadedHeight, 3u);
  ASSERT_TRUE(Cg_HasPixels(r));
  // The canvas memory was handed out filled with 0xab, so zeros here prove that the group clears
  // it and does not rely on the allocator.
  for (int i = 0; i < 12; i++) EXPECT_EQ(r->pixels[i], 0u) << i;
  EXPECT_EQ(r->pixels[12], 0xababababu);  // the spare row is not the image's
  EXPECT_EQ(r->fullRedraw, 1);
  EXPECT_EQ(r->hasDirty, 1);
  // The right and bottom edges are inclusive, so a 4 x 3 canvas at the origin covers 0, 0 to 3, 2.
  // The parent window is marked with the same area.
  const int64_t whole[4] = {0, 0, 3, 2};
  EXPECT_EQ(0, memcmp(r->dirtyRect, whole, sizeof whole));
  EXPECT_EQ(0, memcmp(w0Rec->dirtyRect, whole, sizeof whole));
  EXPECT_EQ(w0Rec->hasDirty, 1);
  EXPECT_FALSE(g_quitRequested);
}

TEST_F(CgRecordTest, CreateGroupFailuresLeaveNothingInTheTree) {
  struct Case {
    const char* what;
    const char* name;
    int64_t w, h;
    int failAt;
    bool box;
  };
  const Case cases[] = {
      {"canvas too wide", "W0/g", 8193, 10, 0, true},
      {"canvas too tall", "W0/g", 8192, int64_t(1) << 40, 0, true},
      {"canvas 8193 tall", "W0/g", 1, 8193, 0, true},
      {"record out of memory", "W0/g", 4, 4, 1, false},
      {"canvas out of memory", "W0/g", 4, 4, 4, false},
      {"missing parent group", "W0/nope/g", 4, 4, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_quitRequested = 0;
    Plat_DialogLogClear();
    UseFakeAlloc(c.failAt);
    // Taken before the call, so that a node created and then not removed after a late failure
    // shows up as one child too many.
    int32_t childrenBefore = w0->childCount;
    EXPECT_EQ(Cg_CreateGroup(c.name, c.w, c.h, 1), nullptr);
    EXPECT_TRUE(g_quitRequested);
    EXPECT_EQ(Boxes().size(), c.box ? 1u : 0u);
    EXPECT_EQ(w0->childCount, childrenBefore);
    EXPECT_EQ(Obj_FindByPath(g_objRoot, "W0/g", 1), nullptr);
  }
}

TEST_F(CgRecordTest, SharedRecordLivesUntilItsLastHolder) {
  TreeNode* a = Add("a", false, 0, 0, 1, 1);
  CgRecord* r = Rec(a);
  Cg_SetPixelBuffer(r, Cg_AllocPixels(2, 2, ""), 2, 2);
  r->pixels[3] = 0xdeadbeef;
  TreeNode* b = Obj_Create(g_objRoot, "W0/b", 0, 1);
  // Attaching does not copy the record. It adds a holder, and both nodes then point at the same
  // pixels.
  EXPECT_EQ(Obj_AttachPayload(b, r), r);
  EXPECT_EQ(r->refCount, 2);
  EXPECT_EQ(Obj_AttachPayload(nullptr, r), nullptr);
  EXPECT_EQ(Obj_ShareCgPayload(b, nullptr), 0);  // no record: nothing changes
  EXPECT_EQ(b->payload, r);
  EXPECT_EQ(r->refCount, 2);

  EXPECT_EQ(Obj_Delete(a), 0);
  EXPECT_EQ(g_released, 0);
  EXPECT_EQ(r->refCount, 1);
  // Reading r is valid here because b still holds the record. After b is deleted too, r must not
  // be used again.
  EXPECT_EQ(r->pixels[3], 0xdeadbeefu);
  EXPECT_EQ(Obj_FindByPath(g_objRoot, "W0/a", 0), nullptr);
  EXPECT_EQ(Obj_FindByPath(g_objRoot, "W0/b", 0), b);

  EXPECT_EQ(Obj_Delete(b), 0);
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(w0->childCount, 0);
  EXPECT_EQ(Obj_Delete(nullptr), -1);
  EXPECT_EQ(Obj_Delete(g_objRoot), -1);  // roots stay

  // A group deleted on its own takes its children along instead of leaving
  // them with a freed parent.
  TreeNode* h = Add("h", true, 0, 0, 4, 4);
  Add("h/c", false, 0, 0, 1, 1);
  EXPECT_EQ(Obj_Delete(h), 0);
  // One release from the first part, plus one each for the group h and its child h/c.
  EXPECT_EQ(g_released, 3);
}

TEST_F(CgRecordTest, DeletingAGroupTakesAllDescendantsAndMarksItsAreaOnce) {
  // W0 / g (10, 20) 50 x 40 / { a, h / { b, i / { c } } }, and a record of
  // g's subtree shared by an object outside it.
  Add("g", true, 10, 20, 50, 40);
  Add("g/a", false, 0, 0, 5, 5);
  Add("g/h", true, 0, 0, 5, 5);
  TreeNode* b = Add("g/h/b", false, 0, 0, 5, 5);
  Add("g/h/i", true, 0, 0, 5, 5);
  Add("g/h/i/c", false, 0, 0, 5, 5);
  TreeNode* keep = Obj_Create(g_objRoot, "W0/keep", 0, 1);
  // This second holder keeps b's record alive when its node goes with the group, together with the
  // image set attached below.
  Obj_AttachPayload(keep, Rec(b));
  auto* set = static_cast<ImageSetRecord*>(Mem_AllocZero(sizeof(ImageSetRecord)));
  set->fileImage = static_cast<uint8_t*>(Mem_AllocZero(100));
  Rec(b)->imageSet = set;
  // Adding the objects may have marked areas. Clearing them first makes the count and rectangle
  // below belong to the deletion alone.
  Dirty_ResetAll(g_objRoot->firstChild);

  EXPECT_EQ(Cg_DeleteNamed("g/", false, 0), 0);
  EXPECT_EQ(Obj_FindByPath(g_objRoot, "W0/g", 1), nullptr);
  EXPECT_EQ(g_released, 5);  // g, a, h, i, c; b lives on in keep
  ASSERT_EQ(w0->childCount, 1);
  EXPECT_EQ(w0->firstChild, keep);
  EXPECT_EQ(Rec(keep)->refCount, 1);
  // One rectangle for the whole group, not one per descendant. Its inclusive far corner is 10 + 50
  // - 1 = 59 and 20 + 40 - 1 = 59.
  EXPECT_EQ(w0Rec->rectCountCur, 1u);
  const int64_t area[4] = {10, 20, 59, 59};
  EXPECT_EQ(0, memcmp(w0Rec->dirtyRect, area, sizeof area));

  Cg_FreeImageSetRecord(Rec(keep));
  EXPECT_EQ(Rec(keep)->imageSet, nullptr);
  Cg_FreeImageSetRecord(Rec(keep));  // nothing left to free
  EXPECT_FALSE(g_quitRequested);
}

TEST_F(CgRecordTest, DeletingAWindowRootClearsTheWindowsLink) {
  TreeNode* g = Add("g", true, 0, 0, 8, 8);
  Rec(g)->isWindowRoot = 1;
  g_windows[2].root = g;
  EXPECT_EQ(Cg_DeleteNamed("g/", false, 0), 0);
  // The window keeps a plain pointer to its root, so the deletion must clear it or the window
  // would go on using a freed node. The other window's link has to stay as it was.
  EXPECT_EQ(g_windows[2].root, nullptr);
  EXPECT_EQ(g_windows[0].root, w0);

  // Window 0's root carries no flag; deleting it must still unlink it.
  EXPECT_EQ(Cg_DeleteNamed(":W0/", false, 0), 0);
  EXPECT_EQ(g_windows[0].root, nullptr);
  EXPECT_EQ(g_objRoot->childCount, 0);
}

TEST_F(CgRecordTest, DeleteByName) {
  Add("bg", false, 0, 0, 4, 4);
  Add("bg.3", false, 0, 0, 4, 4);
  Add("bg.-2", false, 0, 0, 4, 4);
  Obj_Create(g_objRoot, "W0/bare", 0, 1);  // a node without a record
  struct Case {
    const char* what;
    const char* name;
    bool hasIndex;
    int64_t index;
    int result;
    const char* gone;   // full path that no longer exists afterwards, or null
    bool quit;
  };
  // The cases share one tree and run in this order. Each indexed deletion must take only its own
  // object, because the plain bg has to be there for its later case.
  const Case cases[] = {
      {"a name that does not exist", "nothing", false, 0, 0, nullptr, false},
      {"a group name that does not exist", "nothing/", false, 0, 0, nullptr, false},
      {"a node without a record", "bare", false, 0, 0, nullptr, false},
      {"an indexed name", "bg", true, 3, 0, "W0/bg.3", false},
      {"a negative index", "bg", true, -2, 0, "W0/bg.-2", false},
      {"the plain name", "bg", false, 0, 0, "W0/bg", false},
      {"a name with a blank in a path", "a b/c", false, 0, -1, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_quitRequested = 0;
    int32_t before = w0->childCount;
    // Deleting something that does not exist returns 0 and is no error, whereas a malformed path
    // returns -1 and requests the end of the game.
    EXPECT_EQ(Cg_DeleteNamed(c.name, c.hasIndex, c.index), c.result);
    EXPECT_EQ(bool(g_quitRequested), c.quit);
    EXPECT_EQ(w0->childCount, before - (c.gone ? 1 : 0));
    if (c.gone) {
      EXPECT_EQ(Obj_FindByPath(g_objRoot, c.gone, 0), nullptr);
    }
  }
  EXPECT_NE(Obj_FindByPath(g_objRoot, "W0/bare", 0), nullptr);
}

void CountEmote(CgRecord* rec) {
  // Adding 100 keeps the two hooks apart in one counter: 101 means that this hook and CountRelease
  // each ran once. The handle must still be set when the hook is called.
  g_released += 100;
  EXPECT_NE(rec->emotePlayer, nullptr);
}

TEST_F(CgRecordTest, LastHolderReleasesTheEmotePlayer) {
  // Through the player module's release when it is linked.
  g_emoteAvailable = 1;
  g_cgReleaseEmoteHook = CountEmote;
  CgRecord* r = Rec(Add("a", false, 0, 0, 2, 2));
  r->textureKind = 2;
  r->emotePlayer = &token;
  Cg_DeleteNamed("a", false, 0);
  EXPECT_EQ(g_released, 101);
  EXPECT_EQ(g_repaintRequested, 1);
  // Both settings are undone so that the second half no longer goes through the hook but takes the
  // direct route.
  g_emoteAvailable = 0;
  g_cgReleaseEmoteHook = nullptr;

  // Otherwise straight through the library's release entry.
  Plat_ResetLibraries();
  FakeEmote_Install();
  ASSERT_EQ(Emote_Bind(), 1);
  void* player = EmoteLib_CreatePlayer(FakeEmote_Driver(), "x", 1);
  ASSERT_NE(player, nullptr);
  // Forgets the calls made while binding and creating the player, so the search below sees only
  // what the deletion did.
  FakeEmote_ClearCalls();
  r = Rec(Add("b", false, 0, 0, 2, 2));
  r->emotePlayer = player;
  Cg_DeleteNamed("b", false, 0);
  int releases = 0;
  for (const FakeEmoteCall& c : FakeEmote_Calls())
    if (c.ordinal == 202 && c.handle == player) releases++;
  EXPECT_EQ(releases, 1);
  // The binding is dropped while the fake library is still installed, and only then is the library
  // removed.
  Emote_Unbind();
  FakeEmote_Uninstall();
  Plat_ResetLibraries();
}

TEST_F(CgRecordTest, ChildAtAndNameResolution) {
  TreeNode* a = Add("a", false, 0, 0, 1, 1, 1);
  TreeNode* b = Add("b", false, 0, 0, 1, 1, 2);
  TreeNode* c = Add("c", false, 0, 0, 1, 1, 3);
  struct Case {
    int64_t n;
    TreeNode* want;
  };
  // Positions count from 1. Anything lower, down to the smallest 64-bit value, gives the first
  // child, while a position past the last child gives null.
  const Case cases[] = {{std::numeric_limits<int64_t>::min(), a}, {0, a}, {1, a}, {2, b},
                        {3, c}, {4, nullptr}, {std::numeric_limits<int64_t>::max(), nullptr}};
  for (const Case& k : cases) EXPECT_EQ(Obj_GetChildAt(w0, k.n), k.want) << k.n;
  EXPECT_EQ(Obj_GetChildAt(a, 1), nullptr);
  EXPECT_EQ(Obj_GetChildAt(nullptr, 1), nullptr);

  char out[OBJ_PATH_SIZE];
  EXPECT_EQ(Obj_ResolveName(out, "grp/", g_cgNameBase, 0), 1);
  EXPECT_STREQ(out, "W0/grp");
  // With a last argument of 1 a blank in the path gives 0 and the full path is still written out.
  // With 0 the same name is an error with a negative result.
  EXPECT_EQ(Obj_ResolveName(out, "a b/c", "W0", 1), 0);
  EXPECT_STREQ(out, "W0/a b/c");
  EXPECT_LT(Obj_ResolveName(out, "a b/c", "W0", 0), 0);
}

}  // namespace
