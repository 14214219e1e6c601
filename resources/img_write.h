// The image writers: a graphics object's image into a BMP, PNG, JPEG or
// WebP file. Every writer writes a temporary file beside the target, flushes
// it to the disk and renames it over the target, so a failed write never
// destroys an existing file. Paths are game paths (Shift-JIS, '\').
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct CgRecord;

// 0 written; -1 the file could not be created (box shown); -2 the encoder
// failed (no box); SavePNG gives 1 when the engine is quitting afterwards.
int Img_SaveBmp(const CgRecord* rec, const char* path);
int SavePNG(const CgRecord* rec, const char* path, int level);
int Img_SaveJpeg(const CgRecord* rec, const char* path, int quality);
// quality 0-100, or 101 for lossless. Without the WebP library nothing is
// encoded: -3.
int SaveWEBP(const CgRecord* rec, const char* path, int quality);

// Texts of the writers' boxes (Shift-JIS).
extern const char IMG_MSG_CREATE_ERROR[];        // "File Create Error."
extern const char IMG_MSG_PNG_CREATE_ERROR[];    // "[SavePNG] File Create Error.\r\n\r\n%s"
extern const char IMG_MSG_WEBP_CREATE_ERROR[];   // "[SaveWEBP] File Create Error.\r\n\r\n%s"
extern const char IMG_MSG_ENCODE_ERROR[];        // "エンコードエラー."

// The safe-write helper the writers share: a temporary file in the target's
// folder, then either committed (flushed, synced, renamed) or dropped.
struct ImgTempFile {
  FILE* f;
  std::string tempPath;    // real path
  std::string finalPath;   // real path
};
bool ImgTemp_Open(const char* gamePath, ImgTempFile* t);
// Closes the file; renames it when ok, else removes it. True when the
// target now holds the new bytes.
bool ImgTemp_Finish(ImgTempFile* t, bool ok);
