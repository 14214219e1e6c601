// The software 3-D device: the object, the device, surfaces and textures,
// states, copies and loaders, matrices and the test knobs. The rasteriser is
// in soft_d3d_raster.cpp, the effect in soft_d3d_effect.cpp.
#include "platform/soft3d/soft_d3d_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// ---------------------------------------------------------------- test knobs
// The knobs are process-wide and meant to be set by a test before it drives
// the device from one thread.
struct FaultPlan {
  // SoftI_Fault counts this down to 1 and leaves it there, so once the first failure is due the
  // remaining failures follow on consecutive calls.
  uint32_t wait = 0;    // calls to let through before the first failure (1 = fail the next)
  uint32_t fails = 0;   // failures still to give; SOFT_FAIL_FOREVER = all
};

// The defaults list no display modes, so the mode count is 0 and enumeration fails until a test
// supplies a list.
SoftTestConfig DefaultConfig() {
  SoftTestConfig c{};
  c.maxTextureWidth = 8192;
  c.maxTextureHeight = 8192;
  c.pixelShaderVersion = SoftPixelShaderVersion(2, 0);
  // Bytes added to the end of each row when a surface is created. A surface keeps the pitch it was
  // made with, so a later change affects new surfaces only.
  c.extraPitch = 0;
  c.renderTargetDataMismatch = SOFT_MISMATCH_FAIL;
  c.adapterCount = 1;
  c.displayMode = {1024, 768, 60, SOFT_FMT_X8R8G8B8};
  c.modeCount = 0;
  return c;
}

// Mostly read at the moment of a call. The texture limits and pixel shader version are the
// exception: SoftD3D_CreateDevice copies them into the device's caps, so changing them here does
// not reach a device that already exists.
SoftTestConfig g_cfg = DefaultConfig();
// One plan per call site, indexed by SoftCall. Zero-initialised plans have no failures to give, so
// nothing fails until SoftTest_FailCall arms a site.
FaultPlan g_faults[SOFT_CALL_COUNT];
// Raised inside SoftI_Fault, so a call refused before it gets there, for a null device or the
// wrong thread for instance, is not counted, while one refused later for bad arguments is.
uint64_t g_callCounts[SOFT_CALL_COUNT];
// Runs of answers TestCooperativeLevel gives before OK.
struct CoopRun {
  SoftResult result;
  uint32_t times;
};
constexpr int COOP_RUNS = 8;
// A queue with its front at index 0; only the first g_coopCount entries mean anything.
CoopRun g_coop[COOP_RUNS];
int g_coopCount = 0;
// A texture and its level 0 count as one object, and a back buffer is part of its device. Relaxed
// atomics are enough because this is only a tally and orders no other memory.
std::atomic<int> g_liveObjects{0};

// At 4 bytes a pixel the widest row is 16384 * 4 = 65536 bytes before the extra pitch, which
// leaves ample room in the 32-bit pitch.
constexpr uint32_t MAX_SURFACE_SIDE = 16384;

// These are the formats whose byte layout SoftI_ReadArgb and SoftI_WriteArgb handle; a new one has
// to be added there, and to the bpp choice in AllocBits, as well.
bool FormatStorable(SoftFormat f) {
  return f == SOFT_FMT_A8R8G8B8 || f == SOFT_FMT_X8R8G8B8 || f == SOFT_FMT_A4R4G4B4;
}

// Makes the pixel store of a surface; false when the size is out of range or
// memory runs out.
bool AllocBits(SoftSurface* s, SoftFormat format, uint32_t w, uint32_t h, uint32_t extraPitch) {
  if (w == 0 || h == 0 || w > MAX_SURFACE_SIDE || h > MAX_SURFACE_SIDE || !FormatStorable(format)) return false;
  s->format = format;
  s->width = w;
  s->height = h;
  s->bpp = format == SOFT_FMT_A4R4G4B4 ? 2 : 4;
  // The pitch is in bytes, not pixels: 5 pixels of A4R4G4B4 with 6 extra bytes give 5 * 2 + 6 =
  // 16. Address rows by pitch, never by width * bpp.
  s->pitch = w * s->bpp + extraPitch;
  try {
    // Fills with zeros, so a new surface reads as transparent black, or as opaque black in
    // X8R8G8B8, where the read forces the alpha to 255.
    s->bits.assign(size_t(s->pitch) * h, 0);
  } catch (const std::bad_alloc&) {
    // The vector reports lack of memory by throwing, whereas the rest of the device reports
    // failure by return value. The surface already has its size fields set by now, so the caller
    // must discard it.
    return false;
  }
  return true;
}

// Takes no device reference and does not touch the live count. The creators do both once nothing
// more can fail, which is why their failure paths can simply delete the surface.
SoftSurface* NewSurface(SoftDevice* dev) {
  SoftSurface* s = new (std::nothrow) SoftSurface();
  if (!s) return nullptr;
  s->dev = dev;
  return s;
}

// Writes the arrays directly instead of going through the setters, so the defaults neither count
// as state changes nor pass the fault sites.
void InitStates(SoftDeviceStates* st) {
  // Clears the texture bindings too, and gives any state not named below the value 0.
  std::memset(st, 0, sizeof *st);
  st->rs[SOFT_RS_CULLMODE] = SOFT_CULL_CCW;
  st->rs[SOFT_RS_ZENABLE] = 0;   // no depth buffer: off
  st->rs[SOFT_RS_ZWRITEENABLE] = 1;
  st->rs[SOFT_RS_ZFUNC] = SOFT_CMP_LESSEQUAL;
  st->rs[SOFT_RS_LIGHTING] = 1;
  st->rs[SOFT_RS_ALPHABLENDENABLE] = 0;
  st->rs[SOFT_RS_DITHERENABLE] = 0;
  st->rs[SOFT_RS_SRCBLEND] = SOFT_BLEND_ONE;
  st->rs[SOFT_RS_DESTBLEND] = SOFT_BLEND_ZERO;
  st->rs[SOFT_RS_BLENDOP] = SOFT_BLENDOP_ADD;
  st->rs[SOFT_RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < SOFT_MAX_STAGES; ++i) {
    st->samp[i][SOFT_SAMP_ADDRESSU] = SOFT_TADDRESS_WRAP;
    st->samp[i][SOFT_SAMP_ADDRESSV] = SOFT_TADDRESS_WRAP;
    st->samp[i][SOFT_SAMP_MAGFILTER] = SOFT_TEXF_POINT;
    st->samp[i][SOFT_SAMP_MINFILTER] = SOFT_TEXF_POINT;
    st->samp[i][SOFT_SAMP_MIPFILTER] = SOFT_TEXF_NONE;
    // Only stage 0 starts with an operation; the later stages stay disabled until a caller sets
    // them.
    st->tss[i][SOFT_TSS_COLOROP] = i == 0 ? SOFT_TOP_MODULATE : SOFT_TOP_DISABLE;
    st->tss[i][SOFT_TSS_COLORARG1] = SOFT_TA_TEXTURE;
    st->tss[i][SOFT_TSS_COLORARG2] = SOFT_TA_CURRENT;
    st->tss[i][SOFT_TSS_ALPHAOP] = i == 0 ? SOFT_TOP_SELECTARG1 : SOFT_TOP_DISABLE;
    st->tss[i][SOFT_TSS_ALPHAARG1] = SOFT_TA_TEXTURE;
    st->tss[i][SOFT_TSS_ALPHAARG2] = SOFT_TA_CURRENT;
  }
}

// Enumerated states are checked as ranges between their first and last named value, so this
// depends on those constants being contiguous. On/off states accept exactly 0 or 1, and a state
// without a case is refused.
bool RenderStateValid(SoftRenderState state, uint32_t v) {
  switch (state) {
    case SOFT_RS_CULLMODE: return v >= SOFT_CULL_NONE && v <= SOFT_CULL_CCW;
    case SOFT_RS_ZFUNC: return v >= SOFT_CMP_NEVER && v <= SOFT_CMP_ALWAYS;
    case SOFT_RS_SRCBLEND:
    case SOFT_RS_DESTBLEND: return v >= SOFT_BLEND_ZERO && v <= SOFT_BLEND_INVDESTCOLOR;
    case SOFT_RS_BLENDOP: return v >= SOFT_BLENDOP_ADD && v <= SOFT_BLENDOP_MAX;
    case SOFT_RS_ZENABLE:
    case SOFT_RS_ZWRITEENABLE:
    case SOFT_RS_LIGHTING:
    case SOFT_RS_ALPHABLENDENABLE:
    case SOFT_RS_DITHERENABLE: return v <= 1;
    // The texture factor is a packed colour, so every 32-bit value is meaningful.
    case SOFT_RS_TEXTUREFACTOR: return true;
    default: return false;
  }
}

// Addressing is limited to wrap and clamp. The mip filter has no lower bound, unlike the other two
// filters, because its default is SOFT_TEXF_NONE.
bool SamplerStateValid(SoftSamplerState state, uint32_t v) {
  switch (state) {
    case SOFT_SAMP_ADDRESSU:
    case SOFT_SAMP_ADDRESSV: return v == SOFT_TADDRESS_WRAP || v == SOFT_TADDRESS_CLAMP;
    case SOFT_SAMP_MAGFILTER:
    case SOFT_SAMP_MINFILTER: return v >= SOFT_TEXF_POINT && v <= SOFT_TEXF_ANISOTROPIC;
    case SOFT_SAMP_MIPFILTER: return v <= SOFT_TEXF_ANISOTROPIC;
    default: return false;
  }
}

// Arguments are accepted as plain selectors up to SOFT_TA_TFACTOR; a value with higher modifier
// bits added fails the same comparison.
bool StageStateValid(SoftStageState state, uint32_t v) {
  switch (state) {
    case SOFT_TSS_COLOROP:
    case SOFT_TSS_ALPHAOP: return v >= SOFT_TOP_DISABLE && v <= SOFT_TOP_BLENDCURRENTALPHA;
    case SOFT_TSS_COLORARG1:
    case SOFT_TSS_COLORARG2:
    case SOFT_TSS_ALPHAARG1:
    case SOFT_TSS_ALPHAARG2: return v <= SOFT_TA_TFACTOR;
    default: return false;
  }
}

// A surface the device may draw into: its back buffer or level 0 of one of
// its render-target textures.
bool IsRenderTarget(const SoftSurface* s) {
  // A plain offscreen surface has no container and is not a back buffer, so it is never a target
  // whatever its pool.
  return s->backBuffer || (s->container && (s->usage & SOFT_USAGE_RENDERTARGET));
}

// Frees the surface and its pixels and nothing more; the live count and the device reference are
// left to the caller.
void DestroySurfaceStore(SoftSurface* s) { delete s; }

// Runs when the last reference to a texture goes. Bindings are bare pointers without references,
// so a bound texture can die at any time and each place that may still name it has to be cleared
// first. A new place that stores texture pointers needs clearing here as well.
void DestroyTexture(SoftTexture* tex) {
  SoftDevice* dev = tex->dev;
  // Nothing of the device may keep pointing at a texture that is gone.
  for (uint32_t i = 0; i < SOFT_MAX_STAGES; ++i)
    if (dev->st.textures[i] == tex) dev->st.textures[i] = nullptr;
  for (uint32_t i = 0; i < SOFT_FX_PARAM_MAX; ++i)
    if (dev->passValues.textures[i] == tex) dev->passValues.textures[i] = nullptr;
  // Effects hold texture parameters of their own, and they are told while the texture is still
  // alive.
  for (SoftEffect* fx : dev->effects) SoftI_EffectForgetTexture(fx, tex);
  // A render target must always exist, so losing the current one falls back to the back buffer
  // with a full viewport; the old viewport could be larger than the new target.
  if (dev->renderTarget == tex->level0) {
    dev->renderTarget = dev->backBuffer;
    dev->viewport = {0, 0, dev->backBuffer->width, dev->backBuffer->height, 0.0f, 1.0f};
  }
  DestroySurfaceStore(tex->level0);
  delete tex;
  SoftI_LiveAdd(-1);
  // Has to come last: the texture may have held the final reference, in which case the device is
  // deleted here.
  SoftI_DeviceRelease(dev);
}

// Both surfaces must have the same format and size. Rows are copied one at a time because the
// pitches can differ if the extra pitch was changed between the two creations; the padding bytes
// are left alone.
void CopyRows(SoftSurface* dst, const SoftSurface* src) {
  const size_t row = size_t(src->width) * src->bpp;
  for (uint32_t y = 0; y < src->height; ++y)
    std::memcpy(dst->bits.data() + size_t(y) * dst->pitch, src->bits.data() + size_t(y) * src->pitch, row);
}

// Goes through 8-bit ARGB for each pixel, so any pair of storable formats works. The loop runs
// over the size of the source, and callers check beforehand that the two sizes agree.
void ConvertPixels(SoftSurface* dst, const SoftSurface* src) {
  for (uint32_t y = 0; y < src->height; ++y)
    for (uint32_t x = 0; x < src->width; ++x) SoftI_WriteArgb(dst, x, y, SoftI_ReadArgb(src, x, y));
}

// A missing rectangle means the whole surface. Callers use this to refuse partial copies, which
// the copy loops do not support.
bool WholeRect(const SoftRect* r, const SoftSurface* s) {
  return !r || (r->left == 0 && r->top == 0 && r->right == int32_t(s->width) && r->bottom == int32_t(s->height));
}

// Assembles bytes explicitly, so the result does not depend on the byte order of the host. The top
// byte is widened to unsigned first, because shifting a promoted int of 128 or more by 24 would
// run into the sign bit.
uint32_t ReadLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

// ---------------------------------------------------------------- shared helpers
bool SoftI_OnOwner(SoftDevice* dev) {
  // The acquire pairs with the release store made when ownership is taken. Without a match the
  // call is refused and counted, and that counter is atomic since the stray thread may run
  // alongside the owner.
  if (std::this_thread::get_id() == dev->owner.load(std::memory_order_acquire)) return true;
  dev->counters.wrongThread.fetch_add(1, std::memory_order_relaxed);
  return false;
}

// Counts the call and says whether it must fail. With wait 3 and fails 2, calls 1 and 2 pass (wait
// goes 3, 2, 1), calls 3 and 4 fail, and call 5 passes again. Each query uses up a step of the
// plan, so an entry point must ask exactly once per call.
bool SoftI_Fault(SoftCall call) {
  if (call >= SOFT_CALL_COUNT) return false;
  ++g_callCounts[call];
  FaultPlan& f = g_faults[call];
  if (f.fails == 0) return false;
  if (f.wait > 1) {
    --f.wait;
    return false;
  }
  // An endless plan is not counted down; it lasts until it is replaced or reset.
  if (f.fails != SOFT_FAIL_FOREVER) --f.fails;
  return true;
}

void SoftI_LiveAdd(int delta) { g_liveObjects.fetch_add(delta, std::memory_order_relaxed); }

// Used by child objects. Each texture, plain surface and declaration holds one device reference,
// so the device outlives them even after its creator has let go.
void SoftI_DeviceAddRef(SoftDevice* dev) { ++dev->refs; }

// Tears down in dependency order when the count reaches zero: back buffer, device, then the
// reference on the parent object. The parent pointer is copied out first because the device is
// gone by the time it is needed.
void SoftI_DeviceRelease(SoftDevice* dev) {
  if (--dev->refs != 0) return;
  SoftD3D* d3d = dev->d3d;
  DestroySurfaceStore(dev->backBuffer);
  delete dev;
  SoftI_LiveAdd(-1);
  SoftD3D_Release(d3d);
}

// Clamps and rounds to the nearest step: 0.5 gives 0.5 * 255 + 0.5 = 128, stored as 128.
uint8_t SoftI_ToByte(float v) {
  if (!(v > 0.0f)) return 0;   // also NaN
  if (v >= 1.0f) return 255;
  return uint8_t(std::floor(v * 255.0f + 0.5f));
}

// Integer rounding of c8 * 15 / 255 to the nearest step. 8 gives (120 + 127) / 255 = 0, 9 gives
// (135 + 127) / 255 = 1, and 255 gives 15.
static uint32_t Quant4(uint32_t c8) { return (c8 * 15 + 127) / 255; }

uint16_t SoftI_Quantise4(uint32_t argb) {
  return uint16_t((Quant4(argb >> 24) << 12) | (Quant4((argb >> 16) & 255) << 8) | (Quant4((argb >> 8) & 255) << 4) |
                  Quant4(argb & 255));
}

// Does no bounds check; x and y must lie inside the surface.
uint32_t SoftI_ReadArgb(const SoftSurface* s, uint32_t x, uint32_t y) {
  const uint8_t* p = s->bits.data() + size_t(y) * s->pitch + size_t(x) * s->bpp;
  if (s->format == SOFT_FMT_A4R4G4B4) {
    uint32_t w = ReadLe16(p);
    // Multiplying by 17 spreads 0..15 evenly over 0..255: 8 becomes 136 and 15 becomes 255. Quant4
    // turns each of these back into the same 4-bit value, so reading and rewriting a pixel loses
    // nothing.
    uint32_t a = (w >> 12) * 17, r = ((w >> 8) & 15) * 17, g = ((w >> 4) & 15) * 17, b = (w & 15) * 17;
    return (a << 24) | (r << 16) | (g << 8) | b;
  }
  uint32_t v = ReadLe32(p);
  // The fourth byte of this format is padding and may hold anything, so it is replaced by full
  // alpha.
  if (s->format == SOFT_FMT_X8R8G8B8) v |= 0xFF000000u;
  return v;
}

// The counterpart of SoftI_ReadArgb, with the lowest byte (blue) first in memory. For X8R8G8B8 the
// alpha byte is stored as given, but it reads back as 255.
void SoftI_WriteArgb(SoftSurface* s, uint32_t x, uint32_t y, uint32_t argb) {
  uint8_t* p = s->bits.data() + size_t(y) * s->pitch + size_t(x) * s->bpp;
  if (s->format == SOFT_FMT_A4R4G4B4) {
    uint16_t w = SoftI_Quantise4(argb);
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    return;
  }
  p[0] = uint8_t(argb);
  p[1] = uint8_t(argb >> 8);
  p[2] = uint8_t(argb >> 16);
  p[3] = uint8_t(argb >> 24);
}

SoftColor SoftI_ReadPixel(const SoftSurface* s, uint32_t x, uint32_t y) {
  uint32_t v = SoftI_ReadArgb(s, x, y);
  return {float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f,
          float(v >> 24) / 255.0f};
}

// Writes a float colour with clamping, where SoftI_WriteArgb takes a colour already packed into
// 8-bit channels.
void SoftI_WritePixel(SoftSurface* s, uint32_t x, uint32_t y, SoftColor c) {
  uint8_t* p = s->bits.data() + size_t(y) * s->pitch + size_t(x) * s->bpp;
  if (s->format == SOFT_FMT_A4R4G4B4) {
    // Straight from float to 4 bits, so a blended value is rounded once.
    auto q = [](float v) -> uint32_t {
      // The comparison is written negated so that NaN also ends up as 0; converting a NaN to an
      // integer would be undefined.
      if (!(v > 0.0f)) return 0;
      if (v >= 1.0f) return 15;
      return uint32_t(std::floor(v * 15.0f + 0.5f));
    };
    uint16_t w = uint16_t((q(c.a) << 12) | (q(c.r) << 8) | (q(c.g) << 4) | q(c.b));
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    return;
  }
  p[0] = SoftI_ToByte(c.b);
  p[1] = SoftI_ToByte(c.g);
  p[2] = SoftI_ToByte(c.r);
  p[3] = SoftI_ToByte(c.a);
}

// ---------------------------------------------------------------- the object
SoftD3D* SoftD3D_Create(uint32_t sdkVersion) {
  // The fault site is asked before the version is compared, so a call with the wrong version is
  // still counted and still uses up a planned failure.
  if (SoftI_Fault(SOFT_CALL_CREATE) || sdkVersion != SOFT_SDK_VERSION) return nullptr;
  SoftD3D* d3d = new (std::nothrow) SoftD3D{1};
  if (d3d) SoftI_LiveAdd(1);
  return d3d;
}

uint32_t SoftD3D_AddRef(SoftD3D* d3d) { return d3d ? ++d3d->refs : 0; }

// Each device holds a reference of its own, so the object may live on after the application has
// released it.
uint32_t SoftD3D_Release(SoftD3D* d3d) {
  if (!d3d || d3d->refs == 0) return 0;
  uint32_t left = --d3d->refs;
  if (left == 0) {
    delete d3d;
    SoftI_LiveAdd(-1);
  }
  return left;
}

uint32_t SoftD3D_GetAdapterCount(SoftD3D* d3d) { return d3d ? g_cfg.adapterCount : 0; }

SoftResult SoftD3D_GetAdapterDisplayMode(SoftD3D* d3d, uint32_t adapter, SoftDisplayMode* out) {
  if (SoftI_Fault(SOFT_CALL_GET_ADAPTER_DISPLAY_MODE)) return SOFT_E_FAIL;
  if (!d3d || !out || adapter >= g_cfg.adapterCount) return SOFT_E_FAIL;
  *out = g_cfg.displayMode;
  return SOFT_OK;
}

uint32_t SoftD3D_GetAdapterModeCount(SoftD3D* d3d, uint32_t adapter, SoftFormat format) {
  if (!d3d || adapter >= g_cfg.adapterCount) return 0;
  uint32_t n = 0;
  // Adds 1 for each mode of the wanted format. The list length comes from the test's configuration
  // and is cut off at 16 entries.
  for (uint32_t i = 0; i < std::min<uint32_t>(g_cfg.modeCount, 16); ++i) n += g_cfg.modes[i].format == format;
  return n;
}

// The index counts only modes of the requested format, in list order, and matches the numbering
// implied by SoftD3D_GetAdapterModeCount.
SoftResult SoftD3D_EnumAdapterModes(SoftD3D* d3d, uint32_t adapter, SoftFormat format, uint32_t index,
                                    SoftDisplayMode* out) {
  if (!d3d || !out || adapter >= g_cfg.adapterCount) return SOFT_E_FAIL;
  for (uint32_t i = 0; i < std::min<uint32_t>(g_cfg.modeCount, 16); ++i) {
    if (g_cfg.modes[i].format != format) continue;
    // Compares first and then decrements. With formats X, A, X and index 1 for X, the first entry
    // lowers the index to 0, A is skipped, and the third entry is returned.
    if (index-- == 0) {
      *out = g_cfg.modes[i];
      return SOFT_OK;
    }
  }
  return SOFT_E_FAIL;
}

SoftResult SoftD3D_CreateDevice(SoftD3D* d3d, uint32_t adapter, SoftDevType type, void* focusWindow,
                                uint32_t behaviour, SoftPresentParams* params, SoftDevice** out) {
  (void)focusWindow;
  // The output is cleared before any check, so a caller sees null after every kind of failure.
  if (out) *out = nullptr;
  SoftCall site;
  // Each vertex-processing mode has its own fault site, so a test can make hardware creation fail
  // and let the software fallback through.
  switch (behaviour) {
    case SOFT_CREATE_HARDWARE_VERTEXPROCESSING: site = SOFT_CALL_CREATE_DEVICE_HW; break;
    case SOFT_CREATE_MIXED_VERTEXPROCESSING: site = SOFT_CALL_CREATE_DEVICE_MIXED; break;
    case SOFT_CREATE_SOFTWARE_VERTEXPROCESSING: site = SOFT_CALL_CREATE_DEVICE_SW; break;
    default: return SOFT_E_FAIL;   // exactly one vertex-processing flag, nothing else
  }
  if (SoftI_Fault(site)) return SOFT_E_FAIL;
  if (!d3d || !params || !out || adapter >= g_cfg.adapterCount || type != SOFT_DEVTYPE_HAL) return SOFT_E_FAIL;
  // Only windowed devices without a depth buffer exist here.
  if (!params->windowed || params->enableAutoDepthStencil) return SOFT_E_FAIL;
  // An unknown format is allowed and means the default; the format really used is written back
  // into the parameters on success.
  if (params->backBufferFormat != SOFT_FMT_A8R8G8B8 && params->backBufferFormat != SOFT_FMT_UNKNOWN) return SOFT_E_FAIL;
  if (params->backBufferCount > 1 || params->multiSampleType != 0) return SOFT_E_FAIL;

  SoftDevice* dev = new (std::nothrow) SoftDevice();
  if (!dev) return SOFT_E_FAIL;
  SoftSurface* bb = NewSurface(dev);
  // A width or height of 0 is not replaced by the window size; AllocBits refuses it and the
  // creation fails.
  if (!bb || !AllocBits(bb, SOFT_FMT_A8R8G8B8, params->backBufferWidth, params->backBufferHeight, g_cfg.extraPitch)) {
    // No reference or live count has been taken yet, so plain deletes undo everything, including
    // when the surface is null.
    delete bb;
    delete dev;
    return SOFT_E_FAIL;
  }
  // This flag makes SoftSurface_AddRef and SoftSurface_Release act on the device's count, since
  // the back buffer lives exactly as long as the device.
  bb->backBuffer = true;
  bb->pool = SOFT_POOL_DEFAULT;
  bb->usage = SOFT_USAGE_RENDERTARGET;
  dev->refs = 1;
  dev->d3d = d3d;
  // The creating thread becomes the owner; other threads are refused until one of them calls
  // SoftDev_ClaimOwnership.
  dev->owner.store(std::this_thread::get_id(), std::memory_order_release);
  dev->backBuffer = bb;
  std::memset(&dev->caps, 0, sizeof dev->caps);
  dev->caps.maxTextureWidth = g_cfg.maxTextureWidth;
  dev->caps.maxTextureHeight = g_cfg.maxTextureHeight;
  dev->caps.maxSimultaneousTextures = SOFT_MAX_STAGES;
  dev->caps.maxTextureBlendStages = SOFT_MAX_STAGES;
  dev->caps.vertexShaderVersion = 0xFFFE0200u;
  dev->caps.pixelShaderVersion = g_cfg.pixelShaderVersion;
  InitStates(&dev->st);
  dev->renderTarget = bb;
  dev->viewport = {0, 0, bb->width, bb->height, 0.0f, 1.0f};
  dev->useDecl = false;
  // -1 means that no effect pass is active.
  dev->pass = -1;
  SoftMat_Identity(&dev->world);
  SoftMat_Identity(&dev->view);
  SoftMat_Identity(&dev->projection);
  // Taken only after the last point of failure; SoftI_DeviceRelease gives it back.
  SoftD3D_AddRef(d3d);
  SoftI_LiveAdd(1);
  params->backBufferFormat = SOFT_FMT_A8R8G8B8;
  *out = dev;
  return SOFT_OK;
}

// ---------------------------------------------------------------- the device
uint32_t SoftDev_AddRef(SoftDevice* dev) { return dev ? ++dev->refs : 0; }

uint32_t SoftDev_Release(SoftDevice* dev) {
  if (!dev || dev->refs == 0) return 0;
  // Worked out beforehand, because the device may no longer exist after the release.
  uint32_t left = dev->refs - 1;
  SoftI_DeviceRelease(dev);
  return left;
}

// Hands the device to the calling thread without asking the previous owner, whose checked calls
// are refused from then on. Both threads must agree on the moment of the handover.
SoftResult SoftDev_ClaimOwnership(SoftDevice* dev) {
  if (!dev) return SOFT_E_FAIL;
  dev->owner.store(std::this_thread::get_id(), std::memory_order_release);
  return SOFT_OK;
}

// Plays back the queued answers. Runs of (A, 2) and (B, 1) give A, A, B and then OK. A used-up run
// stays at the front with 0 times left and is dropped at the start of the next call.
SoftResult SoftDev_TestCooperativeLevel(SoftDevice* dev) {
  if (!dev || !SoftI_OnOwner(dev)) return SOFT_E_FAIL;
  SoftResult r = SOFT_OK;
  while (g_coopCount > 0 && g_coop[0].times == 0) {
    std::copy(g_coop + 1, g_coop + g_coopCount, g_coop);
    --g_coopCount;
  }
  if (g_coopCount > 0) {
    r = g_coop[0].result;
    // A run set to last forever is never used up, so runs queued behind it are not reached.
    if (g_coop[0].times != SOFT_FAIL_FOREVER) --g_coop[0].times;
  }
  // Creation, copies and clears look at this flag, not at the queue, so a queued answer affects
  // them only after this method has been called.
  dev->lost = r != SOFT_OK;
  return r;
}

// A fixed 256 MiB (256 << 20 bytes) that does not shrink as textures are made.
uint32_t SoftDev_GetAvailableTextureMem(SoftDevice* dev) { return dev ? 256u << 20 : 0; }

SoftResult SoftDev_GetDeviceCaps(SoftDevice* dev, SoftCaps* out) {
  if (!dev || !out || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_GET_DEVICE_CAPS)) return SOFT_E_FAIL;
  *out = dev->caps;
  return SOFT_OK;
}

SoftResult SoftDev_GetBackBuffer(SoftDevice* dev, uint32_t swapChain, uint32_t index, uint32_t type, SoftSurface** out) {
  if (out) *out = nullptr;
  if (!dev || !out || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_GET_BACK_BUFFER)) return SOFT_E_FAIL;
  if (swapChain != 0 || index != 0 || type != SOFT_BACKBUFFER_TYPE_MONO) return SOFT_E_FAIL;
  // Matches SoftSurface_Release, which passes the release of a back buffer on to the device;
  // without it the caller's release would drop someone else's reference.
  SoftI_DeviceAddRef(dev);
  *out = dev->backBuffer;
  return SOFT_OK;
}

// Makes a texture with a single level whose pixels live in one SoftSurface. The arguments are
// checked first, then both objects are built, and only after that are the references and counts
// touched.
SoftResult SoftDev_CreateTexture(SoftDevice* dev, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 SoftFormat format, SoftPool pool, SoftTexture** out) {
  if (out) *out = nullptr;
  if (!dev || !out || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_CREATE_TEXTURE)) return SOFT_E_FAIL;
  // A lost device refuses only default-pool textures; system-memory ones can still be made.
  if (dev->lost && pool == SOFT_POOL_DEFAULT) return SOFT_E_DEVICELOST;
  // 0 and 1 levels both give the one level there is, and the render-target bit is the only usage
  // accepted.
  if (levels > 1 || (usage & ~uint32_t(SOFT_USAGE_RENDERTARGET)) != 0) return SOFT_E_FAIL;
  if (pool != SOFT_POOL_DEFAULT && pool != SOFT_POOL_SYSTEMMEM) return SOFT_E_FAIL;
  if ((usage & SOFT_USAGE_RENDERTARGET) && pool != SOFT_POOL_DEFAULT) return SOFT_E_FAIL;
  if (width > dev->caps.maxTextureWidth || height > dev->caps.maxTextureHeight) return SOFT_E_FAIL;
  SoftTexture* tex = new (std::nothrow) SoftTexture();
  SoftSurface* s = tex ? NewSurface(dev) : nullptr;
  // Also rejects a zero size and formats without a pixel layout, which the checks above let
  // through.
  if (!s || !AllocBits(s, format, width, height, g_cfg.extraPitch)) {
    delete s;
    delete tex;
    return SOFT_E_FAIL;
  }
  // Ties the surface to its texture: references taken on the level are counted on the texture, and
  // its own refs field is not used.
  s->container = tex;
  s->pool = pool;
  s->usage = usage;
  tex->refs = 1;
  tex->dev = dev;
  tex->level0 = s;
  SoftI_DeviceAddRef(dev);
  SoftI_LiveAdd(1);
  *out = tex;
  return SOFT_OK;
}

// Unlike the back buffer or a texture level, this surface carries its own reference count. Its
// size is limited by AllocBits rather than by the texture caps.
SoftResult SoftDev_CreateOffscreenPlainSurface(SoftDevice* dev, uint32_t width, uint32_t height, SoftFormat format,
                                               SoftPool pool, SoftSurface** out) {
  if (out) *out = nullptr;
  if (!dev || !out || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_CREATE_OFFSCREEN_SURFACE)) return SOFT_E_FAIL;
  if (pool != SOFT_POOL_SYSTEMMEM && pool != SOFT_POOL_DEFAULT) return SOFT_E_FAIL;
  SoftSurface* s = NewSurface(dev);
  if (!s || !AllocBits(s, format, width, height, g_cfg.extraPitch)) {
    delete s;
    return SOFT_E_FAIL;
  }
  s->refs = 1;
  s->pool = pool;
  SoftI_DeviceAddRef(dev);
  SoftI_LiveAdd(1);
  *out = s;
  return SOFT_OK;
}

// Uploads from system memory to the default pool. Only a whole-surface copy between equal formats
// and sizes is accepted, which lets it work as a plain row copy; a locked surface on either side
// is refused.
SoftResult SoftDev_UpdateSurface(SoftDevice* dev, SoftSurface* src, const SoftRect* srcRect, SoftSurface* dst,
                                 const SoftPoint* dstPoint) {
  if (!dev || !src || !dst || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_UPDATE_SURFACE)) return SOFT_E_FAIL;
  if (src->dev != dev || dst->dev != dev) return SOFT_E_FAIL;
  if (src->pool != SOFT_POOL_SYSTEMMEM || dst->pool != SOFT_POOL_DEFAULT || src->locked || dst->locked) return SOFT_E_FAIL;
  if (src->format != dst->format || src->width != dst->width || src->height != dst->height) return SOFT_E_FAIL;
  if (!WholeRect(srcRect, src) || (dstPoint && (dstPoint->x != 0 || dstPoint->y != 0))) return SOFT_E_FAIL;
  // Checked after the arguments, so a malformed call reports a plain failure even when the device
  // is lost.
  if (dev->lost) return SOFT_E_DEVICELOST;
  CopyRows(dst, src);
  return SOFT_OK;
}

// The way back from a render target to system memory, after which the copy can be locked and read.
SoftResult SoftDev_GetRenderTargetData(SoftDevice* dev, SoftSurface* renderTarget, SoftSurface* dst) {
  if (!dev || !renderTarget || !dst || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_GET_RENDER_TARGET_DATA))
    return SOFT_E_FAIL;
  if (renderTarget->dev != dev || dst->dev != dev || !IsRenderTarget(renderTarget)) return SOFT_E_FAIL;
  if (dst->pool != SOFT_POOL_SYSTEMMEM || dst->locked) return SOFT_E_FAIL;
  if (renderTarget->width != dst->width || renderTarget->height != dst->height) return SOFT_E_FAIL;
  if (dev->lost) return SOFT_E_DEVICELOST;
  if (renderTarget->format == dst->format) {
    CopyRows(dst, renderTarget);
    return SOFT_OK;
  }
  // With differing formats the outcome is configurable: by default the call fails, and
  // SOFT_MISMATCH_CONVERT lets it convert pixel by pixel.
  if (g_cfg.renderTargetDataMismatch != SOFT_MISMATCH_CONVERT) return SOFT_E_FAIL;
  ConvertPixels(dst, renderTarget);
  return SOFT_OK;
}

SoftResult SoftDev_SetFVF(SoftDevice* dev, uint32_t fvf) {
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_SET_FVF)) return SOFT_E_FAIL;
  if ((fvf & SOFT_FVF_XYZRHW) == 0) return SOFT_E_FAIL;   // only pre-transformed vertices are drawn
  dev->fvf = fvf;
  // The format set last wins. The declaration pointer is kept, but it is no longer in use.
  dev->useDecl = false;
  ++dev->counters.stateChanges;
  return SOFT_OK;
}

SoftResult SoftDev_CreateVertexDeclaration(SoftDevice* dev, const SoftVertexElement* elements, SoftVertexDecl** out) {
  if (out) *out = nullptr;
  if (!dev || !elements || !out || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_CREATE_VERTEX_DECL)) return SOFT_E_FAIL;
  // Exactly the one layout the rasteriser reads, element by element.
  SoftVertexElement want[11];
  // Position takes bytes 0 to 15, the colour 16 to 19, and the eight coordinate pairs start at 20
  // + 8 * i, the last at 76, which makes a vertex of 84 bytes.
  want[0] = {0, 0, SOFT_DECLTYPE_FLOAT4, SOFT_DECLMETHOD_DEFAULT, SOFT_DECLUSAGE_POSITIONT, 0};
  want[1] = {0, 16, SOFT_DECLTYPE_D3DCOLOR, SOFT_DECLMETHOD_DEFAULT, SOFT_DECLUSAGE_COLOR, 0};
  for (uint8_t i = 0; i < 8; ++i)
    want[2 + i] = {0, uint16_t(20 + 8 * i), SOFT_DECLTYPE_FLOAT2, SOFT_DECLMETHOD_DEFAULT, SOFT_DECLUSAGE_TEXCOORD, i};
  want[10] = SOFT_DECL_END();
  for (int i = 0; i < 11; ++i) {
    // Any difference ends the loop, so a shorter list is refused at its own end marker and nothing
    // behind that marker is read.
    const SoftVertexElement& a = elements[i];
    const SoftVertexElement& b = want[i];
    if (a.stream != b.stream || a.offset != b.offset || a.type != b.type || a.method != b.method ||
        a.usage != b.usage || a.usageIndex != b.usageIndex)
      return SOFT_E_FAIL;
    if (a.stream == 0xFF) break;
  }
  SoftVertexDecl* decl = new (std::nothrow) SoftVertexDecl{1, dev};
  if (!decl) return SOFT_E_FAIL;
  SoftI_DeviceAddRef(dev);
  SoftI_LiveAdd(1);
  *out = decl;
  return SOFT_OK;
}

SoftResult SoftDev_SetVertexDeclaration(SoftDevice* dev, SoftVertexDecl* decl) {
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_SET_VERTEX_DECL)) return SOFT_E_FAIL;
  if (decl && decl->dev != dev) return SOFT_E_FAIL;
  // No reference is kept (it would tie the device to itself); a released
  // declaration unbinds itself.
  dev->decl = decl;
  // Passing null unbinds the declaration and goes back to the vertex format set by SoftDev_SetFVF.
  dev->useDecl = decl != nullptr;
  ++dev->counters.stateChanges;
  return SOFT_OK;
}

uint32_t SoftDecl_Release(SoftVertexDecl* decl) {
  if (!decl || decl->refs == 0) return 0;
  uint32_t left = --decl->refs;
  if (left == 0) {
    SoftDevice* dev = decl->dev;
    // The binding holds no reference, so it must be cleared before the delete or the device would
    // keep a dangling pointer.
    if (dev->decl == decl) {
      dev->decl = nullptr;
      dev->useDecl = false;
    }
    delete decl;
    SoftI_LiveAdd(-1);
    // The device pointer was saved above because the declaration is gone; this may delete the
    // device, so nothing may use it afterwards.
    SoftI_DeviceRelease(dev);
  }
  return left;
}

SoftResult SoftDev_SetRenderState(SoftDevice* dev, SoftRenderState state, uint32_t value) {
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_SET_RENDER_STATE)) return SOFT_E_FAIL;
  // The index is checked before it is used on the array. A refused call changes neither the state
  // nor the counter.
  if (state >= SOFT_RS_COUNT || !RenderStateValid(state, value)) return SOFT_E_FAIL;
  dev->st.rs[state] = value;
  ++dev->counters.stateChanges;
  return SOFT_OK;
}

SoftResult SoftDev_GetRenderState(SoftDevice* dev, SoftRenderState state, uint32_t* value) {
  // The state getters ask no fault site and count no change, so reading back leaves a test's plan
  // undisturbed.
  if (!dev || !value || state >= SOFT_RS_COUNT || !SoftI_OnOwner(dev)) return SOFT_E_FAIL;
  *value = dev->st.rs[state];
  return SOFT_OK;
}

SoftResult SoftDev_SetSamplerState(SoftDevice* dev, uint32_t sampler, SoftSamplerState state, uint32_t value) {
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_SET_SAMPLER_STATE)) return SOFT_E_FAIL;
  // The sampler number and the state index are checked separately because both index the table.
  if (sampler >= SOFT_MAX_STAGES || state >= SOFT_SAMP_COUNT || !SamplerStateValid(state, value)) return SOFT_E_FAIL;
  dev->st.samp[sampler][state] = value;
  ++dev->counters.stateChanges;
  return SOFT_OK;
}

SoftResult SoftDev_GetSamplerState(SoftDevice* dev, uint32_t sampler, SoftSamplerState state, uint32_t* value) {
  if (!dev || !value || sampler >= SOFT_MAX_STAGES || state >= SOFT_SAMP_COUNT || !SoftI_OnOwner(dev))
    return SOFT_E_FAIL;
  *value = dev->st.samp[sampler][state];
  return SOFT_OK;
}

SoftResult SoftDev_SetTextureStageState(SoftDevice* dev, uint32_t stage, SoftStageState state, uint32_t value) {
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_SET_TEXTURE_STAGE_STATE)) return SOFT_E_FAIL;
  // Values are validated one state at a time; whether the operation and arguments of a stage fit
  // together is not checked here.
  if (stage >= SOFT_MAX_STAGES || state >= SOFT_TSS_COUNT || !StageStateValid(state, value)) return SOFT_E_FAIL;
  dev->st.tss[stage][state] = value;
  ++dev->counters.stateChanges;
  return SOFT_OK;
}

SoftResult SoftDev_GetTextureStageState(SoftDevice* dev, uint32_t stage, SoftStageState state, uint32_t* value) {
  if (!dev || !value || stage >= SOFT_MAX_STAGES || state >= SOFT_TSS_COUNT || !SoftI_OnOwner(dev)) return SOFT_E_FAIL;
  *value = dev->st.tss[stage][state];
  return SOFT_OK;
}

SoftResult SoftDev_SetTexture(SoftDevice* dev, uint32_t stage, SoftTexture* tex) {
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_SET_TEXTURE)) return SOFT_E_FAIL;
  if (stage >= SOFT_MAX_STAGES) return SOFT_E_FAIL;
  // Only default-pool textures can be bound; a system-memory texture has to be uploaded with
  // SoftDev_UpdateSurface first. Null unbinds the stage.
  if (tex && (tex->dev != dev || tex->level0->pool != SOFT_POOL_DEFAULT)) return SOFT_E_FAIL;
  // No reference is taken; DestroyTexture clears the slot if the texture goes away while bound.
  dev->st.textures[stage] = tex;
  ++dev->counters.stateChanges;
  return SOFT_OK;
}

SoftResult SoftDev_SetRenderTarget(SoftDevice* dev, uint32_t index, SoftSurface* target) {
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_SET_RENDER_TARGET)) return SOFT_E_FAIL;
  if (index != 0 || !target || target->dev != dev || !IsRenderTarget(target)) return SOFT_E_FAIL;
  dev->renderTarget = target;
  // Changing the target always resets the viewport to its full size, so a caller that wants a
  // smaller one must set it afterwards.
  dev->viewport = {0, 0, target->width, target->height, 0.0f, 1.0f};
  ++dev->counters.stateChanges;
  return SOFT_OK;
}

SoftResult SoftDev_GetRenderTarget(SoftDevice* dev, uint32_t index, SoftSurface** out) {
  if (out) *out = nullptr;
  if (!dev || !out || index != 0 || !SoftI_OnOwner(dev)) return SOFT_E_FAIL;
  // Counts on the texture or the device, depending on what the target belongs to, so the caller
  // has to release the surface when done.
  SoftSurface_AddRef(dev->renderTarget);
  *out = dev->renderTarget;
  return SOFT_OK;
}

SoftResult SoftDev_SetViewport(SoftDevice* dev, const SoftViewport* vp) {
  if (!dev || !vp || !SoftI_OnOwner(dev)) return SOFT_E_FAIL;
  const SoftSurface* rt = dev->renderTarget;
  // The offsets are checked first so that the unsigned subtractions cannot wrap. On a target 100
  // wide, x = 60 with width 50 is refused because 50 > 100 - 60.
  if (vp->width == 0 || vp->height == 0 || vp->x > rt->width || vp->y > rt->height || vp->width > rt->width - vp->x ||
      vp->height > rt->height - vp->y)
    return SOFT_E_FAIL;
  dev->viewport = *vp;
  return SOFT_OK;
}

SoftResult SoftDev_GetViewport(SoftDevice* dev, SoftViewport* out) {
  if (!dev || !out || !SoftI_OnOwner(dev)) return SOFT_E_FAIL;
  *out = dev->viewport;
  return SOFT_OK;
}

// Fills rectangles of the current target with a colour, written directly without blending.
// Everything is clipped to the viewport, so pixels outside it are kept even when no rectangle is
// given.
SoftResult SoftDev_Clear(SoftDevice* dev, uint32_t rectCount, const SoftRect* rects, uint32_t flags, uint32_t color,
                         float z, uint32_t stencil) {
  (void)z;
  (void)stencil;
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_CLEAR)) return SOFT_E_FAIL;
  // There is no depth or stencil buffer to clear.
  if ((flags & ~uint32_t(SOFT_CLEAR_TARGET)) != 0 || (rectCount > 0 && !rects)) return SOFT_E_FAIL;
  if (dev->lost) return SOFT_E_DEVICELOST;
  SoftSurface* rt = dev->renderTarget;
  const SoftViewport& vp = dev->viewport;
  SoftRect whole = {int32_t(vp.x), int32_t(vp.y), int32_t(vp.x + vp.width), int32_t(vp.y + vp.height)};
  // Without rectangles the loop runs once over the whole viewport.
  uint32_t n = rectCount ? rectCount : 1;
  for (uint32_t i = 0; i < n; ++i) {
    SoftRect r = rectCount ? rects[i] : whole;
    // In a viewport of 100 by 100, a rectangle from (-10, 20) to (50, 200) becomes columns 0 to 49
    // and rows 20 to 99. A rectangle that is empty or lies outside leaves the loops with nothing
    // to do.
    int32_t l = std::max(r.left, whole.left), t = std::max(r.top, whole.top);
    int32_t rr = std::min(r.right, whole.right), b = std::min(r.bottom, whole.bottom);
    for (int32_t y = t; y < b; ++y)
      for (int32_t x = l; x < rr; ++x) SoftI_WriteArgb(rt, uint32_t(x), uint32_t(y), color);
  }
  ++dev->counters.clears;
  return SOFT_OK;
}

SoftResult SoftDev_BeginScene(SoftDevice* dev) {
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_BEGIN_SCENE)) return SOFT_E_FAIL;
  // Scenes do not nest; a second begin fails and leaves the first one open.
  if (dev->inScene) return SOFT_E_FAIL;
  dev->inScene = true;
  return SOFT_OK;
}

SoftResult SoftDev_EndScene(SoftDevice* dev) {
  // A planned failure returns before the flag is cleared, so the scene stays open and can be ended
  // by a later call.
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_END_SCENE)) return SOFT_E_FAIL;
  if (!dev->inScene) return SOFT_E_FAIL;
  dev->inScene = false;
  ++dev->counters.scenes;
  return SOFT_OK;
}

SoftResult SoftDev_SetPixelShader(SoftDevice* dev, SoftPixelShader* shader) {
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_SET_PIXEL_SHADER)) return SOFT_E_FAIL;
  if (shader) return SOFT_E_FAIL;   // no pixel shaders of its own: only the effect's passes
  // Passing null detaches whatever effect pass was active.
  dev->pass = -1;
  dev->passEffect = nullptr;
  return SOFT_OK;
}

// Shared by the setter and the getter, so both accept the same transform types; null means the
// type is not supported.
static SoftMatrix* TransformSlot(SoftDevice* dev, SoftTransformType type) {
  switch (type) {
    case SOFT_TS_WORLD: return &dev->world;
    case SOFT_TS_VIEW: return &dev->view;
    case SOFT_TS_PROJECTION: return &dev->projection;
    default: return nullptr;
  }
}

SoftResult SoftDev_SetTransform(SoftDevice* dev, SoftTransformType type, const SoftMatrix* m) {
  if (!dev || !m || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_SET_TRANSFORM)) return SOFT_E_FAIL;
  SoftMatrix* slot = TransformSlot(dev, type);
  if (!slot) return SOFT_E_FAIL;
  *slot = *m;
  return SOFT_OK;
}

SoftResult SoftDev_GetTransform(SoftDevice* dev, SoftTransformType type, SoftMatrix* out) {
  if (!dev || !out || !SoftI_OnOwner(dev)) return SOFT_E_FAIL;
  SoftMatrix* slot = TransformSlot(dev, type);
  if (!slot) return SOFT_E_FAIL;
  *out = *slot;
  return SOFT_OK;
}

// ---------------------------------------------------------------- surfaces and textures
uint32_t SoftSurface_AddRef(SoftSurface* surf) {
  if (!surf) return 0;
  // Finds the object that really owns the count: the texture for a level, the device for the back
  // buffer, and the surface itself otherwise. SoftSurface_Release must choose in the same order.
  if (surf->container) return SoftTexture_AddRef(surf->container);
  if (surf->backBuffer) return SoftDev_AddRef(surf->dev);
  return ++surf->refs;
}

uint32_t SoftSurface_Release(SoftSurface* surf) {
  if (!surf) return 0;
  if (surf->container) return SoftTexture_Release(surf->container);
  if (surf->backBuffer) return SoftDev_Release(surf->dev);
  if (surf->refs == 0) return 0;
  uint32_t left = --surf->refs;
  if (left == 0) {
    // Read out before the surface is deleted, since the device reference has to be dropped last.
    SoftDevice* dev = surf->dev;
    DestroySurfaceStore(surf);
    SoftI_LiveAdd(-1);
    SoftI_DeviceRelease(dev);
  }
  return left;
}

SoftResult SoftSurface_GetDesc(SoftSurface* surf, SoftSurfaceDesc* out) {
  if (!surf || !out) return SOFT_E_FAIL;
  *out = {surf->format, surf->pool, surf->usage, surf->width, surf->height};
  return SOFT_OK;
}

SoftResult SoftSurface_LockRect(SoftSurface* surf, SoftLockedRect* out, const SoftRect* rect, uint32_t flags) {
  (void)flags;
  // Cleared first, so a failed lock leaves a null pointer instead of an old one.
  if (out) *out = {0, nullptr};
  if (!surf || !out || !SoftI_OnOwner(surf->dev) || SoftI_Fault(SOFT_CALL_LOCK_RECT)) return SOFT_E_FAIL;
  // Only system-memory surfaces are lockable; render targets are read back
  // with GetRenderTargetData.
  if (surf->pool != SOFT_POOL_SYSTEMMEM || surf->locked) return SOFT_E_FAIL;
  uint32_t x = 0, y = 0;
  if (rect) {
    // The rectangle must be non-empty and lie fully inside the surface; it is not clipped.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > int32_t(surf->width) || rect->bottom > int32_t(surf->height))
      return SOFT_E_FAIL;
    x = uint32_t(rect->left);
    y = uint32_t(rect->top);
  }
  // One lock at a time. Until the unlock, the copies and the loader refuse this surface.
  surf->locked = true;
  out->pitch = int32_t(surf->pitch);
  // Points at the top-left pixel of the rectangle, while the pitch still spans a full row. With
  // pitch 64 and 4 bytes a pixel, (3, 2) starts at byte 2 * 64 + 3 * 4 = 140.
  out->bits = surf->bits.data() + size_t(y) * surf->pitch + size_t(x) * surf->bpp;
  return SOFT_OK;
}

SoftResult SoftSurface_UnlockRect(SoftSurface* surf) {
  if (!surf || !SoftI_OnOwner(surf->dev) || SoftI_Fault(SOFT_CALL_UNLOCK_RECT)) return SOFT_E_FAIL;
  if (!surf->locked) return SOFT_E_FAIL;
  surf->locked = false;
  return SOFT_OK;
}

uint32_t SoftTexture_AddRef(SoftTexture* tex) { return tex ? ++tex->refs : 0; }

uint32_t SoftTexture_Release(SoftTexture* tex) {
  if (!tex || tex->refs == 0) return 0;
  uint32_t left = --tex->refs;
  if (left == 0) DestroyTexture(tex);
  return left;
}

SoftResult SoftTexture_GetSurfaceLevel(SoftTexture* tex, uint32_t level, SoftSurface** out) {
  if (out) *out = nullptr;
  if (!tex || !out || !SoftI_OnOwner(tex->dev) || SoftI_Fault(SOFT_CALL_GET_SURFACE_LEVEL)) return SOFT_E_FAIL;
  if (level != 0) return SOFT_E_FAIL;
  // The level shares the texture's count, so this is paired with either SoftSurface_Release on the
  // level or SoftTexture_Release on the texture.
  ++tex->refs;
  *out = tex->level0;
  return SOFT_OK;
}

SoftResult SoftTexture_GetLevelDesc(SoftTexture* tex, uint32_t level, SoftSurfaceDesc* out) {
  if (!tex || level != 0) return SOFT_E_FAIL;
  return SoftSurface_GetDesc(tex->level0, out);
}

// ---------------------------------------------------------------- loaders
SoftResult SoftX_LoadSurfaceFromSurface(SoftSurface* dst, const void* dstPalette, const SoftRect* dstRect,
                                        SoftSurface* src, const void* srcPalette, const SoftRect* srcRect,
                                        uint32_t filter, uint32_t colorKey) {
  if (!dst || !src || !SoftI_OnOwner(dst->dev) || SoftI_Fault(SOFT_CALL_LOAD_SURFACE_FROM_SURFACE)) return SOFT_E_FAIL;
  if (dst->dev != src->dev || dstPalette || srcPalette || colorKey != 0) return SOFT_E_FAIL;
  if (!WholeRect(dstRect, dst) || !WholeRect(srcRect, src)) return SOFT_E_FAIL;
  // Sizes must agree: a box filter at equal size is a plain conversion and
  // no scaling is ever asked for.
  if (dst->width != src->width || dst->height != src->height || dst->locked || src->locked) return SOFT_E_FAIL;
  // The low half of the word names the filter; the dither flag is tested on the full word below.
  uint32_t kind = filter & 0xFFFF;
  if (kind != SOFT_FILTER_NONE && kind != SOFT_FILTER_POINT && kind != SOFT_FILTER_LINEAR && kind != SOFT_FILTER_BOX)
    return SOFT_E_FAIL;
  if (dst->dev->lost && dst->pool == SOFT_POOL_DEFAULT) return SOFT_E_DEVICELOST;
  // Dithering only matters when precision is lost, so the flag is ignored for 32-bit destinations.
  const bool dither = (filter & SOFT_FILTER_DITHER_DIFFUSION) && dst->format == SOFT_FMT_A4R4G4B4;
  if (!dither) {
    ConvertPixels(dst, src);
    return SOFT_OK;
  }
  // Floyd-Steinberg over each channel in 8-bit units, rows left to right:
  // the quantisation error of a pixel goes 7/16 right, 3/16 below left,
  // 5/16 below, 1/16 below right.
  const uint32_t w = src->width;
  // Error rows with one spare pixel on each side: pixel x is kept at index x + 1, so its
  // neighbours at x - 1 and x + 1 need no edge checks.
  std::vector<float> cur(size_t(w + 2) * 4, 0.0f), next(size_t(w + 2) * 4, 0.0f);
  for (uint32_t y = 0; y < src->height; ++y) {
    // The errors gathered for the row below become the current ones, and the other buffer is
    // cleared for reuse.
    std::swap(cur, next);
    std::fill(next.begin(), next.end(), 0.0f);
    uint8_t* row = dst->bits.data() + size_t(y) * dst->pitch;
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = SoftI_ReadArgb(src, x, y);
      uint32_t q[4];
      for (int c = 0; c < 4; ++c) {
        // Channels run alpha, red, green, blue for c = 0 to 3, each with the error passed on by
        // earlier pixels added.
        float want = float((v >> (24 - 8 * c)) & 255) + cur[size_t(x + 1) * 4 + c];
        float clamped = std::min(255.0f, std::max(0.0f, want));
        // 17 is the distance between two 4-bit steps. A value of 100 gives floor(5.88 + 0.5) = 6,
        // which stands for 102, so the error is -2 and the right neighbour receives -0.875.
        q[c] = uint32_t(std::floor(clamped / 17.0f + 0.5f));
        // Measured from the unclamped value, so what the clamp cut off is passed on as well.
        float err = want - float(q[c] * 17);
        cur[size_t(x + 2) * 4 + c] += err * (7.0f / 16.0f);
        next[size_t(x) * 4 + c] += err * (3.0f / 16.0f);
        next[size_t(x + 1) * 4 + c] += err * (5.0f / 16.0f);
        next[size_t(x + 2) * 4 + c] += err * (1.0f / 16.0f);
      }
      uint16_t word = uint16_t((q[0] << 12) | (q[1] << 8) | (q[2] << 4) | q[3]);
      uint8_t* p = row + size_t(x) * 2;
      p[0] = uint8_t(word);
      p[1] = uint8_t(word >> 8);
    }
  }
  return SOFT_OK;
}

SoftResult SoftX_CreateTextureFromFileInMemoryEx(SoftDevice* dev, const void* data, uint32_t size, uint32_t width,
                                                 uint32_t height, uint32_t mipLevels, uint32_t usage, SoftFormat format,
                                                 SoftPool pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                                 void* srcInfo, void* palette, SoftTexture** out) {
  (void)filter;
  (void)mipFilter;
  if (out) *out = nullptr;
  if (!dev || !data || !out || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_CREATE_TEXTURE_FROM_FILE))
    return SOFT_E_FAIL;
  if (srcInfo || palette || colorKey != 0 || mipLevels > 1) return SOFT_E_FAIL;
  // A 32-bpp uncompressed BMP: 14-byte file header, 40-byte info header.
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The size check comes first; it covers both headers, 14 + 40 = 54 bytes, and thus all the reads
  // below.
  if (size < 54 || p[0] != 'B' || p[1] != 'M') return SOFT_E_FAIL;
  uint32_t offset = ReadLe32(p + 10), infoSize = ReadLe32(p + 14);
  int32_t bw = int32_t(ReadLe32(p + 18)), bh = int32_t(ReadLe32(p + 22));
  uint16_t planes = ReadLe16(p + 26), bits = ReadLe16(p + 28);
  uint32_t compression = ReadLe32(p + 30);
  // The most negative height is refused because it cannot be negated below.
  if (infoSize != 40 || planes != 1 || bits != 32 || compression != 0 || bw <= 0 || bh == 0 || bh == INT32_MIN)
    return SOFT_E_FAIL;
  const uint32_t iw = uint32_t(bw), ih = uint32_t(bh < 0 ? -bh : bh);
  // The order matters: once offset <= size is known, size - offset cannot wrap, and the product is
  // taken in 64 bits. Rows of 32-bit pixels need no padding, so a 2 by 2 image needs exactly 16
  // bytes.
  if (iw > MAX_SURFACE_SIDE || ih > MAX_SURFACE_SIDE || offset < 54 || offset > size ||
      uint64_t(size - offset) < uint64_t(iw) * ih * 4)
    return SOFT_E_FAIL;
  if ((width != 0 && width != iw) || (height != 0 && height != ih)) return SOFT_E_FAIL;   // no scaling
  SoftTexture* tex = nullptr;
  // Inside, the texture is made like any other (its own fault site aside).
  FaultPlan saved = g_faults[SOFT_CALL_CREATE_TEXTURE];
  // The plan is set aside and the count lowered by one, so the nested creation neither fails on
  // purpose nor shows up as a call of the application. The count comes out even because the nested
  // call raises it again.
  g_faults[SOFT_CALL_CREATE_TEXTURE] = FaultPlan{};
  --g_callCounts[SOFT_CALL_CREATE_TEXTURE];
  SoftResult r = SoftDev_CreateTexture(dev, iw, ih, 1, usage, format, pool, &tex);
  g_faults[SOFT_CALL_CREATE_TEXTURE] = saved;
  // The result is passed on unchanged, so a lost device is still reported as such. The plan is
  // already restored at this point.
  if (r != SOFT_OK) return r;
  const uint8_t* pix = p + offset;
  for (uint32_t row = 0; row < ih; ++row) {
    // Positive height: rows are stored bottom-up.
    const uint8_t* s = pix + size_t(bh > 0 ? ih - 1 - row : row) * iw * 4;
    for (uint32_t x = 0; x < iw; ++x) {
      // An uncompressed 32-bpp BMP has no alpha channel: its fourth byte is
      // padding, so every pixel is opaque.
      uint32_t v = 0xFF000000u | (uint32_t(s[4 * x + 2]) << 16) | (uint32_t(s[4 * x + 1]) << 8) | s[4 * x];
      // Writes to the pixels directly, because a default-pool level cannot be locked, and converts
      // to the format the caller asked for.
      SoftI_WriteArgb(tex->level0, x, row, v);
    }
  }
  *out = tex;
  return SOFT_OK;
}

// The text belongs to the buffer and must not be used after its last release. A null buffer gives
// an empty string.
const char* SoftBuffer_Text(SoftBuffer* buf) { return buf ? buf->text.c_str() : ""; }

uint32_t SoftBuffer_Release(SoftBuffer* buf) {
  if (!buf || buf->refs == 0) return 0;
  uint32_t left = --buf->refs;
  if (left == 0) {
    delete buf;
    SoftI_LiveAdd(-1);
  }
  return left;
}

// ---------------------------------------------------------------- matrices
SoftMatrix* SoftMat_Identity(SoftMatrix* out) {
  std::memset(out, 0, sizeof *out);
  for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
  return out;
}

// The offset goes into the last row because vectors are treated as rows multiplied from the left.
SoftMatrix* SoftMat_Translation(SoftMatrix* out, float x, float y, float z) {
  SoftMat_Identity(out);
  out->m[3][0] = x;
  out->m[3][1] = y;
  out->m[3][2] = z;
  return out;
}

SoftMatrix* SoftMat_Multiply(SoftMatrix* out, const SoftMatrix* a, const SoftMatrix* b) {
  // Built in a temporary, so out may be the same matrix as a or b. With row vectors, the product
  // applies a first and then b.
  SoftMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

// A positive angle turns the x axis towards the y axis: at 90 degrees (1, 0, 0) becomes (0, 1, 0).
SoftMatrix* SoftMat_RotationZ(SoftMatrix* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  SoftMat_Identity(out);
  out->m[0][0] = c;
  out->m[0][1] = s;
  out->m[1][0] = -s;
  out->m[1][1] = c;
  return out;
}

// Applies roll about z first, then pitch about x, then yaw about y. Matrix products do not
// commute, so changing this order changes the result.
SoftMatrix* SoftMat_RotationYawPitchRoll(SoftMatrix* out, float yaw, float pitch, float roll) {
  SoftMatrix rz, rx, ry, t;
  SoftMat_RotationZ(&rz, roll);
  SoftMat_Identity(&rx);
  float cp = std::cos(pitch), sp = std::sin(pitch);
  rx.m[1][1] = cp;
  rx.m[1][2] = sp;
  rx.m[2][1] = -sp;
  rx.m[2][2] = cp;
  SoftMat_Identity(&ry);
  float cy = std::cos(yaw), sy = std::sin(yaw);
  // With these signs a yaw of 90 degrees turns the z axis (0, 0, 1) into (1, 0, 0).
  ry.m[0][0] = cy;
  ry.m[0][2] = -sy;
  ry.m[2][0] = sy;
  ry.m[2][2] = cy;
  SoftMat_Multiply(&t, &rz, &rx);
  return SoftMat_Multiply(out, &t, &ry);
}

static SoftVec3 Normalise(SoftVec3 v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero or NaN length gives the zero vector instead of a division by zero.
  if (!(len > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {v.x / len, v.y / len, v.z / len};
}
static SoftVec3 Cross(SoftVec3 a, SoftVec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static float Dot(SoftVec3 a, SoftVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Builds a left-handed view matrix whose z axis points from the eye to the target. The axes fill
// the columns, and the last row moves the eye to the origin. If up is parallel to the view
// direction, the x and y axes come out as zero.
SoftMatrix* SoftMat_LookAtLH(SoftMatrix* out, const SoftVec3* eye, const SoftVec3* at, const SoftVec3* up) {
  SoftVec3 z = Normalise({at->x - eye->x, at->y - eye->y, at->z - eye->z});
  SoftVec3 x = Normalise(Cross(*up, z));
  // Needs no normalising, since z and x are already perpendicular and of unit length.
  SoftVec3 y = Cross(z, x);
  SoftMat_Identity(out);
  out->m[0][0] = x.x; out->m[0][1] = y.x; out->m[0][2] = z.x;
  out->m[1][0] = x.y; out->m[1][1] = y.y; out->m[1][2] = z.y;
  out->m[2][0] = x.z; out->m[2][1] = y.z; out->m[2][2] = z.z;
  out->m[3][0] = -Dot(x, *eye);
  out->m[3][1] = -Dot(y, *eye);
  out->m[3][2] = -Dot(z, *eye);
  return out;
}

// Treats v as a point with w = 1, which is why the last row is added unscaled.
SoftVec4* SoftVec3_Transform(SoftVec4* out, const SoftVec3* v, const SoftMatrix* m) {
  SoftVec4 r;
  r.x = v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0] + m->m[3][0];
  r.y = v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1] + m->m[3][1];
  r.z = v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2] + m->m[3][2];
  r.w = v->x * m->m[0][3] + v->y * m->m[1][3] + v->z * m->m[2][3] + m->m[3][3];
  *out = r;
  return out;
}

SoftVec3* SoftVec3_TransformCoord(SoftVec3* out, const SoftVec3* v, const SoftMatrix* m) {
  SoftVec4 r;
  SoftVec3_Transform(&r, v, m);
  // A w of 0 has no finite projection; dividing by 1 instead returns the undivided coordinates.
  float w = r.w != 0.0f ? r.w : 1.0f;
  *out = {r.x / w, r.y / w, r.z / w};
  return out;
}

// ---------------------------------------------------------------- test knobs and read-back
void SoftTest_Reset() {
  // Restores the knobs and call counts only. Existing devices keep their caps, counters and lost
  // flag, and the live-object count still includes whatever has not been released.
  g_cfg = DefaultConfig();
  for (auto& f : g_faults) f = FaultPlan{};
  for (auto& c : g_callCounts) c = 0;
  g_coopCount = 0;
}

void SoftTest_GetConfig(SoftTestConfig* out) {
  if (out) *out = g_cfg;
}

void SoftTest_SetConfig(const SoftTestConfig* cfg) {
  // Taken over whole and without validation, so a test that wants to change one field should start
  // from SoftTest_GetConfig.
  if (cfg) g_cfg = *cfg;
}

// nth counts from now on and starts at 1, with 0 treated as 1. A new plan replaces the old one for
// that call, and a count of 0 disarms it.
void SoftTest_FailCall(SoftCall call, uint32_t nth, uint32_t count) {
  if (call >= SOFT_CALL_COUNT) return;
  g_faults[call].wait = nth == 0 ? 1 : nth;
  g_faults[call].fails = count;
}

uint64_t SoftTest_CallCount(SoftCall call) { return call < SOFT_CALL_COUNT ? g_callCounts[call] : 0; }

void SoftTest_SetCooperativeLevel(SoftResult result, uint32_t times) {
  // Drops the queued runs, so this answer is the next one given; use the push variant to append.
  g_coopCount = 0;
  SoftTest_PushCooperativeLevel(result, times);
}

void SoftTest_PushCooperativeLevel(SoftResult result, uint32_t times) {
  // When the queue is full, a further run is silently dropped. Used-up runs hold their place until
  // the next cooperative-level test removes them.
  if (g_coopCount < COOP_RUNS) g_coop[g_coopCount++] = {result, times};
}

uint32_t SoftTest_LiveObjects() { return uint32_t(g_liveObjects.load(std::memory_order_relaxed)); }

// Does not check the owner, so reading the counters from another thread does not raise the
// wrong-thread count itself.
SoftResult SoftTest_GetCounters(SoftDevice* dev, SoftCounters* out) {
  if (!dev || !out) return SOFT_E_FAIL;
  out->draws = dev->counters.draws;
  out->clears = dev->counters.clears;
  out->scenes = dev->counters.scenes;
  out->stateChanges = dev->counters.stateChanges;
  out->pixelsWritten = dev->counters.pixelsWritten;
  out->wrongThread = dev->counters.wrongThread.load(std::memory_order_relaxed);
  return SOFT_OK;
}

SoftResult SoftTest_GetState(SoftDevice* dev, SoftStateSnapshot* out) {
  if (!dev || !out) return SOFT_E_FAIL;
  // The sizes come from the snapshot's arrays, so these must keep the same layout as the device's
  // state tables.
  std::memcpy(out->renderStates, dev->st.rs, sizeof out->renderStates);
  std::memcpy(out->samplerStates, dev->st.samp, sizeof out->samplerStates);
  std::memcpy(out->stageStates, dev->st.tss, sizeof out->stageStates);
  std::memcpy(out->textures, dev->st.textures, sizeof out->textures);
  // The pointers in the snapshot carry no references; they are meant for comparing and may dangle
  // once the objects are released.
  out->renderTarget = dev->renderTarget;
  // Reports the declaration only while it is in use, so it is null after SoftDev_SetFVF even if
  // one is still remembered.
  out->vertexDecl = dev->useDecl ? dev->decl : nullptr;
  out->fvf = dev->fvf;
  out->viewport = dev->viewport;
  out->inScene = dev->inScene;
  out->activePass = dev->pass;
  out->lost = dev->lost;
  return SOFT_OK;
}

// Copies out tightly packed ARGB pixels without row padding; count is in pixels. It bypasses
// locking, so default-pool surfaces can be read too.
SoftResult SoftTest_ReadSurface(SoftSurface* surf, uint32_t* out, size_t count) {
  if (!surf || !out || count < size_t(surf->width) * surf->height) return SOFT_E_FAIL;
  for (uint32_t y = 0; y < surf->height; ++y)
    for (uint32_t x = 0; x < surf->width; ++x) out[size_t(y) * surf->width + x] = SoftI_ReadArgb(surf, x, y);
  return SOFT_OK;
}

SoftResult SoftTest_ReadTexture(SoftTexture* tex, uint32_t* out, size_t count) {
  return tex ? SoftTest_ReadSurface(tex->level0, out, count) : SOFT_E_FAIL;
}

SoftResult SoftTest_WriteSurface(SoftSurface* surf, const uint32_t* in, size_t count) {
  if (!surf || !in || count < size_t(surf->width) * surf->height) return SOFT_E_FAIL;
  // Converts to the surface's format, so in A4R4G4B4 a value may read back changed: 100 is stored
  // as 6 and returns as 102.
  for (uint32_t y = 0; y < surf->height; ++y)
    for (uint32_t x = 0; x < surf->width; ++x) SoftI_WriteArgb(surf, x, y, in[size_t(y) * surf->width + x]);
  return SOFT_OK;
}

SoftResult SoftTest_WriteTexture(SoftTexture* tex, const uint32_t* in, size_t count) {
  return tex ? SoftTest_WriteSurface(tex->level0, in, count) : SOFT_E_FAIL;
}

// Returns the stored 16-bit words without widening them to 8 bits a channel, so a test can compare
// exact quantisation and dither results.
SoftResult SoftTest_ReadRaw16(SoftSurface* surf, uint16_t* out, size_t count) {
  if (!surf || !out || surf->format != SOFT_FMT_A4R4G4B4 || count < size_t(surf->width) * surf->height)
    return SOFT_E_FAIL;
  for (uint32_t y = 0; y < surf->height; ++y)
    for (uint32_t x = 0; x < surf->width; ++x)
      out[size_t(y) * surf->width + x] = ReadLe16(surf->bits.data() + size_t(y) * surf->pitch + size_t(x) * 2);
  return SOFT_OK;
}
