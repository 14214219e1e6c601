// Finding the packs, reading their indexes into one sorted index of name
// hashes, and looking names up in it.
#include "resources/pack_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/scramble.h"
#include "core/settings.h"
#include "core/str.h"
#include "platform/file/plat_file.h"

char* g_packPaths[PACK_MAX_PACKS];
int32_t g_packCount = 0;
uint32_t g_packFileCount = 0;
uint32_t* g_packHashes = nullptr;
uint32_t* g_packOwner = nullptr;
uint32_t* g_packEntryOffsets = nullptr;
uint8_t g_packDuplicateSeen = 0;
char* g_packUpdatePaths[PACK_UPDATE_SLOTS];

// Per registered pack: the path to open (a real path; relative ones are
// taken from the program folder at lookup time) and the entry count read at
// registration, which the index walk holds the pack to.
static char* s_packOpenPaths[PACK_MAX_PACKS];
static uint32_t s_packEntryCounts[PACK_MAX_PACKS];
// Entries of all registered packs, summed without wrapping.
static uint64_t s_fileTotal = 0;

// Per registered pack, what the latest check of its path found (under
// s_filesLock): the descriptor opened when it was registered (or since, for
// a pack replaced on disk), shared by every stream on any thread; the file
// size and base then; and the check's number, which a lookup hands to the
// read that follows it. Every check, found or not, takes a new number.
struct PackCheck {
  std::shared_ptr<const PackFile> file;
  uint64_t fileSize = 0;
  uint64_t base = 0;
  uint64_t latest = 0;
};
static std::mutex s_filesLock;
static PackCheck s_checks[PACK_MAX_PACKS];
static uint64_t s_checkCount = 0;

// Per registered pack, its file as the index build read it. The entry
// headers the index holds stand for the file's own while a check finds the
// same file with the same size and change times; a pack changed within the
// file system's timestamp step of the build could be changed again unseen,
// so its headers are never used.
struct PackIndexed {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  std::atomic<bool> headersUsable{false};
};
static PackIndexed s_indexed[PACK_MAX_PACKS];
constexpr int64_t PACK_SETTLED_NS = 100 * 1000 * 1000;
// The 21-byte entry headers in the order the build read them, and per
// sorted index entry its place in that order.
static uint8_t* s_headers = nullptr;
static uint32_t* s_headerOrder = nullptr;

// The entry names the index build read, lower-cased, back to back; and per
// index entry (sorted with it) where its name lies and its file type:
// offset << 16 | length << 8 | type. A lookup confirms a hash match here
// instead of reading the name back from the pack.
static char* s_names = nullptr;
static uint64_t* s_entryNames = nullptr;

// "パックファイルの調査に失敗しました。"
static const char SURVEY_FAILED[] =
    "\x83\x70\x83\x62\x83\x4e\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x92\xb2\x8d\xb8\x82\xc9"
    "\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// ---- names ----

void Pack_LowerName(char* name, size_t length) { Plat_SjisLowerAscii(name, length); }

// Lower-cases into `stack` when the name fits, else into `heap`.
static const char* LoweredCopy(const char* name, size_t length, char* stack, size_t cap, std::string* heap) {
  char* out = stack;
  if (length > cap) {
    heap->assign(name, length);
    out = heap->data();
  } else {
    memcpy(out, name, length);
  }
  Pack_LowerName(out, length);
  return out;
}

uint32_t Pack_NameHash(const char* name, size_t length) {
  char stack[512];
  std::string heap;
  return Obj_MurmurHash2(LoweredCopy(name, length, stack, sizeof stack, &heap), length);
}

uint8_t Pack_ScrambleLength(uint32_t length) { return g_nameLengthPermInverse[length & 0xff]; }
uint32_t Pack_DescrambleLength(uint8_t stored) { return g_nameLengthPerm[stored]; }

void Pack_ScrambleName(const char* name, size_t length, uint8_t* out) {
  for (size_t i = 0; i < length; i++) out[i] = uint8_t(~uint8_t(name[i]) ^ g_nameConstant);
}

void Pack_DescrambleName(const uint8_t* stored, size_t length, char* out) {
  for (size_t i = 0; i < length; i++) out[i] = char(~uint8_t(stored[i] ^ g_nameConstant));
}

// Two names of given lengths, equal without regard to ASCII case.
static bool SameName(const char* a, size_t an, const char* b, size_t bn) {
  return Plat_SjisEqualNoCase(std::string_view(a, an), std::string_view(b, bn));
}

static bool EqualNoCase(const std::string& a, const char* b) {
  return SameName(a.data(), a.size(), b, strlen(b));
}

// 1 to 9 for "update1.zpf" to "update9.zpf" (any case), else 0.
static int UpdateSlotOf(const std::string& fileName) {
  if (fileName.size() != 11) return 0;
  char digit = fileName[6];
  if (digit < '1' || digit > '9') return 0;
  std::string pattern = fileName;
  pattern[6] = '1';
  return EqualNoCase(pattern, "update1.zpf") ? digit - '0' : 0;
}

// Whether a pack's file name, without folder and extension, is "update1" to
// "update9".
static bool IsUpdatePack(const char* path) {
  char base[PATH_BUF];
  if (!Str_BaseName(base, sizeof base, path)) return false;
  std::string stem(base);
  size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.resize(dot);
  return stem.size() == 7 && stem[6] >= '1' && stem[6] <= '9' &&
         SameName(stem.data(), 6, "update", 6);
}

// ---- registration ----

static char* CopyText(const std::string& s) {
  char* p = static_cast<char*>(malloc(s.size() + 1));
  if (p) memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

void Pack_CloseFiles() {
  std::lock_guard<std::mutex> g(s_filesLock);
  for (PackCheck& c : s_checks) {
    c.file.reset();
    c.latest = 0;
  }
}

void Pack_ResetIndex() {
  Pack_CloseFiles();
  free(s_names);
  free(s_entryNames);
  free(s_headers);
  free(s_headerOrder);
  s_names = nullptr;
  s_entryNames = nullptr;
  s_headers = nullptr;
  s_headerOrder = nullptr;
  for (PackIndexed& x : s_indexed) x.headersUsable = false;
  for (int i = 0; i < PACK_MAX_PACKS; i++) {
    free(g_packPaths[i]);
    free(s_packOpenPaths[i]);
    g_packPaths[i] = s_packOpenPaths[i] = nullptr;
    s_packEntryCounts[i] = 0;
  }
  for (int i = 0; i < PACK_UPDATE_SLOTS; i++) {
    free(g_packUpdatePaths[i]);
    g_packUpdatePaths[i] = nullptr;
  }
  free(g_packHashes);
  free(g_packOwner);
  free(g_packEntryOffsets);
  g_packHashes = g_packOwner = g_packEntryOffsets = nullptr;
  g_packCount = 0;
  g_packFileCount = 0;
  s_fileTotal = 0;
  g_packDuplicateSeen = 0;
}

// The path a pack is opened by, into `out`. At start-up the working folder
// is the program folder; lookups after it are anchored there while the data
// is the development folder's (the working folder may have moved by then).
static bool OpenPathOf(int pack, bool lookup, char* out, size_t cap) {
  const char* path = s_packOpenPaths[pack] ? s_packOpenPaths[pack] : "";
  const char* folder = lookup && !g_releaseData && path[0] && path[0] != '/' ? g_exeFolderReal : "";
  const size_t a = strlen(folder), b = strlen(path);
  if (a + b >= cap) return false;
  memcpy(out, folder, a);
  memcpy(out + a, path, b + 1);
  return true;
}

static int64_t Nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A check found the pack's path naming `st`: the index's headers no longer
// stand for a file that is another one or has changed.
static void NoteFileSeen(int pack, const struct stat& st) {
  PackIndexed& x = s_indexed[pack];
  if (!x.headersUsable.load(std::memory_order_relaxed)) return;
  if (x.device != uint64_t(st.st_dev) || x.inode != uint64_t(st.st_ino) || x.size != uint64_t(st.st_size) ||
      x.modifiedNs != Nanoseconds(st.st_mtim) || x.changedNs != Nanoseconds(st.st_ctim))
    x.headersUsable.store(false, std::memory_order_relaxed);
}

// Opens a registered pack as its path names it now, through the descriptor
// kept for it while that is the same file. One stat stands for the open:
// a pack removed, moved away or no longer reached from the working folder
// cannot be opened, as when the path is opened; one replaced on disk is
// opened anew and its descriptor kept. `check` gets the number of this
// check when it found the pack; `seen` what the path named.
static int OpenRegistered(PackStream* s, int pack, bool lookup, uint64_t* check = nullptr,
                          struct stat* seen = nullptr) {
  Pack_Close(s);
  if (check) *check = 0;
  if (pack < 0 || pack >= g_packCount) return -1;
  char buffer[2 * REAL_PATH_BUF];
  if (!OpenPathOf(pack, lookup, buffer, sizeof buffer)) return -1;
  const char* path = buffer;
  uint64_t base = 0;
  if (!Pack_StreamTarget(&path, &base)) return -1;
  struct stat st;
  const bool there = stat(path, &st) == 0 && st.st_size >= 0;
  std::shared_ptr<const PackFile> kept;
  uint64_t number;
  {
    // Counted whatever it finds, so a read never trusts an earlier check
    // that a later one has overtaken.
    std::lock_guard<std::mutex> g(s_filesLock);
    number = ++s_checkCount;
    s_checks[pack].latest = number;
    kept = s_checks[pack].file;
  }
  if (!there) return -1;
  NoteFileSeen(pack, st);
  if (seen) *seen = st;
  if (kept && kept->device == uint64_t(st.st_dev) && kept->inode == uint64_t(st.st_ino)) {
    if (!Pack_AttachFile(s, std::move(kept), uint64_t(st.st_size), base)) return -1;
  } else if (Pack_Open(s, buffer) != 0) {
    return -1;
  }
  std::lock_guard<std::mutex> g(s_filesLock);
  PackCheck& c = s_checks[pack];
  c.file = s->file;
  c.fileSize = s->base + s->size;
  c.base = s->base;
  if (check && c.latest == number) *check = number;
  return 0;
}

int Pack_OpenForRead(PackStream* s, int pack) { return OpenRegistered(s, pack, true); }

int Pack_OpenAfterLookup(PackStream* s, int pack, uint64_t check) {
  if (check != 0 && pack >= 0 && pack < g_packCount) {
    std::shared_ptr<const PackFile> file;
    uint64_t fileSize = 0, base = 0;
    {
      std::lock_guard<std::mutex> g(s_filesLock);
      const PackCheck& c = s_checks[pack];
      if (c.latest == check && c.file) {
        file = c.file;
        fileSize = c.fileSize;
        base = c.base;
      }
    }
    if (file) {
      Pack_Close(s);
      return Pack_AttachFile(s, std::move(file), fileSize, base) ? 0 : -1;
    }
  }
  return OpenRegistered(s, pack, true);
}

// Where the entry header of sorted index entry i lies in its pack.
static uint64_t HeaderPosOf(uint32_t i) {
  const uint32_t n = s_entryNames ? uint32_t(s_entryNames[i] >> 8) & 0xff : 0;
  return uint64_t(g_packEntryOffsets[i]) + 1 + n + 1;
}

bool Pack_IndexedHeader(const ResFileRecord* rec, const PackStream* s, uint8_t out[PACK_ENTRY_HEADER_SIZE]) {
  const int pack = rec->packNumber;
  const int32_t i = rec->packEntryIndex;
  if (!s_headers || !s_headerOrder || !s_entryNames || !s->file || pack < 0 || pack >= g_packCount || i < 0 ||
      uint32_t(i) >= g_packFileCount || g_packOwner[i] != uint32_t(pack))
    return false;
  const PackIndexed& x = s_indexed[pack];
  if (!x.headersUsable.load(std::memory_order_relaxed) || s->file->device != x.device ||
      s->file->inode != x.inode || rec->packHeaderPos != HeaderPosOf(uint32_t(i)))
    return false;
  memcpy(out, s_headers + size_t(s_headerOrder[i]) * PACK_ENTRY_HEADER_SIZE, PACK_ENTRY_HEADER_SIZE);
  return true;
}

int Pack_Register(const char* path) {
  std::string real = g_singleFile ? std::string(g_exePathReal) : Plat_RealPath(path);
  PackStream s;
  if (Pack_Open(&s, real.c_str()) != 0) {
    Pack_Report(901040, 1, path);
    return -2;
  }
  uint8_t magic[4];
  uint32_t version = 0, count = 0;
  bool whole = Pack_ReadBytes(&s, magic, 4) && Pack_ReadU32(&s, &version) && Pack_ReadU32(&s, &count);
  // Too short to hold a header is as good as another magic: not a pack.
  if (!whole || memcmp(magic, PACK_MAGIC, 4) != 0) return 0;
  if (version < PACK_MIN_VERSION) {
    Pack_Report(104120, 1, path);
    return -1;
  }
  s_fileTotal += count;
  if (s_fileTotal > PACK_MAX_FILES) {
    Pack_ReportValue(104140, int(PACK_MAX_FILES));
    return -1;
  }
  if (g_packCount >= PACK_MAX_PACKS) {
    Pack_ReportValue(104130, PACK_MAX_PACKS);
    return -1;
  }
  char* shown = CopyText(path);
  char* open = CopyText(real);
  if (!shown || !open) {
    free(shown);
    free(open);
    Pack_Report(100010, 1, nullptr);
    return -1;
  }
  g_packPaths[g_packCount] = shown;
  s_packOpenPaths[g_packCount] = open;
  s_packEntryCounts[g_packCount] = count;
  {
    // The pack stays open for the run.
    std::lock_guard<std::mutex> g(s_filesLock);
    PackCheck& c = s_checks[g_packCount];
    c.file = s.file;
    c.fileSize = s.base + s.size;
    c.base = s.base;
    c.latest = 0;
  }
  g_packCount++;
  g_packFileCount = uint32_t(s_fileTotal);
  return 0;
}

// ---- the folder walk ----

// Folder listings in the order a Windows file system gives them: names
// compared with ASCII letters upper-cased, ties bytewise; registration
// order (pack numbers, which duplicate is met first) follows from it.
static std::string FoldUpper(const std::string& s) {
  std::string f = s;
  for (size_t i = 0; i < f.size(); i++) {
    uint8_t c = uint8_t(f[i]);
    if (Str_IsLead(c) && i + 1 < f.size()) {
      i++;
      continue;
    }
    if (c >= 'a' && c <= 'z') f[i] = char(c - 32);
  }
  return f;
}

static void SortLikeWindows(std::vector<std::string>* names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names->size());
  for (auto& n : *names) keyed.emplace_back(FoldUpper(n), std::move(n));
  std::sort(keyed.begin(), keyed.end());
  names->clear();
  for (auto& k : keyed) names->push_back(std::move(k.second));
}

static bool EndsWithZpf(const std::string& name) {
  return name.size() >= 4 && EqualNoCase(name.substr(name.size() - 4), ".zpf");
}

int Pack_ScanFolders(int maxLevel, const char* startFolder) {
  struct Folder {
    std::string path;
    int level;
  };
  std::vector<Folder> folders;
  folders.push_back({startFolder, 1});
  for (size_t f = 0; f < folders.size(); f++) {
    std::vector<std::string> names;
    // A folder that cannot be listed holds nothing to find.
    if (!Plat_ListDirectory(folders[f].path.c_str(), &names)) continue;
    SortLikeWindows(&names);
    const int level = folders[f].level;
    for (const std::string& name : names) {
      if (name == "." || name == "..") continue;
      std::string full = folders[f].path + "\\" + name;
      if (Plat_IsDirectory(full.c_str())) {
        if (!EqualNoCase(name, "pac") || level > maxLevel) continue;
        if (level > PACK_MAX_FOLDER_LEVEL) {
          Pack_Report(104111, 1, nullptr);
          return -1;
        }
        if (folders.size() >= size_t(PACK_MAX_FOLDERS)) {
          Pack_Report(104110, 1, nullptr);
          return -1;
        }
        // The folder's own spelling: with several case forms on disk each
        // is a folder of its own.
        folders.push_back({full, level + 1});
        continue;
      }
      if (!EndsWithZpf(name)) continue;
      int slot = UpdateSlotOf(name);
      if (slot) {
        char* copy = CopyText(full);
        if (!copy) {
          Pack_Report(100010, 1, nullptr);
          return -1;
        }
        free(g_packUpdatePaths[slot - 1]);
        g_packUpdatePaths[slot - 1] = copy;
        continue;
      }
      if (Pack_Register(full.c_str()) != 0) return -1;
    }
  }
  return 0;
}

// ---- the index ----

static int SurveyFailed(PackStream* s, uint8_t* buffer) {
  free(buffer);
  if (s) Pack_Close(s);
  Err_ShowBox("", "%s", SURVEY_FAILED);
  return -1;
}

// The duplicate check's tables, held only while the index is built. Names
// are lower-cased once into one arena; two open-addressed tables (linear
// probing, sized to stay at most half full) hold the hashes seen so far and
// the earlier entries by hash and lower-cased name. The name table's slot
// mixes the name's own hash in, so the check costs the same however many
// entries share a hash (a pack can claim any hash for any name).
struct DupTables {
  char* names = nullptr;  // lower-cased names, back to back
  size_t namesUsed = 0, namesCap = 0;
  uint32_t* nameOffset = nullptr;  // per entry
  uint8_t* nameLength = nullptr;
  uint32_t* nameHash = nullptr;
  uint32_t* bySlot = nullptr;  // entry + 1; 0 empty, DUP_GONE a removed one
  uint32_t byMask = 0;
  uint32_t* seen = nullptr;  // hashes seen; 0 is the empty slot, so hash 0 has a flag
  uint32_t seenMask = 0;
  bool zeroSeen = false;
  ~DupTables() {
    free(names);
    free(nameOffset);
    free(nameLength);
    free(nameHash);
    free(bySlot);
    free(seen);
  }
};
constexpr uint32_t DUP_GONE = 0xffffffffu;

static uint32_t TableSize(uint32_t most) {
  uint32_t size = 16;
  while (size < 2 * uint64_t(most)) size <<= 1;
  return size;
}

static bool DupInit(DupTables* t, uint32_t total) {
  const size_t n = total ? total : 1;
  t->nameOffset = static_cast<uint32_t*>(malloc(n * sizeof(uint32_t)));
  t->nameLength = static_cast<uint8_t*>(malloc(n));
  t->nameHash = static_cast<uint32_t*>(malloc(n * sizeof(uint32_t)));
  // Every entry enters each table once, and an update pack's override adds
  // at most one more: never more than twice the entries.
  const uint32_t size = TableSize(2 * total);
  t->bySlot = static_cast<uint32_t*>(calloc(size, sizeof(uint32_t)));
  t->seen = static_cast<uint32_t*>(calloc(size, sizeof(uint32_t)));
  t->byMask = t->seenMask = size - 1;
  return t->nameOffset && t->nameLength && t->nameHash && t->bySlot && t->seen;
}

static uint32_t SlotOf(uint32_t hash, uint32_t nameHash, uint32_t mask) {
  const uint64_t key = (uint64_t(hash) << 32 | nameHash) * 0x9e3779b97f4a7c15ull;
  return uint32_t(key >> 32) & mask;
}

// Adds a hash to those seen; whether it was there already.
static bool DupSeen(DupTables* t, uint32_t hash) {
  if (hash == 0) {
    const bool was = t->zeroSeen;
    t->zeroSeen = true;
    return was;
  }
  for (uint32_t i = uint32_t((uint64_t(hash) * 0x9e3779b97f4a7c15ull) >> 32) & t->seenMask;;
       i = (i + 1) & t->seenMask) {
    if (t->seen[i] == hash) return true;
    if (t->seen[i] == 0) {
      t->seen[i] = hash;
      return false;
    }
  }
}

// The slot of the earlier entry with this hash and entry k's name, or of
// the first free slot (empty or removed) when there is none.
static uint32_t* DupFind(DupTables* t, uint32_t hash, uint32_t k, bool* found) {
  const char* name = t->names + t->nameOffset[k];
  const uint8_t length = t->nameLength[k];
  uint32_t* freeSlot = nullptr;
  for (uint32_t i = SlotOf(hash, t->nameHash[k], t->byMask);; i = (i + 1) & t->byMask) {
    uint32_t* slot = &t->bySlot[i];
    if (*slot == 0) {
      *found = false;
      return freeSlot ? freeSlot : slot;
    }
    if (*slot == DUP_GONE) {
      if (!freeSlot) freeSlot = slot;
      continue;
    }
    const uint32_t j = *slot - 1;
    if (g_packHashes[j] == hash && t->nameHash[j] == t->nameHash[k] && t->nameLength[j] == length &&
        memcmp(t->names + t->nameOffset[j], name, length) == 0) {
      *found = true;
      return slot;
    }
  }
}

int Pack_BuildIndex() {
  App_BuildUnscrambleTables();
  Pack_ResetIndex();

  if (g_singleFile) {
    if (Pack_Register(g_exePath[0] ? g_exePath : "engine") != 0) return -1;
  } else if (Pack_ScanFolders(1, ".") != 0) {
    return -1;
  }
  for (int i = 0; i < PACK_UPDATE_SLOTS; i++)
    if (g_packUpdatePaths[i] && Pack_Register(g_packUpdatePaths[i]) != 0) return -1;

  const uint32_t total = g_packFileCount;
  g_packFileCount = 0;  // counts the entries filled so far
  const size_t bytes = size_t(total ? total : 1) * sizeof(uint32_t);
  g_packHashes = static_cast<uint32_t*>(calloc(1, bytes));
  g_packOwner = static_cast<uint32_t*>(calloc(1, bytes));
  g_packEntryOffsets = static_cast<uint32_t*>(calloc(1, bytes));
  if (!g_packHashes || !g_packOwner || !g_packEntryOffsets) {
    Pack_Report(100010, 1, nullptr);
    return -1;
  }

  s_entryNames = static_cast<uint64_t*>(calloc(total ? total : 1, sizeof(uint64_t)));
  s_headers = static_cast<uint8_t*>(malloc(size_t(total ? total : 1) * PACK_ENTRY_HEADER_SIZE));
  s_headerOrder = static_cast<uint32_t*>(malloc(size_t(total ? total : 1) * sizeof(uint32_t)));
  DupTables dup;
  if (!s_entryNames || !s_headers || !s_headerOrder || !DupInit(&dup, total)) {
    Pack_Report(100010, 1, nullptr);
    return -1;
  }
  // The names read stay with the index for the lookups, however the build
  // ends (a failed one leaves only the entries read so far).
  struct KeepNames {
    DupTables* dup;
    ~KeepNames() {
      free(s_names);
      s_names = dup->names;
      dup->names = nullptr;
      // Held for the run: no more than the names themselves.
      if (s_names && dup->namesUsed < dup->namesCap) {
        char* fitted = static_cast<char*>(realloc(s_names, dup->namesUsed ? dup->namesUsed : 1));
        if (fitted) s_names = fitted;
      }
    }
  } keepNames{&dup};
  std::string project(PACK_PROJECT_FILE);
  Pack_LowerName(project.data(), project.size());
  std::string name;
  uint32_t k = 0;
  for (int p = 0; p < g_packCount; p++) {
    PackStream s;
    struct stat st;
    if (OpenRegistered(&s, p, false, nullptr, &st) != 0) {
      Pack_Report(901040, 1, g_packPaths[p]);
      return -1;
    }
    // The file these headers come from; they are used only once the index
    // is whole (below).
    PackIndexed& indexed = s_indexed[p];
    indexed.headersUsable = false;
    indexed.device = uint64_t(st.st_dev);
    indexed.inode = uint64_t(st.st_ino);
    indexed.size = uint64_t(st.st_size);
    indexed.modifiedNs = Nanoseconds(st.st_mtim);
    indexed.changedNs = Nanoseconds(st.st_ctim);
    uint32_t indexSize = 0;
    if (s.size < PACK_HEADER_SIZE || !Pack_Seek(&s, PACK_HDR_INDEX_SIZE) ||
        !Pack_ReadU32(&s, &indexSize))
      return SurveyFailed(&s, nullptr);
    // The index must lie in the file, and every entry offset in 32 bits.
    if (indexSize > s.size - PACK_HEADER_SIZE || uint64_t(indexSize) + PACK_HEADER_SIZE > 0xffffffffu)
      return SurveyFailed(&s, nullptr);
    uint8_t* index = static_cast<uint8_t*>(malloc(indexSize ? indexSize : 1));
    if (!index) {
      Pack_Close(&s);
      Pack_Report(100010, 1, nullptr);
      return -1;
    }
    if (!Pack_Seek(&s, PACK_HEADER_SIZE) || !Pack_ReadBytes(&s, index, indexSize))
      return SurveyFailed(&s, index);
    // The pack's names all lie in its index.
    if (dup.namesCap - dup.namesUsed < indexSize) {
      const size_t cap = std::max(dup.namesUsed + indexSize, 2 * dup.namesCap);
      char* grown = static_cast<char*>(realloc(dup.names, cap ? cap : 1));
      if (!grown) {
        free(index);
        Pack_Close(&s);
        Pack_Report(100010, 1, nullptr);
        return -1;
      }
      dup.names = grown;
      dup.namesCap = cap;
    }

    const uint32_t count = s_packEntryCounts[p];
    const bool updatePack = IsUpdatePack(g_packPaths[p]);
    uint64_t o = 0;  // from the start of the index
    for (uint32_t e = 0; e < count; e++) {
      // Each field is checked before it is read: hash and length byte, the
      // name, then the type byte and the entry header.
      if (o + 5 > indexSize) return SurveyFailed(&s, index);
      const uint8_t* at = index + o;
      const uint32_t hash =
          uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
      const uint32_t n = Pack_DescrambleLength(at[4]);
      if (o + 5 + n > indexSize || o + PACK_INDEX_ENTRY_FIXED + n > indexSize)
        return SurveyFailed(&s, index);
      name.resize(n);
      Pack_DescrambleName(at + 5, n, name.data());
      char* lowered = dup.names + dup.namesUsed;
      memcpy(lowered, name.data(), n);
      Pack_LowerName(lowered, n);
      dup.nameOffset[k] = uint32_t(dup.namesUsed);
      dup.nameLength[k] = uint8_t(n);
      dup.nameHash[k] = Obj_MurmurHash2(lowered, n);
      dup.namesUsed += n;
      if (n == project.size() && memcmp(lowered, project.data(), n) == 0) g_releaseData = 1;

      // Equal hashes are noted; an equal hash with an equal name (without
      // regard to case) is a duplicate.
      if (DupSeen(&dup, hash)) g_packDuplicateSeen = 1;
      bool found = false;
      uint32_t* slot = DupFind(&dup, hash, k, &found);
      if (found) {
        if (!updatePack) {
          free(index);
          Pack_Close(&s);
          Pack_Report(104150, 0, name.c_str());
          return -1;
        }
        // The update pack's entry wins: the earlier one no longer matches
        // its name's hash, and is found under the new one from now on
        // (unless an entry of that hash and name is there already).
        const uint32_t j = *slot - 1;
        *slot = DUP_GONE;
        g_packHashes[j] = g_packHashes[j] == 0 ? 1 : 0;
        DupSeen(&dup, g_packHashes[j]);
        bool taken = false;
        uint32_t* moved = DupFind(&dup, g_packHashes[j], j, &taken);
        if (!taken) *moved = j + 1;
        slot = DupFind(&dup, hash, k, &found);
      }
      *slot = k + 1;
      s_entryNames[k] = uint64_t(dup.nameOffset[k]) << 16 | uint64_t(n) << 8 | at[5 + n];
      memcpy(s_headers + size_t(k) * PACK_ENTRY_HEADER_SIZE, at + 6 + n, PACK_ENTRY_HEADER_SIZE);
      s_headerOrder[k] = k;
      g_packHashes[k] = hash;
      g_packOwner[k] = uint32_t(p);
      g_packEntryOffsets[k] = uint32_t(PACK_HEADER_SIZE + o + 4);
      k++;
      g_packFileCount = k;
      o += PACK_INDEX_ENTRY_FIXED + n;
    }
    free(index);
    Pack_Close(&s);
  }
  if (g_packFileCount >= 2) Pack_SortIndex(0, g_packFileCount - 1);
  // Headers of a pack changed so recently that a change to come could keep
  // its change time are always read from the file.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  for (int p = 0; p < g_packCount; p++)
    s_indexed[p].headersUsable = Nanoseconds(now) - s_indexed[p].changedNs >= PACK_SETTLED_NS;
  return 0;
}

// ---- sort ----

void Pack_SwapEntries(uint32_t i, uint32_t j) {
  std::swap(g_packHashes[i], g_packHashes[j]);
  std::swap(g_packOwner[i], g_packOwner[j]);
  std::swap(g_packEntryOffsets[i], g_packEntryOffsets[j]);
  if (s_entryNames) std::swap(s_entryNames[i], s_entryNames[j]);
  if (s_headerOrder) std::swap(s_headerOrder[i], s_headerOrder[j]);
}

static void SiftDown(uint32_t first, uint32_t root, uint32_t count) {
  for (;;) {
    uint32_t child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && g_packHashes[first + child] < g_packHashes[first + child + 1]) child++;
    if (g_packHashes[first + root] >= g_packHashes[first + child]) return;
    Pack_SwapEntries(first + root, first + child);
    root = child;
  }
}

static void HeapSort(uint32_t first, uint32_t last) {
  const uint32_t count = last - first + 1;
  for (uint32_t i = count / 2; i-- > 0;) SiftDown(first, i, count);
  for (uint32_t end = count - 1; end > 0; end--) {
    Pack_SwapEntries(first, first + end);
    SiftDown(first, 0, end);
  }
}

// Hoare partitioning around the middle element. The smaller side recurses
// and the larger one loops, and a range that keeps splitting badly is
// finished by heap sort, so no pack can make the sort deep or slow.
static void SortRange(uint32_t first, uint32_t last, int depthLeft) {
  while (first < last) {
    if (depthLeft-- <= 0) {
      HeapSort(first, last);
      return;
    }
    const uint32_t pivot = g_packHashes[first + (last - first) / 2];
    int64_t i = int64_t(first) - 1, j = int64_t(last) + 1;
    for (;;) {
      do i++; while (g_packHashes[i] < pivot);
      do j--; while (g_packHashes[j] > pivot);
      if (i >= j) break;
      Pack_SwapEntries(uint32_t(i), uint32_t(j));
    }
    const uint32_t split = uint32_t(j);
    if (split - first < last - split) {
      SortRange(first, split, depthLeft);
      first = split + 1;
    } else {
      SortRange(split + 1, last, depthLeft);
      last = split;
    }
  }
}

void Pack_SortIndex(uint32_t first, uint32_t last) {
  if (first >= last) return;
  int depth = 0;
  for (uint32_t n = last - first + 1; n > 1; n >>= 1) depth += 2;
  SortRange(first, last, depth + 2);
}

// ---- lookup ----

int Pack_FindEntry(ResFileRecord* rec, const char* name) {
  const size_t length = strlen(name);
  char stack[512];
  std::string heap;
  const char* lowered = LoweredCopy(name, length, stack, sizeof stack, &heap);
  const uint32_t h = Obj_MurmurHash2(lowered, length);
  // The arrays are sorted: start at the first equal hash.
  const uint32_t* first = std::lower_bound(g_packHashes, g_packHashes + g_packFileCount, h);
  for (uint32_t i = uint32_t(first - g_packHashes); i < g_packFileCount && g_packHashes[i] == h; i++) {
    const uint32_t pack = g_packOwner[i];
    // A pack holding a hash match must still be there to be read from.
    PackStream s;
    uint64_t check = 0;
    if (OpenRegistered(&s, int(pack), true, &check) != 0) return -2;
    Pack_Close(&s);
    if (!s_entryNames || !s_names) continue;
    const uint64_t e = s_entryNames[i];
    const uint32_t n = uint32_t(e >> 8) & 0xff;
    if (n != length || memcmp(s_names + (e >> 16), lowered, n) != 0) continue;
    rec->sourceKind = RES_SOURCE_PACK;
    rec->packEntryIndex = int32_t(i);
    rec->packNumber = int32_t(pack);
    rec->fileType = int8_t(uint8_t(e));
    rec->packHeaderPos = uint64_t(g_packEntryOffsets[i]) + 1 + n + 1;
    rec->packCheck = check;
    return 2;
  }
  return 0;
}
