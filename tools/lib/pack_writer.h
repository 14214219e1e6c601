// Writing pack archives (.zpf): stored and zlib entries with their repair
// data, update packs (ordinary packs named "update1.zpf" to "update9.zpf"),
// and the pack appended to a copy of the engine file. Shares the engine's
// format definitions, name hash and name scrambling (resources/pack.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum PackWriteCompression : uint8_t {
  PACK_WRITE_STORED = 0,
  PACK_WRITE_ZLIB = 1,
  PACK_WRITE_AUTO = 2,   // zlib when it makes the entry smaller, else stored
};

struct PackWriterEntry {
  std::string name;           // Shift-JIS game name; '/' or '\' separators, any case (kept as given)
  std::vector<uint8_t> data;
  uint8_t fileType = 0;       // 0: from the name's extension
  uint8_t compression = PACK_WRITE_STORED;
  bool repairData = true;     // false: parity size 0
};

struct PackWriterOptions {
  uint32_t version = 234;
  int zlibLevel = 9;
  // Names equal without regard to case may appear twice (the engine refuses
  // such packs unless they are update packs; tests write them on purpose).
  bool allowDuplicates = false;
};

// Where each part of an entry landed, for tools that list packs and tests
// that damage them.
struct PackEntryLayout {
  uint64_t indexEntry;   // the entry's u32 name hash
  uint64_t header;       // its 21-byte entry header
  uint64_t data;         // the stored bytes
  uint32_t storedSize;
  uint8_t compression;   // as written
  uint64_t repair;       // the repair data
  uint32_t nameHash;
};
struct PackLayout {
  uint32_t indexSize;
  std::vector<PackEntryLayout> entries;
};

// The file type of a name by its extension (".png" 2 ...), 0 for none.
uint8_t PackWriter_TypeFromName(const std::string& name);
// The name as stored: '/' turned into '\' (double-byte characters kept).
std::string PackWriter_NormalizeName(const std::string& name);
// The repair data for a run of stored bytes: parity 1024, one check per
// 1024-byte block and the parity bytes; parity size 0 without repair data
// or for an empty run.
std::vector<uint8_t> PackWriter_RepairData(const uint8_t* bytes, size_t length, bool withParity);

bool PackWriter_Build(const std::vector<PackWriterEntry>& entries, const PackWriterOptions& options,
                      std::vector<uint8_t>* out, PackLayout* layout, std::string* err);
bool PackWriter_WriteFile(const char* path, const std::vector<uint8_t>& bytes, std::string* err);
// Reads a whole file; false with the reason in err.
bool PackWriter_ReadFile(const char* path, std::vector<uint8_t>* out, std::string* err);
// "update1.zpf" to "update9.zpf".
std::string PackWriter_UpdatePackName(int number);

// Copies the engine file to `outPath` with the pack appended: the engine's
// bytes (a block already appended to it is dropped), the block header
// "ZTER", the pack's offset from the block, the preview bitmap's size, a
// zero word, the preview bitmap (a screen-saver build; none when `preview`
// is null or empty), then the pack; the copy's resource record gets the
// block's offset. `blockOffset` receives it.
bool PackWriter_AppendToEngine(const char* enginePath, const std::vector<uint8_t>& pack,
                               const char* outPath, uint32_t* blockOffset, std::string* err,
                               const std::vector<uint8_t>* preview = nullptr);
