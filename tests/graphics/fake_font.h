// A font backend for tests: a face list the test writes, and glyphs drawn
// by a painter the test chooses, so glyph bitmaps are exact.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "platform/font/plat_font.h"

struct FakeFace {
  std::string face;     // Shift-JIS
  std::string script;   // Shift-JIS
  uint8_t pitch;        // PLAT_PITCH_*
};

struct FakeFontState {
  std::vector<FakeFace> faces;
  // Draws the character into bits (side x side, stride bytes a row, 0 =
  // ink); the default inks nothing.
  std::function<void(const uint8_t* ch, int length, uint8_t* bits, int32_t side, int32_t stride)> paint;
  int creates = 0;
  int destroys = 0;
  int32_t lastPixelHeight = -1;
  int32_t lastWeight = -1;
  std::string lastFace;
  bool failCreate = false;
};

inline FakeFontState& Fake() {
  static FakeFontState s;
  return s;
}

// Clears bits [x0, x1) x [y0, y1) (ink).
inline void FakeInk(uint8_t* bits, int32_t side, int32_t stride, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1 && y < side; y++)
    for (int x = x0; x < x1 && x < side; x++) bits[y * stride + x / 8] &= uint8_t(~(0x80 >> (x & 7)));
}

struct FakeFontObject {
  int32_t pixelHeight;
};

inline const PlatFontBackend* FakeBackend() {
  static const PlatFontBackend b = {
      [](void (*each)(void*, const PlatFontEntry*), void* ctx) {
        for (const FakeFace& f : Fake().faces) {
          PlatFontEntry e{f.face.c_str(), f.script.c_str(), f.pitch};
          each(ctx, &e);
        }
        return int(Fake().faces.size());
      },
      [](const char* face, int32_t pixelHeight, int32_t weight) -> PlatFont* {
        Fake().creates++;
        Fake().lastFace = face;
        Fake().lastPixelHeight = pixelHeight;
        Fake().lastWeight = weight;
        if (Fake().failCreate) return nullptr;
        return reinterpret_cast<PlatFont*>(new FakeFontObject{pixelHeight});
      },
      [](PlatFont* f) {
        Fake().destroys++;
        delete reinterpret_cast<FakeFontObject*>(f);
      },
      [](PlatFont*, const uint8_t* ch, int length, uint8_t* bits, int32_t side, int32_t stride) {
        if (Fake().paint) Fake().paint(ch, length, bits, side, stride);
      },
  };
  return &b;
}

// Installs the fake with these faces and builds the font table from it.
inline void FakeInstall(std::vector<FakeFace> faces) {
  Font_Shutdown();
  Fake() = FakeFontState{};
  Fake().faces = std::move(faces);
  Plat_SetFontBackend(FakeBackend());
  Font_EnumInstalled();
}

inline void FakeRemove() {
  Font_Shutdown();
  Plat_SetFontBackend(nullptr);
  Fake() = FakeFontState{};
}

// Shift-JIS face and script names the tests use.
inline const std::string SJ_MS_GOTHIC = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
inline const std::string SJ_STD_GOTHIC = "\x95\x57\x8f\x80\x83\x53\x83\x56\x83\x62\x83\x4e";
inline const std::string SJ_MS_MINCHO = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";
inline const std::string SJ_JAPANESE = "\x93\xfa\x96\x7b\x8c\xea";
inline const std::string SJ_WESTERN = "\x89\xa2\x95\xb6";
