// A small software 3-D device of our own: the subset of a fixed-function
// device, its effect framework and its matrix helpers that the engine's
// GPU drawing path calls. Pixels are computed on the CPU; nothing here needs
// a graphics card, a window or SDL, so it builds in every configuration.
//
// Shape: opaque objects (SoftD3D, SoftDevice, SoftSurface, SoftTexture,
// SoftVertexDecl, SoftEffect) with reference counts, driven by plain
// functions that return a SoftResult. Every call the engine checks can be
// made to fail on demand (SoftTest_FailCall), and tests read back pixels,
// states and counters.
//
// Conventions:
// - Colours handed to the device (Clear, TEXTUREFACTOR, vertex colour) are
//   32-bit 0xAARRGGBB words; in memory an A8R8G8B8 pixel is the bytes
//   B, G, R, A (the engine's own pixel layout).
// - A4R4G4B4 stores 16-bit words 0xARGB. Writing quantises each 8-bit
//   channel c to round(c / 17) (that is (c * 15 + 127) / 255); reading
//   expands a 4-bit channel q to q * 17. Values that are multiples of 17
//   round-trip exactly.
// - Matrices are row-major and act on row vectors: v' = v * M, so
//   Multiply(A, B) applies A first, then B. m[3][0..2] hold a translation.
// - The device belongs to the thread that created it (or that last claimed
//   it): calls from another thread fail with SOFT_E_FAIL and are counted.
// - Draws are accepted only between BeginScene and EndScene.
// - In the lost state (after TestCooperativeLevel reported DEVICELOST or
//   DEVICENOTRESET and until it reports OK again) drawing, clearing and
//   copying calls return SOFT_E_DEVICELOST and change nothing.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- results
typedef int32_t SoftResult;
enum : SoftResult {
  SOFT_OK = 0,
  SOFT_E_FAIL = -1,             // generic failure: bad argument, wrong device or thread, injected fault
  SOFT_E_DEVICELOST = -2,       // the device is lost and cannot be reset yet
  SOFT_E_DEVICENOTRESET = -3,   // the device is lost and must be re-created
};

// ---------------------------------------------------------------- constants
enum SoftFormat : uint32_t {
  SOFT_FMT_UNKNOWN = 0,
  SOFT_FMT_A8R8G8B8 = 1,
  SOFT_FMT_X8R8G8B8 = 2,
  SOFT_FMT_A4R4G4B4 = 3,
  SOFT_FMT_A2B10G10R10 = 4,  // listed by the adapter only; no resources
  SOFT_FMT_X1R5G5B5 = 5,     // listed by the adapter only
  SOFT_FMT_A1R5G5B5 = 6,     // listed by the adapter only
  SOFT_FMT_R5G6B5 = 7,       // listed by the adapter only
};

enum SoftPool : uint32_t { SOFT_POOL_DEFAULT = 0, SOFT_POOL_SYSTEMMEM = 2 };
enum : uint32_t { SOFT_USAGE_RENDERTARGET = 1 };          // texture usage bit
enum : uint32_t { SOFT_LOCK_DISCARD = 0x2000 };           // LockRect flag

enum SoftDevType : uint32_t { SOFT_DEVTYPE_HAL = 1 };
// Behaviour flags of CreateDevice: exactly one vertex-processing flag.
enum : uint32_t {
  SOFT_CREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
  SOFT_CREATE_HARDWARE_VERTEXPROCESSING = 0x40,
  SOFT_CREATE_MIXED_VERTEXPROCESSING = 0x80,
};
enum : uint32_t { SOFT_SWAPEFFECT_COPY = 3 };
enum : uint32_t { SOFT_PRESENT_INTERVAL_IMMEDIATE = 0x80000000u };
enum : uint32_t { SOFT_BACKBUFFER_TYPE_MONO = 0 };
enum : uint32_t { SOFT_SDK_VERSION = 32 };                // the interface version Create accepts

// Clear flags.
enum : uint32_t { SOFT_CLEAR_TARGET = 1, SOFT_CLEAR_ZBUFFER = 2, SOFT_CLEAR_STENCIL = 4 };

// Flexible vertex format bits (SetFVF records them only).
enum : uint32_t {
  SOFT_FVF_XYZRHW = 0x004,
  SOFT_FVF_DIFFUSE = 0x040,
  SOFT_FVF_TEX1 = 0x100,
  SOFT_FVF_TEX4 = 0x400,
  SOFT_FVF_TEX8 = 0x800,
};

enum SoftPrimitive : uint32_t { SOFT_PT_TRIANGLESTRIP = 5 };

// Render states.
enum SoftRenderState : uint32_t {
  SOFT_RS_CULLMODE = 0,
  SOFT_RS_ZENABLE,
  SOFT_RS_ZWRITEENABLE,
  SOFT_RS_ZFUNC,
  SOFT_RS_LIGHTING,
  SOFT_RS_ALPHABLENDENABLE,
  SOFT_RS_DITHERENABLE,
  SOFT_RS_SRCBLEND,
  SOFT_RS_DESTBLEND,
  SOFT_RS_BLENDOP,
  SOFT_RS_TEXTUREFACTOR,
  SOFT_RS_COUNT
};
enum : uint32_t { SOFT_CULL_NONE = 1, SOFT_CULL_CW = 2, SOFT_CULL_CCW = 3 };
enum : uint32_t {
  SOFT_CMP_NEVER = 1, SOFT_CMP_LESS, SOFT_CMP_EQUAL, SOFT_CMP_LESSEQUAL,
  SOFT_CMP_GREATER, SOFT_CMP_NOTEQUAL, SOFT_CMP_GREATEREQUAL, SOFT_CMP_ALWAYS
};
enum SoftBlend : uint32_t {
  SOFT_BLEND_ZERO = 1,
  SOFT_BLEND_ONE,
  SOFT_BLEND_SRCCOLOR,
  SOFT_BLEND_INVSRCCOLOR,
  SOFT_BLEND_SRCALPHA,
  SOFT_BLEND_INVSRCALPHA,
  SOFT_BLEND_DESTALPHA,
  SOFT_BLEND_INVDESTALPHA,
  SOFT_BLEND_DESTCOLOR,
  SOFT_BLEND_INVDESTCOLOR,
};
enum SoftBlendOp : uint32_t {
  SOFT_BLENDOP_ADD = 1,
  SOFT_BLENDOP_SUBTRACT,      // src - dst
  SOFT_BLENDOP_REVSUBTRACT,   // dst - src
  SOFT_BLENDOP_MIN,
  SOFT_BLENDOP_MAX,
};

// Sampler states (samplers 0..SOFT_MAX_STAGES-1).
enum SoftSamplerState : uint32_t {
  SOFT_SAMP_ADDRESSU = 0,
  SOFT_SAMP_ADDRESSV,
  SOFT_SAMP_MAGFILTER,
  SOFT_SAMP_MINFILTER,
  SOFT_SAMP_MIPFILTER,
  SOFT_SAMP_COUNT
};
enum : uint32_t { SOFT_TADDRESS_WRAP = 1, SOFT_TADDRESS_CLAMP = 3 };
enum : uint32_t {
  SOFT_TEXF_NONE = 0, SOFT_TEXF_POINT = 1, SOFT_TEXF_LINEAR = 2, SOFT_TEXF_ANISOTROPIC = 3
};

// Texture-stage states (stages 0..SOFT_MAX_STAGES-1).
enum SoftStageState : uint32_t {
  SOFT_TSS_COLOROP = 0,
  SOFT_TSS_COLORARG1,
  SOFT_TSS_COLORARG2,
  SOFT_TSS_ALPHAOP,
  SOFT_TSS_ALPHAARG1,
  SOFT_TSS_ALPHAARG2,
  SOFT_TSS_COUNT
};
enum SoftStageOp : uint32_t {
  SOFT_TOP_DISABLE = 1,
  SOFT_TOP_SELECTARG1,
  SOFT_TOP_SELECTARG2,
  SOFT_TOP_MODULATE,
  SOFT_TOP_BLENDCURRENTALPHA,  // arg1 * Acurrent + arg2 * (1 - Acurrent)
};
enum SoftStageArg : uint32_t {
  SOFT_TA_DIFFUSE = 0,
  SOFT_TA_CURRENT = 1,
  SOFT_TA_TEXTURE = 2,
  SOFT_TA_TFACTOR = 3,
};
enum : uint32_t { SOFT_MAX_STAGES = 8 };   // stages and samplers 0..7 accepted; 0..2 used

enum SoftTransformType : uint32_t {
  SOFT_TS_VIEW = 2,
  SOFT_TS_PROJECTION = 3,
  SOFT_TS_WORLD = 256,
};

// Vertex declaration elements.
enum : uint8_t { SOFT_DECLTYPE_FLOAT2 = 1, SOFT_DECLTYPE_FLOAT4 = 3, SOFT_DECLTYPE_D3DCOLOR = 4, SOFT_DECLTYPE_UNUSED = 17 };
enum : uint8_t { SOFT_DECLMETHOD_DEFAULT = 0 };
enum : uint8_t { SOFT_DECLUSAGE_TEXCOORD = 5, SOFT_DECLUSAGE_POSITIONT = 9, SOFT_DECLUSAGE_COLOR = 10 };
struct SoftVertexElement {
  uint16_t stream;   // 0xFF ends the list
  uint16_t offset;
  uint8_t type;
  uint8_t method;
  uint8_t usage;
  uint8_t usageIndex;
};
#define SOFT_DECL_END() {0xFF, 0, SOFT_DECLTYPE_UNUSED, 0, 0, 0}
// The one vertex layout the device draws: POSITIONT float4 @0, colour @16,
// eight FLOAT2 texture coordinate pairs @20 + 8i: 84 bytes.
enum : uint32_t { SOFT_VERTEX_STRIDE = 84 };

// Filters of the loaders (box at equal size is a plain conversion).
enum : uint32_t {
  SOFT_FILTER_NONE = 1,
  SOFT_FILTER_POINT = 2,
  SOFT_FILTER_LINEAR = 3,
  SOFT_FILTER_BOX = 5,
  SOFT_FILTER_DITHER_DIFFUSION = 0x80000,  // error diffusion when quantising to 4 bits
};
enum : uint32_t { SOFT_SHADER_SKIPVALIDATION = 2 };   // CreateEffect flag

// ---------------------------------------------------------------- records
struct SoftRect { int32_t left, top, right, bottom; };   // right/bottom exclusive
struct SoftPoint { int32_t x, y; };

struct SoftDisplayMode {
  uint32_t width, height, refreshRate;
  SoftFormat format;
};

struct SoftPresentParams {
  uint32_t backBufferWidth, backBufferHeight;
  SoftFormat backBufferFormat;     // A8R8G8B8 only
  uint32_t backBufferCount;
  uint32_t multiSampleType, multiSampleQuality;
  uint32_t swapEffect;             // SOFT_SWAPEFFECT_COPY
  void* deviceWindow;              // recorded only
  int32_t windowed;                // must be 1
  int32_t enableAutoDepthStencil;  // must be 0 (no depth buffer)
  SoftFormat autoDepthStencilFormat;
  uint32_t flags;
  uint32_t fullScreenRefreshRate;
  uint32_t presentationInterval;
};

// Capabilities. Fields the device does not model are zero.
struct SoftCaps {
  uint32_t devCaps, primitiveMiscCaps, rasterCaps, zCmpCaps;
  uint32_t srcBlendCaps, destBlendCaps, textureCaps, textureFilterCaps;
  uint32_t textureAddressCaps, textureOpCaps;
  uint32_t maxTextureWidth, maxTextureHeight;
  uint32_t maxSimultaneousTextures, maxTextureBlendStages;
  uint32_t vertexShaderVersion;   // 0xFFFE0000 | major << 8 | minor
  uint32_t pixelShaderVersion;    // 0xFFFF0000 | major << 8 | minor
};
constexpr uint32_t SoftPixelShaderVersion(uint32_t major, uint32_t minor) {
  return 0xFFFF0000u | (major << 8) | minor;
}

struct SoftSurfaceDesc {
  SoftFormat format;
  SoftPool pool;
  uint32_t usage;
  uint32_t width, height;
};

struct SoftLockedRect {
  int32_t pitch;   // bytes per row; may exceed 4 * width (test knob)
  void* bits;
};

struct SoftViewport { uint32_t x, y, width, height; float minZ, maxZ; };

struct SoftMatrix { float m[4][4]; };   // m[row][col], row-vector convention
struct SoftVec3 { float x, y, z; };
struct SoftVec4 { float x, y, z, w; };

// ---------------------------------------------------------------- objects
struct SoftD3D;
struct SoftDevice;
struct SoftSurface;
struct SoftTexture;
struct SoftVertexDecl;
struct SoftEffect;
struct SoftBuffer;
struct SoftPixelShader;                         // only null is ever set
typedef const struct SoftFxItem* SoftFxHandle;  // technique or parameter of an effect; null = not found

// ---------------------------------------------------------------- the object
SoftD3D* SoftD3D_Create(uint32_t sdkVersion);                        // null when sdkVersion is wrong or the fault is injected
uint32_t SoftD3D_AddRef(SoftD3D* d3d);                               // new reference count
uint32_t SoftD3D_Release(SoftD3D* d3d);                              // remaining count; destroyed at 0
uint32_t SoftD3D_GetAdapterCount(SoftD3D* d3d);                      // adapters (test config; default 1)
SoftResult SoftD3D_GetAdapterDisplayMode(SoftD3D* d3d, uint32_t adapter, SoftDisplayMode* out);  // current mode of the adapter
uint32_t SoftD3D_GetAdapterModeCount(SoftD3D* d3d, uint32_t adapter, SoftFormat format);        // modes listed for a format
SoftResult SoftD3D_EnumAdapterModes(SoftD3D* d3d, uint32_t adapter, SoftFormat format, uint32_t index, SoftDisplayMode* out);  // one listed mode
// Creates a device with an A8R8G8B8 back buffer of the present parameters'
// size; each vertex-processing behaviour can be made to fail on its own.
SoftResult SoftD3D_CreateDevice(SoftD3D* d3d, uint32_t adapter, SoftDevType type, void* focusWindow,
                                uint32_t behaviour, SoftPresentParams* params, SoftDevice** out);

// ---------------------------------------------------------------- the device
uint32_t SoftDev_AddRef(SoftDevice* dev);                                        // new reference count
uint32_t SoftDev_Release(SoftDevice* dev);                                       // remaining count; resources keep their device alive
// Hands the device (and its objects) to the calling thread, e.g. a frame
// thread that takes over from the thread that made the device; the caller
// makes sure the previous thread has stopped using it (a thread start or a
// join orders the two).
SoftResult SoftDev_ClaimOwnership(SoftDevice* dev);
SoftResult SoftDev_TestCooperativeLevel(SoftDevice* dev);                        // OK, DEVICELOST or DEVICENOTRESET (test knob)
uint32_t SoftDev_GetAvailableTextureMem(SoftDevice* dev);                        // bytes (an arbitrary fixed number)
SoftResult SoftDev_GetDeviceCaps(SoftDevice* dev, SoftCaps* out);                // capabilities (test knobs for sizes and shader version)
SoftResult SoftDev_GetBackBuffer(SoftDevice* dev, uint32_t swapChain, uint32_t index, uint32_t type, SoftSurface** out);  // the back buffer, add-ref'd
SoftResult SoftDev_CreateTexture(SoftDevice* dev, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 SoftFormat format, SoftPool pool, SoftTexture** out);  // one level only; fails above the caps sizes
SoftResult SoftDev_CreateOffscreenPlainSurface(SoftDevice* dev, uint32_t width, uint32_t height, SoftFormat format,
                                               SoftPool pool, SoftSurface** out);       // SYSTEMMEM plain surface
SoftResult SoftDev_UpdateSurface(SoftDevice* dev, SoftSurface* src, const SoftRect* srcRect, SoftSurface* dst,
                                 const SoftPoint* dstPoint);                            // SYSTEMMEM -> DEFAULT, same size and format (rect/point must be null)
SoftResult SoftDev_GetRenderTargetData(SoftDevice* dev, SoftSurface* renderTarget, SoftSurface* dst);  // render target -> SYSTEMMEM, same size
SoftResult SoftDev_SetFVF(SoftDevice* dev, uint32_t fvf);                         // recorded only; the declaration wins
SoftResult SoftDev_CreateVertexDeclaration(SoftDevice* dev, const SoftVertexElement* elements, SoftVertexDecl** out);  // accepts only the 84-byte layout
SoftResult SoftDev_SetVertexDeclaration(SoftDevice* dev, SoftVertexDecl* decl);   // declaration used by DrawPrimitiveUP
SoftResult SoftDev_SetRenderState(SoftDevice* dev, SoftRenderState state, uint32_t value);            // unknown state or value fails
SoftResult SoftDev_GetRenderState(SoftDevice* dev, SoftRenderState state, uint32_t* value);           // current value
SoftResult SoftDev_SetSamplerState(SoftDevice* dev, uint32_t sampler, SoftSamplerState state, uint32_t value);  // ANISOTROPIC filters as LINEAR
SoftResult SoftDev_GetSamplerState(SoftDevice* dev, uint32_t sampler, SoftSamplerState state, uint32_t* value);  // current value
SoftResult SoftDev_SetTextureStageState(SoftDevice* dev, uint32_t stage, SoftStageState state, uint32_t value);  // stage operation or argument
SoftResult SoftDev_GetTextureStageState(SoftDevice* dev, uint32_t stage, SoftStageState state, uint32_t* value);  // current value
SoftResult SoftDev_SetTexture(SoftDevice* dev, uint32_t stage, SoftTexture* tex);  // null unbinds; another device's texture fails
SoftResult SoftDev_SetRenderTarget(SoftDevice* dev, uint32_t index, SoftSurface* target);  // index 0; back buffer or level 0 of a render-target texture; resets the viewport
SoftResult SoftDev_GetRenderTarget(SoftDevice* dev, uint32_t index, SoftSurface** out);     // the current target, add-ref'd
SoftResult SoftDev_SetViewport(SoftDevice* dev, const SoftViewport* vp);         // must lie inside the target
SoftResult SoftDev_GetViewport(SoftDevice* dev, SoftViewport* out);              // current viewport
// Fills the target (or each rectangle, clipped to the viewport) with the colour.
SoftResult SoftDev_Clear(SoftDevice* dev, uint32_t rectCount, const SoftRect* rects, uint32_t flags, uint32_t color,
                         float z, uint32_t stencil);
SoftResult SoftDev_BeginScene(SoftDevice* dev);                                   // fails when a scene is open
SoftResult SoftDev_EndScene(SoftDevice* dev);                                     // fails when no scene is open
SoftResult SoftDev_SetPixelShader(SoftDevice* dev, SoftPixelShader* shader);     // null only: cancels an effect pass's pixel function
SoftResult SoftDev_SetTransform(SoftDevice* dev, SoftTransformType type, const SoftMatrix* m);  // stored only
SoftResult SoftDev_GetTransform(SoftDevice* dev, SoftTransformType type, SoftMatrix* out);   // the stored matrix (identity at creation)
// Draws pre-transformed triangle strips (stride 84) into the render target.
SoftResult SoftDev_DrawPrimitiveUP(SoftDevice* dev, SoftPrimitive type, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride);

// ---------------------------------------------------------------- surfaces and textures
uint32_t SoftSurface_AddRef(SoftSurface* surf);                         // a texture level counts on its texture
uint32_t SoftSurface_Release(SoftSurface* surf);                       // remaining count (of the texture or device it counts on)
SoftResult SoftSurface_GetDesc(SoftSurface* surf, SoftSurfaceDesc* out);  // format, pool, usage, size
SoftResult SoftSurface_LockRect(SoftSurface* surf, SoftLockedRect* out, const SoftRect* rect, uint32_t flags);  // SYSTEMMEM only; rect null = whole
SoftResult SoftSurface_UnlockRect(SoftSurface* surf);                   // fails when not locked

uint32_t SoftTexture_AddRef(SoftTexture* tex);                          // new reference count
uint32_t SoftTexture_Release(SoftTexture* tex);                         // remaining count; at 0 it is unbound from stages, effects and the target
SoftResult SoftTexture_GetSurfaceLevel(SoftTexture* tex, uint32_t level, SoftSurface** out);  // level 0, add-ref'd
SoftResult SoftTexture_GetLevelDesc(SoftTexture* tex, uint32_t level, SoftSurfaceDesc* out);  // level 0 only

uint32_t SoftDecl_Release(SoftVertexDecl* decl);                        // remaining count; at 0 it is unbound

// ---------------------------------------------------------------- loaders (helper library stand-ins)
// Converts src into dst (A8R8G8B8 -> A8R8G8B8 or A4R4G4B4); palettes must be
// null, rects null or whole, sizes equal; SOFT_FILTER_DITHER_DIFFUSION adds
// Floyd-Steinberg error diffusion to the 4-bit quantisation.
SoftResult SoftX_LoadSurfaceFromSurface(SoftSurface* dst, const void* dstPalette, const SoftRect* dstRect,
                                        SoftSurface* src, const void* srcPalette, const SoftRect* srcRect,
                                        uint32_t filter, uint32_t colorKey);
// Makes a one-level texture from an in-memory 32-bpp uncompressed bottom-up
// BMP (54-byte headers); width/height 0 take the image's size.
SoftResult SoftX_CreateTextureFromFileInMemoryEx(SoftDevice* dev, const void* data, uint32_t size, uint32_t width,
                                                 uint32_t height, uint32_t mipLevels, uint32_t usage, SoftFormat format,
                                                 SoftPool pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                                 void* srcInfo, void* palette, SoftTexture** out);
// Creates the effect from our own descriptor (SoftX_BuiltinEffect); errors,
// when not null, receives null or a text buffer that the caller releases.
SoftResult SoftX_CreateEffect(SoftDevice* dev, const void* data, uint32_t size, const void* defines,
                              const void* include, uint32_t flags, const void* pool, SoftEffect** out,
                              SoftBuffer** errors);
const uint8_t* SoftX_BuiltinEffect(uint32_t* size);   // the descriptor of the built-in effect (technique ZT_ShaderTest1, passes Pass0..Pass3)
const char* SoftBuffer_Text(SoftBuffer* buf);          // NUL-terminated text of an error buffer
uint32_t SoftBuffer_Release(SoftBuffer* buf);

// ---------------------------------------------------------------- the effect
// Names the built-in descriptor uses (the engine addresses them by name).
#define SOFT_FX_TECHNIQUE "ZT_ShaderTest1"
#define SOFT_FX_TEXTURE1 "ZT_Texture1"
#define SOFT_FX_TEXTURE2 "ZT_Texture2"
#define SOFT_FX_TEXTURE3 "ZT_Texture3"
#define SOFT_FX_ALPHAVAL "ZT_AlphaVal"
#define SOFT_FX_FADEVAL "ZT_FadeVal"
#define SOFT_FX_FADEVAL2 "ZT_FadeVal2"
#define SOFT_FX_TEXSIZE "ZT_TexSize"
#define SOFT_FX_TEXDIFFU "ZT_TexDiffU"
#define SOFT_FX_SHARPN "SharpN"
uint32_t SoftEffect_AddRef(SoftEffect* fx);                             // new reference count
uint32_t SoftEffect_Release(SoftEffect* fx);                            // remaining count; at 0 its pass stops driving the device
SoftFxHandle SoftEffect_GetTechniqueByName(SoftEffect* fx, const char* name);          // null when absent (or the fault is injected)
SoftFxHandle SoftEffect_GetParameterByName(SoftEffect* fx, SoftFxHandle parent, const char* name);  // parent must be null
SoftResult SoftEffect_SetTechnique(SoftEffect* fx, SoftFxHandle technique);
SoftResult SoftEffect_Begin(SoftEffect* fx, uint32_t* passes, uint32_t flags);        // saves the device states; passes may be null
SoftResult SoftEffect_BeginPass(SoftEffect* fx, uint32_t pass);                       // pass 0..3 becomes the device's pixel function
SoftResult SoftEffect_CommitChanges(SoftEffect* fx);                                  // values set inside a pass take effect here
SoftResult SoftEffect_EndPass(SoftEffect* fx);                                       // the fixed stages drive the pixels again
SoftResult SoftEffect_End(SoftEffect* fx);                                            // restores the states saved by Begin
SoftResult SoftEffect_SetTexture(SoftEffect* fx, SoftFxHandle param, SoftTexture* tex);  // texture parameter; null clears
SoftResult SoftEffect_SetFloat(SoftEffect* fx, SoftFxHandle param, float value);      // float parameter
SoftResult SoftEffect_SetFloatArray(SoftEffect* fx, SoftFxHandle param, const float* values, uint32_t count);  // float or float2
SoftResult SoftEffect_GetFloatArray(SoftEffect* fx, SoftFxHandle param, float* values, uint32_t count);        // current (pending) value

// ---------------------------------------------------------------- matrices
SoftMatrix* SoftMat_Identity(SoftMatrix* out);                                           // returns out, as every matrix helper
SoftMatrix* SoftMat_Translation(SoftMatrix* out, float x, float y, float z);              // adds (x, y, z)
SoftMatrix* SoftMat_Multiply(SoftMatrix* out, const SoftMatrix* a, const SoftMatrix* b);  // a then b; out may alias
SoftMatrix* SoftMat_RotationZ(SoftMatrix* out, float angle);                              // radians; (1,0) -> (cos, sin)
SoftMatrix* SoftMat_RotationYawPitchRoll(SoftMatrix* out, float yaw, float pitch, float roll);  // Rz(roll) * Rx(pitch) * Ry(yaw)
SoftMatrix* SoftMat_LookAtLH(SoftMatrix* out, const SoftVec3* eye, const SoftVec3* at, const SoftVec3* up);  // left-handed view: eye to origin, at on +z
SoftVec4* SoftVec3_Transform(SoftVec4* out, const SoftVec3* v, const SoftMatrix* m);      // (x, y, z, 1) * m
SoftVec3* SoftVec3_TransformCoord(SoftVec3* out, const SoftVec3* v, const SoftMatrix* m); // the same divided by w

// ---------------------------------------------------------------- test knobs and read-back
// Call sites that can fail on demand.
enum SoftCall : uint32_t {
  SOFT_CALL_CREATE = 0,                 // SoftD3D_Create
  SOFT_CALL_GET_ADAPTER_DISPLAY_MODE,
  SOFT_CALL_CREATE_DEVICE_HW,           // CreateDevice with hardware vertex processing
  SOFT_CALL_CREATE_DEVICE_MIXED,
  SOFT_CALL_CREATE_DEVICE_SW,
  SOFT_CALL_GET_BACK_BUFFER,
  SOFT_CALL_GET_DEVICE_CAPS,
  SOFT_CALL_CREATE_TEXTURE,
  SOFT_CALL_CREATE_OFFSCREEN_SURFACE,
  SOFT_CALL_GET_SURFACE_LEVEL,
  SOFT_CALL_LOCK_RECT,
  SOFT_CALL_UNLOCK_RECT,
  SOFT_CALL_UPDATE_SURFACE,
  SOFT_CALL_GET_RENDER_TARGET_DATA,
  SOFT_CALL_LOAD_SURFACE_FROM_SURFACE,
  SOFT_CALL_CREATE_TEXTURE_FROM_FILE,
  SOFT_CALL_SET_FVF,
  SOFT_CALL_CREATE_VERTEX_DECL,
  SOFT_CALL_SET_VERTEX_DECL,
  SOFT_CALL_SET_RENDER_STATE,
  SOFT_CALL_SET_SAMPLER_STATE,
  SOFT_CALL_SET_TEXTURE_STAGE_STATE,
  SOFT_CALL_SET_TEXTURE,
  SOFT_CALL_SET_RENDER_TARGET,
  SOFT_CALL_CLEAR,
  SOFT_CALL_BEGIN_SCENE,
  SOFT_CALL_END_SCENE,
  SOFT_CALL_SET_PIXEL_SHADER,
  SOFT_CALL_SET_TRANSFORM,
  SOFT_CALL_DRAW_PRIMITIVE_UP,
  SOFT_CALL_CREATE_EFFECT,
  SOFT_CALL_FX_GET_TECHNIQUE,           // GetTechniqueByName answers null
  SOFT_CALL_FX_SET_TECHNIQUE,
  SOFT_CALL_FX_BEGIN,
  SOFT_CALL_FX_BEGIN_PASS,
  SOFT_CALL_FX_SET_TEXTURE,
  SOFT_CALL_FX_SET_FLOAT,               // SetFloat and SetFloatArray
  SOFT_CALL_FX_COMMIT,
  SOFT_CALL_FX_END_PASS,
  SOFT_CALL_FX_END,
  SOFT_CALL_COUNT
};
enum : uint32_t { SOFT_FAIL_FOREVER = 0xFFFFFFFFu };

// What GetRenderTargetData does when the formats differ.
enum SoftMismatchRule : uint32_t {
  SOFT_MISMATCH_FAIL = 0,      // fail and leave the destination untouched (default)
  SOFT_MISMATCH_CONVERT = 1,   // convert the pixels
};

struct SoftTestConfig {
  uint32_t maxTextureWidth, maxTextureHeight;   // caps; default 8192
  uint32_t pixelShaderVersion;                  // default SoftPixelShaderVersion(2, 0)
  uint32_t extraPitch;                          // bytes added to each row of lockable surfaces; default 0
  SoftMismatchRule renderTargetDataMismatch;    // default SOFT_MISMATCH_FAIL
  uint32_t adapterCount;                        // default 1
  SoftDisplayMode displayMode;                  // GetAdapterDisplayMode; default 1024 x 768, 60 Hz, X8R8G8B8
  uint32_t modeCount;                           // listed modes (each format lists those of its format); default 0
  SoftDisplayMode modes[16];
};

void SoftTest_Reset();                                        // default config, no faults, call counts 0
void SoftTest_GetConfig(SoftTestConfig* out);                             // the knobs in force
void SoftTest_SetConfig(const SoftTestConfig* cfg);           // takes effect for later calls (caps: devices created later)
// Among the next calls to a site, the nth (1 = the very next) and the
// count - 1 after it fail; count SOFT_FAIL_FOREVER fails them all, 0 clears.
void SoftTest_FailCall(SoftCall call, uint32_t nth, uint32_t count);
uint64_t SoftTest_CallCount(SoftCall call);                   // calls made to a site since the last reset
// The next `times` TestCooperativeLevel calls answer `result` (then OK);
// SOFT_FAIL_FOREVER keeps answering it. Push appends another run after the
// current ones (up to 8 runs), e.g. DEVICELOST once, then DEVICENOTRESET.
void SoftTest_SetCooperativeLevel(SoftResult result, uint32_t times);
void SoftTest_PushCooperativeLevel(SoftResult result, uint32_t times);
uint32_t SoftTest_LiveObjects();                              // objects of every kind not yet destroyed

struct SoftCounters {
  uint64_t draws;          // successful DrawPrimitiveUP calls
  uint64_t clears;         // successful Clear calls
  uint64_t scenes;         // completed BeginScene/EndScene pairs
  uint64_t stateChanges;   // successful Set*State, SetTexture, SetRenderTarget, SetFVF, SetVertexDeclaration calls
  uint64_t pixelsWritten;  // pixels written by draws
  uint64_t wrongThread;    // calls refused because they came from another thread
};
SoftResult SoftTest_GetCounters(SoftDevice* dev, SoftCounters* out);

// The state the next draw would use.
struct SoftStateSnapshot {
  uint32_t renderStates[SOFT_RS_COUNT];
  uint32_t samplerStates[SOFT_MAX_STAGES][SOFT_SAMP_COUNT];
  uint32_t stageStates[SOFT_MAX_STAGES][SOFT_TSS_COUNT];
  SoftTexture* textures[SOFT_MAX_STAGES];   // not add-ref'd
  SoftSurface* renderTarget;                // not add-ref'd
  SoftVertexDecl* vertexDecl;               // not add-ref'd
  uint32_t fvf;
  SoftViewport viewport;
  int32_t inScene;
  int32_t activePass;                       // -1 when no effect pass drives the pixels
  int32_t lost;                             // 1 in the lost state
};
SoftResult SoftTest_GetState(SoftDevice* dev, SoftStateSnapshot* out);

// Read-back: pixels as 0xAARRGGBB words (A4R4G4B4 expanded by 17), row-major,
// width * height of them; works on every pool, also inside a lock.
SoftResult SoftTest_ReadSurface(SoftSurface* surf, uint32_t* out, size_t count);
SoftResult SoftTest_ReadTexture(SoftTexture* tex, uint32_t* out, size_t count);
// Writes 0xAARRGGBB words into any surface or texture (quantised to its format).
SoftResult SoftTest_WriteSurface(SoftSurface* surf, const uint32_t* in, size_t count);
SoftResult SoftTest_WriteTexture(SoftTexture* tex, const uint32_t* in, size_t count);
// The raw 16-bit words of an A4R4G4B4 surface (for quantisation tests).
SoftResult SoftTest_ReadRaw16(SoftSurface* surf, uint16_t* out, size_t count);
