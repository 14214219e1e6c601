/*
 * Checks the resource record carried inside an executable, from the code that stamps a value into
 * it to the lookup that reads it at run time. The helpers build an image with decoys and one
 * genuine record, which the writer tests search, patch in memory and patch on disk. The
 * command-line tool is then run on the same kind of image, and the built engine is read to see
 * that it carries its own size. The last test replaces the running program's record and queries it
 * by type name and number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include "platform/exeres/plat_exeres.h"
#include "platform/file/plat_file.h"
#include "platform/process/plat_process.h"
#include "tests/platform/plat_test_util.h"
#include "tools/lib/exeres_writer.h"

static PlatExeResRecord FreshRecord() {
  // Value initialisation zeroes the remaining fields, so hasRes201 is 0 and the record counts as
  // not yet stamped.
  PlatExeResRecord r{};
  memcpy(r.marker, PLAT_EXERES_MARKER, sizeof r.marker);
  r.hasBin148 = 1;
  r.bin148Size = 4;
  r.recordSize = sizeof r;
  return r;
}

// A small "executable": noise, stray copies of the marker text (unaligned,
// followed by a string, followed by zeros as an unoptimised build keeps the
// constant) and the record itself at `at`.
static std::vector<uint8_t> FakeImage(size_t at, size_t size) {
  // The decoys sit at fixed offsets up to byte 243, so `at` must be 244 or more and leave room for
  // a whole record before `size`; the tests use 256 and 400.
  std::vector<uint8_t> img(size);
  for (size_t i = 0; i < size; i++) img[i] = uint8_t(i * 7 + 3);
  PlatExeResRecord r = FreshRecord();
  // This copy is complete and valid; only its odd offset sets it apart, so the finder has to take
  // alignment into account.
  memcpy(&img[101], &r, sizeof r);                 // unaligned copy
  memcpy(&img[160], PLAT_EXERES_MARKER, 16);       // marker then a string
  memcpy(&img[176], "ello world and more", 19);
  memcpy(&img[200], PLAT_EXERES_MARKER, 16);       // marker then zeros
  memset(&img[216], 0, 28);
  memcpy(&img[at], &r, sizeof r);
  return img;
}

static PlatExeResRecord RecordAt(const std::vector<uint8_t>& img, size_t at) {
  PlatExeResRecord r;
  memcpy(&r, &img[at], sizeof r);
  return r;
}

TEST(ExeResWriter, PatchesOnlyTheRecord) {
  std::vector<uint8_t> img = FakeImage(256, 400);
  std::string err;
  EXPECT_EQ(ExeRes_FindRecord(img, &err), 256);
  std::vector<uint8_t> patched = img;
  ASSERT_TRUE(ExeRes_PatchImage(&patched, 0x12345678, &err)) << err;
  PlatExeResRecord r = RecordAt(patched, 256);
  EXPECT_EQ(r.hasRes201, 1u);
  EXPECT_EQ(r.res201, 0x12345678u);
  EXPECT_EQ(r.bin148Size, 4u);
  // Nothing else moved.
  for (size_t i = 0; i < img.size(); i++) {
    // Bytes 272 to 279 may differ: they hold hasRes201 and res201, the two fields that stamping
    // sets.
    if (i < 256 + 16 || i >= 256 + 24) {
      ASSERT_EQ(img[i], patched[i]) << i;
    }
  }
  // Patching again (a re-stamped engine) still finds the record.
  ASSERT_TRUE(ExeRes_PatchImage(&patched, 99, &err)) << err;
  EXPECT_EQ(RecordAt(patched, 256).res201, 99u);
}

TEST(ExeResWriter, RefusesBadImagesAndValues) {
  std::string err;
  std::vector<uint8_t> none(300, 0);
  EXPECT_EQ(ExeRes_FindRecord(none, &err), -1);
  EXPECT_NE(err.find("no resource record"), std::string::npos);
  std::vector<uint8_t> twice = FakeImage(256, 400);
  PlatExeResRecord r = FreshRecord();
  // Offset 320 is aligned just as 256 is, so both records qualify and the finder must give up
  // instead of picking one.
  memcpy(&twice[320], &r, sizeof r);
  err.clear();
  EXPECT_EQ(ExeRes_FindRecord(twice, &err), -1);
  EXPECT_NE(err.find("twice"), std::string::npos);
  std::vector<uint8_t> img = FakeImage(256, 400);
  std::vector<uint8_t> copy = img;
  // Zero is refused as a value, and the image must stay byte for byte as it was.
  EXPECT_FALSE(ExeRes_PatchImage(&copy, 0, &err));
  EXPECT_EQ(copy, img);
  // Ten bytes cannot hold even the 16-byte marker, so the search must cope with an image shorter
  // than a record.
  std::vector<uint8_t> tiny(10, 'Z');
  EXPECT_EQ(ExeRes_FindRecord(tiny, &err), -1);
}

TEST(ExeResWriter, PatchFile) {
  TempDir tmp;
  std::string path = tmp / "engine";
  std::vector<uint8_t> img = FakeImage(256, 400);
  WriteFile(path, std::string(img.begin(), img.end()));
  std::string err;
  // With true the passed 0 is ignored and the file size is stamped; with false the passed number
  // is used, and then 0 is an error.
  ASSERT_TRUE(ExeRes_PatchFile(path.c_str(), true, 0, &err)) << err;
  std::vector<uint8_t> back;
  ASSERT_TRUE(Plat_ReadWholeFile(path.c_str(), &back));
  ASSERT_EQ(back.size(), 400u);
  EXPECT_EQ(RecordAt(back, 256).res201, 400u);  // plain: the file's own size
  ASSERT_TRUE(ExeRes_PatchFile(path.c_str(), false, 4096, &err)) << err;
  ASSERT_TRUE(Plat_ReadWholeFile(path.c_str(), &back));
  EXPECT_EQ(RecordAt(back, 256).res201, 4096u);
  EXPECT_FALSE(ExeRes_PatchFile((tmp / "missing").c_str(), true, 0, &err));
  EXPECT_FALSE(ExeRes_PatchFile(path.c_str(), false, 0, &err));
}

TEST(ExeResTool, CommandLine) {
  std::string tool = std::string(ZT_BUILD_DIR) + "/zt_exeres";
  ASSERT_TRUE(Plat_FileExists(tool.c_str())) << tool;
  TempDir tmp;
  std::string path = tmp / "engine";
  std::vector<uint8_t> img = FakeImage(256, 400);
  WriteFile(path, std::string(img.begin(), img.end()));
  WriteFile(tmp / "norecord", std::string(300, 'x'));
  std::string nopath = tmp / "norecord";
  struct Case {
    std::vector<const char*> args;
    int status;
    uint32_t res201;  // expected afterwards (unchanged on failure)
  } cases[] = {
      {{"--plain"}, 0, 400},
      {{"--appended", "0x100"}, 0, 256},
      {{"--appended", "12abc"}, 2, 256},
      {{"--appended", "0"}, 2, 256},
      {{"--appended", "-5"}, 2, 256},
      {{"--appended", "4294967296"}, 2, 256},
      {{"--appended"}, 2, 256},
      {{"--plain", "extra"}, 2, 256},
      {{"--bogus"}, 2, 256},
      {{"--appended", "4294967295"}, 0, 0xffffffffu},
  };
  // The rows share one file, so their order matters: 0x100 leaves 256, which must survive the
  // seven refused command lines after it. 4294967296 is one more than 32 bits hold, while
  // 4294967295 just fits.
  for (const Case& c : cases) {
    std::vector<const char*> argv{"zt_exeres", path.c_str()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(nullptr);
    EXPECT_EQ(Plat_Spawn(tool.c_str(), argv.data(), true), c.status) << c.args[0];
    std::vector<uint8_t> back;
    ASSERT_TRUE(Plat_ReadWholeFile(path.c_str(), &back));
    EXPECT_EQ(RecordAt(back, 256).res201, c.res201) << c.args[0];
  }
  const char* noRecord[] = {"zt_exeres", nopath.c_str(), "--plain", nullptr};
  // Status 1 reports a file without a record, as distinct from 2 for bad arguments.
  EXPECT_EQ(Plat_Spawn(tool.c_str(), noRecord, true), 1);
}

TEST(ExeResTool, BuiltEngineIsStampedWithItsOwnSize) {
  std::string engine = std::string(ZT_BUILD_DIR) + "/engine";
  std::vector<uint8_t> img;
  ASSERT_TRUE(Plat_ReadWholeFile(engine.c_str(), &img)) << engine;
  std::string err;
  int64_t at = ExeRes_FindRecord(img, &err);
  ASSERT_GE(at, 0) << err;
  PlatExeResRecord r = RecordAt(img, size_t(at));
  EXPECT_EQ(r.hasRes201, 1u);
  EXPECT_EQ(r.res201, img.size());
}

TEST(ExeRes, FindResourceAndOverride) {
  const void* data = nullptr;
  uint32_t size = 0;
  // This test program's own record is not stamped: no ZT_RES, the 4-byte
  // ZT_BIN of a normal build.
  EXPECT_FALSE(Plat_FindResource("ZT_RES", 201, &data, &size));
  ASSERT_TRUE(Plat_FindResource("ZT_BIN", 148, &data, &size));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(memcmp(data, "\0\0\0\0", 4), 0);

  PlatExeResRecord r = FreshRecord();
  r.hasRes201 = 1;
  r.res201 = 123456;
  r.bin148Size = 100;  // larger than the record: reported as 8, still "too large"
  Plat_SetExeResources(&r);
  ASSERT_TRUE(Plat_FindResource("ZT_RES", 201, &data, &size));
  EXPECT_EQ(size, 4u);
  uint32_t v;
  memcpy(&v, data, 4);
  EXPECT_EQ(v, 123456u);
  ASSERT_TRUE(Plat_FindResource("ZT_BIN", 148, &data, &size));
  EXPECT_EQ(size, 8u);
  EXPECT_FALSE(Plat_FindResource("ZT_RES", 202, &data, &size));
  EXPECT_FALSE(Plat_FindResource("zt_res", 201, &data, &size));
  // The flag decides: bin148Size is still 100, yet the resource must be gone.
  r.hasBin148 = 0;
  Plat_SetExeResources(&r);
  EXPECT_FALSE(Plat_FindResource("ZT_BIN", 148, &data, &size));
  // Null drops the override, so the later lookup sees the unstamped state again.
  Plat_SetExeResources(nullptr);
  EXPECT_FALSE(Plat_FindResource("ZT_RES", 201, &data, &size));
}
