/*
 * Builds save images in memory and reads them back. A variable's type, sizes and payload, or an
 * image's pixels, become a raw body, which is compressed into a record, given a 12-byte header and
 * laid out behind a fixed 4112-byte header and directory. Two separate walks check the result, one
 * going through the directory and one through the file from front to back. Sizes, slots and
 * offsets are written as the caller gives them, so a test can make damaged files on purpose.
 */
#include "tests/support/save_writer.h"

#include <snappy-c.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace savew {

// Low byte first whatever the host's order: 0x11223344 is stored as 44 33 22 11.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Does no bounds check: the caller must know that at + 4 bytes exist.
uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Overwrites four existing bytes and never grows the buffer, so the space must already be there.
void Patch32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// Neither dims nor byteCount is compared with the vectors, so a body can claim more or less than
// it holds.
Bytes VarBody(int32_t type, int32_t dims, const std::vector<uint32_t>& sizes, uint32_t byteCount,
              const Bytes& payload) {
  Bytes b;
  Put32(b, uint32_t(type));
  Put32(b, uint32_t(dims));
  for (uint32_t s : sizes) Put32(b, s);
  Put32(b, byteCount);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Elements are copied in the host's byte order. Two values in one dimension give a 16-byte payload
// and a 32-byte body: four 4-byte words, then the payload.
Bytes IntBody(const std::vector<uint32_t>& sizes, const std::vector<int64_t>& values) {
  Bytes p(values.size() * 8);
  memcpy(p.data(), values.data(), p.size());
  return VarBody(1, int32_t(sizes.size()), sizes, uint32_t(p.size()), p);
}

Bytes FloatBody(const std::vector<uint32_t>& sizes, const std::vector<double>& values) {
  Bytes p(values.size() * 8);
  memcpy(p.data(), values.data(), p.size());
  return VarBody(2, int32_t(sizes.size()), sizes, uint32_t(p.size()), p);
}

// Strings have a length word and no terminator, and the byte count includes those words: "ab" and
// "" give 4 + 2 + 4 + 0 = 10.
Bytes StringBody(const std::vector<uint32_t>& sizes, const std::vector<std::string>& values) {
  Bytes p;
  for (const std::string& s : values) {
    Put32(p, uint32_t(s.size()));
    p.insert(p.end(), s.begin(), s.end());
  }
  return VarBody(3, int32_t(sizes.size()), sizes, uint32_t(p.size()), p);
}

Bytes ImageBody(uint32_t blockSize, uint32_t pixelByteCount, uint32_t w, uint32_t h, const Bytes& pixels) {
  Bytes b;
  Put32(b, blockSize);
  Put32(b, pixelByteCount);
  // The block is 1680 bytes whatever blockSize claims. With the two words before it, w lands at
  // body offset 144 and h at 148.
  Bytes block(1680, 0);
  Patch32(block, 136, w);
  Patch32(block, 140, h);
  b.insert(b.end(), block.begin(), block.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes Snappy(const Bytes& raw) {
  // n goes in as the room available and comes back as the bytes used, hence the resize afterwards.
  size_t n = snappy_max_compressed_length(raw.size());
  Bytes out(n);
  if (snappy_compress(reinterpret_cast<const char*>(raw.data()), raw.size(), reinterpret_cast<char*>(out.data()),
                      &n) != SNAPPY_OK)
    return {};
  out.resize(n);
  return out;
}

Bytes Zlib(const Bytes& raw, int level) {
  uLongf n = compressBound(raw.size());
  Bytes out(n);
  if (compress2(out.data(), &n, raw.data(), raw.size(), level) != Z_OK) return {};
  out.resize(n);
  return out;
}

Bytes Inflate(const Bytes& z, uint32_t rawSize) {
  Bytes out(rawSize);
  uLongf n = rawSize;
  // A stream that unpacks to fewer bytes than rawSize counts as a failure too, so a wrong recorded
  // size is caught in both directions.
  if (uncompress(out.data(), &n, z.data(), z.size()) != Z_OK || n != rawSize) return {};
  return out;
}

Bytes Unsnappy(const Bytes& s) {
  size_t n = 0;
  if (snappy_uncompressed_length(reinterpret_cast<const char*>(s.data()), s.size(), &n) != SNAPPY_OK) return {};
  Bytes out(n);
  if (snappy_uncompress(reinterpret_cast<const char*>(s.data()), s.size(), reinterpret_cast<char*>(out.data()), &n) !=
      SNAPPY_OK)
    return {};
  return out;
}

Record VarRecord(const Bytes& raw, uint16_t varId) {
  Record r;
  r.kind = 0;
  r.varId = varId;
  r.body = Snappy(raw);
  r.rawSize = uint32_t(raw.size());
  return r;
}

Record ImageRecord(const Bytes& raw) {
  Record r;
  r.kind = 1;
  r.body = Zlib(raw, 9);
  r.rawSize = uint32_t(raw.size());
  return r;
}

// The header is kind, one, varId, stored size and raw size: 1 + 1 + 2 + 4 + 4 = 12 bytes. With a
// 100-byte body and storedSize 5 it says 5, yet all 100 bytes follow.
Bytes RecordBytes(const Record& r) {
  Bytes b;
  b.push_back(r.kind);
  b.push_back(r.one);
  Put16(b, r.varId);
  Put32(b, r.storedSize < 0 ? uint32_t(r.body.size()) : uint32_t(r.storedSize));
  Put32(b, r.rawSize);
  b.insert(b.end(), r.body.begin(), r.body.end());
  return b;
}

Record GroupRecord(const std::vector<Record>& subs) {
  Record g;
  g.kind = 2;
  for (const Record& s : subs) {
    Bytes b = RecordBytes(s);
    g.body.insert(g.body.end(), b.begin(), b.end());
    // Counts each member as its header plus its unpacked body, although the group holds the packed
    // one: raw sizes 40 and 8 give 52 + 20 = 72.
    g.rawSize += 12 + s.rawSize;
  }
  return g;
}

Bytes Build(const Image& img) {
  // 4112 is four header words plus 1024 directory words: 16 + 4 * 1024.
  Bytes b(4112, 0);
  memcpy(b.data(), img.magic, 4);
  Patch32(b, 4, img.version);
  Patch32(b, 8, uint32_t(img.entries.size()));
  Patch32(b, 12, 1024);
  for (const Entry& e : img.entries) {
    // The offset is taken before the slot word is written, so it points at that word; the first
    // entry gets 4112. A slot outside 1..1024 still has its record written but gets no directory
    // word. If a slot repeats, the later record wins and the earlier one stays in the file.
    if (e.slot >= 1 && e.slot <= 1024) Patch32(b, 16 + 4 * (e.slot - 1), uint32_t(b.size()));
    Put32(b, e.storedSlot);
    Bytes r = RecordBytes(e.record);
    b.insert(b.end(), r.begin(), r.end());
  }
  // Applied last so that an override beats the computed offset. Slots must be 1..1024 here, as
  // nothing checks them.
  for (auto [slot, off] : img.dirOverride) Patch32(b, 16 + 4 * (slot - 1), off);
  return b;
}

bool Parse(const Bytes& f, Parsed* out, std::string* why) {
  *out = Parsed{};
  if (f.size() < 4112 || memcmp(f.data(), "ZTSD", 4) != 0 || Get32(f, 4) != 480 || Get32(f, 12) != 1024) {
    *why = "bad header";
    return false;
  }
  out->count = Get32(f, 8);
  for (uint32_t d = 1; d <= 1024; d++) {
    uint32_t off = Get32(f, 16 + 4 * (d - 1));
    if (!off) continue;
    // 16 is the slot word plus the record header. The sum is done in 64 bits so that an offset
    // near the 32-bit limit can't wrap and pass.
    if (uint64_t(off) + 16 > f.size() || Get32(f, off) != d) {
      *why = "slot " + std::to_string(d) + " points at " + std::to_string(off);
      return false;
    }
    uint64_t stored = Get32(f, off + 8);
    if (off + 16 + stored > f.size()) {
      *why = "slot " + std::to_string(d) + " runs past the end";
      return false;
    }
    // Skips the slot word, so what is kept has the same layout as RecordBytes. Slots come out in
    // directory order, not file order.
    out->slots.push_back({d, Bytes(f.begin() + off + 4, f.begin() + off + 16 + stored)});
  }
  if (out->slots.size() != out->count) {
    *why = "count " + std::to_string(out->count) + " but " + std::to_string(out->slots.size()) + " slots";
    return false;
  }
  return true;
}

// Ignores the directory and the slot words, so it also steps over records no slot points to. A
// file with nothing after the header passes, as does a shorter one; the header is for Parse to
// judge.
bool RecordsFillFile(const Bytes& f, std::string* why) {
  size_t pos = 4112;
  while (pos < f.size()) {
    if (f.size() - pos < 16) {
      *why = "partial record at " + std::to_string(pos);
      return false;
    }
    uint64_t len = 16 + uint64_t(Get32(f, pos + 8));
    if (len > f.size() - pos) {
      *why = "record at " + std::to_string(pos) + " runs past the end";
      return false;
    }
    pos += size_t(len);
  }
  return true;
}

bool ReadFile(const std::string& path, Bytes* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  fclose(f);
  return true;
}

bool WriteFile(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose comes first in the expression so that the file is closed even after a short write, and
  // a failed final flush is reported as well.
  return fclose(f) == 0 && ok;
}

}  // namespace savew
