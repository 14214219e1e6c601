// The texture tiles of the layers the device draws: the grid, the staging
// copy, the upload through a system-memory surface, and their release.
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "display/gpu_internal.h"
#include "display/gpu_texts.h"
#include "display/gpu_tiles.h"
#include "display/window.h"
#include "graphics/cg_record.h"

namespace {

constexpr size_t STAGING_FIRST_BYTES = 4194304;
uint8_t* s_staging = nullptr;
size_t s_stagingBytes = 0;

bool EnsureStaging(size_t bytes) {
  if (s_staging && bytes <= s_stagingBytes) return true;
  size_t want = s_staging ? bytes : (bytes > STAGING_FIRST_BYTES ? bytes : STAGING_FIRST_BYTES);
  void* grown = realloc(s_staging, want);
  if (!grown) {
    Err_ShowBox("", "%s", GPU_MSG_OUT_OF_MEMORY);
    Gpu_Trace("%s", GPU_MSG_OUT_OF_MEMORY);
    return false;
  }
  s_staging = static_cast<uint8_t*>(grown);
  s_stagingBytes = want;
  return true;
}

// The part of the source that the tile covers, with transparent black
// outside the image; rows of 4 * w bytes.
void StageTile(const GpuBuildParams& p, uint32_t ox, uint32_t oy, uint32_t w, uint32_t h) {
  memset(s_staging, 0, size_t(4) * w * h);
  const CgRecord* s = p.source;
  if (!s || !s->pixels || ox >= p.width || oy >= p.height) return;
  // The source is read as rows of p.width pixels; a buffer holding fewer
  // rows than p.height (the paste onto a larger object) is read only as far
  // as it goes.
  uint64_t sourceRows = s->width == p.width ? s->height
                                            : (uint64_t(s->width) * s->height) / (p.width ? p.width : 1);
  uint32_t right = ox + w < p.width ? ox + w : p.width;
  uint32_t bottom = oy + h < p.height ? oy + h : p.height;
  if (bottom > sourceRows) bottom = uint32_t(sourceRows);
  for (uint32_t y = oy; y < bottom; y++)
    memcpy(s_staging + size_t(4) * w * (y - oy), s->pixels + size_t(p.width) * y + ox, size_t(4) * (right - ox));
}

void TransferFailed(const char* trace) {
  Gpu_Trace("%s", trace);
  Err_ShowBox(GPU_CAPTION_ERROR, "%s", GPU_MSG_TRANSFER_FAILED);
}

void UploadTile(SoftTexture* tex, uint32_t w, uint32_t h) {
  SoftSurface* level = nullptr;
  if (SoftTexture_GetSurfaceLevel(tex, 0, &level) != SOFT_OK) {
    Gpu_Trace("Err.%d texture level %d surface unavailable", 2, 0);
    return;
  }
  SoftSurface* system = nullptr;
  if (SoftDev_CreateOffscreenPlainSurface(g_d3dDevice, w, h, SOFT_FMT_A8R8G8B8, SOFT_POOL_SYSTEMMEM, &system) !=
      SOFT_OK) {
    Gpu_Trace("SYSTEMMEM allocation failed.");
    SoftSurface_Release(level);
    return;
  }
  SoftLockedRect locked{};
  if (SoftSurface_LockRect(system, &locked, nullptr, SOFT_LOCK_DISCARD) != SOFT_OK) {
    TransferFailed("CTG LockRect Error.");
  } else {
    for (uint32_t y = 0; y < h; y++)
      memcpy(static_cast<uint8_t*>(locked.bits) + size_t(locked.pitch) * y, s_staging + size_t(4) * w * y,
             size_t(4) * w);
    if (SoftSurface_UnlockRect(system) != SOFT_OK) {
      TransferFailed("CTG UnlockRect Error.");
    } else if (g_textureFormat == SOFT_FMT_A8R8G8B8) {
      if (SoftDev_UpdateSurface(g_d3dDevice, system, nullptr, level, nullptr) != SOFT_OK)
        Gpu_Trace("surface transfer failed.");
    } else {
      uint32_t filter = SOFT_FILTER_BOX | (g_cfgTextureDither ? SOFT_FILTER_DITHER_DIFFUSION : 0);
      if (SoftX_LoadSurfaceFromSurface(level, nullptr, nullptr, system, nullptr, nullptr, filter, 0) != SOFT_OK)
        Gpu_Trace("surface conversion failed.");
    }
  }
  SoftSurface_Release(system);
  SoftSurface_Release(level);
}

bool SameGrid(const CgRecord* t, const GpuTileAxis& cols, const GpuTileAxis& rows) {
  if (t->tileCountX != cols.count || t->tileCountY != rows.count) return false;
  for (int i = 0; i < cols.count; i++)
    if (t->tileWidths[i] != cols.sizes[i]) return false;
  for (int i = 0; i < rows.count; i++)
    if (t->tileHeights[i] != rows.sizes[i]) return false;
  return true;
}

}  // namespace

void Gpu_FreeStaging() {
  free(s_staging);
  s_staging = nullptr;
  s_stagingBytes = 0;
}

void Gpu_ReleaseLayerTextures(CgRecord* rec) {
  if (!rec) return;
  for (void*& t : rec->textures) {
    if (t) SoftTexture_Release(static_cast<SoftTexture*>(t));
    t = nullptr;
  }
}

int Gpu_BuildLayerTextures(int mode, const GpuBuildParams& p) {
  CgRecord* t = p.owner;
  if (!t) return -1;
  if (mode == 0) Gpu_ReleaseLayerTextures(t);
  const bool emote = Gpu_IsEmoteRecord(t);
  GpuTileAxis cols{}, rows{};
  if (emote) {
    cols.count = rows.count = 1;
    cols.sizes[0] = uint32_t(g_gpuFrameSize[0]);
    rows.sizes[0] = uint32_t(g_gpuFrameSize[1]);
  } else {
    cols = Gpu_ComputeTileAxis(p.width, g_maxTextureSize[0], g_texTileLimitA, p.limitX, true);
    if (cols.overflow) {
      Err_ShowBox(nullptr, "TXNUM Overflow Error.");
      return -1;
    }
    rows = Gpu_ComputeTileAxis(p.height, g_maxTextureSize[1], g_texTileLimitB, p.limitY, false);
    if (rows.overflow) {
      Err_ShowBox("", "TYNUM Overflow Error. SX = %d, SY = %d, mRest = %d", int(p.width), int(p.height),
                  int(rows.rest));
      return -1;
    }
    // 31 x 31 tiles would run past the record's texture slots.
    if (cols.count * rows.count > CG_TEXTURE_SLOTS) {
      Err_ShowBox("", "TXYNUM Overflow Error. SX = %d, SY = %d, tiles = %d", int(p.width), int(p.height),
                  cols.count * rows.count);
      return -1;
    }
  }
  // A refill writes into the tiles the owner already has. When its size has
  // changed since they were built, the grid no longer matches them: tiles
  // without a texture would be drawn as blank blocks and the others hold
  // other sizes, so the refill is refused and the old tiles stay.
  if (mode == 1 && !SameGrid(t, cols, rows)) {
    Gpu_Trace("refill refused: the tile grid changed since the tiles were built.");
    return -1;
  }
  t->tileCountX = uint8_t(cols.count);
  t->tileCountY = uint8_t(rows.count);
  for (int i = 0; i < CG_TILE_SLOTS; i++) {
    t->tileWidths[i] = i < cols.count ? cols.sizes[i] : 0;
    t->tileHeights[i] = i < rows.count ? rows.sizes[i] : 0;
  }
  if (!EnsureStaging(STAGING_FIRST_BYTES)) return -1;
  uint32_t oy = 0;
  for (int r = 0; r < rows.count; r++) {
    const uint32_t h = rows.sizes[r];
    uint32_t ox = 0;
    for (int c = 0; c < cols.count; c++) {
      const uint32_t w = cols.sizes[c];
      void*& slot = t->textures[r * cols.count + c];
      if (!EnsureStaging(size_t(4) * w * h)) return -1;
      if (!emote) StageTile(p, ox, oy, w, h);
      if (mode == 0) {
        SoftTexture* tex = nullptr;
        if (SoftDev_CreateTexture(g_d3dDevice, w, h, 1, SOFT_USAGE_RENDERTARGET, g_textureFormat, SOFT_POOL_DEFAULT,
                                  &tex) != SOFT_OK) {
          Err_ShowBox("", "%s", GPU_MSG_NO_TILE_TEXTURE);
          Gpu_Trace("%s", GPU_MSG_NO_TILE_TEXTURE);
          return -1;
        }
        slot = tex;
      }
      if (!emote && slot) UploadTile(static_cast<SoftTexture*>(slot), w, h);
      ox += w;
    }
    oy += h;
  }
  t->gpuValues[0] = int64_t(p.pivotX);
  t->gpuValues[1] = int64_t(p.pivotY);
  t->width = t->loadedWidth = p.width;
  t->height = t->loadedHeight = p.height;
  t->textureBuildFlag = 0;
  t->tileLimitX = p.limitX;
  t->tileLimitY = p.limitY;
  return 0;
}

int Gpu_RebuildLayerTextures(CgRecord* rec, int64_t flag, int32_t limitX, int32_t limitY) {
  if (!rec) return -1;
  rec->textureBuildFlag = uint8_t(flag);
  GpuBuildParams p{};
  p.width = rec->width;
  p.height = rec->height;
  // The pivot's own unit is hundredths of a pixel; the build stores these
  // values as they are.
  p.pivotX = float(rec->width) * 0.5f;
  p.pivotY = float(rec->height) * 0.5f;
  p.limitX = limitX;
  p.limitY = limitY;
  p.source = rec;
  p.owner = rec;
  if (Gpu_BuildLayerTextures(0, p) != 0) {
    Gpu_Trace("ZT_PASTESPRITE Error.");
    return -1;
  }
  return 0;
}

int Gpu_RebuildTreeTextures(TreeNode* node, int mode) {
  if (!node) return 0;
  const CgRecord* own = static_cast<const CgRecord*>(node->payload);
  if (!own || !own->pixels) return 0;
  for (TreeNode* child = node->firstChild; child; child = child->next) {
    if (child->group) Gpu_RebuildTreeTextures(child, mode);
    CgRecord* rec = static_cast<CgRecord*>(child->payload);
    if (!rec) return 0;
    // A record whose E-mote player went before the walk has kind 0 but still
    // holds its tile: the release takes the tiles of every record that has
    // any, so no texture outlives the device.
    if (rec->textureKind == 0 && !(mode == 1 && rec->textures[0])) continue;
    if (!rec->pixels) return 0;
    if (mode == 1) {
      Gpu_ReleaseLayerTextures(rec);
    } else if (mode == 2) {
      if (Gpu_RebuildLayerTextures(rec, rec->textureBuildFlag, rec->tileLimitX, rec->tileLimitY) != 0) {
        Gpu_Trace(GPU_TRACE_LOAD_ERROR, child->name ? child->name : "");
        return -1;
      }
    }
  }
  return 0;
}

void Gpu_ReleaseAllLayerTextures() {
  Gpu_ReleaseTexture(g_whiteTexture);
  Gpu_ReleaseTexture(g_blackTexture);
  if (g_windows[0].root) Gpu_RebuildTreeTextures(g_windows[0].root, 1);
}
