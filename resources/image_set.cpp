// Image sets (see image_set.h).
#include "resources/image_set.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/str.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "resources/file_cmd.h"
#include "resources/image_set_format.h"
#include "resources/img_decode.h"
#include "resources/res_load.h"
#include "script/args.h"
#include "script/var.h"

static uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool ImgSet_Parse(uint8_t* data, uint64_t size, ImageSetRecord* out) {
  if (!data || size < IMGSET_HEADER_SIZE) return false;
  uint64_t n = U32(data + IMGSET_OFF_COUNT);
  // An empty set has no frame to show: it is refused, not clamped to -1.
  if (n == 0 || IMGSET_HEADER_SIZE + 12 * n > size) return false;
  const uint8_t* offsets = data + IMGSET_HEADER_SIZE;
  const uint8_t* colors = offsets + 4 * n;
  const uint8_t* alphas = colors + 4 * n;
  // Every run lies behind the tables: unscrambling one must never change
  // the offsets and lengths still to be used (nor those read when a frame
  // is shown).
  const uint64_t tablesEnd = IMGSET_HEADER_SIZE + 12 * n;
  for (uint64_t k = 0; k < n; k++) {
    uint64_t start = U32(offsets + 4 * k);
    uint64_t end = start + U32(colors + 4 * k) + U32(alphas + 4 * k);
    if (start < tablesEnd || end > size) return false;
  }
  for (uint64_t k = 0; k < n; k++) {
    uint8_t* entry = data + U32(offsets + 4 * k);
    uint32_t colorLength = U32(colors + 4 * k);
    ImgSet_Scramble(entry, colorLength);
    ImgSet_Scramble(entry + colorLength, U32(alphas + 4 * k));
  }
  out->entryCount = uint32_t(n);
  out->alphaMode = U32(data + IMGSET_OFF_ALPHA_MODE);
  out->headerA = U32(data + IMGSET_OFF_VALUE_A);
  out->headerB = U32(data + IMGSET_OFF_VALUE_B);
  out->headerC = U32(data + IMGSET_OFF_VALUE_C);
  out->fileImage = data;
  out->offsets = offsets;
  out->colorLengths = colors;
  out->alphaLengths = alphas;
  return true;
}

int ImgSet_LoadFile(TreeNode* node, const char* name) {
  CgRecord* rec = node ? static_cast<CgRecord*>(node->payload) : nullptr;
  if (!rec) return -1;
  std::string path(name ? name : "");
  Str_LowerAscii(path.data());
  Str_ReplaceChar(path.data(), '/', '\\');
  std::vector<uint8_t> file;
  if (!Res_LoadWholeFile(path.c_str(), &file, true)) {
    Err_ReportAtLineFmt(IMGSET_ERR_READ, 1, path.c_str());
    return -1;
  }
  uint8_t* image = static_cast<uint8_t*>(Mem_AllocZero(file.empty() ? 1 : file.size()));
  auto* set = static_cast<ImageSetRecord*>(Mem_AllocZero(sizeof(ImageSetRecord)));
  if (!image || !set) {
    Mem_Free(image);
    Mem_Free(set);
    Err_ReportAtLine(100010, 1);
    return 0;
  }
  if (!file.empty()) memcpy(image, file.data(), file.size());
  // A set whose tables do not fit its data would make the unscrambling
  // write outside the file: it is refused as a file that cannot be read.
  if (!ImgSet_Parse(image, file.size(), set)) {
    Mem_Free(image);
    Mem_Free(set);
    Err_ReportAtLineFmt(IMGSET_ERR_READ, 1, path.c_str());
    return -1;
  }
  Cg_FreeImageSetRecord(rec);
  rec->imageSet = set;
  return 0;
}

// --- Decoding ------------------------------------------------------------

namespace {

struct SetJpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};
[[noreturn]] void SetJpegErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<SetJpegError*>(c->err)->jump, 1); }
void SetJpegSilent(j_common_ptr, int) {}
void SetJpegNoOutput(j_common_ptr) {}

// One decompressor, made on first use and kept for every frame of every
// set; after a library error it is reset with jpeg_abort_decompress.
jpeg_decompress_struct s_dec;
SetJpegError s_err;
bool s_decReady = false;

void Ready() {
  if (s_decReady) return;
  s_dec.err = jpeg_std_error(&s_err.pub);
  s_err.pub.error_exit = SetJpegErrorExit;
  s_err.pub.emit_message = SetJpegSilent;
  s_err.pub.output_message = SetJpegNoOutput;
  jpeg_create_decompress(&s_dec);
  s_decReady = true;
}

}  // namespace

// The size a frame's header claims, checked by the image rule before the
// library sets up: a progressive file would first take buffers for the whole
// declared image. Outside it: the size box and 100010.
static bool FrameSizeAllowed() {
  if (Cg_CheckImageSize(s_dec.image_width, s_dec.image_height)) return true;
  jpeg_abort_decompress(&s_dec);
  return false;
}

// A library error ends the frame; running out of memory is said, any other
// damage only leaves the frame unshown.
static int LibraryFailed() {
  bool memory = s_err.pub.msg_code == JERR_OUT_OF_MEMORY;
  jpeg_abort_decompress(&s_dec);
  if (memory) Err_Report(IMG_ERR_NO_MEMORY, 1);
  return -2;
}

int ImgSet_DecodeColorJpeg(TreeNode* node, CgRecord* rec, const uint8_t* color, uint32_t colorLength) {
  Ready();
  if (setjmp(s_err.jump)) return LibraryFailed();
  jpeg_mem_src(&s_dec, color, colorLength);
  jpeg_read_header(&s_dec, TRUE);
  bool rgb = s_dec.num_components == 3;
  s_dec.out_color_space = rgb ? JCS_EXT_BGRA : JCS_GRAYSCALE;
  if (!FrameSizeAllowed()) return -1;
  jpeg_start_decompress(&s_dec);
  uint32_t w = s_dec.output_width, h = s_dec.output_height;
  if (w != rec->width || h != rec->height || !Cg_HasPixels(rec)) {
    if (node) Dirty_AddLayerRect(node);
    uint32_t* px = Img_AllocPixels(nullptr, w, h, nullptr);
    if (!px) {
      jpeg_abort_decompress(&s_dec);
      return -1;
    }
    Cg_SetPixelBuffer(rec, px, w, h);
    if (node) Dirty_AddLayerRect(node);
  }
  uint8_t* px = reinterpret_cast<uint8_t*>(Cg_BeginWrite(rec));
  // The gray row is read into the first quarter of the pixel row and spread
  // from its end backwards, so no sample is overwritten before it is read.
  while (s_dec.output_scanline < h) {
    uint8_t* out = px + size_t(s_dec.output_scanline) * w * 4;
    JSAMPROW row = out;
    jpeg_read_scanlines(&s_dec, &row, 1);
    if (!rgb)
      for (uint32_t x = w; x-- > 0;) {
        uint8_t g = out[x];
        out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = g;
        out[x * 4 + 3] = 255;
      }
  }
  jpeg_finish_decompress(&s_dec);
  return 0;
}

int ImgSet_DecodeAlphaJpeg(CgRecord* rec, const uint8_t* alpha, uint32_t alphaLength) {
  Ready();
  if (setjmp(s_err.jump)) return LibraryFailed();
  jpeg_mem_src(&s_dec, alpha, alphaLength);
  jpeg_read_header(&s_dec, TRUE);
  if (s_dec.num_components != 1 || !Cg_HasPixels(rec)) {
    jpeg_abort_decompress(&s_dec);
    return 0;
  }
  if (!FrameSizeAllowed()) return -1;
  jpeg_start_decompress(&s_dec);
  uint32_t w = s_dec.output_width, h = s_dec.output_height;
  // The row lives in the library's image pool, which the finish or the
  // abort frees: nothing here needs unwinding after a library error.
  JSAMPARRAY row = (*s_dec.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s_dec), JPOOL_IMAGE, w ? w : 1, 1);
  uint8_t* px = reinterpret_cast<uint8_t*>(Cg_BeginWrite(rec));
  // Rows below the image are never decoded: nothing would keep them.
  uint32_t rows = h < rec->height ? h : rec->height;
  while (s_dec.output_scanline < rows) {
    uint32_t y = s_dec.output_scanline;
    jpeg_read_scanlines(&s_dec, row, 1);
    uint32_t n = w < rec->width ? w : rec->width;
    for (uint32_t x = 0; x < n; x++) px[(size_t(y) * rec->width + x) * 4 + 3] = row[0][x];
  }
  if (rows < h) jpeg_abort_decompress(&s_dec);
  else jpeg_finish_decompress(&s_dec);
  return 0;
}

void ImgSet_ShowFrame(TreeNode* node, int64_t k) {
  CgRecord* rec = node ? static_cast<CgRecord*>(node->payload) : nullptr;
  ImageSetRecord* set = rec ? rec->imageSet : nullptr;
  if (!set || set->entryCount == 0) return;
  if (k < 0) k = 0;
  if (k > int64_t(set->entryCount) - 1) k = set->entryCount - 1;
  rec->hasAlpha = set->alphaMode == 1 ? 1 : 0;
  const uint8_t* entry = set->fileImage + U32(set->offsets + 4 * k);
  uint32_t colorLength = U32(set->colorLengths + 4 * k), alphaLength = U32(set->alphaLengths + 4 * k);
  if (ImgSet_DecodeColorJpeg(node, rec, entry, colorLength) != 0) return;
  if (set->alphaMode != 0) ImgSet_DecodeAlphaJpeg(rec, entry + colorLength, alphaLength);
  Dirty_AddLayerRect(node);
}

// --- Commands ------------------------------------------------------------

static TreeNode* FindObject(uint32_t command) {
  TreeNode* node = nullptr;
  uint8_t name = g_argSlot[0], index = g_argSlot[1];
  CgRecord* rec = Res_FindObjectForCommand(command, name ? g_argStr[name] : "", index != 0,
                                           index ? g_argInt[index] : 0, &node);
  return rec ? node : nullptr;
}

int Cmd_ImageSetLoad() {
  if (Vm_FetchArgs(109) != 0) return -1;
  TreeNode* node = FindObject(109);
  if (!node) return -1;
  if (uint8_t file = g_argSlot[2])
    if (ImgSet_LoadFile(node, g_argStr[file]) != 0) return -1;
  if (uint8_t frame = g_argSlot[3]) ImgSet_ShowFrame(node, g_argInt[frame]);
  return 0;
}

int Cmd_ImageSetFree() {
  if (Vm_FetchArgs(110) != 0) return -1;
  TreeNode* node = FindObject(110);
  if (!node) return -1;
  Cg_FreeImageSetRecord(static_cast<CgRecord*>(node->payload));
  return 0;
}

int Cmd_ImageSetInfo() {
  if (Vm_FetchArgs(111) != 0) return -1;
  TreeNode* node = FindObject(111);
  if (!node) return -1;
  uint8_t out = g_argSlot[2];
  if (!out) return 0;
  uint32_t id = g_argVarId[out];
  int64_t index = g_argVarIndex[out];
  const ImageSetRecord* set = static_cast<CgRecord*>(node->payload)->imageSet;
  if (!set) {
    const VarRecord* v = Var_Record(id);
    if (!v || index < 0 || index >= v->count) return 0;
    if (v->type == VAR_TYPE_INT) Var_SetNumber(id, index, 0);
    else if (v->type == VAR_TYPE_FLOAT) Var_SetDouble(id, index, 0.0);
    else Var_Report(VAR_ERR_WRONG_TYPE);
    return 0;
  }
  const uint32_t values[4] = {set->entryCount, set->headerA, set->headerB, set->headerC};
  for (uint32_t p = 3; p <= 6; p++) {
    if (!g_argSlot[p]) continue;
    Var_SetNumber(id, index, int64_t(values[p - 3]));
    break;
  }
  return 0;
}
