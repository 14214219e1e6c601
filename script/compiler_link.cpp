// The hand-over from the external script compiler. The engine creates the
// control block, starts the compiler, builds its tables while the compiler
// works, then creates the data block of the size the compiler asked for and
// keeps a checked copy of the files in it.
//
// Both blocks are this user's alone (created exclusively, mode 0600) and their
// names are removed as soon as the hand-over ends, so no other program can
// slip compiled scripts in. A per-user lock held for the whole hand-over keeps
// two engines of the same user apart; with it held, a block still standing
// under our name can only be the leftover of a run that crashed, and is
// removed and made anew.
#include "script/compiler_link.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/app.h"
#include "core/err.h"
#include "core/notices.h"
#include "core/settings.h"
#include "core/str.h"
#include "platform/process/plat_child.h"
#include "platform/file/plat_file.h"
#include "platform/process/plat_process.h"
#include "platform/process/plat_shm.h"
#include "platform/time/plat_time.h"

CompiledFileEntry** g_linkFiles = nullptr;
int32_t g_linkFileCount = 0;

static uint8_t* s_dataCopy = nullptr;
static CompiledFileEntry* s_entries = nullptr;
static uint32_t s_waitLimitMs = LINK_DEFAULT_WAIT_LIMIT_MS;

constexpr uint32_t POLL_MS = 10;

// "ZANTRAコンパイラとデータ通信が出来ませんでした。"
static const char MSG_NO_DATA_LINK[] =
    "ZANTRA\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xc6\x83" "f\x81[\x83^\x92\xca\x90M\x82\xaa\x8fo\x97\x88\x82"
    "\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// "ZANTRAコンパイラを起動できませんでした。"
static const char MSG_NO_START[] =
    "ZANTRA\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xf0\x8bN\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82"
    "\xc5\x82\xb5\x82\xbd\x81" "B";
// "ZANTRAコンパイラから応答がありませんでした。"
static const char MSG_NO_ANSWER[] =
    "ZANTRA\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xa9\x82\xe7\x89\x9e\x93\x9a\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// "ZANTRAコンパイラが返したプロジェクトフォルダに移動できませんでした。"
static const char MSG_NO_PROJECT_FOLDER[] =
    "ZANTRA\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xaa\x95\xd4\x82\xb5\x82\xbd\x83v\x83\x8d\x83W\x83"
    "F\x83N\x83g\x83t\x83H\x83\x8b\x83_\x82\xc9\x88\xda\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82"
    "\xc5\x82\xb5\x82\xbd\x81" "B";

static void ShowBox(const char* text) { Err_ShowBox("", "%s", text); }

static uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
static void Write32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
// The ready words are the only synchronisation with the other process: the
// fields a side wrote before setting its word are visible once it is seen.
static uint32_t LoadReady(uint8_t* p) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(p)).load(std::memory_order_acquire);
}
static void StoreReady(uint8_t* p, uint32_t v) {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(p)).store(v, std::memory_order_release);
}

std::string Link_BlockName(const char* base, uint32_t uid) {
  return std::string(base) + "." + std::to_string(uid);
}
std::string Link_Block1Name() { return Link_BlockName(LINK_BLOCK1_NAME, Plat_UserId()); }
std::string Link_Block2Name() { return Link_BlockName(LINK_BLOCK2_NAME, Plat_UserId()); }

void Scr_SetCompilerWaitLimit(uint32_t ms) { s_waitLimitMs = ms; }

void Scr_ResetLinkFilesForTest() {
  free(g_linkFiles);
  free(s_entries);
  free(s_dataCopy);
  g_linkFiles = nullptr;
  s_entries = nullptr;
  s_dataCopy = nullptr;
  g_linkFileCount = 0;
}

int Scr_CheckCompiler() {
  if (FILE* f = Plat_FOpen(LINK_COMPILER_PATH, "rb")) {
    fclose(f);
    return 0;
  }
  App_ShowLibraryNotices();
  return 1;
}

// Everything one hand-over holds; whatever way it ends, the compiler is not
// left running, the views are unmapped and both names are removed.
struct LinkSession {
  PlatNamedMutex* lock = nullptr;
  PlatShm* block1 = nullptr;
  PlatShm* block2 = nullptr;
  int pid = 0;  // running and not collected yet
  ~LinkSession() {
    if (pid > 0) Plat_ChildKill(pid);
    Plat_ShmClose(block2);
    Plat_ShmClose(block1);
    if (block2) Plat_ShmUnlink(Link_Block2Name().c_str());
    if (block1) Plat_ShmUnlink(Link_Block1Name().c_str());
    Plat_NamedMutexRelease(lock);
  }
};

// The lock is named after the control block, so test runs with their own
// block names do not wait for each other. Another engine of this user in its
// own hand-over is waited for, within the same limit as the compiler.
static bool TakeLinkLock(LinkSession* s) {
  std::string name = Plat_ShmFullName(Link_Block1Name().c_str());
  uint32_t start = Plat_TimeMs();
  for (;;) {
    bool held = false;
    s->lock = Plat_NamedMutexCreate(name.c_str(), &held);
    if (s->lock) return true;
    if (!held || Plat_TimeMs() - start >= s_waitLimitMs) return false;
    Plat_SleepMs(POLL_MS);
  }
}

static uint8_t* CreateBlock(const char* name, uint32_t size, PlatShm** out) {
  PlatShmError error;
  *out = Plat_ShmCreate(name, size, &error);
  // Under the lock a standing block is a crashed run's leftover. Another
  // user's object cannot be removed and is never used.
  if (!*out && error == PLAT_SHM_EXISTS && Plat_ShmUnlink(name)) *out = Plat_ShmCreate(name, size, &error);
  return *out ? static_cast<uint8_t*>(Plat_ShmMap(*out)) : nullptr;
}

// Walks `count` records of the data block; every record must lie inside it
// and every name must end with its NUL inside its length. Fills `entries`
// when given, else only checks.
static bool WalkRecords(const uint8_t* data, uint32_t size, int32_t count, CompiledFileEntry* entries) {
  uint64_t pos = 0;
  for (int32_t i = 0; i < count; i++) {
    if (size - pos < 4) return false;
    uint32_t n = Read32(data + pos);
    pos += 4;
    if (n == 0 || size - pos < n || !memchr(data + pos, 0, n)) return false;
    const char* name = reinterpret_cast<const char*>(data + pos);
    pos += n;
    if (size - pos < 4) return false;
    uint32_t d = Read32(data + pos);
    pos += 4;
    if (size - pos < d) return false;
    if (entries) entries[i] = CompiledFileEntry{name, d, data + pos};
    pos += d;
  }
  return true;
}

// Takes a checked copy of the data block as the handed-over file list.
static bool TakeFiles(const uint8_t* block, uint32_t size, int32_t count) {
  uint8_t* copy = static_cast<uint8_t*>(malloc(size));
  if (!copy) return false;
  memcpy(copy, block, size);
  // Checked before anything is allocated per file: a lying count then costs
  // nothing.
  if (!WalkRecords(copy, size, count, nullptr)) {
    free(copy);
    return false;
  }
  auto* entries = static_cast<CompiledFileEntry*>(calloc(size_t(count), sizeof(CompiledFileEntry)));
  auto** list = static_cast<CompiledFileEntry**>(calloc(size_t(count), sizeof(CompiledFileEntry*)));
  if (!entries || !list) {
    free(entries);
    free(list);
    free(copy);
    return false;
  }
  WalkRecords(copy, size, count, entries);
  for (int32_t i = 0; i < count; i++) list[i] = &entries[i];
  // Only a test runs the hand-over twice; the list of a run lives until the
  // process ends.
  Scr_ResetLinkFilesForTest();
  s_dataCopy = copy;
  s_entries = entries;
  g_linkFiles = list;
  g_linkFileCount = count;
  return true;
}

int Scr_TakeCompilerAnswer(const uint8_t* control, const uint8_t* data, uint32_t size, bool* folderWhole) {
  const char* folder = reinterpret_cast<const char*>(control + LINK_OFF_FOLDER);
  int32_t count = int32_t(Read32(control + LINK_OFF_FILE_COUNT));
  if (!memchr(folder, 0, LINK_FOLDER_SIZE) || (count >= 1 && !TakeFiles(data, size, count))) return -1;
  size_t copied = Str_Copy(g_projectFolder, PATH_BUF, folder);
  if (folderWhole) *folderWhole = copied == strlen(folder);
  return int8_t(control[LINK_OFF_RESULT]) == 1 ? 1 : 0;
}

int Scr_RunCompiler() {
  if (Scr_CheckCompiler() != 0) return 1;
  LinkSession s;
  uint8_t* control = nullptr;
  if (TakeLinkLock(&s)) control = CreateBlock(Link_Block1Name().c_str(), LINK_BLOCK1_SIZE, &s.block1);
  if (!control) {
    ShowBox(MSG_NO_DATA_LINK);
    return -1;
  }
  memset(control, 0, LINK_BLOCK1_SIZE);
  Write32(control + LINK_OFF_VERSION, LINK_VERSION);
  Str_Copy(reinterpret_cast<char*>(control + LINK_OFF_FOLDER), LINK_FOLDER_SIZE, g_exeFolder);

  // The compiler runs from the engine's folder, found in any letter case,
  // started directly (no shell).
  std::string program = Plat_RealPath(LINK_COMPILER_PATH);
  const char* argv[] = {program.c_str(), LINK_COMPILER_ARG, nullptr};
  s.pid = Plat_Spawn(program.c_str(), argv, false);
  if (s.pid <= 0) {
    s.pid = 0;
    ShowBox(MSG_NO_START);
    return 1;
  }
  Plat_SleepMs(POLL_MS);
  App_BuildTables();

  // The answer, or the compiler's end without one (a silent failure: the
  // compiler has told the developer itself).
  uint32_t start = Plat_TimeMs();
  for (;;) {
    if (Plat_ChildPoll(s.pid, nullptr) == PLAT_CHILD_EXITED) {
      s.pid = 0;
      if (LoadReady(control + LINK_OFF_ANSWER_READY) != 1) return 1;
      break;
    }
    if (LoadReady(control + LINK_OFF_ANSWER_READY) == 1) break;
    // A termination signal while the compiler works ends the start-up.
    if (g_quitRequested) return 1;
    if (Plat_TimeMs() - start >= s_waitLimitMs) {
      ShowBox(MSG_NO_ANSWER);
      return 1;
    }
    Plat_SleepMs(POLL_MS);
  }
  int32_t count = int32_t(Read32(control + LINK_OFF_FILE_COUNT));
  uint32_t size = Read32(control + LINK_OFF_DATA_SIZE);
  if (size == 0) size = LINK_EMPTY_DATA_SIZE;

  uint8_t* data = CreateBlock(Link_Block2Name().c_str(), size, &s.block2);
  if (!data) {
    ShowBox(MSG_NO_DATA_LINK);
    return -1;
  }
  memset(data, 0, size);
  StoreReady(control + LINK_OFF_DATA_READY, 1);
  if (s.pid > 0) {
    if (!Plat_ChildWait(s.pid, s_waitLimitMs, POLL_MS, nullptr)) {
      ShowBox(MSG_NO_ANSWER);
      return 1;
    }
    s.pid = 0;
  }

  // The compiler has ended: nothing changes the blocks any more. A block it
  // shrank would fault when read.
  uint8_t answer[LINK_BLOCK1_SIZE];
  if (Plat_ShmSize(s.block1) < LINK_BLOCK1_SIZE || Plat_ShmSize(s.block2) < size) {
    ShowBox(MSG_NO_DATA_LINK);
    return -1;
  }
  memcpy(answer, control, sizeof answer);
  // The file count is the one announced with the answer.
  Write32(answer + LINK_OFF_FILE_COUNT, uint32_t(count));
  bool whole = false;
  int result = Scr_TakeCompilerAnswer(answer, data, size, &whole);
  if (result < 0) {
    ShowBox(MSG_NO_DATA_LINK);
    return -1;
  }
  if (result != 1) return 1;
  // A folder cut to fit is another folder: never enter it.
  std::string real = whole ? Plat_RealPath(g_projectFolder) : std::string();
  if (real.empty() || !Plat_ChangeDirectory(real.c_str())) {
    ShowBox(MSG_NO_PROJECT_FOLDER);
    return 1;
  }
  return 0;
}

// ASCII letters without regard to case; both bytes of a double-byte
// character exactly, so a trail byte is never taken for a letter.
static bool SameName(const char* a, const char* b) { return Str_CompareNoCase(a, b) == 0; }

int32_t Scr_FindLinkFile(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < g_linkFileCount; i++)
    if (g_linkFiles[i] && SameName(g_linkFiles[i]->name, name)) return i;
  return -1;
}
