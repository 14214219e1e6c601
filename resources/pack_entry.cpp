// Reading one pack entry into memory: the entry header, stored or zlib data,
// the hash check and the parity repair.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "resources/codec.h"
#include "resources/pack.h"
#include "core/pack_crc.h"

// "[%s] ファイルに破損が見つかりました。修復を試みます。"
static const char REPAIR_TRYING[] =
    "[%s] \x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc9\x94\x6a\x91\xb9\x82\xaa\x8c\xa9\x82\xc2\x82\xa9"
    "\x82\xe8\x82\xdc\x82\xb5\x82\xbd\x81\x42\x8f\x43\x95\x9c\x82\xf0\x8e\x8e\x82\xdd\x82\xdc\x82"
    "\xb7\x81\x42";
// "[%s] ファイルの修復に成功しました。"
static const char REPAIR_DONE[] =
    "[%s] \x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8f\x43\x95\x9c\x82\xc9\x90\xac\x8c\xf7\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// Deflate cannot expand data by more than about 1032 to 1; a header that
// claims more describes no real stream, and its size is not allocated.
static constexpr uint64_t MAX_INFLATE_RATIO = 1100;
static constexpr uint64_t MAX_INFLATE_SLACK = 4096;
// Full hash checks one repair may spend on candidate blocks: a block whose
// rebuilt bytes pass its own check is almost always the damaged one, so
// this bounds only repair data made to mislead.
static constexpr int MAX_REPAIR_TRIALS = 8;

static uint32_t BlockLength(uint32_t length, uint32_t b) {
  const uint64_t start = uint64_t(b) * PACK_REPAIR_BLOCK;
  const uint64_t left = length - start;
  return uint32_t(left < PACK_REPAIR_BLOCK ? left : PACK_REPAIR_BLOCK);
}

// Single parity restores one unknown per byte position, and the block checks
// say which blocks are wrong but not where. So exactly one damaged block can
// be rebuilt, whatever its damage: each failing block is tried in turn as
// that block (its rebuilt bytes must pass its own check), and the hash of
// the whole run decides. Damage in two blocks is not restored.
int Pack_VerifyRepair(PackStream* s, uint8_t* bytes, uint32_t length, uint32_t hash, const char* name) {
  if (Obj_MurmurHash2(bytes, length) == hash) return 0;
  uint32_t paritySize = 0, blocks = 0;
  if (!Pack_ReadU32(s, &paritySize) || paritySize == 0) return -1;
  if (!Pack_ReadU32(s, &blocks)) return -1;
  // Only the layout of whole 1024-byte parity over the entry's own blocks
  // is understood; anything else counts as no repair data.
  const uint32_t expectedBlocks = uint32_t((uint64_t(length) + PACK_REPAIR_BLOCK - 1) / PACK_REPAIR_BLOCK);
  if (paritySize != PACK_REPAIR_BLOCK || blocks != expectedBlocks) return -1;
  const uint64_t need = uint64_t(blocks) * 2 + paritySize;
  const uint64_t at = Pack_Tell(s);
  if (at > s->size || need > s->size - at) return -1;
  std::vector<uint8_t> repair(need);
  if (!Pack_ReadBytes(s, repair.data(), need)) return -1;
  const uint8_t* checks = repair.data();
  const uint8_t* parity = repair.data() + uint64_t(blocks) * 2;
  Log_Trace(0, REPAIR_TRYING, name);

  uint8_t current[PACK_REPAIR_BLOCK] = {};
  for (uint32_t b = 0; b < blocks; b++) {
    const uint8_t* block = bytes + uint64_t(b) * PACK_REPAIR_BLOCK;
    const uint32_t n = BlockLength(length, b);
    for (uint32_t i = 0; i < n; i++) current[i] ^= block[i];
  }
  int trials = 0;
  uint8_t rebuilt[PACK_REPAIR_BLOCK], saved[PACK_REPAIR_BLOCK];
  for (uint32_t b = 0; b < blocks && trials < MAX_REPAIR_TRIALS; b++) {
    uint8_t* block = bytes + uint64_t(b) * PACK_REPAIR_BLOCK;
    const uint32_t n = BlockLength(length, b);
    const uint16_t check = uint16_t(checks[2 * b] | checks[2 * b + 1] << 8);
    if (uint16_t(Pack_Crc32(block, n)) == check) continue;
    for (uint32_t i = 0; i < n; i++) rebuilt[i] = uint8_t(block[i] ^ parity[i] ^ current[i]);
    if (uint16_t(Pack_Crc32(rebuilt, n)) != check) continue;
    trials++;
    memcpy(saved, block, n);
    memcpy(block, rebuilt, n);
    if (Obj_MurmurHash2(bytes, length) == hash) {
      Log_Trace(0, REPAIR_DONE, name);
      return 1;
    }
    memcpy(block, saved, n);
  }
  return -1;
}

static constexpr size_t KEPT_STORED_MAX = 1 << 20;
struct FreeBytes {
  void operator()(uint8_t* p) const { free(p); }
};
// Freed when its thread ends.
static thread_local std::unique_ptr<uint8_t[], FreeBytes> t_stored;
static thread_local size_t t_storedCapacity = 0;

static uint8_t* StoredBuffer(uint32_t size) {
  const size_t need = size ? size : 1;
  if (need <= t_storedCapacity) return t_stored.get();
  t_stored.reset(static_cast<uint8_t*>(malloc(need)));
  t_storedCapacity = t_stored ? need : 0;
  return t_stored.get();
}

static void ReleaseStoredBuffer() {
  if (t_storedCapacity <= KEPT_STORED_MAX) return;
  t_stored.reset();
  t_storedCapacity = 0;
}

static int InvalidHeader(PackStream* s, const char* packPath) {
  Pack_Close(s);
  Pack_Report(901040, 1, packPath);
  return -3;
}

static int Damaged(PackStream* s, const char* packPath, const char* name) {
  Pack_Close(s);
  Pack_Report(104100, 1, packPath, name);
  return -2;
}

int Pack_ReadEntry(ResFileRecord* rec, const char* name) {
  if (!name) name = "";
  const int pack = rec->packNumber;
  const char* packPath = pack >= 0 && pack < g_packCount ? g_packPaths[pack] : "";
  PackStream s;
  // The lookup's check of the pack's path stands for this read only.
  const uint64_t check = rec->packCheck;
  rec->packCheck = 0;
  if (pack < 0 || pack >= g_packCount || Pack_OpenAfterLookup(&s, pack, check) != 0) {
    Pack_Report(901040, 1, packPath);
    return -3;
  }
  // A header or stored bytes outside the file mean the pack is damaged (it
  // was opened well enough): the report names the pack and the entry. The
  // index holds the header while the file is the one it was read from.
  uint8_t h[PACK_ENTRY_HEADER_SIZE];
  if (!Pack_IndexedHeader(rec, &s, h) &&
      (!Pack_Seek(&s, rec->packHeaderPos) || !Pack_ReadBytes(&s, h, sizeof h)))
    return Damaged(&s, packPath, name);
  auto u32 = [&](uint32_t at) {
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
  };
  const uint8_t compression = h[PACK_EH_COMPRESSION];
  const uint32_t size = u32(PACK_EH_SIZE);
  const uint32_t storedSize = u32(PACK_EH_STORED_SIZE);
  const uint64_t offset = uint64_t(u32(PACK_EH_OFFSET)) | uint64_t(u32(PACK_EH_OFFSET + 4)) << 32;
  const uint32_t hash = u32(PACK_EH_HASH);

  // A stored entry is read by its size (its stored-size field is not used;
  // the repair data follows those bytes), a compressed one by its stored
  // size. Either must lie in the file, and a compressed one cannot claim
  // more than deflate can produce.
  if (compression != PACK_STORED && compression != PACK_ZLIB) return InvalidHeader(&s, packPath);
  const uint64_t span = compression == PACK_STORED ? size : storedSize;
  if (offset > s.size || span > s.size - offset) return Damaged(&s, packPath, name);
  if (compression == PACK_ZLIB && size > uint64_t(storedSize) * MAX_INFLATE_RATIO + MAX_INFLATE_SLACK)
    return Damaged(&s, packPath, name);
  if (!Pack_Seek(&s, offset)) return Damaged(&s, packPath, name);

  // At least one byte, so an empty entry is not taken for a failed
  // allocation. Not zero-filled: a read that succeeds overwrites every byte,
  // and a failed one clears what it left (the requester still frees it).
  uint8_t* data = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (!data) {
    Pack_Close(&s);
    Pack_Report(104030, 1, name);
    return -3;
  }
  rec->data = data;
  rec->size = size;

  if (compression == PACK_STORED) {
    bool read = Pack_ReadBytes(&s, data, size);
    if (!read || Pack_VerifyRepair(&s, data, size, hash, name) < 0) {
      memset(data, 0, size);
      return Damaged(&s, packPath, name);
    }
    Pack_Close(&s);
    return 0;
  }

  // The compressed bytes go into a buffer the reading thread keeps for the
  // next entry (entries are read one at a time per thread), so most reads
  // neither allocate it nor fault its pages in again; one of more than
  // KEPT_STORED_MAX bytes is given back afterwards.
  uint8_t* stored = StoredBuffer(storedSize);
  if (!stored) {
    Pack_Close(&s);
    Pack_Report(104030, 1, name);
    return -3;
  }
  if (!Pack_ReadBytes(&s, stored, storedSize)) {
    ReleaseStoredBuffer();
    memset(data, 0, size);
    return Damaged(&s, packPath, name);
  }
  int result = 0;
  for (int attempt = 0;; attempt++) {
    const int status = Pack_Inflate(data, size, stored, storedSize);
    if (status == 0) break;
    if (status == -5) {
      Pack_Close(&s);
      Pack_Report(900040, 1, name);
      result = -2;
      break;
    }
    if (status != -3) {
      Pack_Close(&s);
      Pack_Report(106010, 1, name);
      result = -2;
      break;
    }
    // A data error: repair the compressed bytes once and try again.
    if (attempt > 0 || Pack_VerifyRepair(&s, stored, storedSize, hash, name) < 0) {
      result = Damaged(&s, packPath, name);
      break;
    }
  }
  ReleaseStoredBuffer();
  Pack_Close(&s);
  if (result != 0) memset(data, 0, size);
  return result;
}
