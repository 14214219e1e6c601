// The off-screen drawing device: a second renderer for the graphics objects
// of window 0 that carry texture tiles or an E-mote player. It exists only
// when the E-mote library binds at start-up (never on Linux unless a test
// installs a fake); its pictures reach the screen only as pixels copied into
// a graphics object (the capture layer of each frame, or command 2's
// capture). It runs on the software device of platform/soft3d/soft_d3d.h.
//
// All of it runs on the thread that draws the frames.
#pragma once
#include <cstdint>

#include "core/app.h"   // g_useDirect3D
#include "platform/soft3d/soft_d3d.h"

struct CgRecord;
struct TreeNode;

// ------------------------------------------------------------ device state
extern uint8_t g_gpuPresent;      // presenting through the device: never set
// g_gpuDirectDraw (graphics/cmd_cg.h), g_deviceResetRequest (display/window.h),
// g_captureLayer (graphics/cmd_cg.h), and g_repaintRequested and
// g_useDirect3D (drawing through the device is on, core/app.h) are shared
// with the modules that set or read them.
extern SoftD3D* g_d3d;
extern SoftDevice* g_d3dDevice;
extern SoftPresentParams g_presentParams;
extern int32_t g_gpuFrameSize[2];         // back buffer: window 0's logical size when the device was made
extern SoftSurface* g_backBuffer;
extern SoftSurface* g_readbackSurface;    // frame size, A8R8G8B8, system memory
extern SoftTexture* g_captureTexture;     // frame size, g_textureFormat: command 2's capture target
extern SoftTexture* g_renderTexture;      // frame size; belongs to the device present, which is never on
extern SoftTexture* g_whiteTexture;       // window 0's size, opaque white
extern SoftTexture* g_blackTexture;       // window 0's size, opaque black
extern SoftVertexDecl* g_vertexDecl;
extern SoftEffect* g_effect;
extern SoftFxHandle g_effectTechnique;
extern SoftFormat g_textureFormat;        // A8R8G8B8, or A4R4G4B4 with settings word 13
extern int32_t g_maxTextureSize[2];       // from the first device's capabilities
extern int8_t g_samplerFilters[3];        // magnification, minification, mip: 1, 1, 0

// Hands the device to the calling thread. The frame thread takes it before
// its first frame (start-up made it on the main thread), and shutdown takes
// it back once the frame thread has ended.
void Gpu_ClaimDevice();

// The one vertex format of all drawing (84 bytes, handed to the device).
struct GpuVertex {
  float x, y, z, rhw;
  uint32_t color;        // A, R, G, B from the high byte down
  float tex[8][2];       // drawing fills pair 0 only
};
static_assert(sizeof(GpuVertex) == SOFT_VERTEX_STRIDE, "GpuVertex is handed to the device");

// ------------------------------------------------------------ set-up and release
// 0 success, 1 the device is unusable (the caller falls back to the
// processor), -1 the fixed render objects failed (start-up ends).
int Gpu_Init();
int Gpu_CreateD3d();
void Gpu_EnumModes(uint32_t adapter);
void Gpu_InitPresentParams();
int Gpu_CreateDevice(uint32_t adapter);
int Gpu_CheckCaps();
int Gpu_InitRenderStates();
// A complete 32-bit bottom-up BMP file image of width x height, every pixel
// fill; null when it cannot be allocated. The caller frees it (Mem_Free).
uint8_t* Gpu_BuildBmpImage(int32_t width, int32_t height, uint32_t fill, uint32_t* size);
int Gpu_CreateVertexDecl();
int Gpu_InitEffect();
void Gpu_ReleaseEffect();
void Gpu_ReleaseAll();
// Shutdown: the players and the driver, the capture and render textures,
// then Gpu_ReleaseAll.
void Gpu_Shutdown();
// The world, view and projection transforms of the device; false without one.
bool Gpu_SetTransforms(const SoftMatrix& world, const SoftMatrix& view, const SoftMatrix& projection);
// Start-up: connects command 1, command 2, the compositor and object
// deletion to this module.
void Gpu_InstallHooks();

// ------------------------------------------------------------ layer textures
// Build parameters of one tile build.
struct GpuBuildParams {
  uint32_t width, height;
  float pivotX, pivotY;        // hundredths of a pixel
  int32_t limitX, limitY;      // 0: no limit of the object's own
  const CgRecord* source;      // pixels
  CgRecord* owner;             // tiles
};
int Gpu_RebuildLayerTextures(CgRecord* rec, int64_t flag, int32_t limitX, int32_t limitY);
// Mode 0 creates the owner's tiles, mode 1 refills the existing ones.
int Gpu_BuildLayerTextures(int mode, const GpuBuildParams& p);
void Gpu_ReleaseLayerTextures(CgRecord* rec);
// Mode 1 releases, mode 2 rebuilds the tiles of every textured object under
// the node; 0, or -1 when a rebuild failed.
int Gpu_RebuildTreeTextures(TreeNode* node, int mode);
void Gpu_ReleaseAllLayerTextures();

// ------------------------------------------------------------ frames
// Consecutive "must be reset" answers of the device that are retried before
// the drawing falls back to the processor.
constexpr int GPU_MAX_RESET_TRIES = 3;
int Gpu_DrawFrame();
int Gpu_ResetDevice();
int Gpu_DrawTree(TreeNode* node);
int Gpu_DrawLayer(CgRecord* rec, CgRecord* mask, CgRecord* partner, int withOpacity, int blendMode);
void Gpu_Clear();
void Gpu_EndEffect();
void Gpu_FillScreenVertex(GpuVertex* v, float x, float y, float z, uint32_t color, float u, float tv);
void Gpu_TransformVertices(GpuVertex* v, float dx, float dy, float dz);
// Copies min(width, frame width) x min(height, frame height) of the surface
// into pixels (rows of width pixels); 0.
int Gpu_CaptureFrame(SoftSurface* surface, uint32_t* pixels, uint32_t width, uint32_t height);
// The texture-coordinate correction of a corner: the fractional part of a
// with a's sign, in 16.16 fixed point.
float Gpu_FixedFraction(float a);

// ------------------------------------------------------------ command 2
int Gpu_PasteSprite(TreeNode* dest, TreeNode* source);
int Gpu_CaptureScreen(TreeNode* dest, TreeNode* source);
int Gpu_EndScene();

// ------------------------------------------------------------ tests
// Every trace of this module also goes here when set.
extern void (*g_gpuTraceHook)(const char* text);
// Forgets the once-per-run flags, the staging buffer and every pointer
// (after Gpu_ReleaseAll), as at process start.
void Gpu_ResetForTest();
