// One frame of the device: the device check and reset, the walk over window
// 0's tree, each layer's tiles with its blend mode's states or an effect
// pass, and the copy of the frame into the capture layer.
#include <cmath>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "display/gpu_internal.h"
#include "display/gpu_texts.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "graphics/cmd_cg.h"
#include "graphics/emote.h"
#include "media/emote_player.h"

namespace {

// Draws a frame by walking window 0's tree and sending visible layers to the device as textured
// quads, one per tile. Gpu_DrawFrame first brings a lost device back, then lets Gpu_DrawTree hand
// records to Gpu_DrawLayer, which picks blend states or an effect pass, and finally has
// Gpu_CaptureFrame copy the result into the capture layer. E-mote objects are first rendered into
// their own texture and then drawn like other layers. Device states persist from one draw to the
// next, so the order of the calls matters. If the device cannot be recovered, the globals are
// switched to drawing by the processor.
constexpr double PI = 3.14159265358979323846;
constexpr uint32_t CLEAR_TRANSPARENT = 0x00000000u;
constexpr uint32_t CLEAR_EMOTE = 0x00808080u;
constexpr uint32_t OPAQUE_BLACK = 0xFF000000u;
constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;
constexpr int NAME_BLANKS = 0;

// Failed render-target switches of E-mote drawing: only the first is traced.
int64_t s_emoteTargetFailures = 0;

// The values from 0 up are passed to SoftEffect_BeginPass as pass numbers, so they must follow the
// order of the passes in the effect.
enum Pass { PASS_NONE = -1, PASS_CROSS_FADE = 0, PASS_RULE = 1 };

void StageState(uint32_t stage, SoftStageState state, uint32_t value, const char* name) {
  if (SoftDev_SetTextureStageState(g_d3dDevice, stage, state, value) != SOFT_OK) Gpu_Trace("%s Error.", name);
}

// Takes the operation before its two arguments, first for colour and then for alpha. Failures are
// only traced.
void Op(uint32_t stage, uint32_t colorOp, uint32_t colorArg1, uint32_t colorArg2, uint32_t alphaOp,
        uint32_t alphaArg1, uint32_t alphaArg2) {
  StageState(stage, SOFT_TSS_COLORARG1, colorArg1, "D3DTSS_COLORARG1");
  StageState(stage, SOFT_TSS_COLORARG2, colorArg2, "D3DTSS_COLORARG2");
  StageState(stage, SOFT_TSS_COLOROP, colorOp, "D3DTSS_COLOROP");
  StageState(stage, SOFT_TSS_ALPHAARG1, alphaArg1, "D3DTSS_ALPHAARG1");
  StageState(stage, SOFT_TSS_ALPHAARG2, alphaArg2, "D3DTSS_ALPHAARG2");
  StageState(stage, SOFT_TSS_ALPHAOP, alphaOp, "D3DTSS_ALPHAOP");
}

void Disable(uint32_t stage) {
  StageState(stage, SOFT_TSS_COLOROP, SOFT_TOP_DISABLE, "D3DTSS_COLOROP");
  StageState(stage, SOFT_TSS_ALPHAOP, SOFT_TOP_DISABLE, "D3DTSS_ALPHAOP");
}

bool RenderState(SoftRenderState state, uint32_t value) {
  if (SoftDev_SetRenderState(g_d3dDevice, state, value) == SOFT_OK) return true;
  Gpu_Trace("SetRenderState Error.");
  return false;
}

// Stops at the first state that fails, so the later ones keep the values of the previous draw.
bool Blend(uint32_t src, uint32_t dst, uint32_t op) {
  return RenderState(SOFT_RS_SRCBLEND, src) && RenderState(SOFT_RS_DESTBLEND, dst) && RenderState(SOFT_RS_BLENDOP, op);
}

bool SetTexture(uint32_t stage, SoftTexture* tex) {
  if (SoftDev_SetTexture(g_d3dDevice, stage, tex) == SOFT_OK) return true;
  Gpu_Trace("SetTexture Error.");
  return false;
}

// The stage and blend states of a blend mode; false after a failed render
// state or texture. Modes without a form here set nothing.
bool ApplyBlendMode(int mode, uint32_t o) {
  constexpr uint32_t TEX = SOFT_TA_TEXTURE, DIF = SOFT_TA_DIFFUSE, CUR = SOFT_TA_CURRENT, TF = SOFT_TA_TFACTOR;
  switch (mode) {
    case 0:
      // Opacity travels in the alpha byte of the texture factor: 128 gives 0x80000000, and stage 0
      // multiplies the texture's alpha by it.
      if (!RenderState(SOFT_RS_TEXTUREFACTOR, o << 24)) return false;
      Op(0, SOFT_TOP_SELECTARG1, TEX, DIF, SOFT_TOP_MODULATE, TEX, TF);
      Op(1, SOFT_TOP_SELECTARG1, TEX, CUR, SOFT_TOP_DISABLE, TEX, TF);
      StageState(2, SOFT_TSS_COLOROP, SOFT_TOP_DISABLE, "D3DTSS_COLOROP");
      return Blend(SOFT_BLEND_SRCALPHA, SOFT_BLEND_INVSRCALPHA, SOFT_BLENDOP_ADD);
    case 1:
      Op(0, SOFT_TOP_SELECTARG1, TEX, DIF, SOFT_TOP_MODULATE, TEX, DIF);
      Disable(1);
      // Adds the source, weighted by its alpha, to what is already there.
      return Blend(SOFT_BLEND_SRCALPHA, SOFT_BLEND_ONE, SOFT_BLENDOP_ADD);
    case 2:
      Op(0, SOFT_TOP_MODULATE, DIF, TEX, SOFT_TOP_MODULATE, DIF, TEX);
      Disable(1);
      // Reverse subtraction takes the weighted source away from the destination; plain subtraction
      // would do the opposite.
      return Blend(SOFT_BLEND_SRCALPHA, SOFT_BLEND_ONE, SOFT_BLENDOP_REVSUBTRACT);
    case 3:
      if (!SetTexture(1, g_whiteTexture) || !RenderState(SOFT_RS_TEXTUREFACTOR, OPAQUE_WHITE)) return false;
      Op(0, SOFT_TOP_MODULATE, DIF, TEX, SOFT_TOP_MODULATE, DIF, TEX);
      // Mixes the colour towards white as alpha falls. The blend below multiplies the destination
      // by the result, so a fully transparent texel becomes white and changes nothing.
      Op(1, SOFT_TOP_BLENDCURRENTALPHA, CUR, TEX, SOFT_TOP_SELECTARG1, CUR, TEX);
      return Blend(SOFT_BLEND_ZERO, SOFT_BLEND_SRCCOLOR, SOFT_BLENDOP_ADD);
    case 5:
      if (!SetTexture(1, g_blackTexture)) return false;
      Op(0, SOFT_TOP_MODULATE, TEX, DIF, SOFT_TOP_MODULATE, TEX, DIF);
      // The same idea with black. The blend gives source * (1 - destination) + destination, which
      // leaves the destination alone where the source is black.
      Op(1, SOFT_TOP_BLENDCURRENTALPHA, CUR, TEX, SOFT_TOP_SELECTARG1, CUR, TEX);
      return Blend(SOFT_BLEND_INVDESTCOLOR, SOFT_BLEND_ONE, SOFT_BLENDOP_ADD);
    case 6:
      Op(0, SOFT_TOP_MODULATE, TEX, DIF, SOFT_TOP_MODULATE, TEX, DIF);
      Disable(1);
      // Keeps the larger value of each channel; the blend factors play no part in a maximum or
      // minimum.
      return Blend(SOFT_BLEND_ONE, SOFT_BLEND_ONE, SOFT_BLENDOP_MAX);
    case 7:
      if (!RenderState(SOFT_RS_TEXTUREFACTOR, OPAQUE_WHITE)) return false;
      Op(0, SOFT_TOP_MODULATE, TEX, DIF, SOFT_TOP_MODULATE, TEX, DIF);
      // Fades towards the white texture factor, because white is the colour that a minimum
      // ignores.
      Op(1, SOFT_TOP_BLENDCURRENTALPHA, CUR, TF, SOFT_TOP_SELECTARG1, CUR, TF);
      return Blend(SOFT_BLEND_ONE, SOFT_BLEND_ONE, SOFT_BLENDOP_MIN);
    case 9:
      Op(0, SOFT_TOP_MODULATE, TEX, DIF, SOFT_TOP_MODULATE, TEX, DIF);
      Disable(1);
      // Gives source * (1 - destination) + destination * (1 - source). A source of 1 over 0.25
      // yields 0.75, and a source of 0 leaves the destination as it is.
      return Blend(SOFT_BLEND_INVDESTCOLOR, SOFT_BLEND_INVSRCCOLOR, SOFT_BLENDOP_ADD);
    default:
      return true;
  }
}

// Must list the same modes as the switch in ApplyBlendMode; Gpu_DrawLayer gives other modes an
// opaque black vertex colour.
bool ModeHasForm(int mode) {
  return mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 5 || mode == 6 || mode == 7 || mode == 9;
}

void FxTexture(const char* name, SoftTexture* tex) {
  SoftFxHandle h = SoftEffect_GetParameterByName(g_effect, nullptr, name);
  if (SoftEffect_SetTexture(g_effect, h, tex) != SOFT_OK) Gpu_Trace("HLSL SetTexture Error.");
}

void FxFloat(const char* name, float value) {
  SoftFxHandle h = SoftEffect_GetParameterByName(g_effect, nullptr, name);
  if (SoftEffect_SetFloat(g_effect, h, value) != SOFT_OK) Gpu_Trace("HLSL SetFloat Error.");
}

// Tells two cases of null apart: an empty name or an object not found is no failure, while a name
// that cannot be resolved sets the flag. The flag is never cleared here, so the caller must start
// it as false.
CgRecord* FindByName(const char* name, bool* failed) {
  if (!name || !name[0]) return nullptr;
  char path[OBJ_PATH_SIZE];
  int32_t kind = Obj_ResolveName(path, name, g_cgNameBase, NAME_BLANKS);
  if (kind < 0) {
    *failed = true;
    return nullptr;
  }
  TreeNode* n = Obj_FindByPath(g_objRoot, path, kind == 1 ? 1 : 0);
  return n ? static_cast<CgRecord*>(n->payload) : nullptr;
}

// Renders the figure into the record's own first texture, which Gpu_DrawLayer then draws as a
// normal tile.
void DrawEmote(CgRecord* rec) {
  SoftSurface* level = nullptr;
  if (SoftTexture_GetSurfaceLevel(static_cast<SoftTexture*>(rec->textures[0]), 0, &level) != SOFT_OK ||
      SoftDev_SetRenderTarget(g_d3dDevice, 0, level) != SOFT_OK) {
    if (s_emoteTargetFailures++ == 0) Gpu_Trace("SetRenderTarget Error.");
  } else {
    SoftDev_Clear(g_d3dDevice, 0, nullptr, SOFT_CLEAR_TARGET, CLEAR_EMOTE, 1.0f, 0);
  }
  const float p = float(rec->gpuValues[2]), q = float(rec->gpuValues[3]);
  const float fw = float(g_gpuFrameSize[0]), fh = float(g_gpuFrameSize[1]);
  Emote_SetCoord(rec, -p / 200.0f, q / 200.0f);
  // A scaleX of 10000 stands for full size and becomes 1.0. Only the horizontal scale is used.
  Emote_SetScale(rec, float(double(rec->scaleX) / 10000.0));
  // The angle is kept in hundredths of a degree and its sign is turned: 9000 becomes minus half of
  // PI.
  Emote_SetRotation(rec, float(-double(rec->gpuRotation[2]) * PI / 180.0 / 100.0));
  // Moves the position so that it counts from the middle of the frame: x100 of 64000 with p of
  // 20000 in a frame 1280 wide gives 640 - 100 - 640 = -100.
  Gpu_SetEmoteTransforms(fw, fh, float(double(rec->x100) / 100.0) - p / 200.0f - fw / 2.0f,
                         float(double(rec->y100) / 100.0) - q / 200.0f - fh / 2.0f, 0.0f);
  Emote_AdvancePending(rec);
  Emote_Draw(rec);
  // The rest of the tree is drawn to the back buffer, so the target must be put back before the
  // next layer.
  SoftDev_SetRenderTarget(g_d3dDevice, 0, g_backBuffer);
  if (level) SoftSurface_Release(level);
}

// Direct3D off for the rest of the run: the processor draws.
void FallBackToProcessor() {
  // Gpu_ReleaseAll does not cover these two textures, so they are released first.
  Gpu_ReleaseTexture(g_captureTexture);
  Gpu_ReleaseTexture(g_renderTexture);
  Gpu_ReleaseAll();
  g_cfgDrawMode = 0;
  g_cfgSmooth = 1;
  // Must come after Gpu_ReleaseAll, which frees the layer textures only while this flag is set.
  g_useDirect3D = 0;
  g_gpuPresent = 0;
  Err_ShowBox("", "%s", GPU_MSG_FALLBACK);
}

}  // namespace

// Sets stages 0 and 1 alike. Both drawing paths call this for each frame, so a changed setting or
// a new device is picked up without further steps.
void Gpu_ApplySamplerFilters() {
  auto filter = [](int8_t v) -> uint32_t {
    switch (v) {
      case 0: return SOFT_TEXF_POINT;
      case 1: return SOFT_TEXF_LINEAR;
      case 2: return SOFT_TEXF_ANISOTROPIC;
      default: return SOFT_TEXF_NONE;
    }
  };
  for (uint32_t stage = 0; stage < 2; stage++) {
    SoftDev_SetSamplerState(g_d3dDevice, stage, SOFT_SAMP_MAGFILTER, filter(g_samplerFilters[0]));
    SoftDev_SetSamplerState(g_d3dDevice, stage, SOFT_SAMP_MINFILTER, filter(g_samplerFilters[1]));
    SoftDev_SetSamplerState(g_d3dDevice, stage, SOFT_SAMP_MIPFILTER,
                            g_samplerFilters[2] < 0 ? uint32_t(SOFT_TEXF_NONE) : filter(g_samplerFilters[2]));
  }
}

void Gpu_Clear() {
  if (g_d3dDevice) SoftDev_Clear(g_d3dDevice, 0, nullptr, SOFT_CLEAR_TARGET, CLEAR_TRANSPARENT, 1.0f, 0);
}

void Gpu_EndEffect() {
  if (g_effect && SoftEffect_End(g_effect) != SOFT_OK) Gpu_Trace("HLSL End Error.");
}

int Gpu_DrawFrame() {
  if (!g_useDirect3D || !g_d3dDevice) return 0;
  // Without direct drawing and without a capture layer the frame would have no destination.
  if (!g_gpuDirectDraw && !g_captureLayer) return 0;
  for (int resets = 0;; resets++) {
    SoftResult level = SoftDev_TestCooperativeLevel(g_d3dDevice);
    if (level != SOFT_E_DEVICENOTRESET && !g_deviceResetRequest) break;
    // Cleared before the reset, so one request causes one reset and the next round goes by the
    // device's own answer.
    g_deviceResetRequest = 0;
    // A device that keeps asking to be reset is given up, as a failed reset
    // would be.
    if (resets == GPU_MAX_RESET_TRIES) {
      if (g_emoteAvailable) Emote_ReleaseAll();
      FallBackToProcessor();
      return 0;
    }
    Gpu_Trace("%s", GPU_TRACE_RESET);
    if (g_emoteAvailable) Emote_ReleaseAll();
    // Gpu_ResetDevice has already switched to the processor when it fails, so there is nothing
    // left to draw with.
    if (Gpu_ResetDevice() != 0) return 0;
    if (g_emoteAvailable) {
      Gpu_InitEmoteTransforms();
      g_repaintRequested = 1;
    }
  }
  // There is no separate present surface: direct-draw frames also go to the
  // back buffer.
  SoftDev_SetRenderTarget(g_d3dDevice, 0, g_backBuffer);
  Gpu_Clear();
  if (SoftDev_BeginScene(g_d3dDevice) != SOFT_OK) Gpu_Trace("D3D BeginScene Error.");
  if (!g_gpuDirectDraw && g_effect && SoftEffect_Begin(g_effect, nullptr, 0) != SOFT_OK) Gpu_Trace("HLSL Begin Error.");
  Gpu_ApplySamplerFilters();
  Gpu_DrawTree(g_windows[0].root);
  if (!g_gpuDirectDraw) Gpu_EndEffect();
  if (SoftDev_EndScene(g_d3dDevice) != SOFT_OK) Gpu_Trace("D3D EndScene Error.");
  if (g_gpuDirectDraw) return 0;
  CgRecord* cap = g_captureLayer ? static_cast<CgRecord*>(g_captureLayer->payload) : nullptr;
  // The frame is copied only when the capture layer has pixels and exactly window 0's logical
  // size; otherwise the layer keeps its old picture.
  if (cap && cap->pixels && int64_t(cap->width) == g_windows[0].logicalWidth &&
      int64_t(cap->height) == g_windows[0].logicalHeight)
    Gpu_CaptureFrame(g_backBuffer, Cg_BeginWrite(cap), cap->width, cap->height);
  return 0;
}

// Takes the whole device down and builds a new one through Gpu_Init. The caller must release the
// E-mote objects beforehand. Since Gpu_ReleaseAll drops the layer textures, those of window 0's
// tree are rebuilt at the end.
int Gpu_ResetDevice() {
  Gpu_ReleaseTexture(g_captureTexture);
  Gpu_ReleaseTexture(g_renderTexture);
  Gpu_ReleaseSurface(g_backBuffer);
  Gpu_ReleaseAll();
  if (Gpu_Init() != 0) {
    FallBackToProcessor();
    return -1;
  }
  Gpu_Trace("DeviceReset End.");
  if (g_windows[0].root) Gpu_RebuildTreeTextures(g_windows[0].root, 2);
  return 0;
}

// Draws the children of a node in list order, so later ones lie on top. A node without a record or
// pixels ends the call at once. An unresolvable mask or partner name ends it with -1.
int Gpu_DrawTree(TreeNode* node) {
  if (!node) return 0;
  const CgRecord* own = static_cast<const CgRecord*>(node->payload);
  if (!own || !own->pixels) return 0;
  for (TreeNode* child = node->firstChild; child; child = child->next) {
    // The subtree of a group is drawn before the child's own tiles.
    if (child->group) Gpu_DrawTree(child);
    CgRecord* rec = static_cast<CgRecord*>(child->payload);
    if (!rec) return 0;
    // An unused or hidden child is stepped over, whereas one without a record or without pixels
    // ends the walk over its siblings.
    if (rec->textureKind == 0) continue;
    if (!rec->visible || rec->opacity == 0) continue;
    if (!rec->pixels) return 0;
    if (Gpu_IsEmoteRecord(rec) && rec->textures[0]) DrawEmote(rec);
    bool failed = false;
    CgRecord* mask = FindByName(rec->maskName, &failed);
    if (failed) return -1;
    CgRecord* partner = FindByName(rec->gpuPartnerName, &failed);
    if (failed) return -1;
    Gpu_DrawLayer(rec, mask, partner, 1, rec->blendMode);
  }
  return 0;
}

// Returns the fraction in steps of 1/65536 and keeps the sign: 2.75 becomes 180224, whose whole
// part is 2, leaving 49152 / 65536 = 0.75, and -0.5 stays -0.5.
float Gpu_FixedFraction(float a) {
  int64_t t = int64_t(double(a) * 65536.0);  // truncated toward zero
  int64_t whole = t / 65536;                 // truncated toward zero
  return float(double(t - 65536 * whole) / 65536.0);
}

// Fills only the first of the coordinate sets; Gpu_DrawLayer zeroes the others beforehand. An rhw
// of 1 goes with positions already given in screen space.
void Gpu_FillScreenVertex(GpuVertex* v, float x, float y, float z, uint32_t color, float u, float tv) {
  v->x = x;
  v->y = y;
  v->z = z;
  v->rhw = 1.0f;
  v->color = color;
  v->tex[0][0] = u;
  v->tex[0][1] = tv;
}

// Expects exactly four vertices. The w of the result is dropped and rhw is left alone.
void Gpu_TransformVertices(GpuVertex* v, float dx, float dy, float dz) {
  SoftMatrix t;
  SoftMat_Translation(&t, dx, dy, dz);
  for (int i = 0; i < 4; i++) {
    SoftVec3 p{v[i].x, v[i].y, v[i].z};
    SoftVec4 out{};
    SoftVec3_Transform(&out, &p, &t);
    v[i].x = out.x;
    v[i].y = out.y;
    v[i].z = out.z;
  }
}

// Draws the tiles row by row as quads turned about a common pivot. Returns 0 when done or when the
// record has no first texture, and -1 without a device or after a failed tile.
int Gpu_DrawLayer(CgRecord* rec, CgRecord* mask, CgRecord* partner, int withOpacity, int mode) {
  if (!rec || !rec->textures[0]) return 0;
  if (!g_d3dDevice) {
    Gpu_Trace("ZT_D3DDevice Error.");
    return -1;
  }
  const int64_t opacity = withOpacity ? rec->opacity : 0;
  const uint32_t o = uint32_t(opacity < 0 ? 0 : (opacity > 255 ? 255 : opacity));
  // Repeats the opacity in all four channels, so 128 gives 0x80808080 and a multiplication scales
  // colour and alpha together.
  const uint32_t diffuse = ModeHasForm(mode) ? (o << 24 | o << 16 | o << 8 | o) : OPAQUE_BLACK;
  const bool emote = Gpu_IsEmoteRecord(rec);
  // DrawEmote has already put position, scale and rotation into the picture, so its quad is drawn
  // unmoved at full size.
  double X = emote ? 0.0 : double(rec->x100) / 100.0;
  double Y = emote ? 0.0 : double(rec->y100) / 100.0;
  double SX = emote ? 100.0 : double(rec->scaleX) / 100.0;
  double SY = emote ? 100.0 : double(rec->scaleY) / 100.0;
  const float PX = float(double(rec->gpuValues[0]) / 100.0), PY = float(double(rec->gpuValues[1]) / 100.0);
  // Angles are stored in hundredths of a degree: 9000 becomes half of PI.
  const double toRadians = PI / 180.0 / 100.0;
  SoftMatrix rotation;
  SoftMat_RotationYawPitchRoll(&rotation, emote ? 0.0f : float(rec->gpuRotation[0] * toRadians),
                               emote ? 0.0f : float(rec->gpuRotation[1] * toRadians),
                               emote ? 0.0f : float(rec->gpuRotation[2] * toRadians));

  // Without a pixel shader the stage states of ApplyBlendMode take effect; a begun effect pass
  // then supplies its own.
  if (SoftDev_SetPixelShader(g_d3dDevice, nullptr) != SOFT_OK) Gpu_Trace("D3D SetPixelShader Error.");
  Pass pass = PASS_NONE;
  // A mask counts only with a softness above 0 and then wins over a partner; with softness 0 the
  // partner, if there is one, decides.
  if (mask && rec->maskSoftness > 0) pass = PASS_RULE;
  else if (partner) pass = PASS_CROSS_FADE;
  bool passBegun = false;
  if (pass != PASS_NONE && g_effect) {
    if (SoftEffect_BeginPass(g_effect, uint32_t(pass)) != SOFT_OK) Gpu_Trace("HLSL BeginPass%d Error.", int(pass));
    else passBegun = true;
  }
  CgRecord* stage1 = pass == PASS_RULE ? mask : partner;

  int result = 0;
  // Direct3D 9 places pixel centres on whole coordinates, so moving the quad by half a pixel lines
  // texels up with pixels.
  double top = Y - 0.5;
  for (int r = 0; r < rec->tileCountY && result == 0; r++) {
    const double h = rec->tileHeights[r];
    double left = X - 0.5;
    for (int c = 0; c < rec->tileCountX; c++) {
      const double w = rec->tileWidths[c];
      const int slot = r * rec->tileCountX + c;
      const float l = float(left), t = float(top);
      const float rr = float(left + w * SX / 100.0), b = float(top + h * SY / 100.0);
      // The next tile starts where this one ended, so no gap opens between them. With X 10, width
      // 256 and SX 50 the first tile runs from 9.5 to 137.5.
      left += w * SX / 100.0;
      // Shifts the coordinates by a quarter of the edge's fractional position, measured in texels:
      // a left edge of 9.5 on a tile 256 wide gives 0.5 / 1024, an eighth of a texel.
      const float uL = Gpu_FixedFraction(l) / float(4 * w), uR = 1.0f + Gpu_FixedFraction(rr) / float(4 * w);
      const float vT = Gpu_FixedFraction(t) / float(4 * h), vB = 1.0f + Gpu_FixedFraction(b) / float(4 * h);
      GpuVertex v[4];
      memset(v, 0, sizeof v);
      // The corners go bottom left, bottom right, top left, top right, the order a strip needs to
      // form a rectangle from two triangles.
      Gpu_FillScreenVertex(&v[0], l, b, 0.0f, diffuse, uL, vB);
      Gpu_FillScreenVertex(&v[1], rr, b, 0.0f, diffuse, uR, vB);
      Gpu_FillScreenVertex(&v[2], l, t, 0.0f, diffuse, uL, vT);
      Gpu_FillScreenVertex(&v[3], rr, t, 0.0f, diffuse, uR, vT);
      // Moves the pivot to the origin, rotates, and moves it back. The pivot is in the same
      // coordinates as the corners, so all tiles turn together as one picture.
      Gpu_TransformVertices(v, -PX, -PY, 0.0f);
      for (GpuVertex& vx : v) {
        SoftVec3 p{vx.x, vx.y, vx.z};
        SoftVec4 out{};
        SoftVec3_Transform(&out, &p, &rotation);
        vx.x = out.x;
        vx.y = out.y;
        vx.z = out.z;
      }
      Gpu_TransformVertices(v, PX, PY, 0.0f);

      SoftTexture* tile = static_cast<SoftTexture*>(rec->textures[slot]);
      // The second picture is looked up by this record's slot number and not by its own grid, so
      // its tiles match only if both are divided alike.
      SoftTexture* second = stage1 && slot < CG_TEXTURE_SLOTS ? static_cast<SoftTexture*>(stage1->textures[slot]) : nullptr;
      // ApplyBlendMode must come last, because modes 3 and 5 replace the texture on stage 1 with
      // their white or black one.
      if (!SetTexture(2, nullptr) || !SetTexture(0, tile) || !SetTexture(1, second) || !ApplyBlendMode(mode, o)) {
        result = -1;
        break;
      }
      if (passBegun) {
        FxTexture(SOFT_FX_TEXTURE1, tile);
        FxTexture(SOFT_FX_TEXTURE2, second);
        FxFloat(SOFT_FX_ALPHAVAL, float(double(opacity) / 256.0));
        if (pass == PASS_RULE) {
          // 256 / softness is taken as a real division.
          const double soft = rec->maskSoftness;
          // With level 128 and softness 64 this is 128 * (4 + 128) / 65536, about 0.258.
          FxFloat(SOFT_FX_FADEVAL, float(double(rec->maskLevel) * (256.0 / soft + 128.0) / 65536.0));
          FxFloat(SOFT_FX_FADEVAL2, float(soft));
        } else {
          // A factor of 128 gives 0.5, an even mix.
          FxFloat(SOFT_FX_FADEVAL, float(double(rec->gpuFactor) / 256.0));
        }
        // Parameters changed inside a running pass reach the device only through this call, so it
        // has to precede the draw.
        if (SoftEffect_CommitChanges(g_effect) != SOFT_OK) Gpu_Trace("HLSL CommitChanges Error.");
      }
      if (SoftDev_DrawPrimitiveUP(g_d3dDevice, SOFT_PT_TRIANGLESTRIP, 2, v, SOFT_VERTEX_STRIDE) != SOFT_OK) {
        Gpu_Trace("DrawPrimitiveUP E2.");
        result = -1;
        break;
      }
    }
    top += h * SY / 100.0;
  }
  // A pass is closed also when a tile failed, so the next object starts
  // without it.
  if (passBegun && SoftEffect_EndPass(g_effect) != SOFT_OK) Gpu_Trace("HLSL EndPass Error.");
  return result;
}

// Copies a render target into a pixel buffer of width by height. Every path returns 0; after a
// failure the pixels stay as they were and only a trace tells of it.
int Gpu_CaptureFrame(SoftSurface* surface, uint32_t* pixels, uint32_t width, uint32_t height) {
  if (!g_d3dDevice) {
    Gpu_Trace("ZT_D3DDevice Error.");
    return 0;
  }
  if (!surface) {
    Gpu_Trace("ZT_BACKBUFFER Error.");
    return 0;
  }
  if (!g_readbackSurface) {
    Gpu_Trace("ZT_OffSuf_LAYER Error.");
    return 0;
  }
  if (!pixels) return 0;
  // Never more than the frame: window 0's logical size can change without a
  // new device.
  const uint32_t rows = height < uint32_t(g_gpuFrameSize[1]) ? height : uint32_t(g_gpuFrameSize[1]);
  // A buffer of 1024 by 768 with a frame of 800 by 600 gets 600 rows of 800 pixels; the rest of it
  // is not touched.
  const uint32_t cols = width < uint32_t(g_gpuFrameSize[0]) ? width : uint32_t(g_gpuFrameSize[0]);
  SoftSurfaceDesc desc{};
  SoftSurface_GetDesc(surface, &desc);
  SoftSurface* target = g_readbackSurface;
  SoftSurface* narrow = nullptr;
  // A 16-bit render target is read into a surface of its own format and
  // widened here.
  if (desc.format == SOFT_FMT_A4R4G4B4) {
    if (SoftDev_CreateOffscreenPlainSurface(g_d3dDevice, desc.width, desc.height, SOFT_FMT_A4R4G4B4,
                                            SOFT_POOL_SYSTEMMEM, &narrow) != SOFT_OK) {
      Gpu_Trace("ZT_OffSuf_LAYER Error.");
      return 0;
    }
    target = narrow;
  }
  // Copies the whole surface, whose size and format the destination has to match; the clipping
  // follows on the processor's side.
  if (SoftDev_GetRenderTargetData(g_d3dDevice, surface, target) != SOFT_OK) {
    Gpu_Trace("GetRenderTargetData Error.");
  } else {
    SoftLockedRect locked{};
    if (SoftSurface_LockRect(target, &locked, nullptr, SOFT_LOCK_DISCARD) != SOFT_OK) {
      Gpu_Trace("LockRect Error.");
    } else {
      SoftSurfaceDesc td{};
      SoftSurface_GetDesc(target, &td);
      // Clips once more to the surface actually locked, which can be smaller than the frame when
      // it was made from the render target's own size.
      const uint32_t tr = rows < td.height ? rows : td.height, tc = cols < td.width ? cols : td.width;
      for (uint32_t y = 0; y < tr; y++) {
        // The surface advances by its pitch, which can exceed the bytes of a row, and the buffer
        // by its full width, even when fewer columns are copied.
        const uint8_t* src = static_cast<const uint8_t*>(locked.bits) + size_t(locked.pitch) * y;
        uint32_t* dst = pixels + size_t(width) * y;
        if (narrow) {
          for (uint32_t x = 0; x < tc; x++) {
            uint16_t q = uint16_t(src[2 * x] | src[2 * x + 1] << 8);
            // Multiplying by 17 repeats a 4-bit value in both halves of a byte, so 15 becomes 255
            // and 0 stays 0: the pixel 0xF804 becomes 0xFF880044.
            dst[x] = uint32_t((q >> 12) & 15) * 17 << 24 | uint32_t((q >> 8) & 15) * 17 << 16 |
                     uint32_t((q >> 4) & 15) * 17 << 8 | uint32_t(q & 15) * 17;
          }
        } else {
          // The 32-bit surface already has the layout of the pixel buffer, so a row is copied as
          // it is.
          memcpy(dst, src, size_t(4) * tc);
        }
      }
      if (SoftSurface_UnlockRect(target) != SOFT_OK) Gpu_Trace("UnlockRect Error.");
    }
  }
  // Only the temporary 16-bit surface is released; g_readbackSurface stays for the next frame.
  if (narrow) SoftSurface_Release(narrow);
  return 0;
}
