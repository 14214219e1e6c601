// What the fuzz targets of whole folders share: one input split into parts,
// the same framing written by the seed generator, and a scratch folder that
// is the working folder only while one input runs (libFuzzer reads relative
// corpus and artifact paths after the first input, so the working folder
// must be the one the run was started in between inputs).
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Up to `most` parts: each but the last a u16 length (little-endian) and its
// bytes, a length past the end taking what is left; the last part is all
// that follows the others. Always `most` parts, missing ones empty.
inline std::vector<std::vector<uint8_t>> Fuzz_SplitParts(const uint8_t* data, size_t size, size_t most) {
  std::vector<std::vector<uint8_t>> parts;
  size_t pos = 0;
  while (pos < size && parts.size() + 1 < most) {
    if (size - pos < 2) {
      pos = size;
      break;
    }
    size_t n = size_t(data[pos]) | size_t(data[pos + 1]) << 8;
    pos += 2;
    if (n > size - pos) n = size - pos;
    parts.emplace_back(data + pos, data + pos + n);
    pos += n;
  }
  if (parts.size() < most && pos < size) parts.emplace_back(data + pos, data + size);
  parts.resize(most);
  return parts;
}

// Frames one part that is not the last (the last is appended as it is).
inline void Fuzz_AppendPart(std::vector<uint8_t>* out, const std::vector<uint8_t>& part) {
  size_t n = part.size() < 0xffff ? part.size() : 0xffff;
  out->push_back(uint8_t(n));
  out->push_back(uint8_t(n >> 8));
  out->insert(out->end(), part.begin(), part.begin() + ptrdiff_t(n));
}

inline std::vector<uint8_t> Fuzz_Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A scratch folder made once per process, emptied before each input and
// removed when the run ends normally (a crash leaves it for the reproducer).
inline std::string g_fuzzScratchMade;

struct FuzzScratch {
  std::string path;  // without a trailing '/'
  int home = -1;     // the folder the run was started in

  // Under `base` (a memory-backed folder suits targets that sync their
  // writes), else under /tmp.
  void Make(const char* tag, const char* base = "/tmp") {
    if (!path.empty()) return;
    std::vector<char> buf;
    for (const char* where : {base, "/tmp"}) {
      std::string tmpl = std::string(where) + "/zt_" + tag + "_XXXXXX";
      buf.assign(tmpl.begin(), tmpl.end());
      buf.push_back(0);
      if (mkdtemp(buf.data())) break;
      buf.clear();
    }
    if (buf.empty()) abort();
    path = buf.data();
    home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0) abort();
    // One scratch folder per target process.
    g_fuzzScratchMade = path;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_fuzzScratchMade, ec);
    });
  }
  void Clear() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path, ec)) std::filesystem::remove_all(e.path(), ec);
  }
  void Enter() const {
    if (chdir(path.c_str()) != 0) abort();
  }
  void Leave() const {
    if (fchdir(home) != 0) abort();
  }
  // Writes bytes to a path relative to the folder, making its parents.
  bool Write(const std::string& rel, const std::vector<uint8_t>& bytes) const {
    std::filesystem::path p = std::filesystem::path(path) / rel;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    FILE* f = fopen(p.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
  }
};
