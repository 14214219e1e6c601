/*
 * Builds a pack archive in memory and moves whole files between memory and disk. Each entry is
 * prepared first (name normalised, type chosen, bytes compressed, repair data computed), because
 * the index stands in front of the data and can give no offset until the stored sizes are known.
 * One pass then lays down the index with gaps for the entry headers, and a second fills the gaps
 * while it appends the data. The engine copy is made the same way, as one image in memory that is
 * written at the end. Failures return false with the reason in err, which must not be null.
 */
#include "tools/lib/pack_writer.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/obj_tree.h"
#include "core/scramble.h"
#include "platform/exeres/plat_exeres.h"
#include "platform/text/plat_text.h"
#include "resources/pack.h"
#include "core/pack_crc.h"
#include "tools/lib/exeres_writer.h"

// Low byte first whatever the host's byte order: 0x400 is written as 00 04 00 00.
static void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}

static void PutU64(std::vector<uint8_t>* out, uint64_t v) {
  PutU32(out, uint32_t(v));
  PutU32(out, uint32_t(v >> 32));
}

uint8_t PackWriter_TypeFromName(const std::string& name) {
  static const struct {
    const char* ext;
    uint8_t type;
  } TYPES[] = {{".bmp", 1}, {".png", 2}, {".jpg", 3}, {".gif", 4},  {".psd", 7},
               {".zcg", 8}, {".psb", 9}, {".webp", 10}, {".wav", 5}, {".ogg", 6}};
  std::string lower = name;
  Pack_LowerName(lower.data(), lower.size());
  for (const auto& t : TYPES) {
    size_t n = strlen(t.ext);
    // Compares just the end of the name, so "a.png.bak" gives no type while ".png" alone gives 2.
    if (lower.size() >= n && lower.compare(lower.size() - n, n, t.ext) == 0) return t.type;
  }
  return 0;
}

std::string PackWriter_NormalizeName(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); i++) {
    // A lead byte takes its trail byte with it. One at the very end of the name has no partner and
    // is treated as a single byte.
    if (Plat_IsSjisLead(uint8_t(out[i])) && i + 1 < out.size()) {
      i++;
      continue;
    }
    if (out[i] == '/') out[i] = '\\';
  }
  return out;
}

std::string PackWriter_UpdatePackName(int number) {
  return "update" + std::to_string(number) + ".zpf";
}

std::vector<uint8_t> PackWriter_RepairData(const uint8_t* bytes, size_t length, bool withParity) {
  std::vector<uint8_t> out;
  // Two zero words still go out, so the parity size and block count stand at the same place with
  // or without repair data.
  if (!withParity || length == 0) {
    PutU32(&out, 0);
    PutU32(&out, 0);
    return out;
  }
  // Rounds up: 2500 bytes in blocks of 1024 make 3 blocks, the last holding 452 bytes.
  const size_t blocks = (length + PACK_REPAIR_BLOCK - 1) / PACK_REPAIR_BLOCK;
  PutU32(&out, PACK_REPAIR_BLOCK);
  PutU32(&out, uint32_t(blocks));
  std::vector<uint8_t> parity(PACK_REPAIR_BLOCK, 0);
  for (size_t b = 0; b < blocks; b++) {
    const uint8_t* block = bytes + b * PACK_REPAIR_BLOCK;
    const size_t n = std::min<size_t>(PACK_REPAIR_BLOCK, length - b * PACK_REPAIR_BLOCK);
    const uint32_t crc = Pack_Crc32(block, n);
    // Just the low 16 bits of the CRC are kept, low byte first. For 2500 bytes the result is 8 + 3
    // * 2 + 1024 = 1038 bytes long.
    out.push_back(uint8_t(crc));
    out.push_back(uint8_t(crc >> 8));
    // The parity is the XOR of the blocks, a short last block counting as padded with zeros. XOR
    // with the other blocks gives one lost block back, but not two.
    for (size_t i = 0; i < n; i++) parity[i] ^= block[i];
  }
  out.insert(out.end(), parity.begin(), parity.end());
  return out;
}

namespace {
struct Prepared {
  std::string name;
  uint8_t type;
  uint8_t compression;
  std::vector<uint8_t> stored;
  std::vector<uint8_t> repair;
};
}  // namespace

static bool Prepare(const PackWriterEntry& e, const PackWriterOptions& options, Prepared* p,
                    std::string* err) {
  p->name = PackWriter_NormalizeName(e.name);
  // Checked on the normalised name, because that is what the index holds, with its length in one
  // byte.
  if (p->name.empty() || p->name.size() > PACK_MAX_NAME) {
    *err = "entry name must be 1 to 255 bytes: \"" + e.name + "\"";
    return false;
  }
  // The entry header keeps both sizes in 32-bit fields, and a larger value would be cut.
  if (e.data.size() > 0xffffffffu) {
    *err = "entry larger than 4 GiB: " + e.name;
    return false;
  }
  p->type = e.fileType ? e.fileType : PackWriter_TypeFromName(p->name);
  p->compression = PACK_STORED;
  p->stored = e.data;
  if (e.compression == PACK_WRITE_ZLIB || e.compression == PACK_WRITE_AUTO) {
    // n goes in as the room available, the worst case for this input, and comes back as the length
    // used, to which the buffer is then cut.
    uLongf n = compressBound(uLong(e.data.size()));
    std::vector<uint8_t> z(n);
    if (compress2(z.data(), &n, e.data.data(), uLong(e.data.size()), options.zlibLevel) != Z_OK) {
      *err = "zlib failed on " + e.name;
      return false;
    }
    z.resize(n);
    // Forced zlib keeps its result even if it grew. In automatic mode the result must be strictly
    // smaller, so equal sizes stay stored.
    if (e.compression == PACK_WRITE_ZLIB || z.size() < e.data.size()) {
      p->compression = PACK_ZLIB;
      p->stored = std::move(z);
    }
  }
  // Forced zlib can push an entry that passed the first size check over the limit.
  if (p->stored.size() > 0xffffffffu) {
    *err = "stored entry larger than 4 GiB: " + e.name;
    return false;
  }
  // The parity covers the bytes as stored, after compression, so damage can be dealt with before
  // anything is unpacked.
  p->repair = PackWriter_RepairData(p->stored.data(), p->stored.size(), e.repairData);
  return true;
}

bool PackWriter_Build(const std::vector<PackWriterEntry>& entries, const PackWriterOptions& options,
                      std::vector<uint8_t>* out, PackLayout* layout, std::string* err) {
  App_BuildUnscrambleTables();
  std::vector<Prepared> prepared(entries.size());
  uint64_t indexSize = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    if (!Prepare(entries[i], options, &prepared[i], err)) return false;
    // This sum must match what the index pass writes for each entry (hash, length byte, name, type
    // and entry header), since the data offsets start from it.
    indexSize += PACK_INDEX_ENTRY_FIXED + prepared[i].name.size();
  }
  // Names are compared normalised and lowered, so "A/b.png" and "a\B.PNG" collide. Sorting brings
  // equal names side by side.
  if (!options.allowDuplicates) {
    std::vector<std::string> lowered;
    for (const auto& p : prepared) {
      std::string l = p.name;
      Pack_LowerName(l.data(), l.size());
      lowered.push_back(l);
    }
    std::vector<std::string> sorted = lowered;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); i++)
      if (sorted[i] == sorted[i - 1]) {
        *err = "entry name appears twice: " + sorted[i];
        return false;
      }
  }
  if (entries.size() > 0xffffffffu || indexSize > 0xffffffffu - PACK_HEADER_SIZE) {
    *err = "index too large";
    return false;
  }

  // The checks are behind us, so a refused build leaves *out as it was.
  out->clear();
  out->insert(out->end(), PACK_MAGIC, PACK_MAGIC + 4);
  PutU32(out, options.version);
  PutU32(out, uint32_t(entries.size()));
  PutU32(out, uint32_t(indexSize));
  // Zero-fills the header behind its first 16 bytes. The index must begin exactly at
  // PACK_HEADER_SIZE.
  out->resize(PACK_HEADER_SIZE, 0);

  PackLayout lay;
  lay.indexSize = uint32_t(indexSize);
  uint64_t dataAt = PACK_HEADER_SIZE + indexSize;
  for (const Prepared& p : prepared) {
    PackEntryLayout el;
    el.indexEntry = out->size();
    el.nameHash = Pack_NameHash(p.name.data(), p.name.size());
    PutU32(out, el.nameHash);
    out->push_back(Pack_ScrambleLength(uint32_t(p.name.size())));
    size_t at = out->size();
    out->resize(at + p.name.size());
    Pack_ScrambleName(p.name.data(), p.name.size(), out->data() + at);
    out->push_back(p.type);
    // Points at the compression byte, the first byte of the entry header. The second pass writes
    // behind it, hence the + 1 there.
    el.header = out->size();
    el.data = dataAt;
    el.storedSize = uint32_t(p.stored.size());
    el.compression = p.compression;
    el.repair = dataAt + p.stored.size();
    out->push_back(p.compression);
    out->resize(out->size() + PACK_ENTRY_HEADER_SIZE - 1);  // filled below
    lay.entries.push_back(el);
    // Repair data follows its entry's bytes directly. The second pass must append in this same
    // order or the offsets recorded here go wrong.
    dataAt += p.stored.size() + p.repair.size();
  }
  for (size_t i = 0; i < prepared.size(); i++) {
    const Prepared& p = prepared[i];
    PackEntryLayout& el = lay.entries[i];
    std::vector<uint8_t> h;
    PutU32(&h, uint32_t(entries[i].data.size()));
    PutU32(&h, el.storedSize);
    PutU64(&h, el.data);
    // Hashes the stored bytes rather than the unpacked ones, like the repair data.
    PutU32(&h, Obj_MurmurHash2(p.stored.data(), p.stored.size()));
    // 4 + 4 + 8 + 4 = 20 bytes, which fill the gap left behind the compression byte.
    memcpy(out->data() + el.header + 1, h.data(), h.size());
    out->insert(out->end(), p.stored.begin(), p.stored.end());
    out->insert(out->end(), p.repair.begin(), p.repair.end());
  }
  if (layout) *layout = std::move(lay);
  return true;
}

bool PackWriter_WriteFile(const char* path, const std::vector<uint8_t>& bytes, std::string* err) {
  FILE* f = fopen(path, "wbe");
  if (!f) {
    *err = std::string(path) + ": " + strerror(errno);
    return false;
  }
  // An empty vector may have a null data pointer, so nothing is passed to fwrite then.
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first.
  if (fclose(f) != 0) ok = false;
  if (!ok) *err = std::string(path) + ": write failed";
  return ok;
}

bool PackWriter_ReadFile(const char* path, std::vector<uint8_t>* out, std::string* err) {
  FILE* f = fopen(path, "rbe");
  if (!f) {
    *err = std::string(path) + ": " + strerror(errno);
    return false;
  }
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  bool ok = !ferror(f);
  fclose(f);
  if (!ok) *err = std::string(path) + ": read failed";
  return ok;
}

bool PackWriter_AppendToEngine(const char* enginePath, const std::vector<uint8_t>& pack,
                               const char* outPath, uint32_t* blockOffset, std::string* err,
                               const std::vector<uint8_t>* preview) {
  static const uint8_t BLOCK_MAGIC[4] = {'Z', 'T', 'E', 'R'};
  constexpr uint32_t BLOCK_HEADER = 16;
  std::vector<uint8_t> image;
  if (!PackWriter_ReadFile(enginePath, &image, err)) return false;
  const int64_t at = ExeRes_FindRecord(image, err);
  if (at < 0) return false;
  // An engine that already carries a block gets the new one in its place.
  PlatExeResRecord rec;
  // Copied out because the record may lie at an address unfit for direct access.
  memcpy(&rec, &image[size_t(at)], sizeof rec);
  // The old block is cut off only if its offset lies inside the file, its tag matches and the
  // whole record stands before it, so the cut cannot remove the record itself.
  if (rec.hasRes201 && rec.res201 >= sizeof rec && rec.res201 < image.size() &&
      image.size() - rec.res201 >= 4 && memcmp(&image[rec.res201], BLOCK_MAGIC, 4) == 0 &&
      uint64_t(at) + sizeof rec <= rec.res201)
    image.resize(rec.res201);
  if (image.size() > 0xffffffffu) {
    *err = "the engine file is too large for a 32-bit offset";
    return false;
  }
  // Taken before the block is appended: the image's present end is where the block will begin.
  const uint32_t offset = uint32_t(image.size());
  if (!ExeRes_PatchImage(&image, offset, err)) return false;
  image.insert(image.end(), BLOCK_MAGIC, BLOCK_MAGIC + 4);
  const size_t previewSize = preview ? preview->size() : 0;
  if (previewSize > 0xffffffffu - BLOCK_HEADER) {
    *err = "the preview bitmap is too large for a 32-bit size";
    return false;
  }
  // A 500-byte preview gives 516, so the pack starts 516 bytes after the tag.
  PutU32(&image, BLOCK_HEADER + uint32_t(previewSize));  // the pack's offset from the block
  PutU32(&image, uint32_t(previewSize));                 // nonzero: a screen saver
  PutU32(&image, 0);
  if (previewSize) image.insert(image.end(), preview->begin(), preview->end());
  image.insert(image.end(), pack.begin(), pack.end());
  if (!PackWriter_WriteFile(outPath, image, err)) return false;
  // The copy runs like the engine it came from.
  struct stat st;
  if (stat(enginePath, &st) == 0) chmod(outPath, st.st_mode & 07777);
  if (blockOffset) *blockOffset = offset;
  return true;
}
