// Pack archives (.zpf): the file format, the start-up index of every entry
// name hash, and the reader that turns one entry into a buffer (with its
// integrity check and parity repair).
//
// Nothing read from a pack is trusted: every count, size, length and offset
// is checked against the file before it is used, so a damaged pack ends in
// an error report, never in a read outside the file or the buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// ---- file format (little-endian; offsets from the pack base) ----
constexpr uint8_t PACK_MAGIC[4] = {'Z', 'P', 'F', 0};
constexpr uint32_t PACK_MIN_VERSION = 234;
constexpr uint32_t PACK_HEADER_SIZE = 32;
enum : uint32_t {
  PACK_HDR_MAGIC = 0,
  PACK_HDR_VERSION = 4,
  PACK_HDR_COUNT = 8,
  PACK_HDR_INDEX_SIZE = 12,
};
// One index entry: u32 name hash, scrambled length byte, n scrambled name
// bytes, u8 file type, then the entry header.
constexpr uint32_t PACK_INDEX_ENTRY_FIXED = 27;
constexpr uint32_t PACK_ENTRY_HEADER_SIZE = 21;
enum : uint32_t {
  PACK_EH_COMPRESSION = 0,  // u8: 0 stored, 1 zlib
  PACK_EH_SIZE = 1,         // u32 size after decompression
  PACK_EH_STORED_SIZE = 5,  // u32 bytes stored in the pack
  PACK_EH_OFFSET = 9,       // u64 offset of the stored bytes
  PACK_EH_HASH = 17,        // u32 hash of the stored bytes
};
enum : uint8_t { PACK_STORED = 0, PACK_ZLIB = 1 };
// Repair data after the stored bytes: u32 parity size, u32 block count, one
// u16 check (low half of the CRC-32) per block, the parity bytes.
constexpr uint32_t PACK_REPAIR_BLOCK = 1024;
constexpr uint32_t PACK_REPAIR_HEADER = 8;
// The one name that marks packs carrying the compiled project.
constexpr char PACK_PROJECT_FILE[] = "ztbin\\ztcfg.zbn";

// ---- limits ----
constexpr int PACK_MAX_PACKS = 100;
constexpr uint32_t PACK_MAX_FILES = 200000;
constexpr int PACK_MAX_FOLDERS = 1000;
constexpr int PACK_MAX_FOLDER_LEVEL = 31;
constexpr int PACK_UPDATE_SLOTS = 9;   // "update1.zpf" to "update9.zpf"
constexpr uint32_t PACK_MAX_NAME = 255;

// ---- names ----
// Entry names are hashed with the full 32-bit MurmurHash2 (seed 0, no mask)
// of the name lower-cased (ASCII letters; double-byte characters untouched)
// with '\' separators. The pack writer uses the same function.
uint32_t Pack_NameHash(const char* name, size_t length);
// Lower-cases ASCII letters in place, stepping over double-byte characters;
// works on byte runs that may hold NULs.
void Pack_LowerName(char* name, size_t length);
// The program's own name scrambling (tables from App_BuildUnscrambleTables).
uint8_t Pack_ScrambleLength(uint32_t length);
uint32_t Pack_DescrambleLength(uint8_t stored);
void Pack_ScrambleName(const char* name, size_t length, uint8_t* out);
void Pack_DescrambleName(const uint8_t* stored, size_t length, char* out);

// ---- the global index (built once at start-up, read-only afterwards) ----
// Pack paths as the engine names them (Shift-JIS game paths in the case they
// were found on disk; used in messages); the placeholder for the appended
// pack is the engine's own name.
extern char* g_packPaths[PACK_MAX_PACKS];
extern int32_t g_packCount;
extern uint32_t g_packFileCount;
extern uint32_t* g_packHashes;        // sorted ascending
extern uint32_t* g_packOwner;         // pack number
extern uint32_t* g_packEntryOffsets;  // offset of the scrambled length byte
extern uint8_t g_packDuplicateSeen;
// Filled by the folder walk; registered after every other pack.
extern char* g_packUpdatePaths[PACK_UPDATE_SLOTS];

// One open descriptor of a pack file and the identity (device, inode) of
// the file it was opened on; closed when the last stream using it lets go.
struct PackFile {
  int fd = -1;
  uint64_t device = 0;
  uint64_t inode = 0;
  PackFile() = default;
  PackFile(const PackFile&) = delete;
  PackFile& operator=(const PackFile&) = delete;
  ~PackFile();
};

// An open pack: reads are relative to the base (0 for a pack file, the start
// of the embedded pack for the pack appended to the engine file); `size` is
// the bytes from the base to the end of the file. Reads go straight to the
// descriptor at `pos` (pread: no buffering, no shared file position), so any
// number of streams, on any threads, read through one descriptor.
struct PackStream {
  int fd = -1;
  uint8_t open = 0;
  uint64_t base = 0;
  uint64_t size = 0;
  uint64_t pos = 0;  // from the base
  std::shared_ptr<const PackFile> file;  // keeps `fd` open while the stream is
};

// What the resource locator knows about one file; the pack fills the
// pack-entry fields and the reader the data.
struct ResFileRecord {
  uint32_t size;
  uint8_t* data;           // allocated by the reader; the requester frees it (Mem_Free)
  int8_t sourceKind;       // 0 none, 1 loose file, 2 pack entry, 3 compiler-link file, 4 preload cache
  int8_t fileType;
  int32_t packEntryIndex;
  int32_t packNumber;
  uint64_t packHeaderPos;  // position of the entry header in its pack
  int32_t linkFileIndex;
  int32_t preloadCache;
  int32_t preloadEntry;
  // The check of the pack's path made by the lookup that filled the record
  // (0 none): the read that follows it uses the file that check found
  // instead of checking the path again. A read clears it, so each lookup
  // stands for one read.
  uint64_t packCheck;
};
enum : int8_t { RES_SOURCE_PACK = 2 };

// Start-up: registers the packs (the appended one, or those of "." and its
// "pac" folder, then the update packs) and builds the index. 0, or -1 when
// start-up must stop (reported).
int Pack_BuildIndex();
// 0 registered or skipped (not a pack), -1 limit or version error, -2 the
// file cannot be opened.
int Pack_Register(const char* path);
// Breadth-first walk for packs from `startFolder`; 0 or -1 (reported).
int Pack_ScanFolders(int maxLevel, const char* startFolder);
// 2 found (record filled), 0 not found, -2 a pack with a hash match cannot
// be opened. `name` is lower-cased with '\' separators.
int Pack_FindEntry(ResFileRecord* rec, const char* name);
// Reads the entry the record names into a new buffer of exactly its size.
// 0; -2 damaged beyond repair, not decompressible, or an entry header that
// points outside the file (104100 with the pack and the entry); -3 the pack
// cannot be opened, memory is short or the compression value is unknown
// (901040). Reported in every
// case; after a failure a buffer the record describes is still the
// requester's to free.
int Pack_ReadEntry(ResFileRecord* rec, const char* name);
// Checks `bytes` against `hash` and repairs them in place from the repair
// data at the stream's position (just after the stored bytes). 0 intact,
// 1 repaired, -1 damaged and not repairable.
int Pack_VerifyRepair(PackStream* s, uint8_t* bytes, uint32_t length, uint32_t hash, const char* name);

// Inflates a zlib stream into exactly `size` bytes: 0, -3 data error (a
// damaged stream, a wrong check value, or fewer bytes than `size`), -5 more
// bytes than `size`, another negative status for any other failure; the
// same answers as Codec_InflateExact, with the inflate state kept per
// thread. Pack_Adler32 continues an Adler-32 (start from 1).
int Pack_Inflate(uint8_t* dst, uint32_t size, const uint8_t* src, uint32_t srcLen);
uint32_t Pack_Adler32(uint32_t adler, const uint8_t* p, size_t n);

// Streams. Pack_Open: 0 or -1; with g_singleFile the engine file is opened
// instead of `path`, at the embedded pack.
int Pack_Open(PackStream* s, const char* path);
bool Pack_Seek(PackStream* s, uint64_t offset);   // false past the end
uint64_t Pack_Tell(PackStream* s);
bool Pack_ReadU8(PackStream* s, uint8_t* v);
bool Pack_ReadU32(PackStream* s, uint32_t* v);
bool Pack_ReadU64(PackStream* s, uint64_t* v);
bool Pack_ReadBytes(PackStream* s, void* buffer, size_t n);  // false on a short read
void Pack_Close(PackStream* s);
// Module-internal. The file a stream opens and its base: the engine file at
// the embedded pack with g_singleFile, else `path` at 0. False when there is
// none.
bool Pack_StreamTarget(const char** path, uint64_t* base);
// Points the stream at an open file of `fileSize` bytes; false when the file
// ends before the base.
bool Pack_AttachFile(PackStream* s, std::shared_ptr<const PackFile> file, uint64_t fileSize, uint64_t base);
// Opens registered pack number `pack` for a lookup or a read: 0 or -1 when
// the file its path names now cannot be opened. The descriptor opened at
// start-up is used while that path still names the same file; a pack
// replaced since is opened again by its path, and that descriptor kept.
int Pack_OpenForRead(PackStream* s, int pack);
// The same for the read that follows a lookup: `check` is the record's
// packCheck. While it is still the pack's latest check, the file it found is
// used without looking at the path again; otherwise as Pack_OpenForRead.
int Pack_OpenAfterLookup(PackStream* s, int pack, uint64_t check);
// The entry header the index read for the record's entry, into `out`, when
// it still describes the file the stream reads: the pack is the file that
// was indexed, unchanged since (size and change times), and the record
// names the entry's own header. False: read the header from the file.
bool Pack_IndexedHeader(const ResFileRecord* rec, const PackStream* s, uint8_t out[PACK_ENTRY_HEADER_SIZE]);
// Lets go of the descriptors kept for the registered packs (shutdown); a
// later use opens the pack again.
void Pack_CloseFiles();

// The index sort: ascending by unsigned hash, the three arrays together.
void Pack_SwapEntries(uint32_t i, uint32_t j);
void Pack_SortIndex(uint32_t first, uint32_t last);

// Frees the index and forgets every pack, closing their descriptors (tests
// rebuild it).
void Pack_ResetIndex();

// The last report of this module (tests): code 0 when none; `arg` is its
// first text argument.
struct PackReport {
  uint32_t code;
  uint8_t fatal;
  char arg[512];
};
const PackReport& Pack_LastReport();
void Pack_ClearLastReport();
// Module-internal: every report of the pack module comes through here.
void Pack_Report(uint32_t code, uint8_t fatal, const char* arg, const char* arg2 = nullptr);
void Pack_ReportValue(uint32_t code, int value);
