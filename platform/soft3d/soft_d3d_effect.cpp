// The effect of the software 3-D device: a small text descriptor of our own
// (parameters, samplers, one technique, passes naming built-in pixel
// functions), its parser, the effect calls and the four pass functions.
//
// Descriptor, one item per line, fields separated by spaces:
//   ZTFX 1
//   param texture|float|float2 <name> [default values]
//   sampler <name> <texture parameter> <min> <mag> <mip> <addressU> <addressV>
//   technique <name>
//   pass <name> crossfade|rule|sharpbilinear|bicubic
// Filters: point, linear, none; addresses: clamp, wrap. The pass functions
// find their parameters and samplers by the fixed names below.
#include "platform/soft3d/soft_d3d_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// Handles given to callers are the addresses of these items inside the effect, so a handle needs
// no freeing and dies with its effect.
struct SoftFxItem {
  uint32_t kind;   // 0 technique, 1 parameter
  int32_t index;
};

// Call state lives in three fields: techniqueSet must be true before Begin, begun is true between
// Begin and End, and pass is -1 except between BeginPass and EndPass. A parameter's index is the
// same in names, types, paramItems and the value and texture arrays of current.
struct SoftEffect {
  uint32_t refs;
  SoftDevice* dev;
  uint32_t paramCount;
  std::string names[SOFT_FX_PARAM_MAX];
  SoftFxType types[SOFT_FX_PARAM_MAX];
  SoftPassValues current;                   // values as set (take effect at BeginPass or CommitChanges)
  SoftFxItem paramItems[SOFT_FX_PARAM_MAX];
  std::string techniqueName;
  SoftFxItem techniqueItem;
  uint32_t samplerCount;
  std::string samplerNames[SOFT_FX_SAMPLER_MAX];
  SoftFxSampler samplers[SOFT_FX_SAMPLER_MAX];
  uint32_t passCount;
  SoftPassKind passes[4];
  int32_t passSampler[3];                   // sampler index of Samp1..Samp3
  SoftPassBindings bind;
  // Nothing clears this after SetTechnique, so one call serves any number of Begin/End pairs.
  bool techniqueSet;
  bool begun;
  int32_t pass;
  // Device states copied at Begin and written back whole at End.
  SoftDeviceStates saved;
};

namespace {

// Order matters to the parser: a sampler line looks up its texture parameter at once, and a pass
// line needs the technique before it.
const char BUILTIN[] =
    "ZTFX 1\n"
    "param texture ZT_Texture1\n"
    "param texture ZT_Texture2\n"
    "param texture ZT_Texture3\n"
    "param float ZT_AlphaVal 0\n"
    "param float ZT_FadeVal 0\n"
    "param float ZT_FadeVal2 0\n"
    "param float2 ZT_TexSize 0 0\n"
    "param float2 ZT_TexDiffU 0 0\n"
    "param float2 SharpN 1.25 1.25\n"
    "sampler Samp1 ZT_Texture1 linear linear none clamp clamp\n"
    "sampler Samp2 ZT_Texture2 linear linear none clamp clamp\n"
    "sampler Samp3 ZT_Texture3 point point none clamp clamp\n"
    "technique ZT_ShaderTest1\n"
    "pass Pass0 crossfade\n"
    "pass Pass1 rule\n"
    "pass Pass2 sharpbilinear\n"
    "pass Pass3 bicubic\n";

// Splits a line into at most 10 words; false on too many words.
bool Words(const std::string& line, std::vector<std::string>* out) {
  out->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    // Trailing blanks leave j equal to i; the test keeps them from adding an empty word, so a
    // blank line yields an empty list.
    if (j > i) out->push_back(line.substr(i, j - i));
    if (out->size() > 10) return false;
    i = j;
  }
  return true;
}

// The whole word must be a finite number: "1.5x" fails because text is left over, "1e99" because
// it overflows to infinity. On failure *out keeps its old value.
bool ParseFloat(const std::string& s, float* out) {
  char* end = nullptr;
  float v = std::strtof(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool ParseFilter(const std::string& s, uint32_t* out) {
  if (s == "point") *out = SOFT_TEXF_POINT;
  else if (s == "linear") *out = SOFT_TEXF_LINEAR;
  else if (s == "none") *out = SOFT_TEXF_NONE;
  else return false;
  return true;
}

bool ParseAddress(const std::string& s, uint32_t* out) {
  if (s == "clamp") *out = SOFT_TADDRESS_CLAMP;
  else if (s == "wrap") *out = SOFT_TADDRESS_WRAP;
  else return false;
  return true;
}

// Matches name and type together, so a float named like a wanted float2 is not found. The first
// match wins; -1 means none.
int32_t FindParam(const SoftEffect* fx, const char* name, SoftFxType type) {
  for (uint32_t i = 0; i < fx->paramCount; ++i)
    if (fx->names[i] == name && fx->types[i] == type) return int32_t(i);
  return -1;
}

// Parses the descriptor into fx; an error text otherwise.
bool Parse(SoftEffect* fx, const char* data, size_t size, std::string* err) {
  // The copy is bounded by size, so the caller's data needs no terminator.
  std::string text(data, size);
  // Later steps use C strings, which stop at a NUL: strtof would take a word "1", NUL, "x" for a
  // plain 1.
  if (text.find('\0') != std::string::npos) {
    *err = "descriptor holds a NUL byte";
    return false;
  }
  std::vector<std::string> w;
  size_t pos = 0;
  int lineNo = 0;
  bool header = false;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // A last line without a newline moves pos to the end, which stops the loop after that line is
    // handled.
    pos = nl == std::string::npos ? text.size() : nl + 1;
    ++lineNo;
    const std::string at = "line " + std::to_string(lineNo) + ": ";
    if (!Words(line, &w)) {
      *err = at + "too many fields";
      return false;
    }
    // Blank lines are skipped, even before the header, but they have been counted, so error texts
    // give the true line number.
    if (w.empty()) continue;
    if (!header) {
      if (w.size() != 2 || w[0] != "ZTFX" || w[1] != "1") {
        *err = at + "not an effect descriptor (expected \"ZTFX 1\")";
        return false;
      }
      header = true;
    } else if (w[0] == "param") {
      if (w.size() < 3 || fx->paramCount >= SOFT_FX_PARAM_MAX) {
        *err = at + "bad or too many parameters";
        return false;
      }
      uint32_t i = fx->paramCount;
      size_t want;
      if (w[1] == "texture") fx->types[i] = SOFT_FXT_TEXTURE, want = 0;
      else if (w[1] == "float") fx->types[i] = SOFT_FXT_FLOAT, want = 1;
      else if (w[1] == "float2") fx->types[i] = SOFT_FXT_FLOAT2, want = 2;
      else {
        *err = at + "unknown parameter type " + w[1];
        return false;
      }
      // Defaults come all or not at all: a float2 line has 3 or 5 words, and 4 is an error. A
      // texture line has exactly 3.
      if (w.size() != 3 + want && !(want > 0 && w.size() == 3)) {
        *err = at + "wrong number of default values";
        return false;
      }
      // Without defaults the loop does not run and the values stay at the zeros the effect was
      // created with.
      for (size_t k = 0; k < want && w.size() > 3; ++k)
        if (!ParseFloat(w[3 + k], &fx->current.values[i][k])) {
          *err = at + "bad default value " + w[3 + k];
          return false;
        }
      fx->names[i] = w[2];
      fx->paramItems[i] = {1, int32_t(i)};
      ++fx->paramCount;
    } else if (w[0] == "sampler") {
      if (w.size() != 8 || fx->samplerCount >= SOFT_FX_SAMPLER_MAX) {
        *err = at + "bad or too many samplers";
        return false;
      }
      SoftFxSampler& s = fx->samplers[fx->samplerCount];
      s.param = FindParam(fx, w[2].c_str(), SOFT_FXT_TEXTURE);
      // The mip filter is only checked for a valid word; its value is not kept.
      uint32_t mip;
      if (s.param < 0 || !ParseFilter(w[3], &s.minFilter) || !ParseFilter(w[4], &s.magFilter) ||
          !ParseFilter(w[5], &mip) || !ParseAddress(w[6], &s.addressU) || !ParseAddress(w[7], &s.addressV)) {
        *err = at + "bad sampler " + w[1];
        return false;
      }
      fx->samplerNames[fx->samplerCount++] = w[1];
    } else if (w[0] == "technique") {
      // An empty name doubles as "no technique yet", which works because Words never returns an
      // empty word.
      if (w.size() != 2 || !fx->techniqueName.empty()) {
        *err = at + "one technique with a name is expected";
        return false;
      }
      fx->techniqueName = w[1];
    } else if (w[0] == "pass") {
      // The pass name must be present but is not stored; callers pick passes by their index in
      // descriptor order.
      if (w.size() != 3 || fx->techniqueName.empty() || fx->passCount >= 4) {
        *err = at + "bad pass (or more than four, or before the technique)";
        return false;
      }
      SoftPassKind k;
      if (w[2] == "crossfade") k = SOFT_PASS_CROSSFADE;
      else if (w[2] == "rule") k = SOFT_PASS_RULE;
      else if (w[2] == "sharpbilinear") k = SOFT_PASS_SHARP_BILINEAR;
      else if (w[2] == "bicubic") k = SOFT_PASS_BICUBIC;
      else {
        *err = at + "unknown pass function " + w[2];
        return false;
      }
      fx->passes[fx->passCount++] = k;
    } else {
      *err = at + "unknown item " + w[0];
      return false;
    }
  }
  if (!header || fx->techniqueName.empty() || fx->passCount == 0) {
    *err = "descriptor without header, technique or passes";
    return false;
  }
  // The pass functions read these by name.
  static const char* const samplerNames[3] = {"Samp1", "Samp2", "Samp3"};
  // Names are resolved to indices once here, so that running a pass compares no strings. All three
  // samplers are required, whichever passes are listed; if a name occurs twice, the later one is
  // used.
  for (int i = 0; i < 3; ++i) {
    fx->passSampler[i] = -1;
    for (uint32_t j = 0; j < fx->samplerCount; ++j)
      if (fx->samplerNames[j] == samplerNames[i]) fx->passSampler[i] = int32_t(j);
    if (fx->passSampler[i] < 0) {
      *err = std::string("missing sampler ") + samplerNames[i];
      return false;
    }
  }
  SoftPassBindings& b = fx->bind;
  b.alphaVal = FindParam(fx, SOFT_FX_ALPHAVAL, SOFT_FXT_FLOAT);
  b.fadeVal = FindParam(fx, SOFT_FX_FADEVAL, SOFT_FXT_FLOAT);
  b.fadeVal2 = FindParam(fx, SOFT_FX_FADEVAL2, SOFT_FXT_FLOAT);
  b.texSize = FindParam(fx, SOFT_FX_TEXSIZE, SOFT_FXT_FLOAT2);
  b.texDiffU = FindParam(fx, SOFT_FX_TEXDIFFU, SOFT_FXT_FLOAT2);
  b.sharpN = FindParam(fx, SOFT_FX_SHARPN, SOFT_FXT_FLOAT2);
  // SoftI_RunPass indexes with these bindings without testing them, so a descriptor lacking one is
  // refused even if its passes would not read it.
  if (b.alphaVal < 0 || b.fadeVal < 0 || b.fadeVal2 < 0 || b.texSize < 0 || b.texDiffU < 0 || b.sharpN < 0) {
    *err = "missing a parameter the pass functions read";
    return false;
  }
  for (int i = 0; i < 3; ++i) b.tex[i] = fx->samplers[fx->passSampler[i]].param;
  fx->techniqueItem = {0, 0};
  return true;
}

// The caller owns the single reference. Returns null when memory runs out, so an error text can be
// absent even though the call failed.
SoftBuffer* MakeBuffer(const std::string& text) {
  SoftBuffer* b = new (std::nothrow) SoftBuffer();
  if (!b) return nullptr;
  b->refs = 1;
  b->text = text;
  SoftI_LiveAdd(1);
  return b;
}

bool OnOwner(SoftEffect* fx) { return fx && SoftI_OnOwner(fx->dev); }

// Turns a caller's handle into a parameter item, or null if it is foreign, is the technique's
// handle or has the wrong type. The handle is dereferenced only after it has matched one of this
// effect's own items.
const SoftFxItem* AsParam(SoftEffect* fx, SoftFxHandle h, SoftFxType type) {
  // Only a handle of this effect (compared by identity, never by order).
  bool mine = false;
  for (uint32_t i = 0; i < fx->paramCount && !mine; ++i) mine = h == &fx->paramItems[i];
  if (!mine) return nullptr;
  // A request for float also accepts a float2, since the float calls serve both; they work out the
  // allowed count from the real type.
  if (fx->types[h->index] != type && !(type == SOFT_FXT_FLOAT && fx->types[h->index] == SOFT_FXT_FLOAT2)) return nullptr;
  return h;
}

// samp is 0 to 2 for Samp1 to Samp3. The sampler names a parameter, and that parameter's slot in
// pv holds the texture.
SoftColor Tap(const SoftEffect* fx, const SoftPassValues& pv, int samp, float u, float v) {
  const SoftFxSampler& s = fx->samplers[fx->passSampler[samp]];
  const SoftTexture* t = pv.textures[s.param];
  // An unset texture reads as opaque black, so a missing rule picture acts as red 0.
  if (!t) return {0.0f, 0.0f, 0.0f, 1.0f};
  return SoftI_Sample(t->level0, u, v, s.magFilter, s.addressU, s.addressV);
}

// Using floor keeps the result non-negative for coordinates left of zero: -0.25 gives 0.75, not
// -0.25.
float Frac(float v) { return v - std::floor(v); }

SoftColor Add(SoftColor a, SoftColor b, float k) {
  return {a.r + b.r * k, a.g + b.g * k, a.b + b.b * k, a.a + b.a * k};
}

// t is not clamped here; a value outside 0 to 1 extrapolates beyond a or b.
SoftColor LerpC(SoftColor a, SoftColor b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

// The effect keeps plain texture pointers, so they must be cleared when a texture goes away. The
// saved states need it too, or End would put the old pointer back into the device.
void SoftI_EffectForgetTexture(SoftEffect* fx, SoftTexture* tex) {
  for (auto& t : fx->current.textures)
    if (t == tex) t = nullptr;
  for (auto& t : fx->saved.textures)
    if (t == tex) t = nullptr;
}

// Computes one pixel's colour from its eight coordinate pairs. An active pass is required, as
// passEffect and pass are used unchecked. Values come from the device's copy made by BeginPass or
// CommitChanges, not from fx->current.
SoftColor SoftI_RunPass(SoftDevice* dev, const float tc[8][2]) {
  const SoftEffect* fx = dev->passEffect;
  const SoftPassValues& pv = dev->passValues;
  const SoftPassBindings& b = fx->bind;
  const float u = tc[0][0], v = tc[0][1];
  switch (fx->passes[dev->pass]) {
    case SOFT_PASS_CROSSFADE: {
      // At 0 the result is Samp1, at 1 Samp2; 0.25 gives three quarters of the first and one
      // quarter of the second. Alpha is blended too, then scaled by the alpha value.
      float f = pv.values[b.fadeVal][0];
      SoftColor c = LerpC(Tap(fx, pv, 0, u, v), Tap(fx, pv, 1, u, v), f);
      c.a *= pv.values[b.alphaVal][0];
      return c;
    }
    case SOFT_PASS_RULE: {
      SoftColor c1 = Tap(fx, pv, 0, u, v);
      float r = Tap(fx, pv, 1, u, v).r;
      // Dark rule pixels appear first. With fade 0.5 and factor 4, red 0.2 gives (0.5 - 0.1) * 4 =
      // 1.6, clamped to 1; red 0.6 gives 0.8; red 1 gives 0. A larger factor makes the edge
      // between hidden and shown harder.
      float k = std::clamp((pv.values[b.fadeVal][0] - 0.5f * r) * pv.values[b.fadeVal2][0], 0.0f, 1.0f);
      c1.a = c1.a * k * pv.values[b.alphaVal][0];
      return c1;
    }
    case SOFT_PASS_SHARP_BILINEAR: {
      // Pairs 0 and 1 form one row of the 2x2 block and pairs 2 and 3 the other. The blend
      // position within the texel comes from pair 0 alone.
      SoftColor p0 = Tap(fx, pv, 2, tc[0][0], tc[0][1]), p1 = Tap(fx, pv, 2, tc[1][0], tc[1][1]);
      SoftColor p2 = Tap(fx, pv, 2, tc[2][0], tc[2][1]), p3 = Tap(fx, pv, 2, tc[3][0], tc[3][1]);
      // Steepens the bilinear weight around the middle. With factor 1.25 a fraction of 0.1 gives
      // 0, 0.3 gives 0.25, 0.5 stays 0.5 and 0.9 gives 1, so the outer tenths show a single texel.
      // Factor 1 would be plain bilinear.
      float wx = std::clamp((Frac(u * pv.values[b.texSize][0]) - 0.5f) * pv.values[b.sharpN][0] + 0.5f, 0.0f, 1.0f);
      float wy = std::clamp((Frac(v * pv.values[b.texSize][1]) - 0.5f) * pv.values[b.sharpN][1] + 0.5f, 0.0f, 1.0f);
      SoftColor c = LerpC(LerpC(p0, p1, wx), LerpC(p2, p3, wx), wy);
      return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
              std::clamp(c.a, 0.0f, 1.0f)};
    }
    case SOFT_PASS_BICUBIC: {
      // Cubic weights for four neighbouring taps; they sum to 1, so flat areas keep their colour.
      // f = 0 gives 0, 1, 0, 0 and f = 0.5 gives -0.125, 0.625, 0.625, -0.125.
      auto weights = [](float f, float w[4]) {
        float f2 = f * f, f3 = f2 * f;
        w[0] = -f3 + 2.0f * f2 - f;
        w[1] = f3 - 2.0f * f2 + 1.0f;
        w[2] = -f3 + f2 + f;
        w[3] = f3 - f2;
      };
      float wx[4], wy[4];
      weights(Frac(u * pv.values[b.texSize][0]), wx);
      weights(Frac(v * pv.values[b.texSize][1]), wy);
      const float du = pv.values[b.texDiffU][0], dv = pv.values[b.texDiffU][1];
      SoftColor out{0.0f, 0.0f, 0.0f, 0.0f};
      // Eight pairs make sixteen taps: in row k, pairs k and k + 4 are the first two columns, and
      // the same pairs shifted by the difference value are the last two.
      for (int k = 0; k < 4; ++k) {
        SoftColor row{0.0f, 0.0f, 0.0f, 0.0f};
        row = Add(row, Tap(fx, pv, 2, tc[k][0], tc[k][1]), wx[0]);
        row = Add(row, Tap(fx, pv, 2, tc[k + 4][0], tc[k + 4][1]), wx[1]);
        row = Add(row, Tap(fx, pv, 2, tc[k][0] + du, tc[k][1] + dv), wx[2]);
        row = Add(row, Tap(fx, pv, 2, tc[k + 4][0] + du, tc[k + 4][1] + dv), wx[3]);
        out = Add(out, row, wy[k]);
      }
      // Not clamped: the outer weights are negative, so sharp edges can leave the range 0 to 1.
      return out;
    }
  }
  return {0.0f, 0.0f, 0.0f, 0.0f};
}

const uint8_t* SoftX_BuiltinEffect(uint32_t* size) {
  // The size leaves out the literal's closing NUL, which the parser would reject.
  if (size) *size = uint32_t(sizeof BUILTIN - 1);
  return reinterpret_cast<const uint8_t*>(BUILTIN);
}

// On success the caller holds one reference to the effect, and the effect holds one on the device
// until its last release. If the descriptor is refused, *out stays null and the reason goes to
// errors when the caller asked for it.
SoftResult SoftX_CreateEffect(SoftDevice* dev, const void* data, uint32_t size, const void* defines,
                              const void* include, uint32_t flags, const void* pool, SoftEffect** out,
                              SoftBuffer** errors) {
  (void)flags;
  if (out) *out = nullptr;
  if (errors) *errors = nullptr;
  if (!dev || !data || !out || !SoftI_OnOwner(dev)) return SOFT_E_FAIL;
  if (SoftI_Fault(SOFT_CALL_CREATE_EFFECT)) {
    if (errors) *errors = MakeBuffer("effect creation failed (injected)");
    return SOFT_E_FAIL;
  }
  if (defines || include || pool || size == 0 || size > 65536) {
    if (errors) *errors = MakeBuffer("unsupported arguments or descriptor size");
    return SOFT_E_FAIL;
  }
  // The parentheses zero the plain members; Parse relies on that for its counters and unset
  // defaults, and the effect calls for their flags.
  SoftEffect* fx = new (std::nothrow) SoftEffect();
  if (!fx) return SOFT_E_FAIL;
  std::string err;
  if (!Parse(fx, static_cast<const char*>(data), size, &err)) {
    // A plain delete is enough, as the effect is not yet in the device's list or the live count
    // and holds no device reference.
    delete fx;
    if (errors) *errors = MakeBuffer(err);
    return SOFT_E_FAIL;
  }
  fx->refs = 1;
  fx->dev = dev;
  // Zero would mean that pass 0 is open.
  fx->pass = -1;
  dev->effects.push_back(fx);
  SoftI_DeviceAddRef(dev);
  SoftI_LiveAdd(1);
  *out = fx;
  return SOFT_OK;
}

uint32_t SoftEffect_AddRef(SoftEffect* fx) { return fx ? ++fx->refs : 0; }

uint32_t SoftEffect_Release(SoftEffect* fx) {
  if (!fx || fx->refs == 0) return 0;
  uint32_t left = --fx->refs;
  if (left == 0) {
    // Kept aside because fx is gone by the time the device reference is dropped. That release
    // comes last, since it may be the device's final one and the steps before still use the
    // device.
    SoftDevice* dev = fx->dev;
    if (dev->passEffect == fx) {
      dev->passEffect = nullptr;
      dev->pass = -1;
    }
    dev->effects.erase(std::remove(dev->effects.begin(), dev->effects.end(), fx), dev->effects.end());
    delete fx;
    SoftI_LiveAdd(-1);
    SoftI_DeviceRelease(dev);
  }
  return left;
}

SoftFxHandle SoftEffect_GetTechniqueByName(SoftEffect* fx, const char* name) {
  if (!OnOwner(fx) || !name || SoftI_Fault(SOFT_CALL_FX_GET_TECHNIQUE)) return nullptr;
  return fx->techniqueName == name ? &fx->techniqueItem : nullptr;
}

// Parameters have no nesting, so any parent handle is refused. The type is not checked here but
// when the handle is used.
SoftFxHandle SoftEffect_GetParameterByName(SoftEffect* fx, SoftFxHandle parent, const char* name) {
  if (!OnOwner(fx) || !name || parent) return nullptr;
  for (uint32_t i = 0; i < fx->paramCount; ++i)
    if (fx->names[i] == name) return &fx->paramItems[i];
  return nullptr;
}

// Refused between Begin and End.
SoftResult SoftEffect_SetTechnique(SoftEffect* fx, SoftFxHandle technique) {
  if (!OnOwner(fx) || SoftI_Fault(SOFT_CALL_FX_SET_TECHNIQUE)) return SOFT_E_FAIL;
  if (technique != &fx->techniqueItem || fx->begun) return SOFT_E_FAIL;
  fx->techniqueSet = true;
  return SOFT_OK;
}

SoftResult SoftEffect_Begin(SoftEffect* fx, uint32_t* passes, uint32_t flags) {
  if (!OnOwner(fx) || SoftI_Fault(SOFT_CALL_FX_BEGIN)) return SOFT_E_FAIL;
  if (!fx->techniqueSet || fx->begun || flags != 0) return SOFT_E_FAIL;
  fx->saved = fx->dev->st;
  fx->begun = true;
  if (passes) *passes = fx->passCount;
  return SOFT_OK;
}

SoftResult SoftEffect_BeginPass(SoftEffect* fx, uint32_t pass) {
  if (!OnOwner(fx) || SoftI_Fault(SOFT_CALL_FX_BEGIN_PASS)) return SOFT_E_FAIL;
  // Passes cannot nest: the open one must be ended before another begins.
  if (!fx->begun || fx->pass >= 0 || pass >= fx->passCount) return SOFT_E_FAIL;
  SoftDevice* dev = fx->dev;
  fx->pass = int32_t(pass);
  dev->passEffect = fx;
  dev->pass = int32_t(pass);
  // A full copy, so setters called during the pass change only fx->current.
  dev->passValues = fx->current;
  return SOFT_OK;
}

SoftResult SoftEffect_CommitChanges(SoftEffect* fx) {
  if (!OnOwner(fx) || SoftI_Fault(SOFT_CALL_FX_COMMIT)) return SOFT_E_FAIL;
  if (fx->pass < 0) return SOFT_E_FAIL;
  // If another effect has begun a pass on the device since, its values are left alone and the call
  // still succeeds.
  if (fx->dev->passEffect == fx) fx->dev->passValues = fx->current;
  return SOFT_OK;
}

SoftResult SoftEffect_EndPass(SoftEffect* fx) {
  if (!OnOwner(fx) || SoftI_Fault(SOFT_CALL_FX_END_PASS)) return SOFT_E_FAIL;
  if (fx->pass < 0) return SOFT_E_FAIL;
  fx->pass = -1;
  if (fx->dev->passEffect == fx) {
    fx->dev->passEffect = nullptr;
    fx->dev->pass = -1;
  }
  return SOFT_OK;
}

// Also closes a pass left open, so EndPass is not strictly needed before it.
SoftResult SoftEffect_End(SoftEffect* fx) {
  if (!OnOwner(fx) || SoftI_Fault(SOFT_CALL_FX_END)) return SOFT_E_FAIL;
  if (!fx->begun) return SOFT_E_FAIL;
  SoftDevice* dev = fx->dev;
  fx->pass = -1;
  if (dev->passEffect == fx) {
    dev->passEffect = nullptr;
    dev->pass = -1;
  }
  // Drops every change made to these device states since Begin, including those made by the caller
  // directly.
  dev->st = fx->saved;
  fx->begun = false;
  return SOFT_OK;
}

SoftResult SoftEffect_SetTexture(SoftEffect* fx, SoftFxHandle param, SoftTexture* tex) {
  if (!OnOwner(fx) || SoftI_Fault(SOFT_CALL_FX_SET_TEXTURE)) return SOFT_E_FAIL;
  const SoftFxItem* p = AsParam(fx, param, SOFT_FXT_TEXTURE);
  // A null texture is allowed and empties the slot. Any other must belong to the same device and
  // lie in the default pool.
  if (!p || (tex && (tex->dev != fx->dev || tex->level0->pool != SOFT_POOL_DEFAULT))) return SOFT_E_FAIL;
  fx->current.textures[p->index] = tex;
  return SOFT_OK;
}

// On a float2 this sets the first component and leaves the second as it was.
SoftResult SoftEffect_SetFloat(SoftEffect* fx, SoftFxHandle param, float value) {
  return SoftEffect_SetFloatArray(fx, param, &value, 1);
}

SoftResult SoftEffect_SetFloatArray(SoftEffect* fx, SoftFxHandle param, const float* values, uint32_t count) {
  if (!OnOwner(fx) || SoftI_Fault(SOFT_CALL_FX_SET_FLOAT)) return SOFT_E_FAIL;
  const SoftFxItem* p = AsParam(fx, param, SOFT_FXT_FLOAT);
  if (!p || !values) return SOFT_E_FAIL;
  uint32_t n = fx->types[p->index] == SOFT_FXT_FLOAT2 ? 2 : 1;
  // Fewer values than the parameter holds are accepted, more are not: a float2 takes 1 or 2, a
  // float exactly 1.
  if (count == 0 || count > n) return SOFT_E_FAIL;
  for (uint32_t i = 0; i < count; ++i) fx->current.values[p->index][i] = values[i];
  return SOFT_OK;
}

// Reads the values as last set, which during a pass may differ from those being drawn with until
// CommitChanges.
SoftResult SoftEffect_GetFloatArray(SoftEffect* fx, SoftFxHandle param, float* values, uint32_t count) {
  if (!OnOwner(fx)) return SOFT_E_FAIL;
  const SoftFxItem* p = AsParam(fx, param, SOFT_FXT_FLOAT);
  if (!p || !values) return SOFT_E_FAIL;
  uint32_t n = fx->types[p->index] == SOFT_FXT_FLOAT2 ? 2 : 1;
  if (count == 0 || count > n) return SOFT_E_FAIL;
  for (uint32_t i = 0; i < count; ++i) values[i] = fx->current.values[p->index][i];
  return SOFT_OK;
}
