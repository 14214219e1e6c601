// A save-file writer of the tests' own, independent of the engine's encoder:
// it writes whatever it is told, including files no engine would write
// (lying sizes, offsets past the end, foreign slot numbers), and a small
// reader that walks a save image the same independent way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace savew {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v);
void Put16(Bytes& b, uint16_t v);
uint32_t Get32(const Bytes& b, size_t at);
void Patch32(Bytes& b, size_t at, uint32_t v);

// Raw variable body: type, dims, sizes, byte count, then payload as given.
Bytes VarBody(int32_t type, int32_t dims, const std::vector<uint32_t>& sizes, uint32_t byteCount,
              const Bytes& payload);
// Integer elements (8 bytes each) with a correct byte count.
Bytes IntBody(const std::vector<uint32_t>& sizes, const std::vector<int64_t>& values);
Bytes FloatBody(const std::vector<uint32_t>& sizes, const std::vector<double>& values);
Bytes StringBody(const std::vector<uint32_t>& sizes, const std::vector<std::string>& values);
// Raw image body: block size, pixel byte count, 1680-byte block with w and h
// at 136/140, then pixel bytes.
Bytes ImageBody(uint32_t blockSize, uint32_t pixelByteCount, uint32_t w, uint32_t h, const Bytes& pixels);

Bytes Snappy(const Bytes& raw);
Bytes Zlib(const Bytes& raw, int level);
Bytes Inflate(const Bytes& z, uint32_t rawSize);   // empty on failure
Bytes Unsnappy(const Bytes& s);                    // empty on failure

struct Record {
  uint8_t kind = 0;
  uint8_t one = 1;
  uint16_t varId = 0;
  Bytes body;                  // stored bytes
  int64_t storedSize = -1;     // -1: body.size()
  uint32_t rawSize = 0;
};
// A variable record with a Snappy body of raw.
Record VarRecord(const Bytes& raw, uint16_t varId = 0);
Record ImageRecord(const Bytes& raw);
// A group record of whole variable records.
Record GroupRecord(const std::vector<Record>& subs);
Bytes RecordBytes(const Record& r);

struct Entry {
  uint32_t slot;        // the directory slot (1..1024)
  uint32_t storedSlot;  // the u32 written before the record
  Record record;
};
struct Image {
  char magic[4] = {'Z', 'T', 'S', 'D'};
  uint32_t version = 480;
  std::vector<Entry> entries;  // in file order
  // Directory overrides applied after layout: slot -> offset.
  std::vector<std::pair<uint32_t, uint32_t>> dirOverride;
};
Bytes Build(const Image& img);

// Independent walk: every directory entry must point inside the file at a
// u32 equal to its slot followed by a whole record. Returns the slots found
// (with their record bytes), or false with a reason.
struct Parsed {
  uint32_t count = 0;
  std::vector<std::pair<uint32_t, Bytes>> slots;   // slot, record header + body
};
bool Parse(const Bytes& file, Parsed* out, std::string* why);
// The records walked in file order from 4112 must end exactly at the end
// of the file (no stale tail).
bool RecordsFillFile(const Bytes& file, std::string* why);

bool ReadFile(const std::string& path, Bytes* out);
bool WriteFile(const std::string& path, const Bytes& b);

}  // namespace savew
