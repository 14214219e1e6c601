// The device, its fixed states, the constant textures, the vertex format and
// the effect; their release in order.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/settings.h"
#include "display/gpu_internal.h"
#include "display/gpu_texts.h"
#include "display/window.h"
#include "display/window_geometry.h"
#include "graphics/cg_record.h"
#include "graphics/cmd_cg.h"
#include "graphics/emote.h"
#include "media/emote_player.h"
#include "platform/window/plat_window.h"

// Brings the drawing device up, holds the globals that the other display code draws with, and
// takes them down again. Gpu_Init runs the steps in the order they depend on one another: object,
// device and surfaces, then the capability check, the fixed states and textures, the vertex layout
// and the effect. The same path serves the first start and the rebuild after a device reset. A
// non-zero result from Gpu_Init means the device is not ready for drawing. The release functions
// null each global they release, so a repeated call finds nothing left to do.
uint8_t g_gpuPresent = 0;
SoftD3D* g_d3d = nullptr;
SoftDevice* g_d3dDevice = nullptr;
SoftPresentParams g_presentParams{};
// Window 0's size at the moment the device was set up, written by Gpu_InitPresentParams. The
// render targets and the readback surface have this size and Gpu_CaptureFrame clips to it, so it
// must change only together with them.
int32_t g_gpuFrameSize[2] = {0, 0};
SoftSurface* g_backBuffer = nullptr;
// Lies in system memory, where the processor can lock it: Gpu_CaptureFrame first copies the
// finished frame here and then reads the pixels out.
SoftSurface* g_readbackSurface = nullptr;
SoftTexture* g_captureTexture = nullptr;
SoftTexture* g_renderTexture = nullptr;
SoftTexture* g_whiteTexture = nullptr;
SoftTexture* g_blackTexture = nullptr;
SoftVertexDecl* g_vertexDecl = nullptr;
SoftEffect* g_effect = nullptr;
SoftFxHandle g_effectTechnique = nullptr;
SoftFormat g_textureFormat = SOFT_FMT_A8R8G8B8;
// Stays at 256 by 256 until Gpu_CheckCaps has read the limits of the device.
int32_t g_maxTextureSize[2] = {256, 256};
// Magnification, minification and mip filter, in that order: 0 is point, 1 linear, 2 anisotropic,
// another value none. The defaults scale linearly and pick mip levels by point.
int8_t g_samplerFilters[3] = {1, 1, 0};
void (*g_gpuTraceHook)(const char* text) = nullptr;

namespace {

// Once per run: the mode list and the capability check belong to the first
// device; a device re-created after a reset is neither listed nor checked.
bool s_listModes = true;
bool s_checkCaps = true;

constexpr SoftFormat MODE_FORMATS[] = {SOFT_FMT_X8R8G8B8, SOFT_FMT_A8R8G8B8, SOFT_FMT_A2B10G10R10,
                                       SOFT_FMT_X1R5G5B5, SOFT_FMT_A1R5G5B5, SOFT_FMT_R5G6B5};
// Runs parallel to MODE_FORMATS. Gpu_EnumModes uses one index for both, so a format added there
// needs its name at the same place here.
constexpr const char* MODE_FORMAT_NAMES[] = {"X8R8G8B8", "A8R8G8B8", "A2B10G10R10",
                                             "X1R5G5B5", "A1R5G5B5", "R5G6B5"};

constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr uint32_t BLACK = 0xFF000000u;
// 14 bytes of file header plus 40 of info header; the pixels start right behind them.
constexpr uint32_t BMP_HEADER_BYTES = 54;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// Writes the low byte first, as BMP wants it, whatever the byte order of the processor: 0x12345678
// becomes 78 56 34 12.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// The display index of the monitor nearest the main window's centre; fills
// g_monitorRect and the first two words of g_screenCaps when it is known.
uint32_t ChooseAdapter() {
  // Without a window, or without its client rectangle, nothing is stored and adapter 0 is used.
  if (!g_mainWindow) return 0;
  PlatRect client{};
  if (!Plat_WindowClientRect(g_mainWindow, &client)) return 0;
  PlatRect mon{};
  int index = 0;
  // The centre decides for a window lying across two monitors: with x 100 and width 1280 the point
  // asked for is x 740.
  if (!Plat_MonitorAt(client.x + client.width / 2, client.y + client.height / 2, &mon, &index)) {
    g_monitorRect = {client.x, client.y, 0, 0};
    return 0;
  }
  g_monitorRect = {mon.x, mon.y, mon.width, mon.height};
  g_screenCaps.width = mon.width;
  g_screenCaps.height = mon.height;
  // The platform's monitor index and the adapter list are counted separately. An index outside the
  // list falls back to adapter 0, although the monitor's rectangle and size have been stored by
  // then.
  if (index < 0 || uint32_t(index) >= SoftD3D_GetAdapterCount(g_d3d)) return 0;
  return uint32_t(index);
}

// A refused state is traced under its name and the set-up goes on; the caller is not told.
void SetState(SoftRenderState state, uint32_t value, const char* name) {
  if (SoftDev_SetRenderState(g_d3dDevice, state, value) != SOFT_OK) Gpu_Trace("%s Error.", name);
}

// Clamping keeps filtering at a tile's rim from fetching texels of the opposite edge, which would
// show as lines between neighbouring tiles. Gpu_DrawLayer also uses coordinates slightly outside 0
// to 1.
void SetClamp(uint32_t stage) {
  if (SoftDev_SetSamplerState(g_d3dDevice, stage, SOFT_SAMP_ADDRESSU, SOFT_TADDRESS_CLAMP) != SOFT_OK)
    Gpu_Trace("D3DSAMP_ADDRESSU Error.");
  if (SoftDev_SetSamplerState(g_d3dDevice, stage, SOFT_SAMP_ADDRESSV, SOFT_TADDRESS_CLAMP) != SOFT_OK)
    Gpu_Trace("D3DSAMP_ADDRESSV Error.");
}

// Builds a one-colour BMP in memory and lets the texture loader read it. The image is freed on
// success and failure alike; a failure shows the given text and returns null.
SoftTexture* MakeConstantTexture(uint32_t fill, const char* failure) {
  uint32_t size = 0;
  uint8_t* image = Gpu_BuildBmpImage(Gpu_WindowWidth(), Gpu_WindowHeight(), fill, &size);
  SoftTexture* tex = nullptr;
  if (!image || SoftX_CreateTextureFromFileInMemoryEx(g_d3dDevice, image, size, 0, 0, 1, 0, g_textureFormat,
                                                      SOFT_POOL_DEFAULT, SOFT_FILTER_BOX, SOFT_FILTER_BOX, 0,
                                                      nullptr, nullptr, &tex) != SOFT_OK) {
    tex = nullptr;
    Err_ShowBox("", "%s", failure);
    Gpu_Trace("%s", failure);
  }
  Mem_Free(image);
  return tex;
}

}  // namespace

// The text is formatted into a fixed buffer, so anything beyond 1023 characters is cut off. The
// hook receives a pointer to that local buffer and must copy the text if it needs it after
// returning.
void Gpu_Trace(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The finished text goes through "%s", so a percent sign in it is not read as a format again.
  Log_Trace(0, "%s", text);
  if (g_gpuTraceHook) g_gpuTraceHook(text);
}

// Takes the pointer by reference so that the caller's own variable becomes null; a second release
// then does nothing.
void Gpu_ReleaseTexture(SoftTexture*& t) {
  if (t) SoftTexture_Release(t);
  t = nullptr;
}

void Gpu_ReleaseSurface(SoftSurface*& s) {
  if (s) SoftSurface_Release(s);
  s = nullptr;
}

// Limits the 64-bit logical width to 1 through INT32_MAX. A width of 0 becomes 1, so surfaces and
// textures are never asked for with an empty side.
int32_t Gpu_WindowWidth() {
  int64_t w = g_windows[0].logicalWidth;
  return w < 1 ? 1 : (w > INT32_MAX ? INT32_MAX : int32_t(w));
}

int32_t Gpu_WindowHeight() {
  int64_t h = g_windows[0].logicalHeight;
  return h < 1 ? 1 : (h > INT32_MAX ? INT32_MAX : int32_t(h));
}

bool Gpu_IsEmoteRecord(const CgRecord* rec) { return rec && rec->textureKind == 2 && g_emoteAvailable; }

// Gpu_ResetDevice only tests the result for non-zero, so 1 and -1 mean the same to it.
int Gpu_Init() {
  Gpu_Trace("Direct3D init start");
  if (Gpu_CreateD3d() != 0) return 1;
  Gpu_Trace("Direct3D init done");
  // This needs the new device and is therefore repeated for each one, also after a reset.
  if (g_emoteAvailable) {
    Gpu_InitEmoteTransforms();
    Emote_InitDevice(g_d3dDevice);
    Gpu_Trace("E-mote init done");
  }
  if (Gpu_CheckCaps() != 0) return 1;
  Gpu_Trace("caps read");
  if (Gpu_InitRenderStates() != 0) {
    if (g_d3dDevice) SoftDev_Release(g_d3dDevice);
    if (g_d3d) SoftD3D_Release(g_d3d);
    // Cleared because Gpu_ReleaseAll may still run after this failure and would otherwise release
    // both a second time.
    g_d3dDevice = nullptr;
    g_d3d = nullptr;
    return -1;
  }
  Gpu_Trace("render states set");
  Gpu_CreateVertexDecl();
  if (Gpu_InitEffect() != 0) return 1;
  Gpu_Trace("effect ready");
  return 0;
}

int Gpu_CreateD3d() {
  g_d3d = SoftD3D_Create(SOFT_SDK_VERSION);
  if (!g_d3d) {
    Err_ShowBox("", "%s", GPU_MSG_NO_OBJECT);
    Gpu_Trace("%s", GPU_MSG_NO_OBJECT);
    return -1;
  }
  uint32_t adapter = ChooseAdapter();
  SoftDisplayMode mode{};
  if (SoftD3D_GetAdapterDisplayMode(g_d3d, adapter, &mode) != SOFT_OK) {
    Err_ShowBox("", GPU_MSG_NO_DISPLAY_MODE, int(adapter));
    Gpu_Trace(GPU_MSG_NO_DISPLAY_MODE, int(adapter));
    SoftD3D_Release(g_d3d);
    g_d3d = nullptr;
    return -1;
  }
  if (s_listModes) {
    s_listModes = false;
    Gpu_EnumModes(adapter);
  }
  if (Gpu_CreateDevice(adapter) != 0) return -1;
  if (SoftDev_GetBackBuffer(g_d3dDevice, 0, 0, SOFT_BACKBUFFER_TYPE_MONO, &g_backBuffer) != SOFT_OK) {
    g_backBuffer = nullptr;
    Err_ShowBox(GPU_CAPTION_ERROR, "%s", GPU_MSG_NO_BACK_BUFFER);
    Gpu_Trace("%s", GPU_MSG_NO_BACK_BUFFER);
    return -1;
  }
  // Matches the back buffer in size and format, which reading a render target back requires.
  if (SoftDev_CreateOffscreenPlainSurface(g_d3dDevice, uint32_t(g_gpuFrameSize[0]), uint32_t(g_gpuFrameSize[1]),
                                          SOFT_FMT_A8R8G8B8, SOFT_POOL_SYSTEMMEM, &g_readbackSurface) != SOFT_OK) {
    g_readbackSurface = nullptr;
    Err_ShowBox(GPU_CAPTION_ERROR, "%s", GPU_MSG_NO_OFFSCREEN);
    Gpu_Trace("%s", GPU_MSG_NO_OFFSCREEN);
    return -1;
  }
  return 0;
}

void Gpu_EnumModes(uint32_t adapter) {
  for (size_t f = 0; f < sizeof MODE_FORMATS / sizeof MODE_FORMATS[0]; f++) {
    uint32_t count = SoftD3D_GetAdapterModeCount(g_d3d, adapter, MODE_FORMATS[f]);
    for (uint32_t i = 0; i < count; i++) {
      SoftDisplayMode m{};
      if (SoftD3D_EnumAdapterModes(g_d3d, adapter, MODE_FORMATS[f], i, &m) != SOFT_OK) continue;
      Gpu_Trace("[%3u]%4ux%4u (%uHz) %s", i, m.width, m.height, m.refreshRate, MODE_FORMAT_NAMES[f]);
    }
  }
  Gpu_Trace("display modes listed");
}

// Takes the frame size from window 0 anew for each device. The device is windowed, has no depth
// buffer and presents without waiting for the display's refresh.
void Gpu_InitPresentParams() {
  g_gpuFrameSize[0] = Gpu_WindowWidth();
  g_gpuFrameSize[1] = Gpu_WindowHeight();
  SoftPresentParams& p = g_presentParams;
  p = SoftPresentParams{};
  p.backBufferWidth = uint32_t(g_gpuFrameSize[0]);
  p.backBufferHeight = uint32_t(g_gpuFrameSize[1]);
  p.backBufferFormat = SOFT_FMT_A8R8G8B8;
  p.backBufferCount = 0;
  p.swapEffect = SOFT_SWAPEFFECT_COPY;
  p.deviceWindow = nullptr;
  p.windowed = 1;
  p.enableAutoDepthStencil = 0;
  p.autoDepthStencilFormat = SOFT_FMT_UNKNOWN;
  p.presentationInterval = SOFT_PRESENT_INTERVAL_IMMEDIATE;
}

// Tries hardware, mixed and software vertex processing in turn and keeps the first that works.
// When none does, the Direct3D object is released as well, so the caller has nothing to clean up.
int Gpu_CreateDevice(uint32_t adapter) {
  Gpu_InitPresentParams();
  struct Attempt {
    uint32_t behaviour;
    const char* trace;
  } const attempts[] = {
      {SOFT_CREATE_HARDWARE_VERTEXPROCESSING, GPU_TRACE_HW},
      {SOFT_CREATE_MIXED_VERTEXPROCESSING, GPU_TRACE_MIXED},
      {SOFT_CREATE_SOFTWARE_VERTEXPROCESSING, GPU_TRACE_SW},
  };
  for (int i = 0; i < 3; i++) {
    // The setting drops only the hardware attempt; mixed and then software processing are still
    // tried.
    if (i == 0 && g_cfgMixedVertexFirst) continue;
    if (SoftD3D_CreateDevice(g_d3d, adapter, SOFT_DEVTYPE_HAL, g_mainWindow, attempts[i].behaviour,
                             &g_presentParams, &g_d3dDevice) == SOFT_OK) {
      Gpu_Trace("%s", attempts[i].trace);
      return 0;
    }
    g_d3dDevice = nullptr;
  }
  Err_ShowBox(nullptr, "%s", GPU_MSG_INIT_FAILED);
  Gpu_Trace("%s", GPU_MSG_INIT_FAILED);
  SoftD3D_Release(g_d3d);
  g_d3d = nullptr;
  return -1;
}

int Gpu_CheckCaps() {
  if (!s_checkCaps) return 0;
  s_checkCaps = false;
  // Shifting a byte count right by 20 gives megabytes: 536870912 becomes 512.
  Gpu_Trace("texture memory %u MB", SoftDev_GetAvailableTextureMem(g_d3dDevice) >> 20);
  SoftCaps caps{};
  if (SoftDev_GetDeviceCaps(g_d3dDevice, &caps) != SOFT_OK) {
    // Unreadable capabilities are treated as a device without the shaders.
    caps = SoftCaps{};
  }
  Gpu_Trace("DevCaps %08x RasterCaps %08x TextureCaps %08x", caps.devCaps, caps.rasterCaps, caps.textureCaps);
  g_maxTextureSize[0] = int32_t(caps.maxTextureWidth);
  g_maxTextureSize[1] = int32_t(caps.maxTextureHeight);
  if (caps.pixelShaderVersion < SoftPixelShaderVersion(2, 0)) {
    Err_ShowBox(GPU_CAPTION_ENV_CHECK, "%s", GPU_MSG_NO_PS20);
    Gpu_Trace("%s", GPU_MSG_NO_PS20);
    return 1;
  }
  return 0;
}

int Gpu_InitRenderStates() {
  // Draw mode 3 announces eight sets of texture coordinates, mode 2 four, and other modes one.
  uint32_t tex = g_cfgDrawMode == 3 ? SOFT_FVF_TEX8 : (g_cfgDrawMode == 2 ? SOFT_FVF_TEX4 : SOFT_FVF_TEX1);
  if (SoftDev_SetFVF(g_d3dDevice, SOFT_FVF_XYZRHW | SOFT_FVF_DIFFUSE | tex) != SOFT_OK) Gpu_Trace("D3D SetFVF Error.");
  SetState(SOFT_RS_CULLMODE, SOFT_CULL_NONE, "D3DRS_CULLMODE");
  // Layers cover one another by drawing order alone, so depth testing and depth writing are both
  // off.
  SetState(SOFT_RS_ZENABLE, 0, "D3DRS_ZENABLE");
  SetState(SOFT_RS_ZWRITEENABLE, 0, "D3DRS_ZWRITEENABLE");
  SetState(SOFT_RS_ZFUNC, SOFT_CMP_NEVER, "D3DRS_ZFUNC");
  SetState(SOFT_RS_LIGHTING, 0, "D3DRS_LIGHTING");
  SetState(SOFT_RS_ALPHABLENDENABLE, 1, "D3DRS_ALPHABLENDENABLE");
  SetState(SOFT_RS_DITHERENABLE, 0, "D3DRS_DITHERENABLE");
  const uint32_t w = uint32_t(g_gpuFrameSize[0]), h = uint32_t(g_gpuFrameSize[1]);
  if (SoftDev_CreateTexture(g_d3dDevice, w, h, 1, SOFT_USAGE_RENDERTARGET, g_textureFormat, SOFT_POOL_DEFAULT,
                            &g_renderTexture) != SOFT_OK) {
    g_renderTexture = nullptr;
    Err_ShowBox(nullptr, "%s", GPU_MSG_NO_RENDER_TEXTURE);
    Gpu_Trace("%s", GPU_MSG_NO_RENDER_TEXTURE);
    return -1;
  }
  if (SoftDev_CreateTexture(g_d3dDevice, w, h, 1, SOFT_USAGE_RENDERTARGET, g_textureFormat, SOFT_POOL_DEFAULT,
                            &g_captureTexture) != SOFT_OK) {
    g_captureTexture = nullptr;
    Err_ShowBox(nullptr, "%s", GPU_MSG_NO_CAPTURE_TEXTURE);
    Gpu_Trace("%s", GPU_MSG_NO_CAPTURE_TEXTURE);
    return -1;
  }
  SetClamp(0);
  SetClamp(1);
  // Blend modes 3 and 5 put these on stage 1 as the neutral colour that transparent parts of a
  // layer fade towards.
  if (g_useDirect3D) {
    g_whiteTexture = MakeConstantTexture(WHITE, "WHITETEXBUF ERROR.");
    g_blackTexture = MakeConstantTexture(BLACK, "BLACKTEXBUF ERROR.");
  }
  return 0;
}

// Makes a complete 32-bit BMP file in memory, which the caller must free with Mem_Free. On failure
// it returns null with a size of 0. An image of 2 by 2 takes 54 + 4 * 4 = 70 bytes.
uint8_t* Gpu_BuildBmpImage(int32_t width, int32_t height, uint32_t fill, uint32_t* size) {
  if (size) *size = 0;
  if (width < 0 || height < 0) return nullptr;
  uint64_t pixels = uint64_t(width) * uint64_t(height);
  uint64_t bytes = BMP_HEADER_BYTES + 4 * pixels;
  // The size is worked out in 64 bits because the header field and the result hold only 32; a
  // larger image is refused instead of wrapping round.
  if (bytes > UINT32_MAX) return nullptr;
  auto* image = static_cast<uint8_t*>(Mem_AllocZero(size_t(bytes)));
  if (!image) return nullptr;
  image[0] = 'B';
  image[1] = 'M';
  Put32(image + 2, uint32_t(bytes));
  Put32(image + 10, BMP_HEADER_BYTES);
  Put32(image + 14, 40);
  Put32(image + 18, uint32_t(width));
  // A positive height means rows stored from the bottom up, which makes no difference to an image
  // of one colour.
  Put32(image + 22, uint32_t(height));
  Put16(image + 26, 1);
  Put16(image + 28, 32);
  // The memory comes zeroed, so a fill of 0 needs no loop.
  if (fill != 0)
    for (uint64_t i = 0; i < pixels; i++) Put32(image + BMP_HEADER_BYTES + 4 * i, fill);
  if (size) *size = uint32_t(bytes);
  return image;
}

// Describes the vertex as it lies in memory: 16 bytes of position, 4 of colour at offset 16, then
// eight coordinate pairs from offset 20. Pair 7 starts at 20 + 8 * 7 = 76, so a vertex ends at 84.
// The offsets must agree with GpuVertex.
int Gpu_CreateVertexDecl() {
  SoftVertexElement elements[11];
  elements[0] = {0, 0, SOFT_DECLTYPE_FLOAT4, SOFT_DECLMETHOD_DEFAULT, SOFT_DECLUSAGE_POSITIONT, 0};
  elements[1] = {0, 16, SOFT_DECLTYPE_D3DCOLOR, SOFT_DECLMETHOD_DEFAULT, SOFT_DECLUSAGE_COLOR, 0};
  for (uint8_t i = 0; i < 8; i++)
    elements[2 + i] = {0, uint16_t(20 + 8 * i), SOFT_DECLTYPE_FLOAT2, SOFT_DECLMETHOD_DEFAULT, SOFT_DECLUSAGE_TEXCOORD, i};
  elements[10] = SOFT_DECL_END();
  if (SoftDev_CreateVertexDeclaration(g_d3dDevice, elements, &g_vertexDecl) != SOFT_OK) {
    g_vertexDecl = nullptr;
    Err_ShowBox("", "%s", GPU_MSG_NO_DECL);
    Gpu_Trace("%s", GPU_MSG_NO_DECL);
    return 1;
  }
  if (SoftDev_SetVertexDeclaration(g_d3dDevice, g_vertexDecl) != SOFT_OK) Gpu_Trace("SetVertexDeclaration Error.");
  return 0;
}

// Creates the built-in effect and selects its technique. If the technique fails, the effect stays
// in g_effect until Gpu_ReleaseEffect takes it down.
int Gpu_InitEffect() {
  uint32_t size = 0;
  const uint8_t* stored = SoftX_BuiltinEffect(&size);
  SoftBuffer* errors = nullptr;
  SoftResult r = SoftX_CreateEffect(g_d3dDevice, stored, size, nullptr, nullptr, SOFT_SHADER_SKIPVALIDATION, nullptr,
                                    &g_effect, &errors);
  if (errors) SoftBuffer_Release(errors);
  if (r != SOFT_OK) {
    g_effect = nullptr;
    Err_ShowBox("", "%s", GPU_MSG_SHADER_INIT);
    Gpu_Trace("%s", GPU_MSG_SHADER_INIT);
    return -1;
  }
  g_effectTechnique = SoftEffect_GetTechniqueByName(g_effect, SOFT_FX_TECHNIQUE);
  if (!g_effectTechnique) {
    Err_ShowBox("", "%s", GPU_MSG_NO_TECHNIQUE);
    Gpu_Trace("%s", GPU_MSG_NO_TECHNIQUE);
    return -1;
  }
  if (SoftEffect_SetTechnique(g_effect, g_effectTechnique) != SOFT_OK) {
    Err_ShowBox("", "%s", GPU_MSG_SET_TECHNIQUE);
    Gpu_Trace("%s", GPU_MSG_SET_TECHNIQUE);
    return -1;
  }
  return 0;
}

void Gpu_ReleaseEffect() {
  if (g_effect) SoftEffect_Release(g_effect);
  g_effect = nullptr;
  g_effectTechnique = nullptr;
  if (g_vertexDecl) SoftDecl_Release(g_vertexDecl);
  g_vertexDecl = nullptr;
}

// Releases what was made from the device before the device, and the device before the Direct3D
// object. The layer textures go only while g_useDirect3D is set, so that flag must be cleared
// afterwards. Callers release the capture and render textures themselves.
void Gpu_ReleaseAll() {
  if (g_useDirect3D) Gpu_ReleaseAllLayerTextures();
  Gpu_ReleaseEffect();
  Gpu_ReleaseSurface(g_backBuffer);
  Gpu_ReleaseSurface(g_readbackSurface);
  if (g_d3dDevice) SoftDev_Release(g_d3dDevice);
  g_d3dDevice = nullptr;
  if (g_d3d) SoftD3D_Release(g_d3d);
  g_d3d = nullptr;
}

void Gpu_ClaimDevice() {
  if (g_d3dDevice) SoftDev_ClaimOwnership(g_d3dDevice);
}

void Gpu_Shutdown() {
  // After a fallback to the processor both flags are 0 and everything has been released already.
  if (!g_useDirect3D && !g_gpuPresent) return;
  Gpu_ClaimDevice();
  if (g_emoteAvailable) Emote_ReleaseAll();
  Gpu_ReleaseTexture(g_captureTexture);
  Gpu_ReleaseTexture(g_renderTexture);
  Gpu_ReleaseAll();
}

// Returns false only when there is no device; the results of the three calls are not looked at.
bool Gpu_SetTransforms(const SoftMatrix& world, const SoftMatrix& view, const SoftMatrix& projection) {
  if (!g_d3dDevice) return false;
  SoftDev_SetTransform(g_d3dDevice, SOFT_TS_WORLD, &world);
  SoftDev_SetTransform(g_d3dDevice, SOFT_TS_VIEW, &view);
  SoftDev_SetTransform(g_d3dDevice, SOFT_TS_PROJECTION, &projection);
  return true;
}

void Gpu_SetEmoteTransforms(float width, float height, float a, float b, float c) {
  EmoteTransforms t = Emote_ComputeTransforms(width, height, a, b, c);
  Gpu_SetTransforms(t.world, t.view, t.projection);
}

void Gpu_InitEmoteTransforms() {
  if (g_emoteAvailable) Gpu_SetEmoteTransforms(1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
}

// Forgets the pointers without releasing the objects behind them, and lets the mode list and the
// capability check run once more.
void Gpu_ResetForTest() {
  s_listModes = true;
  s_checkCaps = true;
  g_maxTextureSize[0] = g_maxTextureSize[1] = 256;
  g_d3d = nullptr;
  g_d3dDevice = nullptr;
  g_backBuffer = g_readbackSurface = nullptr;
  g_captureTexture = g_renderTexture = g_whiteTexture = g_blackTexture = nullptr;
  g_vertexDecl = nullptr;
  g_effect = nullptr;
  g_effectTechnique = nullptr;
  g_textureFormat = SOFT_FMT_A8R8G8B8;
  Gpu_FreeStaging();
}
