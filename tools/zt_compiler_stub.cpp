// A stand-in for the external script compiler, for tests and for running a
// game in development mode before the real compiler exists. Started as
// "ZURez.exe zt" from the game folder, it speaks the engine's hand-over: opens
// both shared blocks, checks the format version, reads the engine's folder,
// answers, and hands over the files of a folder.
//
// What it answers comes from "ZURez.cfg" beside the program, one key=value a
// line:
//   files=<folder>    real path; its regular files are handed over, sorted
//   prefix=<text>     put before each file name (e.g. "ztbin\")
//   project=<folder>  the project folder answered (default: the engine's)
//   result=<n>        result byte (default 1)
//   count=<n>         file-count word instead of the real count
//   datasize=<n>      data-size word instead of the real size
//   folder_nul=0      answer a folder that fills its field without a NUL
//   name_nul=0        name lengths without the NUL, and no NUL written
//   mode=<m>          answer (default) | exit (end without answering) |
//                     hang (never answer) | linger (never end after the data) |
//                     quit (answer, then end without waiting for the data block)
//   delay=<ms>        wait before answering
//   log=<path>        write what was received there
//   suffix=<text>     the shared-memory name suffix of a test run
//   limit=<ms>        give up waiting for the engine (default 60000)
// The blocks are opened under this user's names (see compiler_link.h).
// Exit codes: 0 handed over, 2 bad configuration or blocks, 3 wrong version,
// 4 ended on purpose, 5 the engine never set the data-ready word.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/process/plat_process.h"
#include "platform/process/plat_shm.h"
#include "platform/time/plat_time.h"
#include "script/compiler_link.h"

struct StubConfig {
  std::string files, prefix, project, mode = "answer", log;
  bool hasProject = false, folderNul = true, nameNul = true;
  long result = 1, count = -1, dataSize = -1, delayMs = 0, limitMs = 60000;
};

static bool ReadConfig(const std::string& path, StubConfig* c) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char line[4096];
  while (fgets(line, sizeof line, f)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    size_t eq = s.find('=');
    if (eq == std::string::npos) continue;
    std::string k = s.substr(0, eq), v = s.substr(eq + 1);
    if (k == "files") c->files = v;
    else if (k == "prefix") c->prefix = v;
    else if (k == "project") c->project = v, c->hasProject = true;
    else if (k == "result") c->result = strtol(v.c_str(), nullptr, 0);
    else if (k == "count") c->count = strtol(v.c_str(), nullptr, 0);
    else if (k == "datasize") c->dataSize = strtol(v.c_str(), nullptr, 0);
    else if (k == "folder_nul") c->folderNul = v != "0";
    else if (k == "name_nul") c->nameNul = v != "0";
    else if (k == "mode") c->mode = v;
    else if (k == "delay") c->delayMs = strtol(v.c_str(), nullptr, 0);
    else if (k == "log") c->log = v;
    else if (k == "suffix") Plat_ShmSetNameSuffix(v.c_str());
    else if (k == "limit") c->limitMs = strtol(v.c_str(), nullptr, 0);
  }
  fclose(f);
  return true;
}

static void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}

// The data block: one record per regular file of the folder, sorted by name.
static bool BuildRecords(const StubConfig& c, std::vector<uint8_t>* out, uint32_t* count) {
  *count = 0;
  if (c.files.empty()) return true;
  DIR* d = opendir(c.files.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string full = c.files + "/" + e->d_name;
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    FILE* f = fopen((c.files + "/" + n).c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    int ch;
    while ((ch = fgetc(f)) != EOF) bytes.push_back(uint8_t(ch));
    fclose(f);
    std::string name = c.prefix + n;
    Put32(out, uint32_t(name.size() + (c.nameNul ? 1 : 0)));
    out->insert(out->end(), name.begin(), name.end());
    if (c.nameNul) out->push_back(0);
    Put32(out, uint32_t(bytes.size()));
    out->insert(out->end(), bytes.begin(), bytes.end());
    ++*count;
  }
  return true;
}

static uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
static void Set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

int main(int argc, char** argv) {
  std::string exe = Plat_ExecutablePath();
  std::string dir = exe.substr(0, exe.rfind('/') + 1);
  StubConfig c;
  if (!ReadConfig(dir + "ZURez.cfg", &c)) return 2;

  PlatShm* b1 = Plat_ShmOpen(Link_Block1Name().c_str());
  auto* control = static_cast<uint8_t*>(Plat_ShmMap(b1));
  if (!control || Plat_ShmMappedSize(b1) < LINK_BLOCK1_SIZE) return 2;
  uint32_t version = Get32(control + LINK_OFF_VERSION);
  char inFolder[LINK_FOLDER_SIZE + 1] = {};
  memcpy(inFolder, control + LINK_OFF_FOLDER, LINK_FOLDER_SIZE);
  if (!c.log.empty()) {
    if (FILE* f = fopen(c.log.c_str(), "wb")) {
      char cwd[4096] = {};
      if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
      fprintf(f, "version=%u\nfolder=%s\nargc=%d\narg1=%s\ncwd=%s\nblock1=%s\n", version, inFolder, argc,
              argc > 1 ? argv[1] : "", cwd, Plat_ShmFullName(Link_Block1Name().c_str()).c_str());
      fclose(f);
    }
  }
  if (version != LINK_VERSION) return 3;
  if (c.mode == "exit") return 4;
  if (c.mode == "hang") {
    Plat_SleepMs(uint32_t(c.limitMs));
    return 4;
  }
  if (c.delayMs > 0) Plat_SleepMs(uint32_t(c.delayMs));

  std::vector<uint8_t> records;
  uint32_t count = 0;
  if (!BuildRecords(c, &records, &count)) return 2;
  control[LINK_OFF_RESULT] = uint8_t(c.result);
  Set32(control + LINK_OFF_FILE_COUNT, c.count >= 0 ? uint32_t(c.count) : count);
  Set32(control + LINK_OFF_DATA_SIZE, c.dataSize >= 0 ? uint32_t(c.dataSize) : uint32_t(records.size()));
  char* folder = reinterpret_cast<char*>(control + LINK_OFF_FOLDER);
  if (!c.folderNul) {
    memset(folder, 'a', LINK_FOLDER_SIZE);
  } else if (c.hasProject) {
    memset(folder, 0, LINK_FOLDER_SIZE);
    memcpy(folder, c.project.data(), std::min<size_t>(c.project.size(), LINK_FOLDER_SIZE - 1));
  }
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(control + LINK_OFF_ANSWER_READY))
      .store(1, std::memory_order_release);
  if (c.mode == "quit") return 0;

  uint32_t start = Plat_TimeMs();
  auto* ready = reinterpret_cast<uint32_t*>(control + LINK_OFF_DATA_READY);
  while (std::atomic_ref<uint32_t>(*ready).load(std::memory_order_acquire) != 1) {
    if (Plat_TimeMs() - start >= uint32_t(c.limitMs)) return 5;
    Plat_SleepMs(10);
  }
  PlatShm* b2 = Plat_ShmOpen(Link_Block2Name().c_str());
  auto* data = static_cast<uint8_t*>(Plat_ShmMap(b2));
  if (!data) return 2;
  if (!c.log.empty()) {
    if (FILE* f = fopen(c.log.c_str(), "ab")) {
      fprintf(f, "data_block=%llu\n", (unsigned long long)Plat_ShmMappedSize(b2));
      fclose(f);
    }
  }
  // Without files there is nothing to copy (and no buffer to copy from).
  size_t n = size_t(std::min<uint64_t>(records.size(), Plat_ShmMappedSize(b2)));
  if (n > 0) memcpy(data, records.data(), n);
  if (!c.log.empty()) {
    if (FILE* f = fopen(c.log.c_str(), "ab")) {
      fprintf(f, "handed_over=%zu\n", n);
      fclose(f);
    }
  }
  Plat_ShmClose(b2);
  Plat_ShmClose(b1);
  if (c.mode == "linger") Plat_SleepMs(uint32_t(c.limitMs));
  return 0;
}
