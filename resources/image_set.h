// Image sets: a numbered series of JPEG frames (each with an optional
// grayscale JPEG for its alpha) attached to a graphics object, shown one
// frame at a time. Commands 109 (load and show), 110 (free), 111 (info).
#pragma once
#include <cstdint>
#include <vector>

struct TreeNode;
struct CgRecord;
struct ImageSetRecord;

int Cmd_ImageSetLoad();
int Cmd_ImageSetFree();
int Cmd_ImageSetInfo();

// Reads and attaches a set: 0, or -1 after the report (104010 for a file
// that cannot be read or is not a well-formed set, fatal).
int ImgSet_LoadFile(TreeNode* node, const char* name);
// Checks a set held in memory and unscrambles its runs in place: the
// record's fields, or false when a count, offset or length does not fit the
// data (nothing is changed then). The record points into `data`.
bool ImgSet_Parse(uint8_t* data, uint64_t size, ImageSetRecord* out);
// Shows frame k (clamped to the set); nothing without a set.
void ImgSet_ShowFrame(TreeNode* node, int64_t k);
// The decoders of one frame into the record: 0, -1 no memory for a new
// size (reported), -2 a library error.
int ImgSet_DecodeColorJpeg(TreeNode* node, CgRecord* rec, const uint8_t* color, uint32_t colorLength);
int ImgSet_DecodeAlphaJpeg(CgRecord* rec, const uint8_t* alpha, uint32_t alphaLength);

constexpr uint32_t IMGSET_ERR_READ = 104010;
