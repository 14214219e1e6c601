// Save data: the pending record slots, the memory save streams, the save
// file format, and the save and load commands (86, 54, 87, 88).
//
// A save image (file or memory stream) is a 16-byte header ("ZTSD", 480,
// record count, 1024), a directory of 1024 u32 offsets (slot d at
// 16 + 4(d-1), 0 = absent) and from SAVE_DATA_START the records, each a u32
// slot number, a 12-byte record header and the stored body.
//
// Save files are never written in place: every write builds the new file
// beside the old one under a temporary name, syncs it and renames it over
// the old one, so a crash leaves either the old file or the new one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SAVE_VERSION = 480;
constexpr uint32_t SAVE_SLOTS = 1024;
constexpr uint32_t SAVE_STATUS_SLOT = 1024;
constexpr uint32_t SAVE_HEADER_SIZE = 16;
constexpr uint32_t SAVE_DATA_START = SAVE_HEADER_SIZE + 4 * SAVE_SLOTS;  // 4112
constexpr uint32_t SAVE_RECORD_HEADER = 12;
constexpr int SAVE_STREAMS = 500;
constexpr int64_t SAVE_STATUS_STREAM = 99999;  // parameter 1 of command 86: build the status record
constexpr uint32_t SAVE_STREAM_MIN_CAPACITY = 51200;
constexpr uint32_t SAVE_IMAGE_BLOCK = 1680;
constexpr uint32_t SAVE_IMAGE_WIDTH_AT = 136;
constexpr uint32_t SAVE_IMAGE_HEIGHT_AT = 140;
constexpr uint32_t SAVE_MAX_BYTE_COUNT = 40000000;
constexpr uint32_t SAVE_MAX_STRING = 4096;
constexpr size_t SAVE_NAME_MAX = 32;
constexpr uint32_t SAVE_SCRATCH_MIN = 1u << 20;

enum : uint8_t { SAVE_KIND_VARIABLE = 0, SAVE_KIND_IMAGE = 1, SAVE_KIND_GROUP = 2 };

enum : uint32_t {
  SAVE_ERR_NO_MEMORY = 100010,
  SAVE_ERR_NO_OBJECT = 101250,
  SAVE_ERR_OPEN = 102100,
  SAVE_ERR_NO_SLOT = 102110,
  SAVE_ERR_TYPE = 102120,
  SAVE_ERR_CREATE = 102140,
  SAVE_ERR_SEPARATOR = 102150,
  SAVE_ERR_NAME_LONG = 102160,
  SAVE_ERR_SLOT_BUSY = 102170,
  SAVE_ERR_MAGIC = 108030,
  SAVE_ERR_VERSION = 108040,
  SAVE_ERR_IMAGE_NO_OBJECT = 108050,
  SAVE_ERR_BYTE_COUNT = 108070,
  SAVE_ERR_DIMS = 108080,
  SAVE_ERR_SIZES = 108090,
  SAVE_ERR_VAR_WITH_OBJECT = 108100,
  SAVE_ERR_IMAGE_BLOCK = 108110,
  SAVE_ERR_INTERNAL = 900000,
  SAVE_ERR_RANGE = 101000,
};

// Command numbers and the commands whose names stand in 102120 reports.
enum : uint32_t {
  CMD_LOAD = 54, CMD_SAVE = 86, CMD_FREE_SAVE_RECORDS = 87, CMD_ARGS_ONLY88 = 88,
  CMD_NAME_INT = 50, CMD_NAME_FLOAT = 25, CMD_NAME_STRING = 92,
};

// --- Commands --------------------------------------------------------------
int Cmd_Save();             // 86
int Cmd_Load();             // 54
int Cmd_FreeSaveRecords();  // 87
int Cmd_ArgsOnly88();       // 88

// --- Lifecycle -------------------------------------------------------------
// Empties every memory stream (start-up).
void Save_ResetMemStreams();
// Frees one pending slot buffer (1..1024), or every one with -1 (shutdown).
void Save_FreeRecordBuffer(int index);
// Sets g_frameRefTime to now, so the time spent loading is not caught up.
void Save_StampLoadTime();

// --- Pending slots -----------------------------------------------------------
// The encoded record of slot d (header and body, without the slot number);
// empty when the slot holds none.
const std::vector<uint8_t>& Save_Slot(uint32_t d);
bool Save_SlotPending(uint32_t d);
// Slot writers: append at the end of slot d, or patch at an offset.
void Save_PutU8(uint32_t d, uint8_t v);
void Save_PutU16(uint32_t d, uint16_t v);
void Save_PutU32(uint32_t d, uint32_t v);
void Save_PatchU32(uint32_t d, size_t at, uint32_t v);
size_t Save_RecordLength(uint32_t d);
// Puts an already encoded record into slot d (benchmarks, tests).
void Save_SetSlot(uint32_t d, const uint8_t* record, size_t size);

// Record encoders into slot d (which must be empty). 0, or -1 after a report
// or box. element < 0 with whole false is an error; whole takes every
// element of the variable.
int Save_EncodeVariable(uint32_t d, uint32_t varId, bool whole, int64_t element);
// Pixels are width*height BGRA words, rows top first, tightly packed.
int Save_PackImage(uint32_t d, const uint32_t* pixels, uint32_t width, uint32_t height);
// Every user variable of category c and type t, in id order.
int Save_EncodeGroup(uint32_t d, uint8_t category, uint8_t type);
// Slot 1024: the content of every memory stream.
int Save_BuildStatusRecord();

// Save_CompressBound is the Snappy capacity for raw bytes (variable records
// and slot buffers are sized by it). Save_SnappyBound, despite its name, is
// the zlib capacity of an image or status entry: raw*12/10, but never below
// what zlib needs for the input.
uint32_t Save_CompressBound(uint32_t raw);
uint32_t Save_SnappyBound(uint32_t raw);
// Record size of a group of category c and type t before compression.
uint64_t Save_RecordSize(uint8_t category, uint8_t type);

// --- Names and files ---------------------------------------------------------
// Applies the name rules: 0 with the file name (lower case, ".sd") in out,
// or the error code (102150, 102160) without a report.
uint32_t Save_CheckName(const char* name, std::string* out);
// Real path of a checked save file name in the save folder.
std::string Save_RealPath(const std::string& name);
// Creates the save folder and every missing folder above it.
bool Save_MakeFolder();
// Windows C-runtime number of a Linux errno, and the text of the command
// table for it.
int Save_CrtErrno(int linuxErrno);
const char* Save_CrtErrorText(int crtErrno);

// Replaces the file at path by bytes, atomically: temporary file in the same
// folder, written whole, fsync, rename over path, folder synced. 0, or the
// errno of the step that failed (the old file is then untouched and the
// temporary file removed); EACCES when the folder lies outside the folders
// script writes stay in (write_place.h), once start-up has fixed them.
int Save_ReplaceFile(const std::string& path, const uint8_t* bytes, size_t size);
// The temporary name used beside path.
std::string Save_TempPath(const std::string& path);

// Builds the save image of a new file from every pending slot (1..1024).
void Save_BuildNewImage(std::vector<uint8_t>* out);
// Writes every pending slot into the save file at path (new, append or
// rewrite, as command 86), freeing the slots on success. 0, or -1 after a
// report; the file is never left torn. commandName goes into reports.
int Save_WritePendingToFile(const std::string& path, const char* fileName, const char* commandName);
// Writes slots 1..1022 into memory stream s and frees every slot.
int Save_WritePendingToStream(int s);

// --- Memory streams ------------------------------------------------------------
struct SaveMemStream {
  std::vector<uint8_t> data;  // capacity = data.size()
  uint32_t writePos;          // content length
  uint32_t readPos;
};
SaveMemStream& Save_Stream(int s);
// Stream primitives on stream s.
void Save_StreamPutU32(int s, uint32_t v);
void Save_StreamWrite(int s, const void* bytes, size_t n);
void Save_StreamSeek(int s, uint32_t pos);
uint32_t Save_StreamTell(int s);
uint8_t Save_StreamReadU8(int s);
uint16_t Save_StreamReadU16(int s);
uint32_t Save_StreamReadU32(int s);
size_t Save_StreamRead(int s, void* out, size_t n);
// Restores the 500 streams from a status record body: 0, or -1 after the
// "Load Error." box (the streams are then unchanged).
int Save_LoadStatusStreams(const uint8_t* body, uint32_t storedSize, uint32_t rawSize);

// Decompresses a record body (method 1 zlib, else Snappy) into exactly
// rawSize bytes; 0 or the codec's status.
int Save_Decompress(int method, uint8_t* dst, uint32_t rawSize, const uint8_t* src, uint32_t srcLen);

// Restores a decompressed variable body into variable varId (whole, or the
// element). 0, or -1 after a report or box. sourceName names the save file
// in the invalid-save box.
int Save_RestoreVariable(uint32_t varId, bool whole, const uint8_t* raw, uint32_t rawSize, int64_t element,
                         const char* sourceName, const char* commandName);

// Load of slot d from a whole save image (file bytes or a stream's content):
// what command 54 does after its arguments. fromFile selects the status
// record handling of slot 1024. objectName: the resolved graphics-object
// path, or null. Returns what the command returns.
struct SaveLoadTarget {
  uint32_t varId;
  int64_t element;
  bool whole;
  bool hasVar;
  const char* objectPath;  // null: no image object named
};
int Save_LoadFromImage(const uint8_t* image, size_t size, uint32_t d, bool fromFile, const SaveLoadTarget& target,
                       const char* sourceName, const char* commandName, const char* slotParamName);

// Tests: forget every slot and stream; the number of bytes fsync was asked to
// cover is not tracked.
void Save_ResetForTest();
