// The rasteriser of the software 3-D device: pre-transformed triangle
// strips, texture sampling, the fixed-function stage cascade and blending.
//
// Rules (fixed so that results are exact and repeatable):
// - Vertex positions are snapped to 1/256 pixel; coverage is decided with
//   exact integer edge functions. Pixel centres lie at integer coordinates,
//   and a centre exactly on an edge belongs to the triangle only when the
//   edge is a top or a left edge, so triangles that share an edge never both
//   draw a pixel of it.
// - Attributes (diffuse colour, texture coordinates) are interpolated
//   affinely (rhw is taken as 1) from plane equations in double precision;
//   each interpolated value is then rounded to float32.
// - Sampling, the stage cascade, effect passes and blending run in float32
//   on channels in 0..1 (a byte b is b / 255, a 4-bit q is q * 17 / 255);
//   the result is clamped and rounded to the nearest value of the target.
// - z is ignored: no depth test and no clipping against z.
#include "platform/soft3d/soft_d3d_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double MAX_COORD = double(1 << 20);   // larger positions are refused
constexpr int NATTR = 4 + 16;                   // diffuse r, g, b, a, then 8 (u, v) pairs

struct Vtx {
  int64_t fx, fy;   // snapped position, 1/256 pixel
  float attr[NATTR];
};

float Rd(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// Reads the vertices as the declaration (or, without one, the FVF)
// describes them; false when the layout does not fit the stride or a
// position is not a finite number in range.
bool ReadVertex(const SoftDevice* dev, const uint8_t* p, Vtx* v) {
  bool diffuse = true;
  uint32_t pairs = 8;
  if (!dev->useDecl) {
    diffuse = (dev->fvf & SOFT_FVF_DIFFUSE) != 0;
    pairs = std::min<uint32_t>((dev->fvf >> 8) & 15, 8);
  }
  double x = Rd(p), y = Rd(p + 4);
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > MAX_COORD || std::fabs(y) > MAX_COORD) return false;
  v->fx = std::llround(x * 256.0);
  v->fy = std::llround(y * 256.0);
  uint32_t color = 0xFFFFFFFFu;
  uint32_t texOffset = 16;
  if (diffuse) {
    std::memcpy(&color, p + 16, 4);
    texOffset = 20;
  }
  v->attr[0] = float((color >> 16) & 255) / 255.0f;
  v->attr[1] = float((color >> 8) & 255) / 255.0f;
  v->attr[2] = float(color & 255) / 255.0f;
  v->attr[3] = float(color >> 24) / 255.0f;
  for (uint32_t i = 0; i < 8; ++i) {
    float u = 0.0f, w = 0.0f;
    if (i < pairs) {
      u = Rd(p + texOffset + 8 * i);
      w = Rd(p + texOffset + 8 * i + 4);
    }
    v->attr[4 + 2 * i] = u;
    v->attr[5 + 2 * i] = w;
  }
  return true;
}

uint32_t LayoutSize(const SoftDevice* dev) {
  if (dev->useDecl) return SOFT_VERTEX_STRIDE;
  uint32_t pairs = std::min<uint32_t>((dev->fvf >> 8) & 15, 8);
  return 16 + ((dev->fvf & SOFT_FVF_DIFFUSE) ? 4 : 0) + 8 * pairs;
}

int64_t Edge(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// A clockwise (positive-area, y down) triangle's edge a -> b owns the
// centres on it when it is a top edge (horizontal, running right) or a left
// edge (running up).
bool TopLeft(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return (ay == by && bx > ax) || by < ay; }

int32_t AddressTexel(int64_t i, uint32_t n, uint32_t mode) {
  if (mode == SOFT_TADDRESS_WRAP) {
    int64_t m = i % int64_t(n);
    return int32_t(m < 0 ? m + n : m);
  }
  return int32_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1));
}

float SafeCoord(float v) {
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, -1.0e6f, 1.0e6f);
}

SoftColor Lerp(SoftColor a, SoftColor b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

SoftColor ColorOf(uint32_t argb) {
  return {float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f, float(argb & 255) / 255.0f,
          float(argb >> 24) / 255.0f};
}

struct StageSetup {
  const SoftSurface* tex;   // null: no texture bound
  uint32_t filter;
  uint32_t addressU, addressV;
};

bool ReadsTexture(uint32_t op, uint32_t a1, uint32_t a2) {
  switch (op) {
    case SOFT_TOP_SELECTARG1: return a1 == SOFT_TA_TEXTURE;
    case SOFT_TOP_SELECTARG2: return a2 == SOFT_TA_TEXTURE;
    default: return a1 == SOFT_TA_TEXTURE || a2 == SOFT_TA_TEXTURE;
  }
}

// The fixed-function stages: stage 0's CURRENT is the diffuse colour; the
// first stage whose colour operation is DISABLE ends the cascade.
SoftColor Cascade(const SoftDevice* dev, const StageSetup* stages, const SoftColor& diffuse, const float* tc) {
  SoftColor cur = diffuse;
  const SoftColor tfactor = ColorOf(dev->st.rs[SOFT_RS_TEXTUREFACTOR]);
  for (uint32_t s = 0; s < SOFT_MAX_STAGES; ++s) {
    const uint32_t* t = dev->st.tss[s];
    uint32_t cop = t[SOFT_TSS_COLOROP];
    if (cop == SOFT_TOP_DISABLE) break;
    SoftColor texel{0.0f, 0.0f, 0.0f, 1.0f};
    if (stages[s].tex)
      texel = SoftI_Sample(stages[s].tex, tc[2 * s], tc[2 * s + 1], stages[s].filter, stages[s].addressU,
                           stages[s].addressV);
    auto arg = [&](uint32_t a) -> const SoftColor& {
      switch (a) {
        case SOFT_TA_DIFFUSE: return diffuse;
        case SOFT_TA_TEXTURE: return texel;
        case SOFT_TA_TFACTOR: return tfactor;
        default: return cur;
      }
    };
    SoftColor next = cur;
    // A stage that would read a texture it does not have passes CURRENT on.
    if (stages[s].tex || !ReadsTexture(cop, t[SOFT_TSS_COLORARG1], t[SOFT_TSS_COLORARG2])) {
      const SoftColor& a1 = arg(t[SOFT_TSS_COLORARG1]);
      const SoftColor& a2 = arg(t[SOFT_TSS_COLORARG2]);
      switch (cop) {
        case SOFT_TOP_SELECTARG1: next.r = a1.r; next.g = a1.g; next.b = a1.b; break;
        case SOFT_TOP_SELECTARG2: next.r = a2.r; next.g = a2.g; next.b = a2.b; break;
        case SOFT_TOP_MODULATE: next.r = a1.r * a2.r; next.g = a1.g * a2.g; next.b = a1.b * a2.b; break;
        case SOFT_TOP_BLENDCURRENTALPHA: {
          float k = cur.a;
          next.r = a1.r * k + a2.r * (1.0f - k);
          next.g = a1.g * k + a2.g * (1.0f - k);
          next.b = a1.b * k + a2.b * (1.0f - k);
          break;
        }
        default: break;
      }
    }
    uint32_t aop = t[SOFT_TSS_ALPHAOP];
    // ALPHAOP DISABLE under an active colour operation passes the alpha on.
    if (aop != SOFT_TOP_DISABLE && (stages[s].tex || !ReadsTexture(aop, t[SOFT_TSS_ALPHAARG1], t[SOFT_TSS_ALPHAARG2]))) {
      float a1 = arg(t[SOFT_TSS_ALPHAARG1]).a, a2 = arg(t[SOFT_TSS_ALPHAARG2]).a;
      switch (aop) {
        case SOFT_TOP_SELECTARG1: next.a = a1; break;
        case SOFT_TOP_SELECTARG2: next.a = a2; break;
        case SOFT_TOP_MODULATE: next.a = a1 * a2; break;
        case SOFT_TOP_BLENDCURRENTALPHA: next.a = a1 * cur.a + a2 * (1.0f - cur.a); break;
        default: break;
      }
    }
    cur = next;
  }
  return cur;
}

float Factor(uint32_t f, float s, float sa, float d, float da) {
  switch (f) {
    case SOFT_BLEND_ZERO: return 0.0f;
    case SOFT_BLEND_ONE: return 1.0f;
    case SOFT_BLEND_SRCCOLOR: return s;
    case SOFT_BLEND_INVSRCCOLOR: return 1.0f - s;
    case SOFT_BLEND_SRCALPHA: return sa;
    case SOFT_BLEND_INVSRCALPHA: return 1.0f - sa;
    case SOFT_BLEND_DESTALPHA: return da;
    case SOFT_BLEND_INVDESTALPHA: return 1.0f - da;
    case SOFT_BLEND_DESTCOLOR: return d;
    case SOFT_BLEND_INVDESTCOLOR: return 1.0f - d;
    default: return 0.0f;
  }
}

float BlendChannel(uint32_t op, uint32_t fs, uint32_t fd, float s, float sa, float d, float da) {
  float cs = std::clamp(s, 0.0f, 1.0f), cd = d;
  switch (op) {
    case SOFT_BLENDOP_MIN: return std::min(cs, cd);
    case SOFT_BLENDOP_MAX: return std::max(cs, cd);
    default: break;
  }
  float a = cs * Factor(fs, cs, sa, cd, da);
  float b = cd * Factor(fd, cs, sa, cd, da);
  switch (op) {
    case SOFT_BLENDOP_SUBTRACT: return a - b;
    case SOFT_BLENDOP_REVSUBTRACT: return b - a;
    default: return a + b;
  }
}

// Same factors on all four channels; a colour factor on the alpha channel
// reads the alpha.
SoftColor Blend(const SoftDevice* dev, SoftColor s, SoftColor d) {
  const uint32_t* rs = dev->st.rs;
  if (!rs[SOFT_RS_ALPHABLENDENABLE]) return s;
  uint32_t op = rs[SOFT_RS_BLENDOP], fs = rs[SOFT_RS_SRCBLEND], fd = rs[SOFT_RS_DESTBLEND];
  float sa = std::clamp(s.a, 0.0f, 1.0f);
  SoftColor o;
  o.r = BlendChannel(op, fs, fd, s.r, sa, d.r, d.a);
  o.g = BlendChannel(op, fs, fd, s.g, sa, d.g, d.a);
  o.b = BlendChannel(op, fs, fd, s.b, sa, d.b, d.a);
  o.a = BlendChannel(op, fs, fd, s.a, sa, d.a, d.a);
  return o;
}

struct Plane {
  double a0, dx, dy;
};

void DrawTriangle(SoftDevice* dev, const Vtx& v0in, const Vtx& v1in, const Vtx& v2in) {
  const Vtx* v0 = &v0in;
  const Vtx* v1 = &v1in;
  const Vtx* v2 = &v2in;
  int64_t area = Edge(v0->fx, v0->fy, v1->fx, v1->fy, v2->fx, v2->fy);
  if (area == 0) return;
  uint32_t cull = dev->st.rs[SOFT_RS_CULLMODE];
  if ((cull == SOFT_CULL_CCW && area < 0) || (cull == SOFT_CULL_CW && area > 0)) return;
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  // Plane equations of the attributes, on the snapped positions.
  const double x0 = double(v0->fx) / 256.0, y0 = double(v0->fy) / 256.0;
  const double x1 = double(v1->fx) / 256.0 - x0, y1 = double(v1->fy) / 256.0 - y0;
  const double x2 = double(v2->fx) / 256.0 - x0, y2 = double(v2->fy) / 256.0 - y0;
  const double det = x1 * y2 - x2 * y1;
  Plane pl[NATTR];
  for (int i = 0; i < NATTR; ++i) {
    double a1 = double(v1->attr[i]) - v0->attr[i], a2 = double(v2->attr[i]) - v0->attr[i];
    pl[i] = {double(v0->attr[i]), (a1 * y2 - a2 * y1) / det, (a2 * x1 - a1 * x2) / det};
  }
  // Stage set-up: magnification or minification filter by the texel-to-pixel
  // ratio of the stage's coordinate pair (constant over an affine triangle).
  StageSetup stages[SOFT_MAX_STAGES];
  for (uint32_t s = 0; s < SOFT_MAX_STAGES; ++s) {
    SoftTexture* t = dev->st.textures[s];
    stages[s].tex = t ? t->level0 : nullptr;
    const uint32_t* sm = dev->st.samp[s];
    stages[s].addressU = sm[SOFT_SAMP_ADDRESSU];
    stages[s].addressV = sm[SOFT_SAMP_ADDRESSV];
    stages[s].filter = sm[SOFT_SAMP_MAGFILTER];
    if (t) {
      const Plane& pu = pl[4 + 2 * (s & 7)];
      const Plane& pv = pl[5 + 2 * (s & 7)];
      double w = t->level0->width, h = t->level0->height;
      double rho = std::max({std::fabs(pu.dx) * w, std::fabs(pu.dy) * w, std::fabs(pv.dx) * h, std::fabs(pv.dy) * h});
      if (rho > 1.0) stages[s].filter = sm[SOFT_SAMP_MINFILTER];
    }
  }
  SoftSurface* rt = dev->renderTarget;
  const SoftViewport& vp = dev->viewport;
  int64_t minX = std::min({v0->fx, v1->fx, v2->fx}), maxX = std::max({v0->fx, v1->fx, v2->fx});
  int64_t minY = std::min({v0->fy, v1->fy, v2->fy}), maxY = std::max({v0->fy, v1->fy, v2->fy});
  int64_t px0 = std::max<int64_t>((minX + 255) >> 8, vp.x), px1 = std::min<int64_t>(maxX >> 8, int64_t(vp.x + vp.width) - 1);
  int64_t py0 = std::max<int64_t>((minY + 255) >> 8, vp.y), py1 = std::min<int64_t>(maxY >> 8, int64_t(vp.y + vp.height) - 1);
  const bool tl0 = TopLeft(v1->fx, v1->fy, v2->fx, v2->fy);
  const bool tl1 = TopLeft(v2->fx, v2->fy, v0->fx, v0->fy);
  const bool tl2 = TopLeft(v0->fx, v0->fy, v1->fx, v1->fy);
  const bool effect = dev->pass >= 0 && dev->passEffect;
  for (int64_t py = py0; py <= py1; ++py) {
    for (int64_t px = px0; px <= px1; ++px) {
      const int64_t sx = px * 256, sy = py * 256;
      int64_t e0 = Edge(v1->fx, v1->fy, v2->fx, v2->fy, sx, sy);
      int64_t e1 = Edge(v2->fx, v2->fy, v0->fx, v0->fy, sx, sy);
      int64_t e2 = Edge(v0->fx, v0->fy, v1->fx, v1->fy, sx, sy);
      if (e0 < 0 || e1 < 0 || e2 < 0) continue;
      if ((e0 == 0 && !tl0) || (e1 == 0 && !tl1) || (e2 == 0 && !tl2)) continue;
      float a[NATTR];
      const double dx = double(px) - x0, dy = double(py) - y0;
      for (int i = 0; i < NATTR; ++i) a[i] = float(pl[i].a0 + pl[i].dx * dx + pl[i].dy * dy);
      SoftColor diffuse{a[0], a[1], a[2], a[3]};
      SoftColor src;
      if (effect) {
        float tc[8][2];
        for (int i = 0; i < 8; ++i) {
          tc[i][0] = a[4 + 2 * i];
          tc[i][1] = a[5 + 2 * i];
        }
        src = SoftI_RunPass(dev, tc);
      } else {
        src = Cascade(dev, stages, diffuse, a + 4);
      }
      SoftColor dst = SoftI_ReadPixel(rt, uint32_t(px), uint32_t(py));
      SoftI_WritePixel(rt, uint32_t(px), uint32_t(py), Blend(dev, src, dst));
      ++dev->counters.pixelsWritten;
    }
  }
}

}  // namespace

SoftColor SoftI_Sample(const SoftSurface* s, float u, float v, uint32_t filter, uint32_t addressU, uint32_t addressV) {
  u = SafeCoord(u);
  v = SafeCoord(v);
  const float w = float(s->width), h = float(s->height);
  if (filter != SOFT_TEXF_LINEAR && filter != SOFT_TEXF_ANISOTROPIC) {
    int32_t x = AddressTexel(int64_t(std::floor(u * w)), s->width, addressU);
    int32_t y = AddressTexel(int64_t(std::floor(v * h)), s->height, addressV);
    return SoftI_ReadPixel(s, uint32_t(x), uint32_t(y));
  }
  // Bilinear: texel centres sit at ((i + 0.5) / w, (j + 0.5) / h).
  float fx = u * w - 0.5f, fy = v * h - 0.5f;
  float ix = std::floor(fx), iy = std::floor(fy);
  float tx = fx - ix, ty = fy - iy;
  uint32_t x0 = uint32_t(AddressTexel(int64_t(ix), s->width, addressU));
  uint32_t x1 = uint32_t(AddressTexel(int64_t(ix) + 1, s->width, addressU));
  uint32_t y0 = uint32_t(AddressTexel(int64_t(iy), s->height, addressV));
  uint32_t y1 = uint32_t(AddressTexel(int64_t(iy) + 1, s->height, addressV));
  SoftColor top = Lerp(SoftI_ReadPixel(s, x0, y0), SoftI_ReadPixel(s, x1, y0), tx);
  SoftColor bottom = Lerp(SoftI_ReadPixel(s, x0, y1), SoftI_ReadPixel(s, x1, y1), tx);
  return Lerp(top, bottom, ty);
}

SoftResult SoftDev_DrawPrimitiveUP(SoftDevice* dev, SoftPrimitive type, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride) {
  if (!dev || !SoftI_OnOwner(dev) || SoftI_Fault(SOFT_CALL_DRAW_PRIMITIVE_UP)) return SOFT_E_FAIL;
  if (type != SOFT_PT_TRIANGLESTRIP || primitiveCount == 0 || primitiveCount > 65535 || !vertices) return SOFT_E_FAIL;
  if (!dev->useDecl && (dev->fvf & SOFT_FVF_XYZRHW) == 0) return SOFT_E_FAIL;   // no vertex layout set
  if (stride < LayoutSize(dev) || !dev->inScene) return SOFT_E_FAIL;
  if (dev->lost) return SOFT_E_DEVICELOST;
  const uint8_t* p = static_cast<const uint8_t*>(vertices);
  const uint32_t count = primitiveCount + 2;
  std::vector<Vtx> vs(count);
  for (uint32_t i = 0; i < count; ++i)
    if (!ReadVertex(dev, p + size_t(i) * stride, &vs[i])) return SOFT_E_FAIL;
  for (uint32_t i = 0; i < primitiveCount; ++i) {
    // Every other triangle of a strip is wound the other way round.
    if (i & 1)
      DrawTriangle(dev, vs[i + 1], vs[i], vs[i + 2]);
    else
      DrawTriangle(dev, vs[i], vs[i + 1], vs[i + 2]);
  }
  ++dev->counters.draws;
  return SOFT_OK;
}
