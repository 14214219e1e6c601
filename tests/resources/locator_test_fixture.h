// A game folder with every source of the locator: loose files, packs, files
// handed over by the compiler and preloaded images, plus a fake image decoder
// whose pixels tell where the bytes came from.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "core/obj_tree.h"
#include "core/str.h"
#include "graphics/cg_record.h"
#include "pack_test_fixture.h"
#include "resources/io_threads.h"
#include "resources/locator.h"
#include "script/compiler_link.h"

// Decodes any bytes into a size x 1 image, one pixel per byte (alpha 0xff).
// A first byte 'F' fails with 102 (a bad image), 'M' with 101 (no memory).
inline std::atomic<int> g_fakeDecodes{0};
inline int FakeDecode(const ResFileRecord* file, CgRecord* target, const char* name) {
  g_fakeDecodes++;
  if (file->size && file->data[0] == 'F') return 102;
  if (file->size && file->data[0] == 'M') return 101;
  uint32_t w = file->size ? file->size : 1;
  uint32_t* px = Cg_AllocPixels(w, 1, name);
  if (!px) return 1;
  for (uint32_t i = 0; i < file->size; i++) px[i] = 0xff000000u | file->data[i];
  Cg_SetPixelBuffer(target, px, w, 1);
  target->hasAlpha = 1;
  return 0;
}

// The bytes a decoded record shows (the low byte of each pixel).
inline std::string PixelBytes(const CgRecord* rec) {
  std::string s;
  if (!rec->pixelBuffer) return s;
  for (uint32_t i = 0; i < rec->width; i++) s.push_back(char(rec->pixelBuffer[i] & 0xff));
  return s;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A 24-bit bottom-up BMP whose pixel (x, y) is px(x, y) as 0x00RRGGBB.
inline Bytes Bmp24(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& px) {
  uint32_t stride = (w * 3 + 3) & ~3u;
  Bytes b(54 + size_t(stride) * h, 0);
  auto put32 = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++)
      for (int c = 0; c < 3; c++) b[54 + (h - 1 - y) * stride + x * 3 + c] = uint8_t(px(x, y) >> (8 * c));
  return b;
}

// Runs fn on a thread of its own; a call that does not come back within the
// limit is a hang, and the test program ends rather than wait for ever.
inline void MustFinish(const std::function<void()>& fn, int seconds = 10) {
  std::packaged_task<void()> task(fn);
  std::future<void> f = task.get_future();
  std::thread t(std::move(task));
  if (f.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    fprintf(stderr, "hang: the call did not return within %d s\n", seconds);
    std::_Exit(3);
  }
  t.join();
  f.get();
}

class LocatorTest : public PackFolderTest {
 public:
  std::vector<CompiledFileEntry> linkEntries;
  std::vector<CompiledFileEntry*> linkPointers;
  std::vector<std::string> linkNames;
  std::vector<Bytes> linkData;

  void SetUp() override {
    PackFolderTest::SetUp();
    Obj_BuildPathTable();
    Preload_ResetForTest();
    for (int t = 0; t < IMG_DECODER_SLOTS; t++) Img_SetDecoder(t, nullptr);
    Img_SetDecoder(CG_TYPE_PNG, FakeDecode);
    Img_SetDecoder(CG_TYPE_BMP, FakeDecode);
    g_fakeDecodes = 0;
    const uint8_t order[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    memcpy(g_imageExtOrder, order, sizeof order);
    g_soundExtOrder[0] = 1;
    g_soundExtOrder[1] = 2;
    g_preferLooseDev = 0;
    g_preferLooseRelease = 0;
  }

  void TearDown() override {
    Preload_ResetForTest();
    g_linkFiles = nullptr;
    g_linkFileCount = 0;
    for (int t = 0; t < IMG_DECODER_SLOTS; t++) Img_SetDecoder(t, nullptr);
    memset(g_imageExtOrder, 0, sizeof g_imageExtOrder);
    memset(g_soundExtOrder, 0, sizeof g_soundExtOrder);
    PackFolderTest::TearDown();
  }

  // Hands files over as the compiler link would (names as the compiler
  // writes them, '\' separators).
  void SetLinkFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    linkNames.clear();
    linkData.clear();
    for (const auto& f : files) {
      linkNames.push_back(f.first);
      linkData.push_back(Text(f.second));
    }
    linkEntries.resize(files.size());
    linkPointers.clear();
    for (size_t i = 0; i < files.size(); i++) {
      linkEntries[i] = CompiledFileEntry{linkNames[i].c_str(), uint32_t(linkData[i].size()), linkData[i].data()};
      linkPointers.push_back(&linkEntries[i]);
    }
    g_linkFiles = linkPointers.data();
    g_linkFileCount = int32_t(files.size());
  }

  // One pack "data.zpf" with these entries, indexed.
  void SetPack(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<PackWriterEntry> entries;
    for (const auto& f : files) entries.push_back(PackEntry(f.first, Text(f.second)));
    WritePack("data.zpf", entries);
    Pack_ResetIndex();
    ASSERT_EQ(Pack_BuildIndex(), 0);
  }

  static void WriteLoose(const std::string& path, const std::string& content) { WriteRaw(path, Text(content)); }

  // True when a message box or the error dialog shows text containing this.
  static bool Shown(const std::string& needle) {
    for (const auto& d : Plat_DialogLog())
      if (d.text.find(needle) != std::string::npos) return true;
    return false;
  }
};

// Built-in texts, Shift-JIS.
inline const std::string TEXT_NOT_FOUND = "\x91\xb6\x8d\xdd";                       // 存在 (104060)
inline const std::string TEXT_INTERNAL = "\x93\xe0\x95\x94\x83G\x83\x89\x81[";      // 内部エラー (901040)
inline const std::string BOX_CACHE_ERROR =
    "\x83\x4c\x83\x83\x83\x62\x83\x56\x83\x85\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x83\x47\x83\x89\x81\x5b"
    "\x82\xc5\x82\xb7\x81\x42";                                                     // キャッシュ読み込みエラーです。
inline const std::string BOX_NOT_READ_TAIL =
    " \x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1"
    "\x82\xc5\x82\xb5\x82\xbd\x81\x42";                                             // " ファイルを読み込めませんでした。"
inline const std::string BOX_NO_PIXELS = "\x82\xa0\x82\xea\x81\x48";                // あれ？
