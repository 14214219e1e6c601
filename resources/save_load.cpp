// Save data, the reading half: command 54, restoring variables, images and
// memory streams. Nothing read from a save image is trusted: every offset,
// size and count is checked against the bytes that hold it before use.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "resources/codec.h"
#include "resources/save_data.h"
#include "resources/save_internal.h"
#include "resources/save_texts.h"
#include "script/args.h"
#include "script/script_files.h"
#include "script/var.h"

// --- Arguments --------------------------------------------------------------------

bool SaveArg_Given(uint32_t p) { return p < SCR_PARAM_IDS && g_argSlot[p] != 0; }
// A parameter's entry in g_argSlot is the index of its value in the argument arrays, and 0 there
// means it was not given. Such a parameter reads as 0, so a caller that must tell it from a real 0
// asks SaveArg_Given first.
int64_t SaveArg_Int(uint32_t p) { return SaveArg_Given(p) ? g_argInt[g_argSlot[p]] : 0; }
const char* SaveArg_Str(uint32_t p) {
  const char* s = SaveArg_Given(p) ? g_argStr[g_argSlot[p]] : nullptr;
  return s ? s : "";
}
const char* SaveArg_CommandName(uint32_t command) {
  return command < SCR_COMMAND_NUMBERS && g_cmdNames[command] ? g_cmdNames[command] : "";
}
const char* SaveArg_ParamName(uint32_t command, uint32_t p) {
  if (command >= SCR_COMMAND_NUMBERS) return "";
  const char* const* names = g_cmdParamNames[command];
  return names && p < g_cmdParamCount[command] && names[p] ? names[p] : "";
}
// Both bounds are inclusive. The test is made on the full 64-bit value, so callers run it before
// they narrow the value to an index.
bool SaveArg_InRange(uint32_t command, uint32_t p, int64_t v, int64_t lo, int64_t hi) {
  if (v >= lo && v <= hi) return true;
  Err_ReportAtLineFmt(SAVE_ERR_RANGE, 1, SaveArg_CommandName(command), SaveArg_ParamName(command, p), v, lo, hi);
  return false;
}

// With parameter 5 given, the two are joined by a dot: "bg" and 7 look up "bg.7". On success path
// holds the resolved name, which RestoreImage later uses to delete and recreate the object.
int SaveArg_FindObject(uint32_t command, char* path, TreeNode** node) {
  char name[VM_ARG_STRING_SIZE + 32];
  if (SaveArg_Given(5)) snprintf(name, sizeof name, "%s.%" PRId64, SaveArg_Str(4), SaveArg_Int(5));
  else snprintf(name, sizeof name, "%s", SaveArg_Str(4));
  if (Obj_ResolveName(path, name, g_cgNameBase, 0) < 0) return -1;
  TreeNode* n = g_objRoot ? Obj_FindByPath(g_objRoot, path, 0) : nullptr;
  // A node without a payload is reported the same way as a missing one.
  if (!n || !n->payload) {
    Err_ReportAtLineFmt(SAVE_ERR_NO_OBJECT, 1, SaveArg_CommandName(command), name);
    return -1;
  }
  *node = n;
  return 0;
}

namespace {

// Bounded little-endian reader: a read past the end fails and yields 0.
struct Reader {
  // pos never exceeds size, so the subtraction in Has cannot wrap. Code that sets pos directly
  // must keep to this. ok stays false once a read has failed, which lets callers do several reads
  // and test ok once after the last.
  const uint8_t* p;
  size_t size;
  size_t pos;
  bool ok;
  bool Has(uint64_t n) const { return ok && n <= size - pos; }
  uint32_t U32() {
    if (!Has(4)) {
      ok = false;
      return 0;
    }
    uint32_t v = Save_ReadBytes32(p + pos);
    pos += 4;
    return v;
  }
  // Returns a pointer into the buffer, not a copy, so it is good only as long as the buffer is.
  const uint8_t* Bytes(uint64_t n) {
    if (!Has(n)) {
      ok = false;
      return nullptr;
    }
    const uint8_t* b = p + pos;
    pos += size_t(n);
    return b;
  }
};

int InvalidSave(const char* source) {
  Err_ShowBox("", SAVE_BOX_INVALID_SAVE, source ? source : "");
  return -1;
}

// Largest output a body of stored bytes can decompress to: a raw size above
// it is damage, refused before anything is allocated for it. zlib expands
// at most about 1032:1; a Snappy copy element gives 64 bytes for 3.
bool RawSizePlausible(int method, uint32_t stored, uint32_t raw) {
  // The factor 22 is 64/3 rounded up, and the 64 bytes added leave room for very short bodies.
  // With 100 stored bytes the limit is 103264 for zlib and 2264 for Snappy.
  uint64_t limit = method == 1 ? uint64_t(stored) * 1032 + 64 : uint64_t(stored) * 22 + 64;
  return raw <= limit;
}

// Any type other than integer or float gets the string command's name.
const char* TypeCommandName(uint8_t type) {
  uint32_t c = type == VAR_TYPE_INT ? CMD_NAME_INT : type == VAR_TYPE_FLOAT ? CMD_NAME_FLOAT : CMD_NAME_STRING;
  return SaveArg_CommandName(c);
}

// Decompresses into a new buffer: null after the box.
std::unique_ptr<uint8_t[]> Inflate(int method, const uint8_t* body, uint32_t stored, uint32_t raw, bool fromStream,
                                   uint16_t varId) {
  std::unique_ptr<uint8_t[]> out;
  const char* damaged = method == 1 ? SAVE_BOX_UNCOMPRESS : SAVE_BOX_SNP_UNCOMPRESS;
  if (!RawSizePlausible(method, stored, raw)) {
    Err_ShowBox("", "%s", damaged);
    return nullptr;
  }
  // A raw size of 0 still allocates one byte, so an empty body gives a buffer and null is left to
  // mean failure.
  out.reset(new (std::nothrow) uint8_t[raw ? raw : 1]);
  if (!out) {
    if (fromStream) Err_ShowBox("", SAVE_BOX_LOAD_MEMORY_STREAM, int(varId), stored, raw);
    else Err_ShowBox("", "%s", SAVE_BOX_LOAD_MEMORY);
    return nullptr;
  }
  if (Save_Decompress(method, out.get(), raw, body, stored) != 0) {
    Err_ShowBox("", "%s", damaged);
    return nullptr;
  }
  return out;
}

// The decompressed body is a u32 block size, a u32 pixel byte count, the image block and then the
// pixels. Everything is checked against these before the object tree is touched.
int RestoreImage(const char* path, const uint8_t* raw, uint32_t rawSize, const char* cmd, const char* source) {
  Reader r{raw, rawSize, 0, true};
  uint32_t block = r.U32();
  if (!r.ok) return InvalidSave(source);
  if (block != SAVE_IMAGE_BLOCK) {
    Err_ReportAtLineFmt(SAVE_ERR_IMAGE_BLOCK, 1, cmd);
    return -1;
  }
  uint32_t pixelBytes = r.U32();
  const uint8_t* rec = r.Bytes(SAVE_IMAGE_BLOCK);
  if (!r.ok) return InvalidSave(source);
  uint32_t w = Save_ReadBytes32(rec + SAVE_IMAGE_WIDTH_AT);
  uint32_t h = Save_ReadBytes32(rec + SAVE_IMAGE_HEIGHT_AT);
  uint64_t need = uint64_t(w) * 4 * uint64_t(h);
  // The stored byte count must agree with the block's own width and height: 640 by 480 needs
  // exactly 1228800. Bytes after the pixels are ignored.
  if (w == 0 || h == 0 || need != pixelBytes || !r.Has(need)) return InvalidSave(source);
  const uint8_t* pixels = r.Bytes(need);

  // The new buffer first: a failure leaves the old object as it was.
  uint32_t* buffer = Cg_AllocPixels(w, h, path);
  if (!buffer) return -1;
  memcpy(buffer, pixels, size_t(need));
  int64_t z = 0;
  if (TreeNode* old = Obj_FindByPath(g_objRoot, path, 0)) {
    // The new object takes over the old one's z. The old rectangle is marked dirty before the
    // delete, while the node still exists, so that the area it covered is redrawn even if the new
    // image is smaller.
    z = old->z;
    Dirty_AddLayerRect(old);
    Obj_Delete(old);
  }
  TreeNode* node = Obj_Create(g_objRoot, path, 0, z);
  CgRecord* cg = node ? Obj_NewCgPayloadChecked(node) : nullptr;
  if (!cg) {
    if (node) Obj_Delete(node);
    // The buffer has not been given to a record yet, so deleting the node does not release it.
    Mem_Free(buffer);
    return -1;
  }
  Cg_SetPixelBuffer(cg, buffer, w, h);
  Dirty_AddLayerRect(node);
  Save_StampLoadTime();
  return 0;
}

}  // namespace

// --- Decompression and restoring -----------------------------------------------------

int Save_Decompress(int method, uint8_t* dst, uint32_t rawSize, const uint8_t* src, uint32_t srcLen) {
  if (method == 1) return Codec_InflateExact(dst, rawSize, src, srcLen);
  return Codec_SnpUncompressExact(dst, rawSize, src, srcLen);
}

// The body is type, dimension count, one size per dimension, byte count and data. All of it is
// compared with the existing variable, which is never resized or converted to fit. The tests run
// in body order, and each later read relies on the earlier ones.
int Save_RestoreVariable(uint32_t varId, bool whole, const uint8_t* raw, uint32_t rawSize, int64_t element,
                         const char* source, const char* cmd) {
  VarRecord* v = Var_Record(varId);
  if (!v || v->count <= 0 || (!whole && (element < 0 || element >= v->count))) {
    Err_ReportAtLine(SAVE_ERR_INTERNAL, 1);
    return -1;
  }
  Reader r{raw, rawSize, 0, true};
  int32_t type = int32_t(r.U32());
  int32_t dims = int32_t(r.U32());
  if (!r.ok) return InvalidSave(source);
  if (type < VAR_TYPE_INT || type > VAR_TYPE_STRING) {
    Err_ReportAtLine(SAVE_ERR_INTERNAL, 1);
    return -1;
  }
  if (type != v->type) {
    Err_ReportAtLineFmt(SAVE_ERR_TYPE, 1, cmd, TypeCommandName(v->type));
    return -1;
  }
  if (dims < 0 || dims > VAR_MAX_DIMS) {
    Err_ReportAtLine(SAVE_ERR_INTERNAL, 1);
    return -1;
  }
  // dims was bounded just above, so the loop stays inside the array.
  uint32_t sizes[VAR_MAX_DIMS] = {};
  for (int i = 0; i < dims; i++) sizes[i] = r.U32();
  uint32_t bytes = r.U32();
  if (!r.ok) return InvalidSave(source);
  if (bytes > SAVE_MAX_BYTE_COUNT) {
    Err_ReportAtLineFmt(SAVE_ERR_BYTE_COUNT, 1, cmd);
    return -1;
  }
  // A whole variable needs a record with the same number of dimensions. A single element needs one
  // saved as a single element, which has no dimensions.
  if (whole ? dims != v->dims : dims != 0) {
    Err_ReportAtLineFmt(SAVE_ERR_DIMS, 1, cmd);
    return -1;
  }
  if (whole)
    for (int i = 0; i < dims; i++)
      if (sizes[i] != v->sizes[i]) {
        Err_ReportAtLineFmt(SAVE_ERR_SIZES, 1, cmd);
        return -1;
      }
  // The stored count must match what the dimensions say and lie inside
  // the body.
  int64_t first = whole ? 0 : element;
  int64_t n = whole ? v->count : 1;
  const uint8_t* data = r.Bytes(bytes);
  if (!data) return InvalidSave(source);
  if (type != VAR_TYPE_STRING) {
    // Integers and floats both take 8 bytes an element, so 10 elements need exactly 80. The test
    // also keeps the copy below inside the variable, since first + n never passes v->count.
    if (uint64_t(bytes) != uint64_t(n) * 8) return InvalidSave(source);
    if (type == VAR_TYPE_INT) memcpy(v->ints + first, data, size_t(bytes));
    else memcpy(v->floats + first, data, size_t(bytes));
    return 0;
  }
  // Strings are checked whole before the first is stored, so a damaged
  // body leaves the variable as it was.
  Reader s{data, bytes, 0, true};
  for (int64_t i = 0; i < n; i++) {
    uint32_t len = s.U32();
    if (!s.ok) return InvalidSave(source);
    if (len > SAVE_MAX_STRING || !s.Bytes(len)) return InvalidSave(source);
  }
  // The strings must use up the byte count exactly: "ab" and an empty string take 4 + 2 + 4 = 10
  // bytes. The second pass repeats the same reads and so needs no tests.
  if (s.pos != bytes) return InvalidSave(source);
  s.pos = 0;
  for (int64_t i = 0; i < n; i++) {
    uint32_t len = s.U32();
    const uint8_t* b = s.Bytes(len);
    if (Var_ElemSetStringChecked(varId, first + i, reinterpret_cast<const char*>(b), len) != 0) return -1;
  }
  return 0;
}

// The body holds one entry per stream in order: decompressed length, compressed length, compressed
// bytes. The unnamed raw size is not needed because each entry carries its own.
int Save_LoadStatusStreams(const uint8_t* body, uint32_t stored, uint32_t) {
  // Every stream is decoded before any is replaced: a damaged record leaves
  // all 500 as they were.
  std::vector<std::vector<uint8_t>> next(SAVE_STREAMS);
  Reader r{body, stored, 0, true};
  try {
    for (int i = 0; i < SAVE_STREAMS; i++) {
      uint32_t len = r.U32();
      uint32_t c = r.U32();
      const uint8_t* src = r.Bytes(c);
      if (!r.ok || (len && !RawSizePlausible(1, c, len))) {
        Err_ShowBox("", "%s", SAVE_BOX_LOAD_ERROR);
        return -1;
      }
      // A stream saved empty stays an empty vector. Its compressed bytes were already stepped over
      // by the read above, so the next entry still starts in the right place.
      if (!len) continue;
      next[i].resize(len);
      if (Codec_InflateExact(next[i].data(), len, src, c) != 0) {
        Err_ShowBox("", "%s", SAVE_BOX_LOAD_ERROR);
        return -1;
      }
    }
  } catch (const std::bad_alloc&) {
    Err_ShowBox("", "%s", SAVE_BOX_LOAD_MEMORY);
    return -1;
  }
  for (int i = 0; i < SAVE_STREAMS; i++) {
    SaveMemStream& m = Save_Stream(i);
    // The length is taken before the move, which empties next[i]. Reading restarts at 0 in every
    // stream.
    m.writePos = uint32_t(next[i].size());
    m.readPos = 0;
    m.data = std::move(next[i]);
  }
  return 0;
}

// Checks the image header, follows the directory to the record and hands the body to the restorer
// for its kind. A 0 does not prove that something was restored: an absent slot and a variable
// record with no variable named return it too.
int Save_LoadFromImage(const uint8_t* image, size_t size, uint32_t d, bool fromFile, const SaveLoadTarget& t,
                       const char* source, const char* cmd, const char* slotParam) {
  if (size < 4 || memcmp(image, "ZTSD", 4) != 0) {
    Err_ReportAtLineFmt(SAVE_ERR_MAGIC, 1, cmd, source);
    return -1;
  }
  if (size < 8 || Save_ReadBytes32(image + 4) != SAVE_VERSION) {
    Err_ReportAtLineFmt(SAVE_ERR_VERSION, 1, cmd, source);
    return -1;
  }
  // Keeps d - 1 below from wrapping at 0.
  if (d < 1 || d > SAVE_SLOTS) return -1;
  // A directory cut short holds no entry for the slot.
  uint64_t entryAt = SAVE_HEADER_SIZE + 4ull * (d - 1);
  // Slot 1 has its entry at byte 16 and slot 1024 at 4108, ending where the records start.
  uint32_t off = entryAt + 4 <= size ? Save_ReadBytes32(image + entryAt) : 0;
  if (off == 0) {
    Err_ReportAtLineFmt(SAVE_ERR_NO_SLOT, 1, cmd, slotParam);
    return 0;
  }
  Reader r{image, size, 0, true};
  // An offset equal to size passes here, but the slot number read then fails and makes the header
  // read return null.
  if (off > size) return InvalidSave(source);
  r.pos = off;
  r.U32();  // the slot number
  const uint8_t* h = r.Bytes(SAVE_RECORD_HEADER);
  if (!h) return InvalidSave(source);
  uint8_t kind = h[0];
  // This id only goes into the out-of-memory box. The variable written is the one the command
  // named, except in a group, where each inner record names its own.
  uint16_t varId = uint16_t(h[2] | h[3] << 8);
  uint32_t stored = Save_ReadBytes32(h + 4), raw = Save_ReadBytes32(h + 8);
  const uint8_t* body = r.Bytes(stored);
  if (!body) return InvalidSave(source);

  // In a file, slot 1024 is taken as the stream record whatever its kind byte says. In a memory
  // stream it is an ordinary slot, so a load from a stream never replaces the streams.
  if (fromFile && d == SAVE_STATUS_SLOT) return Save_LoadStatusStreams(body, stored, raw) == 0 ? 0 : -1;

  if (kind == SAVE_KIND_GROUP) {
    // A sequence of whole variable records, each compressed on its own;
    // checked whole before any variable is written.
    Reader g{body, stored, 0, true};
    while (g.pos < stored) {
      const uint8_t* sh = g.Bytes(SAVE_RECORD_HEADER);
      if (!sh || sh[0] != SAVE_KIND_VARIABLE) return InvalidSave(source);
      uint32_t id = uint32_t(sh[2] | sh[3] << 8);
      const VarRecord* v = Var_Record(id);
      // A group can only write existing user variables; ids below VAR_FIRST_USER_ID are refused.
      if (id < VAR_FIRST_USER_ID || !v || v->count <= 0) return InvalidSave(source);
      if (!g.Bytes(Save_ReadBytes32(sh + 4))) return InvalidSave(source);
    }
    g.pos = 0;
    while (g.pos < stored) {
      // The first pass already proved that every header and body lies within the group, so these
      // reads cannot return null.
      const uint8_t* sh = g.Bytes(SAVE_RECORD_HEADER);
      uint16_t id = uint16_t(sh[2] | sh[3] << 8);
      uint32_t st = Save_ReadBytes32(sh + 4), rw = Save_ReadBytes32(sh + 8);
      const uint8_t* sb = g.Bytes(st);
      auto buf = Inflate(0, sb, st, rw, !fromFile, id);
      if (!buf) return -1;
      if (Save_RestoreVariable(id, true, buf.get(), rw, 0, source, cmd) != 0) return -1;
    }
    // The task's turn ends after a group, whatever happened.
    return -1;
  }
  if (kind == SAVE_KIND_IMAGE) {
    if (!t.objectPath) {
      Err_ReportAtLineFmt(SAVE_ERR_IMAGE_NO_OBJECT, 1, cmd);
      return -1;
    }
    // The image's size comes first in the body: it is checked by the image
    // rule before the body is decompressed, so a small file cannot claim a
    // gigabyte of pixels.
    uint8_t head[8 + SAVE_IMAGE_BLOCK];
    // Decompresses only the first 1688 bytes: the two leading counts and the image block. If that
    // fails or the block size is wrong, the full path below is left to judge the body.
    if (Codec_InflateHead(head, sizeof head, body, stored) == 0 && Save_ReadBytes32(head) == SAVE_IMAGE_BLOCK) {
      uint32_t w = Save_ReadBytes32(head + 8 + SAVE_IMAGE_WIDTH_AT);
      uint32_t h = Save_ReadBytes32(head + 8 + SAVE_IMAGE_HEIGHT_AT);
      if (!Cg_CheckImageSize(w, h)) return -1;
      // The raw size may not exceed the head plus the pixels, 1230488 for 640 by 480. A smaller
      // one is caught by RestoreImage.
      if (raw > sizeof head + uint64_t(w) * 4 * h) return InvalidSave(source);
    }
    auto buf = Inflate(1, body, stored, raw, !fromFile, varId);
    if (!buf) return -1;
    return RestoreImage(t.objectPath, buf.get(), raw, cmd, source);
  }
  if (kind != SAVE_KIND_VARIABLE) return InvalidSave(source);
  if (t.objectPath) {
    Err_ReportAtLineFmt(SAVE_ERR_VAR_WITH_OBJECT, 1, cmd);
    return -1;
  }
  // Without a variable to fill, the record is accepted without being decompressed.
  if (!t.hasVar) return 0;
  auto buf = Inflate(0, body, stored, raw, !fromFile, varId);
  if (!buf) return -1;
  return Save_RestoreVariable(t.varId, t.whole, buf.get(), raw, t.element, source, cmd) == 0 ? 0 : -1;
}

// --- Command 54 ------------------------------------------------------------------------

int Cmd_Load() {
  // Parameter 0 is the file name, 1 the stream, 2 the slot, 3 the variable, and 4 and 5 the image
  // object. A given stream wins, and the file name is then not even checked.
  if (Vm_FetchArgs(CMD_LOAD) != 0) return -1;
  const char* cmd = SaveArg_CommandName(CMD_LOAD);
  char objPath[OBJ_PATH_SIZE] = "";
  SaveLoadTarget t{0, 0, false, false, nullptr};
  if (SaveArg_Given(4)) {
    TreeNode* node = nullptr;
    if (SaveArg_FindObject(CMD_LOAD, objPath, &node) != 0) return -1;
    // The target only points at objPath, which therefore has to live until the load returns.
    t.objectPath = objPath;
  }
  bool fromStream = SaveArg_Given(1);
  std::string fileName;
  if (!fromStream) {
    uint32_t code = Save_CheckName(SaveArg_Str(0), &fileName);
    if (code) {
      Err_ReportAtLineFmt(code, 1, cmd, SaveArg_Str(0));
      return -1;
    }
  }
  // Both are indexes: checked here whatever the command table's checks did.
  int64_t d = SaveArg_Int(2);
  // This comes before the cast to 32 bits, where 4294967297 would turn into slot 1.
  if (!SaveArg_InRange(CMD_LOAD, 2, d, 1, SAVE_SLOTS)) return -1;
  if (SaveArg_Given(3)) {
    uint8_t n = g_argSlot[3];
    t.hasVar = true;
    t.varId = g_argVarId[n];
    t.element = g_argVarIndex[n];
    t.whole = g_argIsTarget[n] != 0;
  }
  const char* slotParam = SaveArg_ParamName(CMD_LOAD, 2);
  if (fromStream) {
    int64_t s = SaveArg_Int(1);
    if (!SaveArg_InRange(CMD_LOAD, 1, s, 0, SAVE_STREAMS - 1)) return -1;
    const SaveMemStream& m = Save_Stream(int(s));
    // The image size is writePos, the content length, and not the vector's size, which is the
    // capacity. An unwritten stream has length 0 and gets the wrong-magic report.
    return Save_LoadFromImage(m.data.data(), m.writePos, uint32_t(d), false, t, "", cmd, slotParam);
  }
  std::vector<uint8_t> file;
  std::string real = Save_RealPath(fileName);
  FILE* f = fopen(real.c_str(), "rbe");
  bool ok = f != nullptr;
  if (f) {
    uint8_t buf[16384];
    size_t n;
    try {
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    // fread returns 0 at the end of the file and on an error alike, so the error flag decides
    // whether the content is complete.
    if (ferror(f)) ok = false;
    fclose(f);
  }
  // Reports show the name under g_saveFolder, while the file is opened under g_saveFolderReal.
  std::string shown = std::string(g_saveFolder) + fileName;
  if (!ok) {
    Err_ReportAtLineFmt(SAVE_ERR_OPEN, 1, cmd, SaveArg_ParamName(CMD_LOAD, 0), shown.c_str());
    return -1;
  }
  return Save_LoadFromImage(file.data(), file.size(), uint32_t(d), true, t, shown.c_str(), cmd, slotParam);
}
