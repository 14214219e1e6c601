// Resource reads from packs against the same bytes read as loose files, and
// the start-up index of a pack at the entry limit.
//
// One temporary game folder per process holds two worlds:
//  read/   a pack of READ_FILES entries (sizes spread evenly on a log scale
//          from 100 bytes to 256 KiB, half of them compressible, half random;
//          every other entry zlib, the rest stored, repair data as the writer
//          makes it) and the same bytes as loose files under read/loose/;
//  index/  a pack of PACK_MAX_FILES small entries, for the index build and
//          the lookups.
// Both worlds are written once; only the reads, the index build and the
// lookups are timed. The files sit in the page cache after the first pass,
// so the pack and loose runs compare the engine's path against plain
// open/read/close, not two disk layouts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/scramble.h"
#include "core/settings.h"
#include "resources/codec.h"
#include "resources/io_threads.h"
#include "resources/locator.h"
#include "resources/pack.h"
#include "tools/lib/pack_writer.h"

#include <zlib.h>
#ifdef ZT_BENCH_LIBZIP
#include <zip.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int READ_FILES = 2000;
constexpr uint32_t READ_MIN_SIZE = 100;
constexpr uint32_t READ_MAX_SIZE = 256 * 1024;
constexpr uint32_t INDEX_FILES = PACK_MAX_FILES;
constexpr int LOOKUP_NAMES = 4096;  // a power of two: the lookups cycle through them

struct Rng {
  uint64_t x;
  uint32_t Next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return uint32_t(x >> 16);
  }
  double Unit() { return Next() / 4294967296.0; }
};

// Compressible bytes: text made of words from a vocabulary of 256 (a third
// to a quarter of its size under zlib, with matches as well as literals, as
// script and settings files have); otherwise noise zlib cannot shrink, like
// the already compressed images and sounds that make up most packs.
Bytes Contents(uint32_t size, Rng* rng, bool compressible) {
  Bytes b;
  b.reserve(size + 16);
  if (!compressible) {
    while (b.size() < size) b.push_back(uint8_t(rng->Next()));
    return b;
  }
  static const std::vector<std::string> words = [] {
    Rng wr{0x853c49e6748fea9bull};
    std::vector<std::string> w(256);
    for (std::string& word : w)
      for (uint32_t n = 2 + wr.Next() % 8; n > 0; n--) word.push_back(char('a' + wr.Next() % 26));
    return w;
  }();
  while (b.size() < size) {
    const uint32_t r = rng->Next();
    const std::string& word = words[r & 255];
    b.insert(b.end(), word.begin(), word.end());
    b.push_back((r >> 8) % 12 ? ' ' : '\n');
  }
  b.resize(size);
  return b;
}

uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

struct ReadFile {
  std::string name;       // game name, '/' separators
  std::string loosePath;  // relative to the read folder
  uint32_t size;
  uint64_t hash;
  bool zlib;              // stored in the pack as a zlib entry
  uint64_t dataOffset;    // where its stored bytes sit in the pack
  uint32_t storedSize;
};

struct Folders {
  std::string root, readFolder, indexFolder;
  std::vector<ReadFile> files;
  std::vector<std::string> indexNames;  // lower case, '\' separators, as lookups get them
  std::string error;

  ~Folders() {
    if (root.empty()) return;
    if (chdir("/") != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

bool WritePack(const std::string& path, const std::vector<PackWriterEntry>& entries, std::string* err,
               PackLayout* layout = nullptr) {
  Bytes bytes;
  PackLayout own{};
  if (!layout) layout = &own;
  return PackWriter_Build(entries, PackWriterOptions{}, &bytes, layout, err) &&
         PackWriter_WriteFile(path.c_str(), bytes, err);
}

#ifdef ZT_BENCH_LIBZIP
// The same entries in a zip, each stored or deflated as in the pack.
bool WriteZip(const std::string& path, const std::vector<PackWriterEntry>& entries, std::string* err) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) {
    *err = "zip_open failed";
    return false;
  }
  for (const PackWriterEntry& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    const zip_int64_t at = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (at < 0) {
      if (src) zip_source_free(src);
      zip_discard(za);
      *err = "zip_file_add failed";
      return false;
    }
    zip_set_file_compression(za, zip_uint64_t(at), e.compression == PACK_WRITE_ZLIB ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                             9);
  }
  // The buffers are read at close, while `entries` still holds them.
  if (zip_close(za) != 0) {
    *err = "zip_close failed";
    zip_discard(za);
    return false;
  }
  return true;
}
#endif

bool MakeReadWorld(Folders* f) {
  Rng rng{0x9e3779b97f4a7c15ull};
  std::vector<PackWriterEntry> entries;
  entries.reserve(READ_FILES);
  const double span = std::log(double(READ_MAX_SIZE) / READ_MIN_SIZE);
  for (int i = 0; i < READ_FILES; i++) {
    // Both ends of the range appear; the rest spread on a log scale.
    uint32_t size = i == 0   ? READ_MIN_SIZE
                    : i == 1 ? READ_MAX_SIZE
                             : uint32_t(READ_MIN_SIZE * std::exp(rng.Unit() * span));
    char name[64];
    snprintf(name, sizeof name, "data/d%02d/f%05d.dat", i % 40, i);
    PackWriterEntry e;
    e.name = name;
    // Content kind and compression cross: each of the four pairs is a quarter.
    e.data = Contents(size, &rng, (i / 2) % 2 == 0);
    e.compression = i % 2 ? PACK_WRITE_ZLIB : PACK_WRITE_STORED;
    ReadFile rf{name, std::string("loose/") + name, size, Fnv1a(e.data.data(), size),
                e.compression == PACK_WRITE_ZLIB, 0, 0};
    std::filesystem::path loose = f->readFolder + "/" + rf.loosePath;
    std::filesystem::create_directories(loose.parent_path());
    if (!PackWriter_WriteFile(loose.c_str(), e.data, &f->error)) return false;
    f->files.push_back(std::move(rf));
    entries.push_back(std::move(e));
  }
  PackLayout layout{};
  if (!WritePack(f->readFolder + "/data.zpf", entries, &f->error, &layout)) return false;
  if (layout.entries.size() != f->files.size()) {
    f->error = "the pack layout does not list every entry";
    return false;
  }
  for (size_t i = 0; i < f->files.size(); i++) {
    f->files[i].dataOffset = layout.entries[i].data;
    f->files[i].storedSize = layout.entries[i].storedSize;
  }
#ifdef ZT_BENCH_LIBZIP
  if (!WriteZip(f->readFolder + "/data.zip", entries, &f->error)) return false;
#endif
  return true;
}

bool MakeIndexWorld(Folders* f) {
  Rng rng{0x2545f4914f6cdd1dull};
  std::vector<PackWriterEntry> entries(INDEX_FILES);
  f->indexNames.reserve(INDEX_FILES);
  for (uint32_t i = 0; i < INDEX_FILES; i++) {
    char name[64];
    snprintf(name, sizeof name, "ev\\s%03u\\e%06u.txt", i % 500, i);
    entries[i].name = name;
    entries[i].data = Contents(16 + rng.Next() % 48, &rng, true);
    // The index build never reads the entries; parity would only make the
    // file ~200 MB larger.
    entries[i].repairData = false;
    f->indexNames.push_back(name);
  }
  return WritePack(f->indexFolder + "/index.zpf", entries, &f->error);
}

bool BuildWorld(Folders* w) {
  App_BuildUnscrambleTables();
  App_InitLocks();
  Obj_BuildPathTable();
  if (!Codec_BindZlib()) {
    w->error = "zlib could not be bound";
    return false;
  }
  char tmpl[] = "/tmp/zt_packbench_XXXXXX";
  if (!mkdtemp(tmpl)) {
    w->error = "no temporary folder";
    return false;
  }
  w->root = tmpl;
  w->readFolder = w->root + "/read";
  w->indexFolder = w->root + "/index";
  std::filesystem::create_directories(w->readFolder);
  std::filesystem::create_directories(w->indexFolder);
  if (!MakeReadWorld(w) || !MakeIndexWorld(w)) {
    if (w->error.empty()) w->error = "writing the game folder failed";
    return false;
  }
  return true;
}

// Built on first use, removed at exit.
Folders& World() {
  static Folders f;
  static const bool built = BuildWorld(&f);
  (void)built;
  return f;
}

// Makes `folder` the game folder and indexes its packs.
bool EnterGameFolder(benchmark::State& state, const std::string& folder, uint32_t expectFiles) {
  const Folders& w = World();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return false;
  }
  if (chdir(folder.c_str()) != 0) {
    state.SkipWithError("cannot enter the game folder");
    return false;
  }
  snprintf(g_exeFolderReal, sizeof g_exeFolderReal, "%s/", folder.c_str());
  g_releaseData = 0;
  g_singleFile = 0;
  if (Pack_BuildIndex() != 0 || g_packFileCount != expectFiles) {
    state.SkipWithError("the index was not built");
    return false;
  }
  return true;
}

// The files of one run: 0 every file, 1 those stored in the pack, 2 its zlib
// entries (the loose copies of the same files for the loose runs).
constexpr const char* SUBSET_LABEL[3] = {"all", "stored", "zlib"};
std::vector<const ReadFile*> Subset(const Folders& w, int64_t subset, uint64_t* bytes) {
  std::vector<const ReadFile*> out;
  *bytes = 0;
  for (const ReadFile& f : w.files)
    if (subset == 0 || f.zlib == (subset == 2)) {
      out.push_back(&f);
      *bytes += f.size;
    }
  return out;
}

// The engine's path: resolve the name, load it (pack entry: lookup, entry
// header, stored bytes, integrity check, inflate for zlib entries).
int LoadThroughLocator(const ReadFile& file, ResFileRecord* rec) {
  *rec = ResFileRecord{};
  char found[RES_NAME_SIZE];
  if (Res_ResolveFile(rec, found, file.name.c_str(), RES_KIND_ANY) != 0) return -1;
  if (rec->sourceKind != RES_SOURCE_PACK) return -2;
  return Res_LoadFile(rec, found, 1, 0);
}

// Args: the files (Subset), then 0 reads on the calling thread, 1 through the
// file-read thread as the running engine does.
void BM_PackReadAll(benchmark::State& state) {
  Folders& w = World();
  if (!EnterGameFolder(state, w.readFolder, READ_FILES)) return;
  // Every entry once per process, untimed, against what was written.
  static bool verified = false;
  for (size_t i = 0; !verified && i < w.files.size(); i++) {
    const ReadFile& file = w.files[i];
    ResFileRecord rec;
    const int r = LoadThroughLocator(file, &rec);
    const bool same = r == 0 && rec.size == file.size && Fnv1a(rec.data, rec.size) == file.hash;
    Mem_Free(rec.data);
    if (!same) {
      state.SkipWithError(("wrong bytes or no read: " + file.name).c_str());
      return;
    }
  }
  verified = true;
  uint64_t bytes = 0;
  const std::vector<const ReadFile*> files = Subset(w, state.range(0), &bytes);
  const bool thread = state.range(1) != 0;
  if (thread) Io_StartThread();
  bool failed = false;
  for (auto _ : state) {
    for (const ReadFile* file : files) {
      ResFileRecord rec;
      if (LoadThroughLocator(*file, &rec) != 0) failed = true;
      benchmark::DoNotOptimize(rec.data);
      Mem_Free(rec.data);
    }
    if (failed) break;
  }
  if (thread) Io_StopThread();
  if (failed) {
    state.SkipWithError("a read failed");
    return;
  }
  state.SetLabel(std::string(SUBSET_LABEL[state.range(0)]) + (thread ? ", file-read thread" : ", caller's thread"));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PackReadAll)
    ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({2, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes as loose files: open, size, one buffer, read, close. Arg:
// the files (Subset).
void BM_LooseReadAll(benchmark::State& state) {
  Folders& w = World();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  if (chdir(w.readFolder.c_str()) != 0) {
    state.SkipWithError("cannot enter the game folder");
    return;
  }
  uint64_t bytes = 0;
  const std::vector<const ReadFile*> files = Subset(w, state.range(0), &bytes);
  bool failed = false;
  for (auto _ : state) {
    for (const ReadFile* file : files) {
      const int fd = open(file->loosePath.c_str(), O_RDONLY);
      struct stat st;
      if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        failed = true;
        break;
      }
      const size_t size = size_t(st.st_size);
      uint8_t* buffer = static_cast<uint8_t*>(malloc(size + 1));
      size_t got = 0;
      while (buffer && got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n <= 0) break;
        got += size_t(n);
      }
      close(fd);
      if (!buffer || got != file->size) failed = true;
      benchmark::DoNotOptimize(buffer);
      free(buffer);
    }
    if (failed) break;
  }
  if (failed) {
    state.SkipWithError("a loose read failed");
    return;
  }
  state.SetLabel(SUBSET_LABEL[state.range(0)]);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_LooseReadAll)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start-up's index: the folder walk, registration, reading the index of
// PACK_MAX_FILES entries with the duplicate check, and the sort.
void BM_PackBuildIndex(benchmark::State& state) {
  Folders& w = World();
  if (!EnterGameFolder(state, w.indexFolder, INDEX_FILES)) return;
  bool failed = false;
  for (auto _ : state) {
    if (Pack_BuildIndex() != 0 || g_packFileCount != INDEX_FILES) {
      failed = true;
      break;
    }
  }
  if (failed) {
    state.SkipWithError("the index was not built");
    return;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * INDEX_FILES);
}
BENCHMARK(BM_PackBuildIndex)->Unit(benchmark::kMillisecond);

// Lookups in that index. Arg 0: names it holds, picked at random (binary
// search, the name confirmed against the names the index keeps, and the
// check that the pack is still there); arg 1: names it does not hold (the
// search alone).
void BM_PackFindEntry(benchmark::State& state) {
  Folders& w = World();
  if (!EnterGameFolder(state, w.indexFolder, INDEX_FILES)) return;
  const bool hits = state.range(0) == 0;
  Rng rng{0x5851f42d4c957f2dull};
  std::vector<std::string> names(LOOKUP_NAMES);
  for (std::string& n : names) {
    if (hits) {
      n = w.indexNames[rng.Next() % INDEX_FILES];
    } else {
      char name[64];
      snprintf(name, sizeof name, "ev\\none\\m%08u.txt", rng.Next());
      n = name;
    }
  }
  const int expect = hits ? 2 : 0;
  size_t i = 0;
  bool failed = false;
  for (auto _ : state) {
    ResFileRecord rec{};
    const int r = Pack_FindEntry(&rec, names[i++ & (LOOKUP_NAMES - 1)].c_str());
    if (r != expect) {
      failed = true;
      break;
    }
    benchmark::DoNotOptimize(rec.packHeaderPos);
  }
  if (failed) {
    state.SkipWithError("a lookup gave the wrong answer");
    return;
  }
  state.SetLabel(hits ? "present" : "absent");
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PackFindEntry)->Arg(0)->Arg(1);

// The anchor for a pack read: the pack opened once beforehand, one pread of
// the entry's stored bytes at an offset already known, and for a zlib entry
// one uncompress into a buffer of the known size. No lookup, no header, no
// check: the least any reader of these bytes does.
bool AnchorRead(int fd, const ReadFile& file, std::vector<uint8_t>* scratch, uint8_t** out) {
  uint8_t* buffer = static_cast<uint8_t*>(malloc(file.size ? file.size : 1));
  if (!buffer) return false;
  *out = buffer;
  if (!file.zlib) return pread(fd, buffer, file.size, off_t(file.dataOffset)) == ssize_t(file.size);
  scratch->resize(file.storedSize);
  if (pread(fd, scratch->data(), file.storedSize, off_t(file.dataOffset)) != ssize_t(file.storedSize)) return false;
  uLongf length = file.size;
  return uncompress(buffer, &length, scratch->data(), file.storedSize) == Z_OK && length == file.size;
}

#ifdef ZT_BENCH_LIBZIP
// libzip reading an entry by name from an archive opened once, its CRC
// checked as it reaches the end.
bool ZipRead(zip_t* za, const ReadFile& file, uint8_t** out) {
  uint8_t* buffer = static_cast<uint8_t*>(malloc(file.size ? file.size : 1));
  if (!buffer) return false;
  *out = buffer;
  zip_file_t* zf = zip_fopen(za, file.name.c_str(), 0);
  if (!zf) return false;
  zip_int64_t got = zip_fread(zf, buffer, file.size);
  uint8_t past;
  const bool atEnd = zip_fread(zf, &past, 1) == 0;  // reaching the end checks the CRC
  return zip_fclose(zf) == 0 && got == zip_int64_t(file.size) && atEnd;
}
#endif

// Every entry of the read pack through the engine (lookup and load on the
// caller's thread), against the pread + uncompress anchor and libzip on the
// same entries: the three passes interleaved, their order rotating, and each
// round's ratios reported as min/median/max. The results of every side are
// compared with the written bytes once before timing.
void BM_PackReadPairs(benchmark::State& state) {
  Folders& w = World();
  if (!EnterGameFolder(state, w.readFolder, READ_FILES)) return;
  const int fd = open("data.zpf", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the pack");
    return;
  }
#ifdef ZT_BENCH_LIBZIP
  int zerr = 0;
  zip_t* za = zip_open("data.zip", ZIP_RDONLY, &zerr);
  if (!za) {
    close(fd);
    state.SkipWithError("cannot open the zip");
    return;
  }
#endif
  std::vector<uint8_t> scratch;
  auto enginePass = [&](bool check) {
    for (const ReadFile& f : w.files) {
      ResFileRecord rec;
      const int r = LoadThroughLocator(f, &rec);
      const bool ok = r == 0 && (!check || (rec.size == f.size && Fnv1a(rec.data, rec.size) == f.hash));
      benchmark::DoNotOptimize(rec.data);
      Mem_Free(rec.data);
      if (!ok) return false;
    }
    return true;
  };
  auto anchorPass = [&](bool check) {
    for (const ReadFile& f : w.files) {
      uint8_t* data = nullptr;
      const bool ok = AnchorRead(fd, f, &scratch, &data) && (!check || Fnv1a(data, f.size) == f.hash);
      benchmark::DoNotOptimize(data);
      free(data);
      if (!ok) return false;
    }
    return true;
  };
#ifdef ZT_BENCH_LIBZIP
  auto zipPass = [&](bool check) {
    for (const ReadFile& f : w.files) {
      uint8_t* data = nullptr;
      const bool ok = ZipRead(za, f, &data) && (!check || Fnv1a(data, f.size) == f.hash);
      benchmark::DoNotOptimize(data);
      free(data);
      if (!ok) return false;
    }
    return true;
  };
#else
  auto zipPass = [](bool) { return true; };
#endif
  bool failed = !enginePass(true) || !anchorPass(true) || !zipPass(true);
  std::vector<double> vsAnchor, vsZip, engine, anchor, zip;
  int round = 0;
  for (auto _ : state) {
    if (failed) break;
    double t[3] = {0, 0, 0};
    for (int k = 0; k < 3 && !failed; k++) {
      const int which = (round + k) % 3;
      const auto t0 = std::chrono::steady_clock::now();
      failed = !(which == 0 ? enginePass(false) : which == 1 ? anchorPass(false) : zipPass(false));
      t[which] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    round++;
    engine.push_back(t[0]);
    anchor.push_back(t[1]);
    zip.push_back(t[2]);
    vsAnchor.push_back(t[0] / t[1]);
    vsZip.push_back(t[2] > 0 ? t[0] / t[2] : 0);
    state.SetIterationTime(t[0]);
  }
#ifdef ZT_BENCH_LIBZIP
  zip_discard(za);
#endif
  close(fd);
  if (failed || engine.empty()) {
    state.SkipWithError("a read failed or gave other bytes");
    return;
  }
  for (auto* v : {&vsAnchor, &vsZip, &engine, &anchor, &zip}) std::sort(v->begin(), v->end());
  const size_t mid = engine.size() / 2;
  state.counters["engine_ms_med"] = engine[mid] * 1e3;
  state.counters["anchor_ms_med"] = anchor[mid] * 1e3;
  state.counters["vs_anchor_min"] = vsAnchor.front();
  state.counters["vs_anchor_med"] = vsAnchor[mid];
  state.counters["vs_anchor_max"] = vsAnchor.back();
#ifdef ZT_BENCH_LIBZIP
  state.counters["libzip_ms_med"] = zip[mid] * 1e3;
  state.counters["vs_libzip_min"] = vsZip.front();
  state.counters["vs_libzip_med"] = vsZip[mid];
  state.counters["vs_libzip_max"] = vsZip.back();
#endif
  state.SetItemsProcessed(int64_t(engine.size()) * int64_t(w.files.size()));
}
BENCHMARK(BM_PackReadPairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);

}  // namespace
