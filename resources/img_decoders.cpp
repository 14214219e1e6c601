// The decoders as the decode thread calls them, by file type code.
#include "graphics/cg_record.h"
#include "resources/img_decode.h"
#include "resources/io_threads.h"
#include "resources/pack.h"

// Each adapter passes the bytes and size held in a file record to the matching byte decoder and
// returns its result unchanged, and Img_InstallDecoders registers the adapters by type code.
static int Img_DecodeBmp(const ResFileRecord* f, CgRecord* t, const char* name) {
  return Img_DecodeBmpBytes(f->data, f->size, t, name);
}
static int Img_DecodePng(const ResFileRecord* f, CgRecord* t, const char* name) {
  return Img_DecodePngBytes(f->data, f->size, t, name);
}
static int Img_DecodeJpeg(const ResFileRecord* f, CgRecord* t, const char* name) {
  return Img_DecodeJpegBytes(f->data, f->size, t, name);
}
// A failure is not always -1: this decoder gives 1 when the pixel buffer cannot be had, so test
// the result for nonzero.
static int Img_DecodeGif(const ResFileRecord* f, CgRecord* t, const char* name) {
  return Img_DecodeGifBytes(f->data, f->size, t, name);
}
// Refuses without looking at the bytes: IMG_ERR_PSD is reported and the result is -1.
static int Img_RejectPsd(const ResFileRecord* f, CgRecord* t, const char* name) {
  return Img_RejectPsdBytes(f->data, f->size, t, name);
}
static int Img_DecodeEmote(const ResFileRecord* f, CgRecord* t, const char* name) {
  return Img_DecodeEmoteBytes(f->data, f->size, t, name);
}
static int Img_DecodeWebp(const ResFileRecord* f, CgRecord* t, const char* name) {
  return Img_DecodeWebpBytes(f->data, f->size, t, name);
}
static int Img_DecodeZcg(const ResFileRecord* f, CgRecord* t, const char* name) {
  return Img_DecodeZcgBytes(f->data, f->size, t, name);
}

// The pairs mirror the switch in Img_DecodeBytes, so a new file type has to be added in both
// places.
void Img_InstallDecoders() {
  Img_SetDecoder(CG_TYPE_BMP, Img_DecodeBmp);
  Img_SetDecoder(CG_TYPE_PNG, Img_DecodePng);
  Img_SetDecoder(CG_TYPE_JPEG, Img_DecodeJpeg);
  Img_SetDecoder(CG_TYPE_GIF, Img_DecodeGif);
  Img_SetDecoder(CG_TYPE_PSD, Img_RejectPsd);
  Img_SetDecoder(CG_TYPE_EMOTE, Img_DecodeEmote);
  Img_SetDecoder(CG_TYPE_WEBP, Img_DecodeWebp);
  Img_SetDecoder(CG_TYPE_ZCG, Img_DecodeZcg);
}
