// The blend-mode tables against their formulas, written here again from the
// definitions so a slip in one place cannot hide in the other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "graphics/blend.h"

namespace {

// Recomputes each tabulated blend mode pixel by pixel and compares it with the lookup tables that
// Blend_InitTables fills. The fixture fills the tables before each test, because Blend_ModeTable
// and the global saturation and reciprocal tables are read straight afterwards. Formula serves the
// full 256 x 256 sweep, while fixed numbers and neutral points are tested without it, so an error
// made in both the table and the formula can still show.
int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Rounds towards minus infinity, where integer division rounds towards zero. Soft light needs this
// for s < 128: s = 0, d = 255 gives -2097024 / 32768 = -63.99, floored to -64, so the result is
// 191 and not 192.
int FloorDiv(int a, int b) { return int(std::floor(double(a) / double(b))); }

// F(s, d) per mode from the definitions (floor of a non-negative quotient).
int Formula(int mode, int s, int d) {
  switch (mode) {
    case BLEND_MULTIPLY: return s * d / 255;
    case BLEND_DIVIDE: return d == 0 ? (s == 0 ? 0 : 255) : std::min(255, 255 * s / d);
    case BLEND_SCREEN: return s + d - s * d / 255;
    case BLEND_LIGHTEN: return std::max(s, d);
    case BLEND_DARKEN: return std::min(s, d);
    case BLEND_DIFFERENCE: return std::abs(s - d);
    // The quotient is floored before it is doubled, so 2 * s * d / 255 would differ by one for
    // some pairs.
    case BLEND_EXCLUSION: return s + d - 2 * (s * d / 255);
    case BLEND_OVERLAY:
      return d < 128 ? 2 * s * d / 255 : d == 128 ? s : 2 * d - 257 + s * (512 - 2 * d) / 255;
    // The divisor is at least 1, as s stops at 255. There d = 1 gives 256, cut to 255, while d = 0
    // stays 0.
    case BLEND_COLOR_DODGE: return std::min(255, 256 * d / (256 - s));
    case BLEND_COLOR_BURN: return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    case BLEND_LINEAR_BURN: return Clamp(s + d - 255);
    case BLEND_HARD_LIGHT:
      return s < 128 ? 2 * d * s / 255 : s == 128 ? d : 2 * s - 257 + d * (512 - 2 * s) / 255;
    case BLEND_SOFT_LIGHT: {
      const double root = std::sqrt(256.0 - d);
      if (s < 128) return Clamp(d + FloorDiv((s - 128) * int(16384.0 - root), 32768));
      // The dark branch ends at d = 32, and the result steps down there: with s = 192, d = 32
      // gives 32 + 17 = 49 but d = 33 gives 33 + 15 = 48.
      if (d <= 32) return Clamp(d + FloorDiv((s - 128) * int(16384.0 - root * (768 - 8 * d)), 32768));
      return Clamp(d + FloorDiv((s - 128) * int(16384.0 - root), 65536));
    }
    case BLEND_VIVID_LIGHT: {
      if (s == 0) return 0;
      // With s = 64, d = 200 this is 255 * 73 / 128 = 145.4, cut to 145. A negative numerator ends
      // at 0.
      if (s < 128) return std::max(0, int(std::trunc(255.0 * (d + 2 * s - 255) / (2 * s))));
      if (s < 255) return std::min(255, 255 * d / (510 - 2 * s));
      return 255;
    }
    case BLEND_LINEAR_LIGHT: return Clamp(d + 2 * s - 256);
    case BLEND_PIN_LIGHT: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
  }
  // A mode without a case yields -1, which the sweep's lower bound turns into a failure.
  return -1;
}

const int TABLE_MODES[] = {BLEND_MULTIPLY,   BLEND_DIVIDE,      BLEND_SCREEN,     BLEND_LIGHTEN,
                           BLEND_DARKEN,     BLEND_DIFFERENCE,  BLEND_EXCLUSION,  BLEND_OVERLAY,
                           BLEND_COLOR_DODGE, BLEND_COLOR_BURN, BLEND_LINEAR_BURN, BLEND_HARD_LIGHT,
                           BLEND_SOFT_LIGHT, BLEND_VIVID_LIGHT, BLEND_LINEAR_LIGHT, BLEND_PIN_LIGHT};

class BlendTables : public ::testing::Test {
 protected:
  void SetUp() override { Blend_InitTables(); }
};

TEST_F(BlendTables, EveryModeTableMatchesItsFormula) {
  for (int mode : TABLE_MODES) {
    const uint8_t* t = Blend_ModeTable(mode);
    ASSERT_NE(t, nullptr) << mode;
    int bad = 0;
    for (int s = 0; s < 256; s++)
      for (int d = 0; d < 256; d++) {
        const int want = Formula(mode, s, d);
        ASSERT_GE(want, 0);
        ASSERT_LE(want, 255) << "mode " << mode << " s " << s << " d " << d;
        // The source value picks the row and d the column. The counter moves only on a mismatch,
        // so a broken table reports five pixels per mode and not 65536.
        if (t[s * 256 + d] != want && bad++ < 5)
          ADD_FAILURE() << "mode " << mode << " s " << s << " d " << d << ": " << int(t[s * 256 + d])
                        << " want " << want;
      }
  }
  for (int mode : {int(BLEND_NORMAL), int(BLEND_ADD), int(BLEND_SUBTRACT), 19, -1})
    EXPECT_EQ(Blend_ModeTable(mode), nullptr) << mode;
}

TEST_F(BlendTables, CheckValues) {
  struct Case { int mode, s, d, want; };
  const Case cases[] = {
      {BLEND_SOFT_LIGHT, 0, 255, 191},   {BLEND_SOFT_LIGHT, 64, 64, 32},
      {BLEND_SOFT_LIGHT, 192, 32, 49},   {BLEND_SOFT_LIGHT, 192, 33, 48},
      {BLEND_SOFT_LIGHT, 255, 0, 15},    {BLEND_SOFT_LIGHT, 255, 255, 255},
      {BLEND_DIVIDE, 0, 0, 0},           {BLEND_DIVIDE, 1, 0, 255},   {BLEND_DIVIDE, 255, 0, 255},
      {BLEND_DIVIDE, 10, 20, 127},       {BLEND_COLOR_DODGE, 255, 0, 0},
      {BLEND_COLOR_DODGE, 255, 1, 255},  {BLEND_COLOR_BURN, 0, 254, 0},
      {BLEND_COLOR_BURN, 0, 0, 0},       {BLEND_COLOR_BURN, 0, 255, 255},
      {BLEND_VIVID_LIGHT, 255, 0, 255},  {BLEND_VIVID_LIGHT, 0, 200, 0},
      {BLEND_VIVID_LIGHT, 1, 254, 127},  {BLEND_VIVID_LIGHT, 1, 0, 0},
      {BLEND_VIVID_LIGHT, 64, 200, 145},
      {BLEND_MULTIPLY, 200, 200, 156},   {BLEND_SCREEN, 200, 200, 244},
      {BLEND_PIN_LIGHT, 100, 250, 200},  {BLEND_PIN_LIGHT, 200, 10, 145},
      {BLEND_LINEAR_LIGHT, 0, 100, 0},   {BLEND_EXCLUSION, 255, 255, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Blend_ModeTable(c.mode)[c.s * 256 + c.d], c.want)
        << "mode " << c.mode << " s " << c.s << " d " << c.d;
  // The neutral points return the other operand for every value.
  for (int x = 0; x < 256; x++) {
    EXPECT_EQ(Blend_ModeTable(BLEND_OVERLAY)[x * 256 + 128], x);
    EXPECT_EQ(Blend_ModeTable(BLEND_HARD_LIGHT)[128 * 256 + x], x);
    EXPECT_EQ(Blend_ModeTable(BLEND_SOFT_LIGHT)[128 * 256 + x], x);
    EXPECT_EQ(Blend_ModeTable(BLEND_VIVID_LIGHT)[255 * 256 + x], 255);
    // Row 255 is a saturated end, not a neutral point: 0 for x = 0 and 255 for the rest.
    EXPECT_EQ(Blend_ModeTable(BLEND_COLOR_DODGE)[255 * 256 + x], std::min(255, 256 * x));
  }
}

TEST_F(BlendTables, SaturationAndReciprocalTables) {
  for (int s = 0; s < 256; s++)
    for (int d = 0; d < 256; d++) {
      ASSERT_EQ(g_satAddTable[s + d], std::min(255, s + d));
      // The offset of 255 moves differences from -255..255 to indexes 0..510.
      ASSERT_EQ(g_satSubTable[s - d + 255], std::max(0, s - d));
    }
  for (int k = 0; k < 256; k++) EXPECT_EQ(g_reciprocalTable[0][k], 0);
  for (int a = 1; a < 256; a++)
    for (int k = 0; k < 256; k++) ASSERT_EQ(g_reciprocalTable[a][k], 256 * k / a);
  EXPECT_EQ(g_reciprocalTable[1][255], 65280);   // needs the 16 bits
}

}  // namespace
