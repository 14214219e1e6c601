// The image writers: a graphics object's image into a BMP, PNG, JPEG or
// WebP file. Every writer writes a temporary file beside the target, flushes
// it to the disk and renames it over the target (Res_TempOpen), so a failed
// write never destroys an existing file. Paths are game paths (Shift-JIS, '\').
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct CgRecord;
struct ResPlace;

// 0 written; -1 the file could not be created (box shown); -2 the encoder
// failed (no box); SavePNG gives 1 when the engine is quitting afterwards.
int Img_SaveBmp(const CgRecord* rec, const char* path);
int SavePNG(const CgRecord* rec, const char* path, int level);
int Img_SaveJpeg(const CgRecord* rec, const char* path, int quality);
// quality 0-100, or 101 for lossless. Without the WebP library nothing is
// encoded: -3.
int SaveWEBP(const CgRecord* rec, const char* path, int quality);

// The same writers into a place already opened (for a script's path, opened
// and judged by Res_OpenWritePlace, write_place.h): the file is written in
// the folder that was judged. path is only what the boxes show; level is the
// PNG level, the JPEG or WebP quality.
enum ImgFormat { IMG_FORMAT_BMP, IMG_FORMAT_PNG, IMG_FORMAT_JPEG, IMG_FORMAT_WEBP };
int Img_SaveInPlace(const CgRecord* rec, const ResPlace& place, const char* path, ImgFormat format, int level);

// Texts of the writers' boxes (Shift-JIS).
extern const char IMG_MSG_CREATE_ERROR[];        // "File Create Error."
extern const char IMG_MSG_PNG_CREATE_ERROR[];    // "[SavePNG] File Create Error.\r\n\r\n%s"
extern const char IMG_MSG_WEBP_CREATE_ERROR[];   // "[SaveWEBP] File Create Error.\r\n\r\n%s"
extern const char IMG_MSG_ENCODE_ERROR[];        // "エンコードエラー."
