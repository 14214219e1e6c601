// Internal records of the software 3-D device, shared by its three source
// files (objects and states, rasteriser, effect). Not for the engine.
#pragma once
#include "platform/soft3d/soft_d3d.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

struct SoftColor { float r, g, b, a; };

struct SoftD3D {
  uint32_t refs;
};

struct SoftSurface {
  uint32_t refs;              // own count of a plain surface; unused for a texture level or the back buffer
  SoftDevice* dev;
  SoftTexture* container;     // the texture this is level 0 of, or null
  bool backBuffer;            // the device's back buffer (counts on the device)
  SoftFormat format;
  SoftPool pool;
  uint32_t usage;
  uint32_t width, height;
  uint32_t bpp;               // 4 or 2 bytes per pixel
  uint32_t pitch;             // bytes per row (may exceed width * bpp)
  std::vector<uint8_t> bits;
  bool locked;
};

struct SoftTexture {
  uint32_t refs;
  SoftDevice* dev;
  SoftSurface* level0;
};

struct SoftVertexDecl {
  uint32_t refs;
  SoftDevice* dev;
};

struct SoftBuffer {
  uint32_t refs;
  std::string text;
};

// Device states that the effect saves at Begin and restores at End.
struct SoftDeviceStates {
  uint32_t rs[SOFT_RS_COUNT];
  uint32_t samp[SOFT_MAX_STAGES][SOFT_SAMP_COUNT];
  uint32_t tss[SOFT_MAX_STAGES][SOFT_TSS_COUNT];
  SoftTexture* textures[SOFT_MAX_STAGES];
};

// The values a running effect pass computes with (copied at BeginPass and
// at CommitChanges).
enum : uint32_t { SOFT_FX_PARAM_MAX = 16, SOFT_FX_SAMPLER_MAX = 4 };
enum SoftFxType : uint32_t { SOFT_FXT_TEXTURE = 1, SOFT_FXT_FLOAT, SOFT_FXT_FLOAT2 };
struct SoftFxSampler {
  int32_t param;                 // index of the texture parameter
  uint32_t minFilter, magFilter; // SOFT_TEXF_*
  uint32_t addressU, addressV;   // SOFT_TADDRESS_*
};
struct SoftPassValues {
  SoftTexture* textures[SOFT_FX_PARAM_MAX];
  float values[SOFT_FX_PARAM_MAX][2];
};
enum SoftPassKind : uint32_t {
  SOFT_PASS_CROSSFADE = 0,
  SOFT_PASS_RULE,
  SOFT_PASS_SHARP_BILINEAR,
  SOFT_PASS_BICUBIC,
};
// Parameter indices the pass functions read (resolved by name at creation).
struct SoftPassBindings {
  int32_t tex[3];     // samplers Samp1..Samp3
  int32_t alphaVal, fadeVal, fadeVal2, texSize, texDiffU, sharpN;
};

struct SoftCountersAtomic {
  uint64_t draws = 0, clears = 0, scenes = 0, stateChanges = 0, pixelsWritten = 0;
  std::atomic<uint64_t> wrongThread{0};
};

struct SoftDevice {
  uint32_t refs;
  SoftD3D* d3d;
  std::atomic<std::thread::id> owner;
  SoftSurface* backBuffer;
  SoftCaps caps;
  SoftDeviceStates st;
  SoftSurface* renderTarget;
  SoftViewport viewport;
  SoftVertexDecl* decl;
  uint32_t fvf;
  bool useDecl;               // the declaration (true) or the FVF (false) describes the vertices
  bool inScene;
  bool lost;
  SoftMatrix world, view, projection;
  // The effect pass that replaces the stage cascade, or none.
  SoftEffect* passEffect;
  int32_t pass;
  SoftPassValues passValues;
  std::vector<SoftEffect*> effects;   // live effects of this device
  SoftCountersAtomic counters;
};

// Shared helpers (soft_d3d.cpp).
bool SoftI_OnOwner(SoftDevice* dev);                  // false (and counted) on another thread
bool SoftI_Fault(SoftCall call);                      // counts the call; true when it must fail
void SoftI_DeviceAddRef(SoftDevice* dev);
void SoftI_DeviceRelease(SoftDevice* dev);
void SoftI_LiveAdd(int delta);
SoftColor SoftI_ReadPixel(const SoftSurface* s, uint32_t x, uint32_t y);
void SoftI_WritePixel(SoftSurface* s, uint32_t x, uint32_t y, SoftColor c);
void SoftI_WriteArgb(SoftSurface* s, uint32_t x, uint32_t y, uint32_t argb);
uint32_t SoftI_ReadArgb(const SoftSurface* s, uint32_t x, uint32_t y);
uint8_t SoftI_ToByte(float v);                        // clamp to 0..1, round to nearest of v * 255
uint16_t SoftI_Quantise4(uint32_t argb);              // 8-bit channels to the 0xARGB word
SoftColor SoftI_Sample(const SoftSurface* s, float u, float v, uint32_t filter, uint32_t addressU, uint32_t addressV);

// The effect (soft_d3d_effect.cpp).
void SoftI_EffectForgetTexture(SoftEffect* fx, SoftTexture* tex);
SoftColor SoftI_RunPass(SoftDevice* dev, const float tc[8][2]);
