// Writes pack archives and appends a pack to a copy of the engine file.
//   zt_pack folder OUT.zpf DIR [options]   every file below DIR, named by its
//                                          path relative to DIR
//   zt_pack files OUT.zpf LIST [options]   the files LIST names, one a line:
//                                          "PATH" or "PATH<TAB>ENTRY-NAME"
//   zt_pack append ENGINE PACK.zpf OUT     a copy of ENGINE carrying PACK
//     [--preview BITMAP.bmp]               ... built as a screen saver whose
//                                          preview shows BITMAP (24-bit BMP)
// Options: --store (no compression), --zlib (always compress; the default
// compresses an entry only when that makes it smaller), --no-repair (no
// parity data), --version N (the pack version, 234 by default).
// A file in the engine's own image format is packed with type 8 whatever its
// name's extension.
// An update pack is an ordinary pack named update1.zpf to update9.zpf.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/plat_text.h"
#include "resources/zcg_format.h"
#include "tools/lib/pack_writer.h"

namespace fs = std::filesystem;

static int Usage(const char* self) {
  fprintf(stderr,
          "usage: %s folder OUT.zpf DIR [--store|--zlib] [--no-repair] [--version N]\n"
          "       %s files OUT.zpf LIST [--store|--zlib] [--no-repair] [--version N]\n"
          "       %s append ENGINE PACK.zpf OUT [--preview BITMAP.bmp]\n",
          self, self, self);
  return 2;
}

// Entry names are Shift-JIS; names on disk are UTF-8.
static bool EntryName(const std::string& utf8, std::string* sjis, std::string* err) {
  if (!Plat_Utf8ToSjisStrict(utf8, sjis)) {
    *err = "name has characters Shift-JIS cannot hold: " + utf8;
    return false;
  }
  return true;
}

static bool AddFile(const std::string& path, const std::string& nameUtf8, uint8_t compression, bool repair,
                    std::vector<PackWriterEntry>* entries, std::string* err) {
  PackWriterEntry e;
  if (!EntryName(nameUtf8, &e.name, err) || !PackWriter_ReadFile(path.c_str(), &e.data, err)) return false;
  e.compression = compression;
  e.repairData = repair;
  // Images in the engine's own format keep an ordinary image name (a script
  // names them as it names any image); the type code in the index says what
  // they are.
  if (e.data.size() >= sizeof ZCG_MAGIC && memcmp(e.data.data(), ZCG_MAGIC, sizeof ZCG_MAGIC) == 0)
    e.fileType = 8;
  entries->push_back(std::move(e));
  return true;
}

static bool CollectFolder(const std::string& dir, uint8_t compression, bool repair,
                          std::vector<PackWriterEntry>* entries, std::string* err) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  if (ec) {
    *err = dir + ": " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    std::string rel = fs::relative(p, dir).generic_string();
    if (!AddFile(p.string(), rel, compression, repair, entries, err)) return false;
  }
  return true;
}

static bool CollectList(const std::string& list, uint8_t compression, bool repair,
                        std::vector<PackWriterEntry>* entries, std::string* err) {
  std::vector<uint8_t> text;
  if (!PackWriter_ReadFile(list.c_str(), &text, err)) return false;
  std::string all(text.begin(), text.end());
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? all.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t tab = line.find('\t');
    std::string path = tab == std::string::npos ? line : line.substr(0, tab);
    std::string name = tab == std::string::npos ? line : line.substr(tab + 1);
    if (!AddFile(path, name, compression, repair, entries, err)) return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage(argv[0]);
  const std::string mode = argv[1];
  std::string err;
  if (mode == "append") {
    const bool withPreview = argc == 7 && std::string(argv[5]) == "--preview";
    if (argc != 5 && !withPreview) return Usage(argv[0]);
    std::vector<uint8_t> pack, preview;
    uint32_t block = 0;
    if (!PackWriter_ReadFile(argv[3], &pack, &err) ||
        (withPreview && !PackWriter_ReadFile(argv[6], &preview, &err)) ||
        !PackWriter_AppendToEngine(argv[2], pack, argv[4], &block, &err, &preview)) {
      fprintf(stderr, "%s: %s\n", argv[0], err.c_str());
      return 1;
    }
    printf("%s: block at %u, pack of %zu bytes\n", argv[4], block, pack.size());
    return 0;
  }
  if ((mode != "folder" && mode != "files") || argc < 4) return Usage(argv[0]);
  uint8_t compression = PACK_WRITE_AUTO;
  bool repair = true;
  PackWriterOptions options;
  for (int i = 4; i < argc; i++) {
    std::string opt = argv[i];
    if (opt == "--store") {
      compression = PACK_WRITE_STORED;
    } else if (opt == "--zlib") {
      compression = PACK_WRITE_ZLIB;
    } else if (opt == "--no-repair") {
      repair = false;
    } else if (opt == "--version" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      unsigned long v = strtoul(argv[++i], &end, 0);
      if (*end || errno || v > 0xffffffffu) return Usage(argv[0]);
      options.version = uint32_t(v);
    } else {
      return Usage(argv[0]);
    }
  }
  std::vector<PackWriterEntry> entries;
  bool ok = mode == "folder" ? CollectFolder(argv[3], compression, repair, &entries, &err)
                             : CollectList(argv[3], compression, repair, &entries, &err);
  std::vector<uint8_t> bytes;
  PackLayout layout;
  ok = ok && PackWriter_Build(entries, options, &bytes, &layout, &err) &&
       PackWriter_WriteFile(argv[2], bytes, &err);
  if (!ok) {
    fprintf(stderr, "%s: %s\n", argv[0], err.c_str());
    return 1;
  }
  printf("%s: %zu entries, %zu bytes\n", argv[2], entries.size(), bytes.size());
  return 0;
}
