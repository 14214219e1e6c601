// A game folder in a temporary directory (the working folder while a test
// runs), packs written into it by the pack writer, and the pack module's
// state reset around each test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/scramble.h"
#include "core/settings.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "resources/codec.h"
#include "resources/pack.h"
#include "tools/lib/pack_writer.h"

using Bytes = std::vector<uint8_t>;

// "パックファイルの調査に失敗しました。"
inline const char PACK_SURVEY_FAILED[] =
    "\x83\x70\x83\x62\x83\x4e\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x92\xb2\x8d\xb8\x82\xc9"
    "\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// Deterministic bytes; `mix` 0 gives runs that compress, 1 noise that does not.
inline Bytes SampleBytes(size_t n, uint32_t seed, int mix = 1) {
  Bytes b(n);
  // The + 1 starts seed 0 at 1, since a xorshift state of 0 would stay 0 for the whole buffer.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // With mix 0 the seed has no effect: bytes 0 to 36 are 'a', 37 to 73 'b', and after 'e' the
    // letters start again at byte 185.
    b[i] = mix ? uint8_t(x) : uint8_t((i / 37) % 5 + 'a');
  }
  return b;
}

inline PackWriterEntry PackEntry(const std::string& name, Bytes data,
                                 uint8_t compression = PACK_WRITE_STORED, bool repair = true) {
  PackWriterEntry e;
  e.name = name;
  e.data = std::move(data);
  e.compression = compression;
  e.repairData = repair;
  return e;
}

class PackFolderTest : public ::testing::Test {
 public:
  std::string root;
  std::string oldCwd;
  std::string oldExeFolderReal;

  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/zt_pack_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd = cwd;
    ASSERT_EQ(chdir(root.c_str()), 0);
    // The game folder is the program folder.
    oldExeFolderReal = g_exeFolderReal;
    // The folder is stored with its trailing slash, as in "/tmp/zt_pack_ab12cd/".
    snprintf(g_exeFolderReal, sizeof g_exeFolderReal, "%s/", root.c_str());
    Plat_DialogEchoToStderr(false);
    Plat_DialogLogClear();
    Plat_ResetLibraries();
    Codec_BindZlib();
    App_BuildUnscrambleTables();
    Err_ResetForTest();
    Pack_ResetIndex();
    Pack_ClearLastReport();
    g_releaseData = 0;
    g_singleFile = 0;
    g_quitRequested = 0;
  }

  // GoogleTest calls this even when an ASSERT stopped SetUp halfway, so it must cope with members
  // that were never filled.
  void TearDown() override {
    Pack_ResetIndex();
    Codec_UnloadStartupLibraries();
    Plat_ResetLibraries();
    g_releaseData = 0;
    g_singleFile = 0;
    g_appendedOffset = 0;
    g_embeddedPackOffset = 0;
    g_exePathReal[0] = 0;
    snprintf(g_exeFolderReal, sizeof g_exeFolderReal, "%s", oldExeFolderReal.c_str());
    g_quitRequested = 0;
    Err_ResetForTest();
    Plat_DialogLogClear();
    Plat_DialogEchoToStderr(true);
    // An empty oldCwd means SetUp never got as far as changing folder. Going back has to come
    // before the removal below: in a deleted working folder the next SetUp's getcwd would fail.
    if (!oldCwd.empty()) {
      EXPECT_EQ(chdir(oldCwd.c_str()), 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Writes a pack at a path relative to the game folder ('/' separators).
  PackLayout WritePack(const std::string& path, const std::vector<PackWriterEntry>& entries,
                       PackWriterOptions options = {}) {
    Bytes bytes;
    PackLayout layout{};
    std::string err;
    // ASSERT needs a function returning void, so a failed build is only recorded here and the
    // write below still runs.
    EXPECT_TRUE(PackWriter_Build(entries, options, &bytes, &layout, &err)) << err;
    WriteRaw(path, bytes);
    return layout;
  }

  static void WriteRaw(const std::string& path, const Bytes& bytes) {
    std::filesystem::path p(path);
    // A bare name such as "a.zpf" has an empty parent path, which create_directories would reject
    // with an exception.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::string err;
    // A failure here returns from WriteRaw alone; the caller carries on.
    ASSERT_TRUE(PackWriter_WriteFile(path.c_str(), bytes, &err)) << err;
  }

  // Empties the game folder (the working folder).
  static void ClearFolder() {
    // This deletes whatever the current folder holds, so call it only between SetUp's chdir and
    // the one in TearDown.
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
  }

  // A file that cannot be opened gives the same empty result as an empty file.
  static Bytes ReadRaw(const std::string& path) {
    Bytes out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
  }

  // Patches by reading the whole file and writing it back. The range must lie inside the file,
  // which never grows: 4 bytes at offset 6 of an 8-byte file fail the check.
  static void Poke(const std::string& path, uint64_t at, const Bytes& bytes) {
    Bytes b = ReadRaw(path);
    ASSERT_LE(at + bytes.size(), b.size());
    memcpy(b.data() + at, bytes.data(), bytes.size());
    WriteRaw(path, b);
  }
  // Stores little-endian whatever the host: 0x01020304 is written as 04 03 02 01.
  static void PokeU32(const std::string& path, uint64_t at, uint32_t v) {
    Poke(path, at, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  // The low half goes first, in two separate rewrites of the file.
  static void PokeU64(const std::string& path, uint64_t at, uint64_t v) {
    PokeU32(path, at, uint32_t(v));
    PokeU32(path, at + 4, uint32_t(v >> 32));
  }
  // XOR with a nonzero constant changes the byte whatever it held, and a second call at the same
  // offset restores it.
  static void FlipByte(const std::string& path, uint64_t at) {
    Bytes b = ReadRaw(path);
    ASSERT_LT(at, b.size());
    b[at] ^= 0x5a;
    WriteRaw(path, b);
  }
  // Can only shorten: a size beyond the current one fails instead of padding with zeros.
  static void Truncate(const std::string& path, size_t size) {
    Bytes b = ReadRaw(path);
    ASSERT_LE(size, b.size());
    b.resize(size);
    WriteRaw(path, b);
  }

  // Looks a name up; the record is filled on 2.
  static int Find(const char* name, ResFileRecord* rec) {
    *rec = ResFileRecord{};
    return Pack_FindEntry(rec, name);
  }

  // Finds and reads an entry; the bytes on 0.
  static int Read(const char* name, Bytes* out, int* findResult = nullptr) {
    ResFileRecord rec;
    int found = Find(name, &rec);
    if (findResult) *findResult = found;
    // Keeps a failed lookup apart from a failed read: a lookup result of -2 comes back as -98,
    // while a read error such as -3 is returned unchanged.
    if (found != 2) return -100 - found;
    int r = Pack_ReadEntry(&rec, name);
    // The bytes are copied out before the record's buffer is freed. When there is no data, out
    // keeps its earlier contents, so check the result first.
    if (out && rec.data) out->assign(rec.data, rec.data + rec.size);
    Mem_Free(rec.data);
    return r;
  }

  // Whether the text of the last error report holds `part` (the report's
  // built-in message with its arguments filled in).
  static bool ErrorTextHas(const std::string& part) {
    return std::string(g_errorText).find(part) != std::string::npos;
  }

  // Needs an exact match of the text and an empty caption. SetUp clears the dialog log, so a box
  // from an earlier test does not count.
  static bool SurveyBoxShown() {
    for (const auto& d : Plat_DialogLog())
      if (d.kind == 0 && d.text == PACK_SURVEY_FAILED && d.caption.empty()) return true;
    return false;
  }
};
