/*
 * Exercises the platform's table of named libraries: loading by file name, looking up exports by
 * name or ordinal, hiding exports, and adding, replacing or removing whole tables. The table is
 * process-wide state, so the fixture resets it on both sides of a test; a test may therefore leave
 * handles loaded or fakes registered. A handle keeps working as a key into the table: lookups
 * through it follow later registrations, removals and resets instead of a copy made at load time.
 */
#include "platform/library/plat_library.h"

#include <gtest/gtest.h>

#include "platform/text/plat_text.h"

namespace {

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { Plat_ResetLibraries(); }
  void TearDown() override { Plat_ResetLibraries(); }
};

int FakeSeven() { return 7; }
int FakeEight() { return 8; }
// The second entry has a null name, so ordinal 8 is its one way in. Each function returns its own
// ordinal, so calling a looked-up pointer proves which entry was found.
const PlatExport kFakeExports[] = {
    {"Seven", 7, reinterpret_cast<void*>(&FakeSeven)},
    {nullptr, 8, reinterpret_cast<void*>(&FakeEight)},
};
// Shares no name or ordinal with kFakeExports, which makes a full replacement distinguishable from
// a merge of the two tables.
const PlatExport kOtherExports[] = {
    {"Eight", 1, reinterpret_cast<void*>(&FakeEight)},
};

TEST_F(LibraryTest, BuiltinsLoadByNameInAnyCase) {
  const char* names[] = {"ZTZLB.DLL", "ztzlb.dll", "ZtPnG.DlL", "ZTSNP.DLL", "ztwbp.dll"};
  for (const char* n : names) {
    PlatLibrary* lib = Plat_LoadLibrary(n);
    EXPECT_NE(lib, nullptr) << n;
    Plat_FreeLibrary(lib);
  }
  // Two spellings must yield the same handle, not merely two valid ones. These loads are left
  // open; the reset in TearDown clears them.
  EXPECT_EQ(Plat_LoadLibrary("ZTZLB.DLL"), Plat_LoadLibrary("ztzlb.dll"));
}

TEST_F(LibraryTest, UnknownLibraryFailsWithCodeAndText) {
  // Near misses of a real name: no extension, one letter too many, one too few, and nothing at
  // all. The whole name has to match, and no extension is added for the caller.
  const char* names[] = {"nothere.dll", "ZTZLB", "ZTZLB.DLLX", "ZTZLB.DL", ""};
  for (const char* n : names) {
    EXPECT_EQ(Plat_LoadLibrary(n), nullptr) << n;
    EXPECT_EQ(Plat_LibraryLastError(), PLAT_ERROR_MOD_NOT_FOUND) << n;
  }
  EXPECT_EQ(Plat_LoadLibrary(nullptr), nullptr);
  EXPECT_EQ(std::string(Plat_LibraryErrorText(PLAT_ERROR_MOD_NOT_FOUND)),
            Plat_Utf8ToSjis("指定されたモジュールが見つかりません。"));
  EXPECT_EQ(std::string(Plat_LibraryErrorText(PLAT_ERROR_PROC_NOT_FOUND)),
            Plat_Utf8ToSjis("指定されたプロシージャが見つかりません。"));
  // A code without a text gives an empty string rather than null.
  EXPECT_STREQ(Plat_LibraryErrorText(5), "");
}

TEST_F(LibraryTest, LookupsByOrdinalAndByName) {
  struct Case {
    const char* library;
    const char* name;
    // Used when name is null; rows that have a name leave it 0.
    int ordinal;
    bool found;
  } cases[] = {
      {"ZTZLB.DLL", nullptr, 1, true},
      {"ZTZLB.DLL", nullptr, 2, true},
      {"ZTZLB.DLL", nullptr, 3, false},
      {"ZTZLB.DLL", nullptr, 0, false},
      {"ZTPNG.DLL", nullptr, 4, true},
      {"ZTWBP.DLL", nullptr, 4, true},
      {"ZTWBP.DLL", nullptr, 5, false},
      {"ZTSNP.DLL", "ZTSnp_Compress", 0, true},
      {"ZTSNP.DLL", "ZTSnp_UncompressedLength", 0, true},
      {"ZTSNP.DLL", "ztsnp_compress", 0, false},  // export names are exact
      {"ZTSNP.DLL", "ZTSnp_Compres", 0, false},
      {"ZTZLB.DLL", "ZTSnp_Compress", 0, false},
  };
  for (const Case& c : cases) {
    PlatLibrary* lib = Plat_LoadLibrary(c.library);
    ASSERT_NE(lib, nullptr);
    void* proc = c.name ? Plat_GetProcByName(lib, c.name) : Plat_GetProcByOrdinal(lib, c.ordinal);
    EXPECT_EQ(proc != nullptr, c.found) << c.library << " " << (c.name ? c.name : "") << c.ordinal;
    if (!c.found) {
      EXPECT_EQ(Plat_LibraryLastError(), PLAT_ERROR_PROC_NOT_FOUND);
    }
    Plat_FreeLibrary(lib);
  }
  EXPECT_EQ(Plat_GetProcByOrdinal(nullptr, 1), nullptr);
  EXPECT_EQ(Plat_GetProcByName(Plat_LoadLibrary("ZTSNP.DLL"), nullptr), nullptr);
}

TEST_F(LibraryTest, HiddenExportGivesNullUntilReset) {
  PlatLibrary* png = Plat_LoadLibrary("ZTPNG.DLL");
  PlatLibrary* snp = Plat_LoadLibrary("ZTSNP.DLL");
  // The first call picks its export by ordinal with a null name, the second by name with ordinal
  // 0.
  Plat_HideExport("ztpng.dll", nullptr, 2);
  Plat_HideExport("ZTSNP.DLL", "ZTSnp_Uncompress", 0);
  EXPECT_NE(Plat_GetProcByOrdinal(png, 1), nullptr);
  EXPECT_EQ(Plat_GetProcByOrdinal(png, 2), nullptr);
  EXPECT_NE(Plat_GetProcByOrdinal(png, 3), nullptr);
  EXPECT_EQ(Plat_GetProcByName(snp, "ZTSnp_Uncompress"), nullptr);
  EXPECT_NE(Plat_GetProcByName(snp, "ZTSnp_Compress"), nullptr);
  // Hiding by name also hides the entry's ordinal, and the other way round.
  EXPECT_EQ(Plat_GetProcByOrdinal(snp, 4), nullptr);
  Plat_ResetLibraries();
  EXPECT_NE(Plat_GetProcByOrdinal(png, 2), nullptr);
  EXPECT_NE(Plat_GetProcByName(snp, "ZTSnp_Uncompress"), nullptr);
}

TEST_F(LibraryTest, FakesRegisterReplaceAndGo) {
  Plat_RegisterLibrary("Fake.dll", kFakeExports, 2);
  PlatLibrary* lib = Plat_LoadLibrary("FAKE.DLL");
  ASSERT_NE(lib, nullptr);
  void* byName = Plat_GetProcByName(lib, "Seven");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName, Plat_GetProcByOrdinal(lib, 7));
  EXPECT_EQ(reinterpret_cast<int (*)()>(byName)(), 7);
  EXPECT_EQ(reinterpret_cast<int (*)()>(Plat_GetProcByOrdinal(lib, 8))(), 8);

  // Registering again replaces the exports; the old handle sees the new ones.
  Plat_RegisterLibrary("fake.dll", kOtherExports, 1);
  EXPECT_EQ(Plat_GetProcByName(lib, "Seven"), nullptr);
  EXPECT_NE(Plat_GetProcByName(lib, "Eight"), nullptr);

  Plat_UnregisterLibrary("FAKE.dll");
  EXPECT_EQ(Plat_LoadLibrary("fake.dll"), nullptr);
  EXPECT_EQ(Plat_GetProcByName(lib, "Eight"), nullptr);  // the old handle is dead, not dangling

  Plat_RegisterLibrary("fake.dll", kFakeExports, 2);
  Plat_ResetLibraries();
  EXPECT_EQ(Plat_LoadLibrary("fake.dll"), nullptr);
}

TEST_F(LibraryTest, BuiltinCanBeRemovedOrReplacedAndIsRestoredByReset) {
  Plat_UnregisterLibrary("ZTZLB.DLL");
  EXPECT_EQ(Plat_LoadLibrary("ZTZLB.DLL"), nullptr);
  Plat_RegisterLibrary("ztzlb.dll", kFakeExports, 2);
  PlatLibrary* lib = Plat_LoadLibrary("ZTZLB.DLL");
  ASSERT_NE(lib, nullptr);
  // Ordinal 1 belongs to the built-in table. Its absence shows that registering under a built-in's
  // name replaces the exports instead of adding to them.
  EXPECT_EQ(Plat_GetProcByOrdinal(lib, 1), nullptr);
  EXPECT_NE(Plat_GetProcByOrdinal(lib, 7), nullptr);
  Plat_ResetLibraries();
  // The handle was taken while the fake was in place, yet after the reset it reaches the built-in
  // exports.
  EXPECT_NE(Plat_GetProcByOrdinal(lib, 1), nullptr);
  EXPECT_EQ(Plat_GetProcByOrdinal(lib, 7), nullptr);
}

TEST_F(LibraryTest, LoadCountPairsLoadsAndFrees) {
  // Starting from 0 relies on the reset in SetUp clearing counts as well, since another test in
  // this fixture loads ZTPNG.DLL without freeing it.
  EXPECT_EQ(Plat_LibraryLoadCount("ZTPNG.DLL"), 0);
  PlatLibrary* a = Plat_LoadLibrary("ZTPNG.DLL");
  PlatLibrary* b = Plat_LoadLibrary("ztpng.dll");
  EXPECT_EQ(Plat_LibraryLoadCount("ZTPNG.DLL"), 2);
  Plat_FreeLibrary(a);
  EXPECT_EQ(Plat_LibraryLoadCount("ZTPNG.DLL"), 1);
  Plat_FreeLibrary(b);
  Plat_FreeLibrary(b);  // an extra free does not go below zero
  EXPECT_EQ(Plat_LibraryLoadCount("ZTPNG.DLL"), 0);
  Plat_FreeLibrary(nullptr);
  EXPECT_EQ(Plat_LibraryLoadCount("nothere.dll"), 0);
}

}  // namespace
