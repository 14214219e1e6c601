// Save data, the writing half: pending record slots, record encoders, the
// status record, memory streams, and command 86.
#include "resources/save_data.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "graphics/cg_record.h"
#include "platform/time/plat_time.h"
#include "resources/codec.h"
#include "resources/save_internal.h"
#include "resources/save_texts.h"
#include "script/args.h"
#include "script/var.h"

namespace {

// Slot d at index d; index 0 unused.
std::vector<uint8_t> s_slots[SAVE_SLOTS + 1];
// In each stream data.size() is the capacity and writePos the length in use; readPos stays at or
// below writePos.
SaveMemStream s_streams[SAVE_STREAMS];
// Raw bodies are built here before compression; kept for the run so that
// saving does not allocate anew each time.
std::vector<uint8_t> s_scratch;

void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
  uint8_t b[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
  v.insert(v.end(), b, b + 4);
}

// Hands out the one shared buffer, emptied but with its capacity kept. The next call wipes it, so
// a body must be compressed into its record before another is built.
std::vector<uint8_t>& Scratch() {
  if (s_scratch.capacity() < SAVE_SCRATCH_MIN) s_scratch.reserve(SAVE_SCRATCH_MIN);
  s_scratch.clear();
  return s_scratch;
}

void NoMemoryBox() { Err_ShowBox("", "%s", SAVE_BOX_NO_MEMORY); }

// Appends one record header with its stored and raw sizes.
void PutRecordHeader(std::vector<uint8_t>& out, uint8_t kind, uint16_t id, uint32_t stored, uint32_t raw) {
  // Twelve bytes: kind, a constant 1, the id in two bytes, then the stored size at offset 4 and
  // the raw size at offset 8. Code below patches and reads those two offsets directly.
  out.push_back(kind);
  out.push_back(1);
  out.push_back(uint8_t(id));
  out.push_back(uint8_t(id >> 8));
  PutLe32(out, stored);
  PutLe32(out, raw);
}

// The raw body of a variable (whole, or the one element) into raw. False
// after a report.
bool BuildVariableBody(std::vector<uint8_t>& raw, uint32_t id, bool whole, int64_t element) {
  const VarRecord* r = Var_Record(id);
  // Rejects bad ids, types and element numbers before anything is appended, since the loops below
  // index the record without checks.
  if (!r || r->count <= 0 || r->type < VAR_TYPE_INT || r->type > VAR_TYPE_STRING ||
      (!whole && (element < 0 || element >= r->count))) {
    Err_ReportAtLine(SAVE_ERR_INTERNAL, 1);
    return false;
  }
  // A single element is written as a variable without dimensions. One integer element gives type,
  // 0, length 8 and the value: 20 bytes.
  int64_t first = whole ? 0 : element;
  int64_t count = whole ? r->count : 1;
  int32_t dims = whole ? r->dims : 0;
  PutLe32(raw, r->type);
  PutLe32(raw, uint32_t(dims));
  for (int i = 0; i < dims; i++) PutLe32(raw, r->sizes[i]);
  // Place of the data length, filled in once the data is known. An offset is kept because growing
  // the vector can move its memory.
  size_t countAt = raw.size();
  PutLe32(raw, 0);
  if (r->type == VAR_TYPE_STRING) {
    for (int64_t i = first; i < first + count; i++) {
      const char* s = Var_ElemGetString(id, i);
      // A null string is stored like an empty one, as a length of 0 with no bytes.
      size_t n = s ? strlen(s) : 0;
      PutLe32(raw, uint32_t(n));
      raw.insert(raw.end(), s, s + n);
    }
  } else {
    size_t at = raw.size();
    raw.resize(at + size_t(count) * 8);
    uint8_t* p = raw.data() + at;
    for (int64_t i = first; i < first + count; i++, p += 8) {
      if (r->type == VAR_TYPE_INT) {
        // System variables are computed, so they are asked for through the getter; user variables
        // are read straight from their arrays.
        int64_t v = id < VAR_FIRST_USER_ID ? Var_GetInt(id, i) : r->ints[i];
        // Copied bytewise because p need not be aligned for 8-byte values: without dimensions the
        // data starts at offset 12.
        memcpy(p, &v, 8);
      } else {
        double v = id < VAR_FIRST_USER_ID ? Var_GetFloat(id, i) : r->floats[i];
        memcpy(p, &v, 8);
      }
    }
  }
  // The length leaves out its own 4 bytes. The strings "ab" and "" give 4 + 2 + 4 = 10.
  uint64_t bytes = raw.size() - countAt - 4;
  // Sizes are 32-bit in the file. A larger body is treated as lack of memory, so the encoders'
  // handlers show the same box.
  if (raw.size() > UINT32_MAX || bytes > UINT32_MAX) throw std::bad_alloc();
  Save_PatchBytes32(raw.data() + countAt, uint32_t(bytes));
  return true;
}

// Appends a whole variable record (header and Snappy body) to out. False
// after a report.
bool AppendVariableRecord(std::vector<uint8_t>& out, uint32_t id, bool whole, int64_t element) {
  std::vector<uint8_t>& raw = Scratch();
  if (!BuildVariableBody(raw, id, whole, element)) return false;
  uint32_t rawSize = uint32_t(raw.size());
  uint32_t cap = Save_CompressBound(rawSize);
  if (cap == 0) {
    Err_ReportAtLine(SAVE_ERR_INTERNAL, 1);
    return false;
  }
  size_t at = out.size();
  // Makes room for the worst case, compresses straight in behind the header, then trims to the
  // real size. This saves a second buffer.
  out.resize(at + SAVE_RECORD_HEADER + cap);
  // Capacity on the way in, compressed size on the way out.
  uint32_t stored = cap;
  if (Codec_SnpCompress(raw.data(), rawSize, out.data() + at + SAVE_RECORD_HEADER, &stored) != 0) {
    // Takes the reserved room away again, so that out ends where it did before the call.
    out.resize(at);
    Err_ReportAtLine(SAVE_ERR_INTERNAL, 1);
    return false;
  }
  out.resize(at + SAVE_RECORD_HEADER + stored);
  std::vector<uint8_t> header;
  // Written last, because the stored size is known only after compression. The id keeps just its
  // low 16 bits.
  PutRecordHeader(header, SAVE_KIND_VARIABLE, uint16_t(id), stored, rawSize);
  memcpy(out.data() + at, header.data(), SAVE_RECORD_HEADER);
  return true;
}

// Slot 0 is refused as well. A negative number cast to unsigned becomes huge and fails the upper
// bound.
bool SlotOk(uint32_t d) { return d >= 1 && d <= SAVE_SLOTS; }

}  // namespace

void Save_PatchBytes32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t Save_ReadBytes32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// --- Lifecycle ---------------------------------------------------------------

void Save_ResetMemStreams() {
  for (SaveMemStream& s : s_streams) {
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(s.data);
    s.writePos = s.readPos = 0;
  }
}

void Save_FreeRecordBuffer(int index) {
  // A negative index frees all the slots; one outside the valid range does nothing.
  if (index < 0) {
    for (auto& s : s_slots) std::vector<uint8_t>().swap(s);
    return;
  }
  if (SlotOk(uint32_t(index))) std::vector<uint8_t>().swap(s_slots[index]);
}

void Save_StampLoadTime() { g_frameRefTime = Plat_TimeMs(); }

void Save_ResetForTest() {
  Save_FreeRecordBuffer(-1);
  Save_ResetMemStreams();
}

// --- Slots ---------------------------------------------------------------------

const std::vector<uint8_t>& Save_Slot(uint32_t d) {
  // Static, so the reference returned for a bad slot number stays valid.
  static const std::vector<uint8_t> empty;
  return SlotOk(d) ? s_slots[d] : empty;
}

bool Save_SlotPending(uint32_t d) { return SlotOk(d) && !s_slots[d].empty(); }

void Save_PutU8(uint32_t d, uint8_t v) {
  if (SlotOk(d)) s_slots[d].push_back(v);
}
void Save_PutU16(uint32_t d, uint16_t v) {
  Save_PutU8(d, uint8_t(v));
  Save_PutU8(d, uint8_t(v >> 8));
}
void Save_PutU32(uint32_t d, uint32_t v) {
  if (SlotOk(d)) PutLe32(s_slots[d], v);
}
void Save_PatchU32(uint32_t d, size_t at, uint32_t v) {
  // Overwrites existing bytes only: in a slot of 8 bytes, offset 4 is the last that fits. Anything
  // past the end is ignored.
  if (SlotOk(d) && at + 4 <= s_slots[d].size()) Save_PatchBytes32(s_slots[d].data() + at, v);
}
void Save_SetSlot(uint32_t d, const uint8_t* record, size_t size) {
  // Replaces the whole slot. The record must not point into that same slot, since assign may free
  // or overwrite its source.
  if (SlotOk(d)) s_slots[d].assign(record, record + size);
}
size_t Save_RecordLength(uint32_t d) { return SlotOk(d) ? s_slots[d].size() : 0; }

// --- Bounds --------------------------------------------------------------------

uint32_t Save_CompressBound(uint32_t raw) { return Codec_SnpCompressedLength(raw); }

uint32_t Save_SnappyBound(uint32_t raw) {
  // raw*12/10 is the stated capacity; below about 65 bytes it is smaller
  // than what zlib may need, so the larger of the two is taken.
  uint64_t stated = uint64_t(raw) * 12 / 10;
  // With raw 1000 the stated figure is 1200. With raw 4000000000 it is 4800000000, which the last
  // line clamps to the 32-bit maximum.
  uint64_t need = compressBound(raw);
  uint64_t cap = stated > need ? stated : need;
  return cap > UINT32_MAX ? UINT32_MAX : uint32_t(cap);
}

uint64_t Save_RecordSize(uint8_t category, uint8_t type) {
  uint64_t total = 0;
  for (uint32_t id = VAR_FIRST_USER_ID; id < g_varCount; id++) {
    const VarRecord* r = Var_Record(id);
    if (!r || r->count <= 0 || r->category != category || r->type != type) continue;
    // Type, dimension count and data length take 12 bytes, each dimension 4 more. Ten integers in
    // one dimension give 16 + 80 = 96, plus the record header. This is the size before
    // compression.
    uint64_t body = 12 + 4ull * uint64_t(r->dims);
    if (type == VAR_TYPE_STRING) {
      for (int64_t i = 0; i < r->count; i++) body += 4 + (r->strings[i] ? strlen(r->strings[i]) : 0);
    } else {
      body += 8ull * uint64_t(r->count);
    }
    total += SAVE_RECORD_HEADER + body;
  }
  return total;
}

// --- Encoders --------------------------------------------------------------------

int Save_EncodeVariable(uint32_t d, uint32_t varId, bool whole, int64_t element) {
  if (!SlotOk(d)) return -1;
  try {
    std::vector<uint8_t> rec;
    if (!AppendVariableRecord(rec, varId, whole, element)) return -1;
    // The record is built aside and moved in only when complete, so a failed encode leaves the
    // slot's former contents.
    s_slots[d] = std::move(rec);
  } catch (const std::bad_alloc&) {
    NoMemoryBox();
    return -1;
  }
  return 0;
}

int Save_PackImage(uint32_t d, const uint32_t* pixels, uint32_t width, uint32_t height) {
  if (!SlotOk(d)) return -1;
  try {
    uint64_t pixelBytes = uint64_t(width) * 4 * height;
    // The body is two 4-byte sizes, the block, then the pixels. Computed in 64 bits, so that a
    // 40000 by 40000 image, 6.4 billion bytes, is caught by the next check and does not wrap.
    uint64_t rawSize = 8 + uint64_t(SAVE_IMAGE_BLOCK) + pixelBytes;
    if (rawSize > UINT32_MAX) throw std::bad_alloc();
    std::vector<uint8_t>& raw = Scratch();
    raw.resize(size_t(rawSize));
    Save_PatchBytes32(raw.data(), SAVE_IMAGE_BLOCK);
    Save_PatchBytes32(raw.data() + 4, uint32_t(pixelBytes));
    // The block holds only the size: no in-memory record (nor any pointer)
    // reaches the file.
    memset(raw.data() + 8, 0, SAVE_IMAGE_BLOCK);
    Save_PatchBytes32(raw.data() + 8 + SAVE_IMAGE_WIDTH_AT, width);
    Save_PatchBytes32(raw.data() + 8 + SAVE_IMAGE_HEIGHT_AT, height);
    // An image without pixels is still saved at its full size, filled with zeros.
    if (pixels) memcpy(raw.data() + 8 + SAVE_IMAGE_BLOCK, pixels, size_t(pixelBytes));
    else memset(raw.data() + 8 + SAVE_IMAGE_BLOCK, 0, size_t(pixelBytes));
    // Images go through zlib, not Snappy as variables do, hence the other bound.
    uint32_t cap = Save_SnappyBound(uint32_t(rawSize));
    std::vector<uint8_t> rec(SAVE_RECORD_HEADER + size_t(cap));
    uint32_t stored = cap;
    int status = Codec_Deflate(rec.data() + SAVE_RECORD_HEADER, &stored, raw.data(), uint32_t(rawSize), 9);
    // Lack of memory inside zlib joins the handler below; other failures are reported as internal
    // errors.
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status != 0) {
      Err_ReportAtLine(SAVE_ERR_INTERNAL, 1);
      return -1;
    }
    rec.resize(SAVE_RECORD_HEADER + stored);
    std::vector<uint8_t> header;
    PutRecordHeader(header, SAVE_KIND_IMAGE, 0, stored, uint32_t(rawSize));
    memcpy(rec.data(), header.data(), SAVE_RECORD_HEADER);
    s_slots[d] = std::move(rec);
  } catch (const std::bad_alloc&) {
    NoMemoryBox();
    return -1;
  }
  return 0;
}

int Save_EncodeGroup(uint32_t d, uint8_t category, uint8_t type) {
  if (!SlotOk(d)) return -1;
  try {
    // Starts with room for the group's own header, with the variable records following it. When no
    // variable matches, the header alone is stored, and the slot counts as pending all the same.
    std::vector<uint8_t> rec(SAVE_RECORD_HEADER);
    uint64_t rawTotal = 0;
    // User variables only: system variables are computed by the engine and
    // no load may write them from a file.
    for (uint32_t id = VAR_FIRST_USER_ID; id < g_varCount && id < VAR_MAX_TABLE; id++) {
      const VarRecord* r = Var_Record(id);
      if (!r || r->count <= 0 || r->category != category || r->type != type) continue;
      size_t at = rec.size();
      // One failing variable abandons the whole group; the slot is untouched until the move at the
      // end.
      if (!AppendVariableRecord(rec, id, true, 0)) return -1;
      // Reads the raw size back from the header just appended. Two variables of 96 and 20 raw
      // bytes add 116 plus two record headers to the total.
      rawTotal += SAVE_RECORD_HEADER + Save_ReadBytes32(rec.data() + at + 8);
    }
    uint64_t stored = rec.size() - SAVE_RECORD_HEADER;
    if (stored > UINT32_MAX || rawTotal > UINT32_MAX) throw std::bad_alloc();
    std::vector<uint8_t> header;
    PutRecordHeader(header, SAVE_KIND_GROUP, 0, uint32_t(stored), uint32_t(rawTotal));
    memcpy(rec.data(), header.data(), SAVE_RECORD_HEADER);
    s_slots[d] = std::move(rec);
  } catch (const std::bad_alloc&) {
    NoMemoryBox();
    return -1;
  }
  return 0;
}

int Save_BuildStatusRecord() {
  // The result is 0 on every path. A failure shows itself by a box or report and an emptied slot.
  std::vector<uint8_t>& slot = s_slots[SAVE_STATUS_SLOT];
  try {
    std::vector<uint8_t> rec;
    // Both sizes start at 0 and are patched at offsets 4 and 8 after the streams are in.
    PutRecordHeader(rec, SAVE_KIND_VARIABLE, 0, 0, 0);
    uint64_t stored = 0, raw = 0;
    for (const SaveMemStream& s : s_streams) {
      // Only the part written counts; the stream's buffer may be longer.
      uint32_t len = s.writePos;
      size_t at = rec.size();
      // Each stream is written as length, compressed length and data. An empty one is just 8 zero
      // bytes; one of 100 bytes packed to 40 adds 48 to the stored size and 108 to the raw size.
      PutLe32(rec, len);
      PutLe32(rec, 0);
      uint32_t c = 0;
      if (len) {
        // A stream holds a whole save image or what a status record gave
        // it, which may be short: the zlib capacity is never below its need.
        uint32_t cap = Save_SnappyBound(len);
        rec.resize(at + 8 + cap);
        c = cap;
        int status = Codec_Deflate(rec.data() + at + 8, &c, s.data.data(), len, 1);
        if (status == Z_MEM_ERROR) {
          Err_ShowBox("", "%s", SAVE_BOX_COMPRESS);
          slot.clear();
          return 0;
        }
        if (status != 0) {
          Err_ReportAtLine(SAVE_ERR_INTERNAL, 1);
          slot.clear();
          return 0;
        }
        rec.resize(at + 8 + c);
        Save_PatchBytes32(rec.data() + at + 4, c);
      }
      stored += 8 + uint64_t(c);
      raw += 8 + uint64_t(len);
    }
    if (stored > UINT32_MAX || raw > UINT32_MAX) throw std::bad_alloc();
    Save_PatchBytes32(rec.data() + 4, uint32_t(stored));
    Save_PatchBytes32(rec.data() + 8, uint32_t(raw));
    slot = std::move(rec);
  } catch (const std::bad_alloc&) {
    NoMemoryBox();
    slot.clear();
  }
  return 0;
}

// --- Images -------------------------------------------------------------------------

void Save_BuildImage(const uint32_t* dir, uint32_t count, uint8_t* header) {
  // Writes the header fields and then the directory. The array dir must have SAVE_SLOTS entries;
  // slot d is at index d - 1, and 0 marks a slot with no record.
  memcpy(header, "ZTSD", 4);
  Save_PatchBytes32(header + 4, SAVE_VERSION);
  Save_PatchBytes32(header + 8, count);
  Save_PatchBytes32(header + 12, SAVE_SLOTS);
  for (uint32_t i = 0; i < SAVE_SLOTS; i++) Save_PatchBytes32(header + SAVE_HEADER_SIZE + 4 * i, dir[i]);
}

void Save_BuildNewImage(std::vector<uint8_t>* out) {
  // The first pass adds up the size, the second places the records. Both must skip the same empty
  // slots, or the copies would not fit the buffer. The slots stay pending afterwards.
  size_t total = SAVE_DATA_START;
  for (uint32_t d = 1; d <= SAVE_SLOTS; d++)
    if (!s_slots[d].empty()) total += 4 + s_slots[d].size();
  out->clear();
  out->resize(total);
  uint32_t dir[SAVE_SLOTS] = {};
  uint32_t count = 0;
  size_t pos = SAVE_DATA_START;
  for (uint32_t d = 1; d <= SAVE_SLOTS; d++) {
    const std::vector<uint8_t>& s = s_slots[d];
    if (s.empty()) continue;
    // Points at the slot number in front of the record, not at the record. If slots 2 and 5 hold
    // 100 and 50 bytes, slot 5 lies 104 bytes after slot 2.
    dir[d - 1] = uint32_t(pos);
    Save_PatchBytes32(out->data() + pos, d);
    memcpy(out->data() + pos + 4, s.data(), s.size());
    pos += 4 + s.size();
    count++;
  }
  Save_BuildImage(dir, count, out->data());
}

// --- Memory streams ------------------------------------------------------------------

SaveMemStream& Save_Stream(int s) { return s_streams[s >= 0 && s < SAVE_STREAMS ? s : 0]; }

int Save_WritePendingToStream(int s) {
  if (s < 0 || s >= SAVE_STREAMS) return -1;
  SaveMemStream& m = s_streams[s];
  // A stream takes slots 1..1022; its capacity counts 1..1023 (an empty
  // slot counts 4 bytes).
  uint64_t cap = SAVE_DATA_START;
  for (uint32_t d = 1; d <= 1023; d++) cap += 4 + s_slots[d].size();
  if (cap < SAVE_STREAM_MIN_CAPACITY) cap = SAVE_STREAM_MIN_CAPACITY;
  try {
    if (cap > UINT32_MAX) throw std::bad_alloc();
    // The buffer only grows here. Bytes of an older, longer image may remain past writePos, where
    // reads do not reach.
    if (m.data.size() < cap) m.data.resize(size_t(cap));
  } catch (const std::bad_alloc&) {
    NoMemoryBox();
    return -1;
  }
  memset(m.data.data(), 0, SAVE_DATA_START);
  m.writePos = SAVE_DATA_START;
  uint32_t dir[SAVE_SLOTS] = {};
  uint32_t count = 0;
  for (uint32_t d = 1; d <= 1022; d++) {
    const std::vector<uint8_t>& src = s_slots[d];
    if (src.empty()) continue;
    // Taken before the two writes below, which move writePos past this record.
    dir[d - 1] = m.writePos;
    Save_StreamPutU32(s, d);
    Save_StreamWrite(s, src.data(), src.size());
    count++;
  }
  Save_BuildImage(dir, count, m.data.data());
  m.readPos = 0;
  // Reached only after success, so a failed allocation above keeps the records pending for another
  // try.
  Save_FreeRecordBuffer(-1);
  return 0;
}

void Save_StreamPutU32(int s, uint32_t v) {
  uint8_t b[4];
  Save_PatchBytes32(b, v);
  Save_StreamWrite(s, b, 4);
}

void Save_StreamWrite(int s, const void* bytes, size_t n) {
  SaveMemStream& m = Save_Stream(s);
  // The sum is taken in 64 bits so that it cannot wrap before the comparison. Growing may move the
  // buffer, so the source must not lie inside this stream.
  if (m.writePos + uint64_t(n) > m.data.size()) m.data.resize(size_t(m.writePos + n));
  memcpy(m.data.data() + m.writePos, bytes, n);
  m.writePos += uint32_t(n);
}

void Save_StreamSeek(int s, uint32_t pos) {
  SaveMemStream& m = Save_Stream(s);
  // Clamps to the written length, which keeps the subtraction in Save_StreamRead from going below
  // zero.
  m.readPos = pos < m.writePos ? pos : m.writePos;
}
uint32_t Save_StreamTell(int s) { return Save_Stream(s).readPos; }

size_t Save_StreamRead(int s, void* out, size_t n) {
  SaveMemStream& m = Save_Stream(s);
  size_t left = m.writePos - m.readPos;
  // A request past the end is cut short; the return value tells how many bytes were copied.
  if (n > left) n = left;
  memcpy(out, m.data.data() + m.readPos, n);
  m.readPos += uint32_t(n);
  return n;
}
uint8_t Save_StreamReadU8(int s) {
  uint8_t b = 0;
  Save_StreamRead(s, &b, 1);
  return b;
}
uint16_t Save_StreamReadU16(int s) {
  uint8_t b[2] = {};
  Save_StreamRead(s, b, 2);
  return uint16_t(b[0] | b[1] << 8);
}
uint32_t Save_StreamReadU32(int s) {
  // Starts as zeros, so missing bytes read as 0. With a single byte 7 left, the result is 7 and
  // the stream is at its end.
  uint8_t b[4] = {};
  Save_StreamRead(s, b, 4);
  return Save_ReadBytes32(b);
}

// --- Command 86 and its neighbours ---------------------------------------------------

int Cmd_Save() {
  if (Vm_FetchArgs(CMD_SAVE) != 0) return -1;
  const char* cmd = SaveArg_CommandName(CMD_SAVE);

  CgRecord* image = nullptr;
  if (SaveArg_Given(4)) {
    char path[OBJ_PATH_SIZE];
    TreeNode* node = nullptr;
    if (SaveArg_FindObject(CMD_SAVE, path, &node) != 0) return -1;
    image = static_cast<CgRecord*>(node->payload);
  }
  std::string fileName;
  // Checked long before it is used, so that a bad name stops the command before a slot is filled.
  if (SaveArg_Given(0)) {
    uint32_t code = Save_CheckName(SaveArg_Str(0), &fileName);
    if (code) {
      Err_ReportAtLineFmt(code, 1, cmd, SaveArg_Str(0));
      return -1;
    }
  }
  bool toStream = SaveArg_Given(1);
  int64_t stream = toStream ? SaveArg_Int(1) : 0;
  // Comes ahead of the range check, so this number need not be a valid stream index. The slot and
  // file arguments have no effect then.
  if (toStream && stream == SAVE_STATUS_STREAM) return Save_BuildStatusRecord();
  // Used as an index: checked here whatever the command table's check did.
  if (toStream && !SaveArg_InRange(CMD_SAVE, 1, stream, 0, SAVE_STREAMS - 1)) return -1;

  if (SaveArg_Given(2)) {
    int64_t d = SaveArg_Int(2);
    if (!SaveArg_InRange(CMD_SAVE, 2, d, 1, SAVE_SLOTS)) return -1;
    // A pending record is not overwritten; it must first be written out or freed.
    if (Save_SlotPending(uint32_t(d))) {
      Err_ReportAtLineFmt(SAVE_ERR_SLOT_BUSY, 1, cmd, SaveArg_ParamName(CMD_SAVE, 2), d);
      return -1;
    }
    int category = 0, type = 0;
    for (uint32_t p = 6; p <= 17; p++) {
      if (!SaveArg_Given(p)) continue;
      // Parameters 6 to 17 form three rows of four: the column gives the category, the row the
      // type. Parameter 11 means category 2, type 2. With several given, the highest of each is
      // taken separately, so 9 and 10 together give category 4, type 2.
      int c = int(p - 6) % 4 + 1, t = int(p - 6) / 4 + 1;
      if (c > category) category = c;
      if (t > type) type = t;
    }
    int rc = 0;
    // A group goes before an image, and an image before a variable. If none is given, the slot
    // stays empty and the command goes on.
    if (category) {
      rc = Save_EncodeGroup(uint32_t(d), uint8_t(category), uint8_t(type));
    } else if (image) {
      // Null makes the encoder store zeros in the image's size.
      const uint32_t* px = Cg_HasPixels(image) ? image->pixelBuffer : nullptr;
      rc = Save_PackImage(uint32_t(d), px, image->width, image->height);
    } else if (SaveArg_Given(3)) {
      // Maps parameter 3 to its position in the argument arrays. The target flag selects the whole
      // variable, otherwise the index selects one element.
      uint8_t n = g_argSlot[3];
      rc = Save_EncodeVariable(uint32_t(d), g_argVarId[n], g_argIsTarget[n] != 0, g_argVarIndex[n]);
    }
    if (rc != 0) return -1;
  }

  // A stream takes precedence over a file name. With neither, the record stays pending, so several
  // commands can fill slots before one writes them all.
  if (toStream) return Save_WritePendingToStream(int(stream));
  if (!SaveArg_Given(0)) return 0;
  return Save_WritePendingToFile(Save_RealPath(fileName), fileName.c_str(), cmd);
}

int Cmd_FreeSaveRecords() {
  if (Vm_FetchArgs(CMD_FREE_SAVE_RECORDS) != 0) return -1;
  // Drops the pending records of all slots unwritten; the memory streams keep their contents.
  Save_FreeRecordBuffer(-1);
  return 0;
}

// Has no effect beyond fetching its arguments, and fails only when that fails.
int Cmd_ArgsOnly88() { return Vm_FetchArgs(CMD_ARGS_ONLY88) != 0 ? -1 : 0; }
