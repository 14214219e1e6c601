// Shared by the image decoder tests: a fixture that captures error reports
// and boxes, a decode target, and small helpers for byte images.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "graphics/cg_record.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "resources/codec.h"
#include "resources/img_decode.h"

namespace imgtest {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
inline void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

inline uint32_t Rand(uint32_t* seed) {
  *seed = *seed * 1664525u + 1013904223u;
  return *seed >> 8;
}

// Error texts "E<code>:<args>", so a test reads which code was reported and
// with which name.
inline void InstallCodeMessages() {
  // (100010 and 104030 have texts of their own.)
  static const uint32_t CODES[] = {100070, 100080, 100090, 100091, 100092, 100220};
  Bytes f(16, 0);
  PutU32(f, 8, uint32_t(sizeof CODES / sizeof CODES[0]));
  for (uint32_t c : CODES) {
    Bytes rec(4);
    PutU32(rec, 0, c);
    std::string t = "E" + std::to_string(c) + ":%s";
    rec.insert(rec.end(), t.begin(), t.end());
    rec.push_back(0);
    f.insert(f.end(), rec.begin(), rec.end());
  }
  ASSERT_TRUE(Err_LoadMessageFile(f.data(), uint32_t(f.size())));
}

class ImgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_DialogEchoToStderr(false);
    Plat_DialogLogClear();
    Err_ResetForTest();
    InstallCodeMessages();
    g_quitRequested = 0;
    g_errorText[0] = 0;
    rec = CgRecord{};
    rec.width = rec.height = 1;
  }
  void TearDown() override {
    Mem_Free(rec.pixelBuffer);
    rec = CgRecord{};
    Plat_DialogLogClear();
    Plat_DialogEchoToStderr(true);
    Err_ResetForTest();
    g_quitRequested = 0;
  }
  int Decode(int32_t type, const Bytes& file, const char* name = "img") {
    g_errorText[0] = 0;
    Plat_DialogLogClear();
    rec.hasAlpha = 0;  // the loader clears it before every decode
    return Img_DecodeBytes(type, file.data(), uint32_t(file.size()), &rec, name);
  }
  static std::string LastError() { return g_errorText; }
  static std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const PlatDialogRecord& r : Plat_DialogLog())
      if (r.kind == 0) out.push_back(r.text);
    return out;
  }
  // Pixel (x, y) as 0xAARRGGBB.
  uint32_t Px(uint32_t x, uint32_t y) const { return rec.pixelBuffer[size_t(y) * rec.width + x]; }
  Bytes PixelBytes() const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(rec.pixelBuffer);
    return Bytes(p, p + size_t(rec.width) * rec.height * 4);
  }
  CgRecord rec{};
};

// Binds the built-in codec adapters for a test and unbinds them after.
class CodecScope {
 public:
  CodecScope() {
    Plat_ResetLibraries();
    Codec_BindZlib();
    Codec_BindPng();
    Codec_BindSnappy();
    Webp_Bind();
  }
  ~CodecScope() {
    Codec_UnloadStartupLibraries();
    Webp_Unbind();
    Plat_ResetLibraries();
  }
};

}  // namespace imgtest
