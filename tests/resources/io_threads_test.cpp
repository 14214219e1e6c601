// The file-read, decode and preload threads: round trips through the request
// slots, the decode hand-over with a fake decoder, the preload ring and
// caches, and starting and stopping without a hang.
#include "locator_test_fixture.h"
#include "platform/time/plat_time.h"
#include "tools/lib/zte_writer.h"

namespace {

class IoThreadsTest : public LocatorTest {
 public:
  bool started = false;

  void SetUp() override {
    LocatorTest::SetUp();
    App_InitLocks();
    g_preloadThreadState = 0xff;
  }

  void TearDown() override {
    StopAll();
    g_preloadThreadState = 0xff;
    g_cgImageLoader = CgImageLoader{nullptr, nullptr, nullptr};
    App_DeleteLocks();
    LocatorTest::TearDown();
  }

  void StartAll() {
    Img_StartDecodeThread();
    Io_StartThread();
    Preload_StartThread();
    started = true;
  }

  // As shutdown does: the preload thread ends by itself, the other two are
  // woken and joined.
  void StopAll() {
    if (!started) return;
    started = false;
    MustFinish([] {
      g_quitRequested = 1;
      for (;;) {
        uint8_t s;
        {
          AppLockGuard g(LOCK_STATE);
          s = g_preloadThreadState;
        }
        if (s == 9) break;
        Plat_SleepMs(1);
      }
      Preload_JoinThread();
      Io_StopThread();
      Img_StopDecodeThread();
    });
    g_quitRequested = 0;
  }

  // Waits (bounded) until cond holds.
  static bool Eventually(const std::function<bool()>& cond) {
    for (int i = 0; i < 5000; i++) {
      if (cond()) return true;
      Plat_SleepMs(1);
    }
    return cond();
  }

  static CgRecord* NewTarget() { return static_cast<CgRecord*>(Mem_AllocZero(sizeof(CgRecord))); }
  static void FreeTarget(CgRecord* t) {
    Mem_Free(t->pixelBuffer);
    Mem_Free(t);
  }
  // A file record holding a copy of the bytes, as the readers leave it.
  static ResFileRecord FileOf(const std::string& bytes) {
    ResFileRecord rec{};
    rec.data = static_cast<uint8_t*>(Mem_AllocZero(bytes.size() + 1));
    memcpy(rec.data, bytes.data(), bytes.size());
    rec.size = uint32_t(bytes.size());
    return rec;
  }
};

TEST_F(IoThreadsTest, FileReadRoundTripOnTheThread) {
  SetPack({{"p/stored.bin", "stored entry"}});
  {
    std::vector<PackWriterEntry> z = {PackEntry("p/zipped.bin", SampleBytes(3000, 9, 0), PACK_WRITE_ZLIB)};
    WritePack("z.zpf", z);
    Pack_ResetIndex();
    ASSERT_EQ(Pack_BuildIndex(), 0);
  }
  WriteLoose("Loose/File.DAT", "loose bytes");
  StartAll();
  const Bytes zipped = SampleBytes(3000, 9, 0);
  const struct {
    const char* name;
    int source;
    std::string bytes;
  } cases[] = {
      {"p\\stored.bin", RES_SOURCE_PACK, "stored entry"},
      {"p\\zipped.bin", RES_SOURCE_PACK, std::string(zipped.begin(), zipped.end())},
      {"loose\\file.dat", RES_SOURCE_LOOSE, "loose bytes"},
  };
  MustFinish([&] {
    for (int round = 0; round < 3; round++) {
      for (const auto& c : cases) {
        ResFileRecord rec{};
        ASSERT_EQ(Res_LoadFile(&rec, c.name, 1, 1), 0) << c.name;
        EXPECT_EQ(rec.sourceKind, c.source);
        EXPECT_EQ(std::string(rec.data, rec.data + rec.size), c.bytes) << c.name;
        Mem_Free(rec.data);
      }
    }
  });
  // Idle again: the frame-thread handshake sees the thread waiting.
  EXPECT_TRUE(Eventually([] { return g_threadWaiting[2] == 1; }));

  // A failed read on the thread: its box, no buffer, and the next read works.
  ResFileRecord rec{};
  rec.sourceKind = RES_SOURCE_LOOSE;
  MustFinish([&] { EXPECT_EQ(Res_LoadFile(&rec, "no\\such.dat", 1, 0), -3); });
  EXPECT_EQ(rec.data, nullptr);
  EXPECT_TRUE(Shown(std::string("no\\such.dat") + BOX_NOT_READ_TAIL));
  MustFinish([&] {
    ResFileRecord again{};
    ASSERT_EQ(Res_LoadFile(&again, "loose\\file.dat", 1, 1), 0);
    Mem_Free(again.data);
  });
}

TEST_F(IoThreadsTest, FileReadsFromSeveralThreadsAreSerialised) {
  for (int i = 0; i < 8; i++) WriteLoose("f" + std::to_string(i) + ".txt", std::string(100 + i, char('a' + i)));
  StartAll();
  MustFinish([] {
    std::vector<std::thread> users;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; t++) {
      users.emplace_back([t, &wrong] {
        for (int n = 0; n < 40; n++) {
          int i = (t + n) % 8;
          std::string name = "f" + std::to_string(i) + ".txt";
          ResFileRecord rec{};
          if (Res_LoadFile(&rec, name.c_str(), 1, 1) != 0 ||
              std::string(rec.data, rec.data + rec.size) != std::string(100 + i, char('a' + i)))
            wrong++;
          Mem_Free(rec.data);
        }
      });
    }
    for (auto& u : users) u.join();
    EXPECT_EQ(wrong.load(), 0);
  });
}

TEST_F(IoThreadsTest, DecodeHandOverSuccessAndFailure) {
  StartAll();
  // Texts for the codes the decode side reports (no built-in text).
  const std::vector<ZteRecord> messages = {{100091, "bad image <%s>"}, {100200, "decoder out of memory"}};
  const struct {
    std::string bytes;
    int type;
    bool ok;
    std::string pixels;
    std::string report;  // part of the error dialog's text; empty: none
  } cases[] = {
      {"abc", CG_TYPE_PNG, true, "abc", ""},
      {"F-bad", CG_TYPE_PNG, false, "", "bad image <cg\\x.png>"},  // 102; the thread goes on
      {"xyz", CG_TYPE_BMP, true, "xyz", ""},
      {"M-big", CG_TYPE_PNG, false, "", "decoder out of memory"},   // 101
      {"q", CG_TYPE_JPEG, false, "", "[cg\\x.png]"},              // no decoder for the type: 104010
      {"qq", CG_TYPE_WAV, true, "", ""},  // not an image: nothing decoded, no failure
      {"last", CG_TYPE_PNG, true, "last", ""},
  };
  for (const auto& c : cases) {
    Err_ResetForTest();
    Plat_DialogLogClear();
    std::vector<uint8_t> image = Zte_BuildImage(messages);
    ASSERT_TRUE(Err_LoadMessageFile(image.data(), uint32_t(image.size())));
    CgRecord* target = NewTarget();
    ResFileRecord file = FileOf(c.bytes);
    int result = -99;
    MustFinish([&] { result = Img_RequestDecode("cg\\x.png", &file, target, c.type); });
    EXPECT_EQ(result == 0, c.ok) << c.bytes;
    EXPECT_EQ(file.data, nullptr) << "the decode side frees the bytes";
    EXPECT_EQ(target->decodeBusy, 0);
    EXPECT_EQ(PixelBytes(target), c.pixels);
    if (c.report.empty()) {
      EXPECT_TRUE(Plat_DialogLog().empty()) << c.bytes;
    } else {
      EXPECT_TRUE(Shown(c.report)) << c.bytes;
    }
    FreeTarget(target);
  }
  EXPECT_TRUE(Eventually([] { return g_threadWaiting[3] == 1; }));
}

TEST_F(IoThreadsTest, DecodeFixesTransparentPixels) {
  StartAll();
  CgRecord* target = NewTarget();
  ResFileRecord file = FileOf("ab");
  Img_SetDecoder(CG_TYPE_PNG, [](const ResFileRecord* f, CgRecord* t, const char* name) {
    uint32_t* px = Cg_AllocPixels(2, 1, name);
    px[0] = 0x00123456u;  // alpha 0
    px[1] = 0x01123456u;
    Cg_SetPixelBuffer(t, px, 2, 1);
    return f->size == 2 ? 0 : 1;
  });
  MustFinish([&] { EXPECT_EQ(Img_RequestDecode("t.png", &file, target, CG_TYPE_PNG), 0); });
  EXPECT_EQ(target->pixelBuffer[0], CG_TRANSPARENT_FILL);
  EXPECT_EQ(target->pixelBuffer[1], 0x01123456u);
  FreeTarget(target);
}

TEST_F(IoThreadsTest, ConcurrentDecodeRequestsEachGetTheirOwnImage) {
  StartAll();
  MustFinish([this] {
    std::atomic<int> wrong{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 4; t++) {
      users.emplace_back([t, &wrong] {
        for (int n = 0; n < 50; n++) {
          std::string bytes = "t" + std::to_string(t) + "n" + std::to_string(n);
          if (n % 7 == 3) bytes = "F" + bytes;  // failures in between
          CgRecord* target = NewTarget();
          ResFileRecord file = FileOf(bytes);
          int r = Img_RequestDecode("c.png", &file, target, CG_TYPE_PNG);
          bool good = bytes[0] == 'F' ? r != 0 && !target->pixelBuffer : r == 0 && PixelBytes(target) == bytes;
          if (!good || target->decodeBusy) wrong++;
          FreeTarget(target);
        }
      });
    }
    for (auto& u : users) u.join();
    EXPECT_EQ(wrong.load(), 0);
  });
  EXPECT_EQ(g_fakeDecodes.load(), 200);
}

TEST_F(IoThreadsTest, ImageLoadThroughLocatorThreadsAndCache) {
  WriteLoose("bg/title.png", "ABC");
  WriteLoose("bg/broken.png", "Fxx");
  WriteLoose("bg/cached.png", "cache");
  StartAll();
  CgRecord* rec = NewTarget();
  MustFinish([&] {
    // Read on the file-read thread, decoded on the decode thread.
    ASSERT_EQ(Cg_LoadImageFile(rec, "BG\\Title", "test"), 0);
    EXPECT_EQ(PixelBytes(rec), "ABC");
    EXPECT_EQ(rec->loadedWidth, 3u);
    // A missing image is an empty one.
    ASSERT_EQ(Cg_LoadImageFile(rec, "bg/none", "test"), 0);
    EXPECT_EQ(rec->width, 1u);
  });
  // A preloaded image is copied from the cache: the file is no longer needed.
  ASSERT_TRUE(Preload_Enqueue("bg/cached", 1));
  ASSERT_TRUE(Eventually([] { return Preload_CacheCount(1) == 1; }));
  ASSERT_EQ(remove("bg/cached.png"), 0);
  int decodes = g_fakeDecodes;
  MustFinish([&] { ASSERT_EQ(Cg_LoadImageFile(rec, "bg/cached", "test"), 0); });
  EXPECT_EQ(PixelBytes(rec), "cache");
  EXPECT_EQ(rec->hasAlpha, 1);
  EXPECT_EQ(g_fakeDecodes.load(), decodes);
  // Last, as the fake's failure is fatal and its quit request ends the
  // preload thread. A failed decode leaves an empty image and the load is
  // done (the decoder's own report says what was wrong); the next load is
  // served.
  MustFinish([&] {
    EXPECT_EQ(Cg_LoadImageFile(rec, "bg/broken", "test"), 0);
    EXPECT_EQ(rec->width, 1u);
    EXPECT_EQ(rec->height, 1u);
    EXPECT_EQ(rec->loadedWidth, 1u);
    g_quitRequested = 0;
    ASSERT_EQ(Cg_LoadImageFile(rec, "bg/title", "test"), 0);
    EXPECT_EQ(PixelBytes(rec), "ABC");
  });
  Mem_Free(rec->pixelBuffer);
  Mem_Free(rec);
}

TEST_F(IoThreadsTest, RingFillsToCapacityAndWraps) {
  // Without the thread the ring only fills.
  EXPECT_FALSE(Preload_Enqueue("x", 4));
  EXPECT_FALSE(Preload_Enqueue("x", -1));
  EXPECT_FALSE(Preload_Enqueue(std::string(261, 'n').c_str(), 0));
  EXPECT_TRUE(Preload_Enqueue(std::string(260, 'n').c_str(), 0));
  for (int i = 1; i < PRELOAD_RING_SIZE; i++) ASSERT_TRUE(Preload_Enqueue("missing/name", i % 4));
  EXPECT_EQ(Preload_QueueCount(), PRELOAD_RING_SIZE);
  EXPECT_FALSE(Preload_Enqueue("dropped", 0));
  // The first name fits the ring but is too long to resolve: refused with a
  // report. Missing names are worked off and cache nothing, silently.
  ASSERT_EQ(Preload_ServeOne(), 1);
  EXPECT_FALSE(Plat_DialogLog().empty());
  Err_ResetForTest();
  Plat_DialogLogClear();
  for (int i = 1; i < 1000; i++) ASSERT_EQ(Preload_ServeOne(), 1);
  EXPECT_EQ(Preload_QueueCount(), 24);
  // New requests go past the end of the ring and come back in order.
  for (int i = 0; i < 30; i++) {
    WriteLoose("img/" + std::to_string(i) + ".png", "p" + std::to_string(i));
    ASSERT_TRUE(Preload_Enqueue(("img/" + std::to_string(i)).c_str(), 3));
  }
  while (Preload_ServeOne()) {
  }
  EXPECT_EQ(Preload_QueueCount(), 0);
  EXPECT_EQ(Preload_ServeOne(), 0);
  ASSERT_EQ(Preload_CacheCount(3), 30);
  for (int i = 0; i < 30; i++) {
    char name[RES_NAME_SIZE];
    ASSERT_TRUE(Preload_CacheEntryName(3, i, name, sizeof name));
    EXPECT_EQ(std::string(name), "img\\" + std::to_string(i) + ".png");
  }
  for (int c = 0; c < 3; c++) EXPECT_EQ(Preload_CacheCount(c), 0);
  EXPECT_TRUE(Plat_DialogLog().empty());
}

TEST_F(IoThreadsTest, CacheEvictsTheOldestAndRefreshesARepeat) {
  for (int i = 0; i <= PRELOAD_CACHE_ENTRIES; i++)
    WriteLoose("c/" + std::to_string(i) + ".png", std::to_string(i));
  auto nameAt = [](int c, int e) {
    char n[RES_NAME_SIZE];
    Preload_CacheEntryName(c, e, n, sizeof n);
    return std::string(n);
  };
  for (int i = 0; i < PRELOAD_CACHE_ENTRIES; i++)
    ASSERT_EQ(Preload_LoadOne(0, ("c/" + std::to_string(i)).c_str(), RES_KIND_IMAGE), 0);
  EXPECT_EQ(Preload_CacheCount(0), PRELOAD_CACHE_ENTRIES);
  // Asking again for entry 0 moves it to the newest place without a read.
  ASSERT_EQ(remove("c/0.png"), 0);
  int decodes = g_fakeDecodes;
  ASSERT_EQ(Preload_LoadOne(0, "C\\0", RES_KIND_IMAGE), 0);
  EXPECT_EQ(g_fakeDecodes.load(), decodes);
  EXPECT_EQ(nameAt(0, PRELOAD_CACHE_ENTRIES - 1), "c\\0.png");
  EXPECT_EQ(nameAt(0, 0), "c\\1.png");
  // The 129th image evicts the least recently requested one ("c\1.png").
  ASSERT_EQ(Preload_LoadOne(0, "c/128", RES_KIND_IMAGE), 0);
  EXPECT_EQ(Preload_CacheCount(0), PRELOAD_CACHE_ENTRIES);
  EXPECT_EQ(nameAt(0, 0), "c\\2.png");
  EXPECT_EQ(nameAt(0, PRELOAD_CACHE_ENTRIES - 2), "c\\0.png");
  EXPECT_EQ(nameAt(0, PRELOAD_CACHE_ENTRIES - 1), "c\\128.png");
  ResFileRecord rec{};
  EXPECT_EQ(Res_FindInPreload(&rec, "c\\1.png"), 0);
  EXPECT_EQ(Res_FindInPreload(&rec, "C\\128.PNG"), RES_SOURCE_PRELOAD);
  EXPECT_EQ(rec.preloadCache, 0);
  EXPECT_EQ(rec.preloadEntry, PRELOAD_CACHE_ENTRIES - 1);
}

TEST_F(IoThreadsTest, PreloadEdgeCases) {
  WriteLoose("a.png", "a");
  WriteLoose("bad.png", "F");
  // A name no source holds: nothing cached, nothing shown.
  EXPECT_EQ(Preload_LoadOne(0, "none", RES_KIND_IMAGE), 0);
  EXPECT_EQ(Preload_CacheCount(0), 0);
  EXPECT_TRUE(Plat_DialogLog().empty());
  // An image held by another cache cannot be preloaded again.
  ASSERT_EQ(Preload_LoadOne(0, "a", RES_KIND_IMAGE), 0);
  EXPECT_EQ(Preload_LoadOne(1, "a", RES_KIND_IMAGE), -1);
  EXPECT_EQ(Preload_CacheCount(1), 0);
  EXPECT_TRUE(Shown(BOX_CACHE_ERROR));
  // A failed decode is not cached.
  EXPECT_EQ(Preload_LoadOne(2, "bad", RES_KIND_IMAGE), -1);
  EXPECT_EQ(Preload_CacheCount(2), 0);
  // A cache entry gone since the lookup: an image load looks again and
  // reads the file.
  Io_InstallImageLoader();
  int32_t type = 0;
  ASSERT_EQ(g_cgImageLoader.resolve("A", &type), 1);
  ResFileRecord rec{};
  ASSERT_EQ(Res_FindInPreload(&rec, "a.png"), RES_SOURCE_PRELOAD);
  Preload_ResetForTest();
  CgRecord* target = NewTarget();
  Plat_DialogLogClear();
  EXPECT_EQ(Preload_CopyToLayer(&rec, target, "a.png"), -4);
  void* file = nullptr;
  ASSERT_EQ(g_cgImageLoader.read(target, "A", type, &file), 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(g_cgImageLoader.decode(target, "A", type, file), 0);
  EXPECT_EQ(PixelBytes(target), "a");
  EXPECT_TRUE(Plat_DialogLog().empty());
  // An entry cached without pixels (a file of a type that decodes to
  // nothing): the "あれ？" box, nothing copied.
  WriteLoose("s.png", "s");
  Img_SetDecoder(CG_TYPE_PNG, [](const ResFileRecord*, CgRecord*, const char*) { return 0; });
  ASSERT_EQ(Preload_LoadOne(3, "s", RES_KIND_IMAGE), 0);
  ASSERT_EQ(Res_FindInPreload(&rec, "s.png"), RES_SOURCE_PRELOAD);
  CgRecord* other = NewTarget();
  EXPECT_EQ(Preload_CopyToLayer(&rec, other, "s.png"), -3);
  EXPECT_TRUE(Shown(BOX_NO_PIXELS));
  EXPECT_EQ(other->pixelBuffer, nullptr);
  FreeTarget(other);
  FreeTarget(target);
}

TEST_F(IoThreadsTest, StartAndStopWithoutHang) {
  // Stopping threads that never started does nothing.
  MustFinish([] {
    Io_StopThread();
    Img_StopDecodeThread();
    Preload_JoinThread();
  });
  for (int round = 0; round < 3; round++) {
    StartAll();
    {
      AppLockGuard g(LOCK_STATE);
      EXPECT_NE(g_preloadThreadState, 0xff);
    }
    EXPECT_TRUE(Eventually([] { return g_threadWaiting[2] == 1 && g_threadWaiting[3] == 1; }));
    StopAll();
    EXPECT_EQ(g_preloadThreadState, 9);
  }
  // Requests after the stop are served on the caller's thread.
  WriteLoose("after.png", "zz");
  CgRecord* rec = NewTarget();
  MustFinish([&] { ASSERT_EQ(Cg_LoadImageFile(rec, "after", "test"), 0); });
  EXPECT_EQ(PixelBytes(rec), "zz");
  FreeTarget(rec);
}

TEST_F(IoThreadsTest, RequestsWhileQuittingStillComeBack) {
  // After a fatal report the quit flag is set while loads may still run:
  // they must be served, not left waiting for threads that are ending.
  WriteLoose("q.png", "q");
  StartAll();
  g_quitRequested = 1;
  CgRecord* rec = NewTarget();
  MustFinish([&] {
    for (int i = 0; i < 5; i++) ASSERT_EQ(Cg_LoadImageFile(rec, "q", "test"), 0);
  });
  EXPECT_EQ(PixelBytes(rec), "q");
  FreeTarget(rec);
  // The preload thread has ended by itself meanwhile.
  EXPECT_TRUE(Eventually([] {
    AppLockGuard g(LOCK_STATE);
    return g_preloadThreadState == 9;
  }));
}

}  // namespace
