// Reading pack entries: stored and zlib data, the hash check, the parity
// repair, entry headers that lie, and the pack appended to the engine file.
#include "core/obj_tree.h"
#include "core/settings.h"
#include "platform/exeres/plat_exeres.h"
#include "core/pack_crc.h"
#include "resources/pack_index.h"
#include "tests/resources/pack_test_fixture.h"
#include "tools/lib/exeres_writer.h"

namespace {

using PackEntryTest = PackFolderTest;

TEST_F(PackEntryTest, StoredAndCompressedEntriesReadBack) {
  const size_t sizes[] = {0, 1, 1023, 1024, 2500, 100000};
  std::vector<PackWriterEntry> entries;
  for (size_t size : sizes)
    for (uint8_t comp : {PACK_WRITE_STORED, PACK_WRITE_ZLIB}) {
      std::string name = "e" + std::to_string(size) + "_" + std::to_string(comp) + ".bin";
      entries.push_back(PackEntry(name, SampleBytes(size, uint32_t(size), comp == PACK_WRITE_ZLIB ? 0 : 1), comp));
    }
  PackLayout layout = WritePack("data.zpf", entries);
  for (size_t i = 0; i < entries.size(); i++)
    EXPECT_EQ(layout.entries[i].compression, entries[i].compression) << entries[i].name;
  ASSERT_EQ(Pack_BuildIndex(), 0);
  for (const PackWriterEntry& e : entries) {
    SCOPED_TRACE(e.name);
    Bytes got{0xee};
    EXPECT_EQ(Read(e.name.c_str(), &got), 0);
    EXPECT_EQ(got, e.data);
  }
  EXPECT_TRUE(Plat_DialogLog().empty());
  EXPECT_EQ(Pack_LastReport().code, 0u);
}

TEST_F(PackEntryTest, EmptyEntryIsIntactWithoutRepairData) {
  // Its hash is that of nothing (0), so it needs no repair data.
  WritePack("data.zpf", {PackEntry("empty.txt", {}, PACK_WRITE_STORED, false)});
  ASSERT_EQ(Pack_BuildIndex(), 0);
  ResFileRecord rec;
  ASSERT_EQ(Find("empty.txt", &rec), 2);
  ASSERT_EQ(Pack_ReadEntry(&rec, "empty.txt"), 0);
  EXPECT_EQ(rec.size, 0u);
  EXPECT_NE(rec.data, nullptr);
  Mem_Free(rec.data);
}

// Damage at offsets of the stored bytes (`data`), of the repair data
// (`repair`), or of the entry header.
struct DamageCase {
  const char* what;
  size_t size;
  bool repairData;
  std::vector<uint64_t> dataBytes;     // flipped bytes of the stored data
  std::vector<uint64_t> repairBytes;   // flipped bytes of the repair data
  bool hashField;                      // flip the header's hash
  int result;                          // 0 (intact or restored) or -2 (104100)
};

const DamageCase STORED_DAMAGE[] = {
    {"intact", 2500, true, {}, {}, false, 0},
    {"one byte in the first block", 2500, true, {5}, {}, false, 0},
    {"one byte in the short last block", 2500, true, {2048 + 451}, {}, false, 0},
    {"a burst inside one block", 5000, true, {1100, 1101, 1102, 1500, 2047}, {}, false, 0},
    {"a whole block", 3072, true, {1024, 1200, 1400, 1600, 1800, 2000, 2047}, {}, false, 0},
    {"same position in two blocks", 2500, true, {7, 1024 + 7}, {}, false, -2},
    // Single parity cannot tell which of two damaged blocks is wrong at a
    // given position: not restored.
    {"different positions in two blocks", 2500, true, {7, 1024 + 300}, {}, false, -2},
    {"no repair data", 2500, false, {5}, {}, false, -2},
    {"damaged parity only", 2500, true, {}, {8 + 2 * 3 + 10}, false, 0},
    // A wrongly failing block met before the damaged one is passed over.
    {"damaged data and a wrong block check before it", 3000, true, {2100}, {8 + 0}, false, 0},
    {"damaged hash", 2500, true, {}, {}, true, -2},
    {"damaged data and damaged parity at its position", 2500, true, {10}, {8 + 2 * 3 + 10}, false, -2},
};

TEST_F(PackEntryTest, StoredEntryCheckAndRepair) {
  for (const DamageCase& c : STORED_DAMAGE) {
    SCOPED_TRACE(c.what);
    Pack_ResetIndex();
    Pack_ClearLastReport();
    Err_ResetForTest();
    Plat_DialogLogClear();
    g_quitRequested = 0;
    const Bytes data = SampleBytes(c.size, 99);
    PackLayout l = WritePack("data.zpf", {PackEntry("x.dat", data, PACK_WRITE_STORED, c.repairData)});
    const PackEntryLayout& e = l.entries[0];
    for (uint64_t at : c.dataBytes) FlipByte("data.zpf", e.data + at);
    for (uint64_t at : c.repairBytes) FlipByte("data.zpf", e.repair + at);
    if (c.hashField) FlipByte("data.zpf", e.header + PACK_EH_HASH);
    ASSERT_EQ(Pack_BuildIndex(), 0);
    Bytes got;
    EXPECT_EQ(Read("x.dat", &got), c.result);
    if (c.result == 0) {
      EXPECT_EQ(got, data);
      EXPECT_EQ(Pack_LastReport().code, 0u);
    } else {
      EXPECT_EQ(Pack_LastReport().code, 104100u);
      EXPECT_STREQ(Pack_LastReport().arg, ".\\data.zpf");
      EXPECT_EQ(g_quitRequested.load(), 1);
      // "パックファイル中に破損ファイルが見つかりました。" and the two names.
      EXPECT_TRUE(ErrorTextHas("\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8b\x92\x86\x82\xc9\x94j\x91\xb9"
                               "\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc"
                               "\x82\xb5\x82\xbd\x81" "B\n\nPacFile = .\\data.zpf\nFile = x.dat"))
          << g_errorText;
      // The buffer stays the requester's, with the entry's size.
      EXPECT_EQ(got.size(), c.size);
    }
  }
}

TEST_F(PackEntryTest, VerifyRepairResults) {
  // The three answers of the check itself, over a stream on the repair data.
  const Bytes data = SampleBytes(2500, 3);
  PackLayout l = WritePack("data.zpf", {PackEntry("x.dat", data)});
  const uint32_t hash = Obj_MurmurHash2(data.data(), data.size());
  struct Case {
    const char* what;
    std::vector<size_t> flips;
    int result;
  };
  const Case cases[] = {{"intact", {}, 0}, {"one block", {100}, 1}, {"two blocks", {100, 1124}, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes d = data;
    for (size_t at : c.flips) d[at] ^= 0xff;
    PackStream s;
    ASSERT_EQ(Pack_Open(&s, "data.zpf"), 0);
    ASSERT_TRUE(Pack_Seek(&s, l.entries[0].repair));
    EXPECT_EQ(Pack_VerifyRepair(&s, d.data(), uint32_t(d.size()), hash, "x.dat"), c.result);
    if (c.result >= 0) {
      EXPECT_EQ(d, data);
    }
    Pack_Close(&s);
  }
}

TEST_F(PackEntryTest, RepairDataThatLiesIsNotRead) {
  // Parity sizes other than 1024, block counts other than the entry's own,
  // and repair data past the end of the file count as no repair data.
  struct Case {
    const char* what;
    uint64_t field;     // offset in the repair data
    uint32_t value;
    bool cut;           // cut the file inside the parity bytes
  };
  const Case cases[] = {
      {"parity size 512", 0, 512, false},
      {"parity size huge", 0, 0xffffffffu, false},
      {"block count one short", 4, 2, false},
      {"block count huge", 4, 0x80000000u, false},
      {"parity past the end of the file", 0, 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pack_ResetIndex();
    Pack_ClearLastReport();
    const Bytes data = SampleBytes(2500, 5);
    PackLayout l = WritePack("data.zpf", {PackEntry("x.dat", data)});
    const PackEntryLayout& e = l.entries[0];
    FlipByte("data.zpf", e.data + 10);
    PokeU32("data.zpf", e.repair + c.field, c.value);
    if (c.cut) Truncate("data.zpf", e.repair + 8 + 6 + 100);
    ASSERT_EQ(Pack_BuildIndex(), 0);
    EXPECT_EQ(Read("x.dat", nullptr), -2);
    EXPECT_EQ(Pack_LastReport().code, 104100u);
  }
}

TEST_F(PackEntryTest, CompressedEntryCheckAndRepair) {
  // Level 0 keeps the deflate stream's bytes as they are, so flipping data
  // bytes damages only the stream's checksum: a data error every time.
  PackWriterOptions plain;
  plain.zlibLevel = 0;
  struct Case {
    const char* what;
    std::vector<uint64_t> flips;   // in the stored (compressed) bytes
    int result;
    uint32_t code;
  };
  const Case cases[] = {
      {"intact", {}, 0, 0},
      {"one block restored, second attempt succeeds", {40}, 0, 0},
      {"two blocks, still a data error", {40, 1024 + 40}, -2, 104100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pack_ResetIndex();
    Pack_ClearLastReport();
    const Bytes data = SampleBytes(3000, 11);
    PackLayout l = WritePack("data.zpf", {PackEntry("z.dat", data, PACK_WRITE_ZLIB)}, plain);
    ASSERT_GT(l.entries[0].storedSize, 2048u);
    for (uint64_t at : c.flips) FlipByte("data.zpf", l.entries[0].data + at);
    ASSERT_EQ(Pack_BuildIndex(), 0);
    Bytes got;
    EXPECT_EQ(Read("z.dat", &got), c.result);
    EXPECT_EQ(Pack_LastReport().code, c.code);
    if (c.result == 0) {
      EXPECT_EQ(got, data);
    }
  }
}

// Entry headers that lie.
struct HeaderCase {
  const char* what;
  uint8_t compression;
  void (*damage)(const std::string& path, const PackEntryLayout& e);
  int result;
  uint32_t code;
  bool unbindZlib;
};

const HeaderCase HEADER_CASES[] = {
    {"unknown compression", PACK_WRITE_STORED,
     [](const std::string& p, const PackEntryLayout& e) { PackFolderTest::Poke(p, e.header, {7}); }, -3, 901040, false},
    {"data offset past the file", PACK_WRITE_STORED,
     [](const std::string& p, const PackEntryLayout& e) {
       PackFolderTest::PokeU64(p, e.header + PACK_EH_OFFSET, 0xfffffffffffff000ull);
     },
     -2, 104100, false},
    {"data offset just past the file", PACK_WRITE_STORED,
     [](const std::string& p, const PackEntryLayout& e) {
       PackFolderTest::PokeU64(p, e.header + PACK_EH_OFFSET, std::filesystem::file_size(p) + 1);
     },
     -2, 104100, false},
    {"stored entry's size past the file", PACK_WRITE_STORED,
     [](const std::string& p, const PackEntryLayout& e) {
       PackFolderTest::PokeU32(p, e.header + PACK_EH_STORED_SIZE, 0xfffffff0u);
       PackFolderTest::PokeU32(p, e.header + PACK_EH_SIZE, 0xfffffff0u);
     },
     -2, 104100, false},
    {"compressed entry's stored size past the file", PACK_WRITE_ZLIB,
     [](const std::string& p, const PackEntryLayout& e) {
       PackFolderTest::PokeU32(p, e.header + PACK_EH_STORED_SIZE, 0xfffffff0u);
     },
     -2, 104100, false},
    {"stored entry whose size shrank", PACK_WRITE_STORED,
     [](const std::string& p, const PackEntryLayout& e) { PackFolderTest::PokeU32(p, e.header + PACK_EH_SIZE, 10); },
     -2, 104100, false},
    {"compressed size no stream can reach", PACK_WRITE_ZLIB,
     [](const std::string& p, const PackEntryLayout& e) {
       PackFolderTest::PokeU32(p, e.header + PACK_EH_SIZE, 0xffffffffu);
     },
     -2, 104100, false},
    {"stream longer than the size", PACK_WRITE_ZLIB,
     [](const std::string& p, const PackEntryLayout& e) { PackFolderTest::PokeU32(p, e.header + PACK_EH_SIZE, 100); },
     -2, 900040, false},
    {"stream shorter than the size", PACK_WRITE_ZLIB,
     [](const std::string& p, const PackEntryLayout& e) { PackFolderTest::PokeU32(p, e.header + PACK_EH_SIZE, 5000); },
     -2, 104100, false},
    {"stored bytes marked compressed", PACK_WRITE_STORED,
     [](const std::string& p, const PackEntryLayout& e) { PackFolderTest::Poke(p, e.header, {PACK_ZLIB}); }, -2,
     104100, false},
    {"zlib library missing", PACK_WRITE_ZLIB, [](const std::string&, const PackEntryLayout&) {}, -2, 106010, true},
};

TEST_F(PackEntryTest, EntryHeadersThatLie) {
  for (const HeaderCase& c : HEADER_CASES) {
    SCOPED_TRACE(c.what);
    Err_ResetForTest();
    Pack_ResetIndex();
    Pack_ClearLastReport();
    g_quitRequested = 0;
    Codec_BindZlib();
    const Bytes data = SampleBytes(4000, 21, 0);
    PackLayout l = WritePack("data.zpf", {PackEntry("h.dat", data, c.compression)});
    c.damage("data.zpf", l.entries[0]);
    if (c.unbindZlib) Codec_UnloadStartupLibraries();
    ASSERT_EQ(Pack_BuildIndex(), 0);
    EXPECT_EQ(Read("h.dat", nullptr), c.result);
    EXPECT_EQ(Pack_LastReport().code, c.code);
    EXPECT_EQ(Pack_LastReport().fatal, 1);
    EXPECT_EQ(g_quitRequested.load(), 1);
    if (c.code == 901040 || c.code == 104100) {
      EXPECT_STREQ(Pack_LastReport().arg, ".\\data.zpf");
    }
    if (c.code == 900040 || c.code == 106010) {
      EXPECT_STREQ(Pack_LastReport().arg, "h.dat");
    }
    const char* shown = c.code == 901040 ? "[.\\data.zpf]" : c.code == 104100 ? "PacFile = .\\data.zpf\nFile = h.dat" : "[h.dat]";
    EXPECT_TRUE(ErrorTextHas(shown)) << g_errorText;
  }
}

// A stored entry is its size: the stored-size field is not what it is read
// by, so any value there leaves the entry (and its repair) intact.
TEST_F(PackEntryTest, StoredEntryIsReadByItsSizeWhateverItsStoredSizeSays) {
  const uint32_t storedSizes[] = {0, 10, 5000, 0xffffffffu};
  for (uint32_t storedSize : storedSizes) {
    SCOPED_TRACE(storedSize);
    Pack_ResetIndex();
    Pack_ClearLastReport();
    const Bytes data = SampleBytes(2500, 5);
    PackLayout l = WritePack("data.zpf", {PackEntry("s.dat", data, PACK_WRITE_STORED)});
    PokeU32("data.zpf", l.entries[0].header + PACK_EH_STORED_SIZE, storedSize);
    // One byte of the short last block damaged: the repair data must still
    // be found right after the entry's bytes.
    FlipByte("data.zpf", l.entries[0].data + 2100);
    ASSERT_EQ(Pack_BuildIndex(), 0);
    Bytes got;
    EXPECT_EQ(Read("s.dat", &got), 0);
    EXPECT_EQ(got, data);
    EXPECT_EQ(Pack_LastReport().code, 0u);
    EXPECT_EQ(g_quitRequested.load(), 0);
  }
}

// An entry header that the file ends inside of: the damage is reported with
// the pack and the entry, not as a pack that cannot be opened.
TEST_F(PackEntryTest, HeaderCutByTheEndOfTheFile) {
  WritePack("data.zpf", {PackEntry("h.dat", SampleBytes(100, 3))});
  ASSERT_EQ(Pack_BuildIndex(), 0);
  ResFileRecord rec{};
  ASSERT_EQ(Pack_FindEntry(&rec, "h.dat"), 2);
  const uint64_t fileSize = std::filesystem::file_size("data.zpf");
  for (uint64_t pos : {fileSize - 5, fileSize, fileSize + 100}) {
    SCOPED_TRACE(pos);
    Err_ResetForTest();
    Pack_ClearLastReport();
    rec.packHeaderPos = pos;
    rec.data = nullptr;
    EXPECT_EQ(Pack_ReadEntry(&rec, "h.dat"), -2);
    Mem_Free(rec.data);
    EXPECT_EQ(Pack_LastReport().code, 104100u);
    EXPECT_TRUE(ErrorTextHas("PacFile = .\\data.zpf\nFile = h.dat")) << g_errorText;
  }
}

TEST_F(PackEntryTest, RecordThatNamesNoPack) {
  ResFileRecord rec{};
  rec.packNumber = 5;
  EXPECT_EQ(Pack_ReadEntry(&rec, "x"), -3);
  EXPECT_EQ(Pack_LastReport().code, 901040u);
}

TEST_F(PackEntryTest, Crc32) {
  EXPECT_EQ(Pack_Crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(Pack_Crc32("", 0), 0u);
}

// ---- the pack appended to the engine file ----

// A stand-in for the engine file: bytes around the resource record, which
// is all the packer and start-up look at.
Bytes FakeEngine() {
  Bytes image = SampleBytes(5000, 77);
  PlatExeResRecord rec{};
  memcpy(rec.marker, PLAT_EXERES_MARKER, sizeof rec.marker);
  rec.hasRes201 = 1;
  rec.res201 = 8000;
  rec.hasBin148 = 1;
  rec.bin148Size = 4;
  rec.recordSize = sizeof rec;
  memcpy(image.data() + 1024, &rec, sizeof rec);
  image.resize(8000, 0x90);
  return image;
}

// What start-up takes from the engine copy: ZT_RES 201 from the record and
// the pack offset from the block.
void LoadAppendedBlock(const std::string& enginePath) {
  Bytes image = PackFolderTest::ReadRaw(enginePath);
  std::string err;
  int64_t at = ExeRes_FindRecord(image, &err);
  ASSERT_GE(at, 0) << err;
  PlatExeResRecord rec;
  memcpy(&rec, image.data() + at, sizeof rec);
  ASSERT_LT(rec.res201 + 16u, image.size());
  ASSERT_EQ(memcmp(image.data() + rec.res201, "ZTER", 4), 0);
  uint32_t packOffset;
  memcpy(&packOffset, image.data() + rec.res201 + 4, 4);
  g_appendedOffset = rec.res201;
  g_embeddedPackOffset = packOffset;
  g_singleFile = 1;
  g_releaseData = 1;
  ASSERT_LT(std::string(enginePath).size(), sizeof g_exePathReal);
  strcpy(g_exePathReal, enginePath.c_str());
}

TEST_F(PackEntryTest, AppendedPackIsReadThroughTheEngineFile) {
  WriteRaw("engine.orig", FakeEngine());
  Bytes pack;
  PackLayout layout;
  std::string err;
  const Bytes big = SampleBytes(5000, 4);
  ASSERT_TRUE(PackWriter_Build({PackEntry("ZTBIN/ZTCFG.ZBN", {'c', 'f', 'g'}), PackEntry("bg/a.png", big, PACK_WRITE_ZLIB)},
                               {}, &pack, &layout, &err))
      << err;
  uint32_t block = 0;
  ASSERT_TRUE(PackWriter_AppendToEngine("engine.orig", pack, "engine", &block, &err)) << err;
  EXPECT_EQ(block, 8000u);
  // A loose pack beside it is not looked at.
  WritePack("loose.zpf", {PackEntry("loose.txt", {'l'})});

  LoadAppendedBlock(root + "/engine");
  g_releaseData = 0;
  ASSERT_EQ(Pack_BuildIndex(), 0) << Pack_LastReport().code;
  EXPECT_EQ(g_packCount, 1);
  EXPECT_EQ(g_releaseData, 1);
  Bytes got;
  EXPECT_EQ(Read("bg\\a.png", &got), 0);
  EXPECT_EQ(got, big);
  EXPECT_EQ(Read("ztbin\\ztcfg.zbn", &got), 0);
  EXPECT_EQ(got, Bytes({'c', 'f', 'g'}));
  ResFileRecord rec;
  EXPECT_EQ(Find("loose.txt", &rec), 0);

  // Damage in the appended pack is repaired like in a pack file.
  FlipByte("engine", 8000 + 16 + layout.entries[1].data + 3);
  EXPECT_EQ(Read("bg\\a.png", &got), 0);
  EXPECT_EQ(got, big);

  // Packing the copy again replaces its block instead of stacking a second.
  ASSERT_TRUE(PackWriter_AppendToEngine("engine", pack, "engine2", &block, &err)) << err;
  EXPECT_EQ(block, 8000u);
  EXPECT_EQ(ReadRaw("engine2").size(), 8000u + 16 + pack.size());
}

}  // namespace
