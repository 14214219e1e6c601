// The payload of a graphics object: one 32-bit image with its display state,
// the pixel-buffer rule every image allocation follows, loading an image file
// into a record, group canvases, and deleting graphics objects.
#pragma once
#include <cstddef>
#include <cstdint>

struct TreeNode;

// An image is at most 8192 pixels wide and high, whatever gives its size: a
// file, a save, a movie or a script. Cg_CheckImageSize is that rule; every
// pixel buffer is allocated through it.
constexpr int64_t CG_MAX_SIDE = 8192;
constexpr int64_t CG_MAX_WIDTH = CG_MAX_SIDE;
// What the largest image takes (4*w*h + 4*w + 4): no buffer is larger.
constexpr uint64_t CG_MAX_PIXEL_BYTES = 4 * uint64_t(CG_MAX_SIDE) * (CG_MAX_SIDE + 1) + 4;
constexpr size_t CG_TEXT_SIZE = 261;      // maskName, gpuPartnerName: 260 bytes and a NUL
constexpr int CG_TEXTURE_SLOTS = 256;
constexpr int CG_TILE_SLOTS = 32;
constexpr int32_t CG_NEUTRAL_TONE = 0x808080;
constexpr int32_t CG_NEUTRAL_SATURATION = 128;
constexpr int64_t CG_SCALE_DEFAULT = 10000;  // hundredths of a percent
// What a fully transparent pixel holds after a load (B, G, R 0x80, alpha 0).
constexpr uint32_t CG_TRANSPARENT_FILL = 0x00808080u;

// File type codes shared by the locator, packs and decoders.
enum : int32_t {
  CG_TYPE_NONE = 0, CG_TYPE_BMP = 1, CG_TYPE_PNG = 2, CG_TYPE_JPEG = 3, CG_TYPE_GIF = 4,
  CG_TYPE_WAV = 5, CG_TYPE_OGG = 6, CG_TYPE_PSD = 7, CG_TYPE_ZCG = 8, CG_TYPE_EMOTE = 9,
  CG_TYPE_WEBP = 10,
};
// True for the file type codes that hold images.
bool Cg_IsImageType(int32_t type);

// Image-set state hung on a record by the image-set commands; the record owns
// the whole file image, the table pointers point into it.
struct ImageSetRecord {
  uint32_t entryCount;
  uint32_t alphaMode;
  uint32_t headerA, headerB, headerC;
  uint8_t* fileImage;
  const uint8_t* offsets;
  const uint8_t* colorLengths;
  const uint8_t* alphaLengths;
};

struct CgRecord {
  uint8_t isWindowRoot;     // a window record uses this node as its root
  uint32_t rectCountPrev;   // dirty boxes started in the previous frame
  uint32_t rectCountCur;    // dirty boxes started in this frame
  int64_t drawnRect[4];     // left, top, right, bottom of what the compositor drew
  int64_t dirtyRect[4];     // inclusive, in this object's own pixels
  uint8_t hasDirty;
  uint8_t fullRedraw;
  char* maskName;           // CG_TEXT_SIZE bytes; empty = no mask
  int64_t refCount;         // nodes sharing this record
  int64_t userValue1, userValue2;
  int64_t x, y;             // pixels, relative to the parent object
  int32_t saturation;       // 0..256, 128 neutral
  int32_t tone;             // 0..0x1000000, 0x808080 neutral
  uint32_t width, height;
  int16_t opacity;          // 0..256
  int16_t maskLevel;        // 0..256
  int16_t maskSoftness;     // 256 hard edge
  uint8_t hasAlpha;
  uint8_t blendMode;        // 0..18
  uint8_t visible;
  uint8_t decodeBusy;       // the image-decode thread is filling the record
  uint32_t* pixels;         // what is drawn: pixelBuffer or tonedPixels
  uint32_t* pixelBuffer;    // owned
  uint32_t* tonedPixels;    // owned toned copy made by the compositor
  int64_t toneStamp;        // frame of tonedPixels; 0 none
  uint32_t loadedWidth, loadedHeight;
  uint8_t needsRedraw;
  uint8_t resizeSwitch;
  ImageSetRecord* imageSet;
  uint8_t textureKind;      // 0 none, 1 texture tiles, 2 E-mote player
  uint8_t textureBuildFlag;
  uint8_t tileCountX, tileCountY;   // at most 31 each
  int32_t tileLimitX, tileLimitY;
  uint32_t tileWidths[CG_TILE_SLOTS];
  uint32_t tileHeights[CG_TILE_SLOTS];
  int64_t x100, y100;       // hundredths of a pixel, always x*100 and y*100
  int64_t scaleX, scaleY;   // hundredths of a percent
  int64_t gpuValues[5];
  float gpuRotation[3];
  int32_t gpuLevel;
  int32_t gpuTone;
  uint8_t gpuSwitch;
  char* gpuPartnerName;     // CG_TEXT_SIZE bytes
  int16_t gpuFactor;
  void* textures[CG_TEXTURE_SLOTS];
  void* emotePlayer;
};

// Record construction and sharing. Obj_NewCgPayload: 0, or 1 after a fatal
// 100010 (the node is left without a payload).
int Obj_NewCgPayload(TreeNode* node);
CgRecord* Obj_NewCgPayloadChecked(TreeNode* node);
int Obj_ShareCgPayload(TreeNode* node, CgRecord* rec);
CgRecord* Obj_AttachPayload(TreeNode* node, CgRecord* rec);
// The tree's exchange of two objects, modes 1 and 2: positions, and with mode
// 2 the display attributes, follow the names; both areas are redrawn.
void Cg_ExchangePayloads(TreeNode* a, TreeNode* b, int mode);
// Frees a record and everything it owns, whatever its count (the last holder
// going away, or a record that never reached a node).
void Cg_FreeRecord(CgRecord* rec);
// Copies text into one of the record's 261-byte buffers, cut at 260 bytes on
// a character boundary.
void Cg_SetText(char* buffer, const char* text);

// True when the record has a buffer covering width x height pixels; a record
// that is only its 1 x 1 placeholder has none.
bool Cg_HasPixels(const CgRecord* rec);
// True when neither side is negative nor above CG_MAX_SIDE.
bool Cg_ImageSizeAllowed(int64_t width, int64_t height);
// The same; a size outside shows the size box ("ＣＧサイズが大きすぎます。
// X=%d, Y=%d") and reports fatal 100010: false. Sizes a file, a save or a
// script gives are checked here before anything is allocated or walked.
bool Cg_CheckImageSize(int64_t width, int64_t height);
// Bytes of a w x h buffer by the pixel-buffer rule, 4*w*h + 4*w + 4; false
// when the size is outside the bound.
bool Cg_PixelBufferBytes(int64_t width, int64_t height, uint64_t* bytes);
// A zero-filled buffer by the pixel-buffer rule. A size outside the bound:
// Cg_CheckImageSize's box and report; out of memory: fatal 104030 with the
// name, or 100010 when name is null. Null after either.
uint32_t* Cg_AllocPixels(int64_t width, int64_t height, const char* name);
// Replaces the image with a newly built buffer (owned from now on).
int Cg_SetPixelBuffer(CgRecord* rec, uint32_t* buffer, uint32_t width, uint32_t height);
// A 1 x 1 fully transparent image: 0, or -1 when it cannot be allocated.
int Cg_MakeEmpty(CgRecord* rec);
// Frees the toned copy; pixels falls back to the buffer it came from.
void Cg_FreeTonedPixels(CgRecord* rec);

// Every writer that changes an object's picture (command 2's operations,
// text, effects, rotation, trim, canvas, the off-screen capture, movie
// frames) calls this first, before it reads anything: the toned copy the
// compositor draws is dropped (the next draw makes it again from the changed
// pixels), and the buffer to write is returned: the object's own pixels,
// never the copy. A writer that reads the receiver itself so reads it
// untoned. Null when the record has no pixels.
uint32_t* Cg_BeginWrite(CgRecord* rec);

// A source read while a receiver is written. When the source is the very
// buffer being written (the source object is the receiver, or shares its
// record), it is read from a copy taken before the first write, so no row is
// read after it was changed. The copy is freed with the record.
struct CgSourceRead {
  const uint32_t* pixels = nullptr;
  uint32_t* copy = nullptr;
  CgSourceRead() = default;
  CgSourceRead(const CgSourceRead&) = delete;
  CgSourceRead& operator=(const CgSourceRead&) = delete;
  ~CgSourceRead();
};
// source: width x height pixels; receiver: the buffer about to be written.
// False after the fatal report when the copy cannot be had (name names the
// receiver in it).
bool Cg_ReadSource(CgSourceRead* out, const uint32_t* source, int64_t width, int64_t height,
                   const uint32_t* receiver, const char* name);

// Loading images. The resource locator and the file and decode threads are
// reached through this record, which the resource modules fill at start-up
// (tests install fakes). resolve: 1 found with *fileType set, 0 not found,
// -1 error reported. read (under the resource lock): 0 read, 1 failed;
// *file null means the pixels were copied into the record already. decode:
// hands the file to the decode thread and waits; 0, or nonzero after its
// own report (the load then leaves the record empty and still succeeds).
struct CgImageLoader {
  int (*resolve)(const char* name, int32_t* fileType);
  int (*read)(CgRecord* rec, const char* name, int32_t fileType, void** file);
  int (*decode)(CgRecord* rec, const char* name, int32_t fileType, void* file);
};
extern CgImageLoader g_cgImageLoader;
// The command name goes into the report of a non-image file.
int Cg_LoadImage(CgRecord* rec, const char* name, const char* commandName);
// 0 loaded (an image that fails to decode leaves the record empty: 1 x 1
// transparent), -1 error reported, 1 the file could not be read.
int Cg_LoadImageFile(CgRecord* rec, const char* name, const char* commandName);

// A group object under g_objRoot with a transparent width x height canvas,
// wholly dirty. Null after a report; nothing of it stays in the tree.
CgRecord* Cg_CreateGroup(const char* name, int64_t width, int64_t height, int64_t z);

// A script object name against a base path (256-byte out): 1 a group, 0 a
// plain object, negative after a report. mode: blanks allowed.
int32_t Obj_ResolveName(char* out, const char* name, const char* base, int mode);
// The n-th child (1-based; below 2 the first), null past the end.
TreeNode* Obj_GetChildAt(TreeNode* node, int64_t n);

// Deletion. Obj_Delete detaches and frees one node (its children must be
// gone); the record goes with its last holder. -1 for a null node or a root.
int Obj_Delete(TreeNode* node);
void Obj_DeleteChildren(TreeNode* node);
void Obj_DeleteWithChildren(TreeNode* node);
void Cg_FreeImageSetRecord(CgRecord* rec);
// Command 3 after its arguments are fetched: the object named name (or
// name.index when hasIndex), resolved against g_cgNameBase. 0, or -1 when the
// name cannot be resolved; an object that does not exist is no error.
int Cg_DeleteNamed(const char* name, bool hasIndex, int64_t index);

// Calls into modules linked later; null does nothing. Textures: release the
// record's Direct3D tiles. Emote: release the record's player (called only
// while the E-mote library is bound).
extern void (*g_cgReleaseTexturesHook)(CgRecord* rec);
extern void (*g_cgReleaseEmoteHook)(CgRecord* rec);
// A graphics node is being deleted: the windows (their drag layer) and the
// movies, a floor above, must forget it before it is freed. The program
// binds it (app/node_kinds.cpp), so every deletion tells them, with or
// without start-up.
extern void (*const g_cgForgetNodeHook)(TreeNode* node);

// Tests: every allocation of this module goes through alloc (null restores
// the heap), so a failure can be forced at any step.
void Cg_SetAllocatorForTest(void* (*alloc)(size_t size));
