// GIF87a/GIF89a with its own LZW decoder. Only the first frame is shown; the
// later frames are parsed (extensions, descriptors, colour tables, the block
// structure) so a damaged file still fails, but their image data is skipped:
// nothing ever reads their indices.
#include <cstring>
#include <memory>

#include "core/err.h"
#include "core/mem.h"
#include "graphics/cg_record.h"
#include "resources/img_decode.h"

namespace {

constexpr int LZW_CODES = 4096;
constexpr int LZW_MAX_BITS = 12;

struct MemFree {
  void operator()(void* p) const { Mem_Free(p); }
};

// Values of the extensions, as last seen before an image descriptor.
struct GifControl {
  int32_t disposal = 0;
  int32_t transparentFlag = 0;
  int32_t delay = 0;
  int32_t transparentIndex = 0;
  int32_t loopCount = 1;
};

}  // namespace

// Decoder state of one frame's image data: the sub-block reader, the bit
// buffer, the dictionary, and the bytes of a string that did not fit into
// the previous row.
struct GifLzwState {
  ImgReader* in;
  uint32_t blockLeft;
  bool dataEnded;     // a zero-length sub-block (or the file's end) was read
  bool finished;      // the end code was read
  uint32_t bits;
  int bitCount;
  int clear, end, nextFree, width, minSize;
  int prev;           // previous code, -1 right after a clear
  uint16_t prefix[LZW_CODES];
  uint8_t suffix[LZW_CODES];
  uint8_t stack[LZW_CODES + 1];
  int pending;        // bytes waiting in stack[0..pending), top first
};

static void LzwReset(GifLzwState* s) {
  s->width = s->minSize + 1;
  s->nextFree = s->clear + 2;
  s->prev = -1;
}

static void LzwInit(GifLzwState* s, ImgReader* in, int minSize) {
  s->in = in;
  s->blockLeft = 0;
  s->dataEnded = false;
  s->finished = false;
  s->bits = 0;
  s->bitCount = 0;
  s->minSize = minSize;
  s->clear = 1 << minSize;
  s->end = s->clear + 1;
  s->pending = 0;
  for (int i = 0; i < s->clear; i++) {
    s->prefix[i] = 0;
    s->suffix[i] = uint8_t(i);
  }
  LzwReset(s);
}

// Next byte of the concatenated sub-blocks; 0 once they ended.
static uint32_t LzwByte(GifLzwState* s) {
  if (s->dataEnded) return 0;
  if (s->blockLeft == 0) {
    s->blockLeft = s->in->AtEnd() ? 0 : s->in->U8();
    if (s->blockLeft == 0) {
      s->dataEnded = true;
      return 0;
    }
  }
  s->blockLeft--;
  return s->in->U8();
}

static int LzwCode(GifLzwState* s) {
  while (s->bitCount < s->width) {
    s->bits |= LzwByte(s) << s->bitCount;
    s->bitCount += 8;
  }
  int code = int(s->bits & ((1u << s->width) - 1));
  s->bits >>= s->width;
  s->bitCount -= s->width;
  return code;
}

// Follows prefix links from a code down to a root (a code no larger than the
// clear code), at most LZW_CODES steps.
int Gif_ChainRoot(const uint16_t* prefix, int code, int clear) {
  for (int steps = 0; code > clear && steps < LZW_CODES; steps++) code = prefix[code];
  return code;
}

// Fills one row of `width` indices. A code beyond the dictionary, or a chain
// longer than the dictionary, ends the row early; the end code ends it too.
void Gif_DecodeLzw(GifLzwState* s, uint8_t* row, uint32_t width) {
  uint32_t x = 0;
  while (x < width) {
    if (s->pending > 0) {
      uint32_t n = uint32_t(s->pending) < width - x ? uint32_t(s->pending) : width - x;
      for (uint32_t i = 0; i < n; i++) row[x++] = s->stack[--s->pending];
      continue;
    }
    // Once the data is used up every further code would be a 0 literal; the
    // rows are zero already, so stop here instead of spinning over them.
    if (s->finished || (s->dataEnded && s->bitCount < s->width)) return;
    const int code = LzwCode(s);
    if (code == s->clear) {
      LzwReset(s);
      continue;
    }
    if (code == s->end) {
      s->finished = true;
      return;
    }
    if (code > s->nextFree || (code == s->nextFree && s->prev < 0)) return;
    // Build the string backwards on the stack.
    int c = code;
    int n = 0;
    if (code == s->nextFree) {
      // The string of the previous code and its own first byte.
      s->stack[n++] = s->suffix[Gif_ChainRoot(s->prefix, s->prev, s->clear)];
      c = s->prev;
    }
    while (c > s->clear) {
      if (n >= LZW_CODES) {
        s->pending = 0;
        return;
      }
      s->stack[n++] = s->suffix[c];
      c = s->prefix[c];
    }
    s->stack[n++] = s->suffix[c];
    const uint8_t first = s->stack[n - 1];
    if (s->prev >= 0 && s->nextFree < LZW_CODES) {
      s->prefix[s->nextFree] = uint16_t(s->prev);
      s->suffix[s->nextFree] = first;
      s->nextFree++;
      if (s->nextFree == (1 << s->width) && s->width < LZW_MAX_BITS) s->width++;
    }
    s->prev = code;
    s->pending = n;
  }
}

// Skips data sub-blocks up to and including the terminator.
static void SkipSubBlocks(ImgReader* r) {
  while (!r->AtEnd()) {
    uint32_t n = r->U8();
    if (n == 0) return;
    r->Skip(n);
  }
}

static void ReadPalette(ImgReader* r, uint8_t* palette, uint32_t entries) {
  for (uint32_t i = 0; i < entries * 3; i++) palette[i] = r->U8();
}

static void BoxBrokenFile() { Err_ShowBox("", "%s", IMG_MSG_FILE_CHECK); }

int Img_DecodeGifBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name) {
  const char* nm = Img_Name(name);
  if (!data) size = 0;
  ImgReader r{data, size, 0};
  r.Skip(6);
  const uint32_t screenW = r.U16(), screenH = r.U16();
  const uint32_t flags = r.U8();
  r.U8();  // background index
  r.U8();  // aspect
  if (!Cg_ImageSizeAllowed(screenW, screenH)) {
    Err_ReportAtLineFmt(IMG_ERR_TOO_LARGE, 1, nm);
    return -1;
  }
  uint8_t palette[256 * 3] = {};
  if (flags & 0x80) ReadPalette(&r, palette, 2u << (flags & 7));

  GifControl ctl;
  bool haveFrame0 = false;
  GifControl frame0;
  int32_t left0 = 0, top0 = 0;
  uint32_t w0 = 0, h0 = 0;
  uint8_t palette0[256 * 3] = {};
  std::unique_ptr<uint8_t, MemFree> indices0;
  std::unique_ptr<GifLzwState, MemFree> lzw;

  for (;;) {
    const uint8_t block = r.U8();
    if (block == ';') break;
    if (block == '!') {
      const uint8_t label = r.U8();
      if (label == 0xF9) {
        r.U8();  // block size
        const uint32_t f = r.U8();
        ctl.disposal = int32_t((f >> 2) & 7);
        ctl.transparentFlag = int32_t(f & 1);
        ctl.delay = r.U16();
        ctl.transparentIndex = r.U8();
        r.U8();  // terminator
      } else if (label == 0xFE || label == 0x01) {
        if (label == 0x01) r.Skip(13);
        // Exactly one data sub-block and its terminator.
        const uint32_t n = r.U8();
        if (n != 0) {
          r.Skip(n);
          r.U8();
        }
      } else if (label == 0xFF) {
        r.Skip(1 + 11 + 1 + 1);  // block size, identifier, sub-block size, one byte
        ctl.loopCount = r.U16();
        r.U8();
      } else {
        BoxBrokenFile();
        return -1;
      }
      continue;
    }
    if (block != ',') {
      BoxBrokenFile();
      return -1;
    }
    const int32_t left = r.U16(), top = r.U16();
    const uint32_t fw = r.U16(), fh = r.U16();
    const uint32_t f = r.U8();
    if (f & 0x80) ReadPalette(&r, palette, 2u << (f & 7));
    if (!Cg_ImageSizeAllowed(fw, fh)) {
      Err_ReportAtLineFmt(IMG_ERR_TOO_LARGE, 1, nm);
      return -1;
    }
    const uint32_t minSize = r.U8();
    if (haveFrame0) {
      SkipSubBlocks(&r);
      continue;
    }
    // A minimum code size outside 1..8 cannot give byte indices.
    if (minSize < 1 || minSize > 8) {
      BoxBrokenFile();
      return -1;
    }
    haveFrame0 = true;
    frame0 = ctl;
    left0 = left;
    top0 = top;
    w0 = fw;
    h0 = fh;
    memcpy(palette0, palette, sizeof palette0);
    const size_t bytes = size_t(fw) * fh;
    indices0.reset(static_cast<uint8_t*>(Mem_AllocZero(bytes ? bytes : 1)));
    lzw.reset(static_cast<GifLzwState*>(Mem_AllocZero(sizeof(GifLzwState))));
    if (!indices0 || !lzw) {
      Err_ReportAtLineFmt(IMG_ERR_FILE_NO_MEMORY, 1, nm);
      return -1;
    }
    LzwInit(lzw.get(), &r, int(minSize));
    uint8_t* rows = indices0.get();
    if (f & 0x40) {
      static const uint32_t START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; pass++)
        for (uint32_t y = START[pass]; y < fh; y += STEP[pass])
          Gif_DecodeLzw(lzw.get(), rows + size_t(y) * fw, fw);
    } else {
      for (uint32_t y = 0; y < fh; y++) Gif_DecodeLzw(lzw.get(), rows + size_t(y) * fw, fw);
    }
    // The rest of the image data: what the rows did not need, and the
    // terminator (unless the decoder already met it).
    if (!lzw->dataEnded) {
      if (lzw->blockLeft) r.Skip(lzw->blockLeft);
      SkipSubBlocks(&r);
    }
  }

  if (!Img_SetTargetSize(target, screenW, screenH, name)) return 1;
  target->hasAlpha = ctl.transparentFlag ? 1 : 0;
  if (!haveFrame0) return 0;  // no frame: the screen stays transparent
  uint8_t* px = reinterpret_cast<uint8_t*>(target->pixelBuffer);
  const uint8_t* idx = indices0.get();
  for (uint32_t y = 0; y < h0; y++) {
    const int64_t iy = int64_t(top0) + y;
    if (iy >= int64_t(screenH)) break;
    for (uint32_t x = 0; x < w0; x++) {
      const int64_t ix = int64_t(left0) + x;
      if (ix >= int64_t(screenW)) break;
      const uint8_t i = idx[size_t(y) * w0 + x];
      uint8_t* o = px + (uint64_t(iy) * screenW + uint64_t(ix)) * 4;
      o[0] = palette0[i * 3 + 2];
      o[1] = palette0[i * 3 + 1];
      o[2] = palette0[i * 3];
      o[3] = (frame0.transparentFlag && i == frame0.transparentIndex) ? 0 : 255;
    }
  }
  return 0;
}
