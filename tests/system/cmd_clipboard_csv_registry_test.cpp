/*
 * Exercises the clipboard, CSV and registry commands from two sides: helper and platform functions
 * are called directly, many with tables of inputs, and scripts are run through the shared fixture.
 * Where an untouched variable matters, the script is loaded first, the variable then gets a marker
 * value, and RunAll comes last, so "not written" differs from "written as empty or zero". The
 * clipboard and the registry folder are state outside the scripts, so two of the fixtures reset
 * them before each test. A run that returns -1 has ended the turn early.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "system/cmd_sys.h"
#include "platform/clipboard/plat_clipboard.h"
#include "platform/registry/plat_registry.h"
#include "tests/system/sys_cmd_fixture.h"

namespace {

// --- Clipboard -----------------------------------------------------------

struct ClipboardCmd : SysCmdTest {
  // The memory clipboard is not part of the fixture object, so text set by an earlier test could
  // still be there. The tests that expect nothing on the clipboard depend on this clear.
  void SetUp() override {
    SysCmdTest::SetUp();
    Plat_ClearMemoryClipboard();
  }
};

// Output is bounded at 1023 bytes and a double-byte character is never split. After 1021 letters
// the pair ends exactly at 1023 and stays; after 1022 it would need 1024 bytes, so it is dropped
// whole.
TEST_F(ClipboardCmd, CleaningTable) {
  std::string dbcs = "\x82\xa0";   // one double-byte character
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"controls dropped", "A\tB\r\nC", "ABC"},
      {"spaces kept, the lowest byte kept", " a b  c ", " a b  c "},
      {"double-byte kept whole", "x" + dbcs + "y", "x" + dbcs + "y"},
      {"1023 bytes then a double-byte character", std::string(1023, 'a') + dbcs, std::string(1023, 'a')},
      {"1022 bytes then a double-byte character", std::string(1022, 'a') + dbcs, std::string(1022, 'a')},
      {"1021 bytes then a double-byte character", std::string(1021, 'a') + dbcs, std::string(1021, 'a') + dbcs},
      {"a lone lead byte at the end", "ab\x82", "ab"},
      {"long text cut at 1023", std::string(5000, 'z'), std::string(1023, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Clip_CleanText(c.in), c.out);
  }
}

TEST_F(ClipboardCmd, SetThenGetThroughTheCommands) {
  ASSERT_EQ(Run("set_clipboard_text given=1, text=\"A\\tB\"\nget_clipboard_text out=s[1]"), 0);
  // The tab is a control character: set as given, read back without it.
  std::string held;
  ASSERT_TRUE(Plat_GetClipboardText(&held));
  EXPECT_EQ(held, "A\tB");
  EXPECT_EQ(Str(SV_S, 1), "AB");
}

TEST_F(ClipboardCmd, TextWithoutParameterZeroIsNotSet) {
  ASSERT_EQ(Run("set_clipboard_text text=\"x\""), 0);
  std::string held;
  EXPECT_FALSE(Plat_GetClipboardText(&held));
}

TEST_F(ClipboardCmd, JapaneseTextRoundTripsThroughUtf8) {
  ASSERT_TRUE(Plat_SetClipboardText("\x93\xfa\x96\x7b"));   // "日本" in Shift-JIS
  ASSERT_TRUE(Load("get_clipboard_text out=s[0]"));
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Str(SV_S, 0), "\x93\xfa\x96\x7b");
}

TEST_F(ClipboardCmd, EmptyTextReadsAsTheEmptyText) {
  ASSERT_TRUE(Plat_SetClipboardText(""));
  ASSERT_TRUE(Load("get_clipboard_text out=s[2]"));
  // The marker tells writing an empty text from writing nothing: here "" must replace "old", while
  // with nothing on the clipboard "old" must survive.
  Var_SetString(SV_S, 2, "old");
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Str(SV_S, 2), "");
}

TEST_F(ClipboardCmd, EmptyClipboardEndsTheTurnAndKeepsTheVariable) {
  ASSERT_TRUE(Load("get_clipboard_text out=s[2]"));
  Var_SetString(SV_S, 2, "old");
  // No text at all is a different case from an empty text: the turn ends, yet no dialog is logged,
  // unlike for a missing CSV file.
  EXPECT_EQ(RunAll(), -1);
  EXPECT_EQ(Str(SV_S, 2), "old");
  EXPECT_EQ(Plat_DialogLog().size(), 0u);
}

// --- CSV -----------------------------------------------------------------

struct CsvCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> fields;   // command 7
  // Counts the fields of non-empty records, so it can be smaller than fields.size(). In the first
  // row that is 2 + 2 + 0 + 1 = 5, while reading gives six fields.
  int64_t count;                     // command 8
};

// Double quotes and apostrophes both hide commas but differ at a line end, which closes the field
// either way. The apostrophe state carries into the next record, so "b,c'd" is one field; the
// double quote is reset, so "b,c" splits. A lead byte that ends the data comes back with a CR that
// is not in the input.
TEST(CsvScanner, FieldsAndCountsTable) {
  std::string dbcs = "\x82\xa0";
  const CsvCase cases[] = {
      {"four records, trailing comma, empty line, no final line end", "a,b\r\nc,\r\n\r\nd",
       {"a", "b", "c", "", "", "d"}, 5},
      {"quoted comma stays in the field", "\"x, y\",z", {"\"x, y\"", "z"}, 2},
      {"apostrophe spans records", "it's,a\nb,c'd,e", {"it's,a", "b,c'd", "e"}, 3},
      {"leading comma", ",a", {"", "a"}, 2},
      {"leading blanks skipped, inner kept", "  a b,\t c", {"a b", "c"}, 2},
      {"lone CR ends a record", "a\rb", {"a", "b"}, 2},
      {"final line end gives one more empty record", "a\r\n", {"a", ""}, 1},
      {"double quote reset at the line end", "\"a\nb,c", {"\"a", "b", "c"}, 3},
      {"a double-byte record is not empty", dbcs + "\n\n", {dbcs, "", ""}, 1},
      {"lead byte as the very last byte", "a,\x82", {"a", "\x82\r"}, 2},
      {"empty file", "", {""}, 0},
      {"trail byte 0x2c is no comma", "\x82\x2c,b", {"\x82\x2c", "b"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> got;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(c.bytes.data());
    Csv_ReadFields(d, c.bytes.size(), &got);
    EXPECT_EQ(got, c.fields);
    EXPECT_EQ(Csv_CountFields(d, c.bytes.size()), c.count);
  }
}

TEST(CsvScanner, LongFieldIsCutAtTheBufferWithoutOverflow) {
  std::string field(5000, 'q');
  std::string bytes = field + ",z";
  std::vector<std::string> got;
  Csv_ReadFields(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &got);
  ASSERT_EQ(got.size(), 2u);
  // The buffer size includes the terminator, so one byte less is kept. The rest is skipped up to
  // the comma, which leaves "z" as the second field.
  EXPECT_EQ(got[0], std::string(CSV_FIELD_SIZE - 1, 'q'));
  EXPECT_EQ(got[1], "z");
}

struct CsvCmd : SysCmdTest {
  HarnessGameFolder folder;
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path().empty()
                                            ? std::filesystem::path(".")
                                            : std::filesystem::path(name).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a script opens the file. Binary mode keeps CR and LF as given.
    std::ofstream(name, std::ios::binary) << bytes;
  }
};

TEST_F(CsvCmd, ReadAndCountFromAFileInAnyCase) {
  WriteFile("Data/List.CSV", "a,b\r\nc,\r\n\r\nd");
  ASSERT_TRUE(Load("count_csv_fields file=\"DATA/list.csv\", given=1, out=i[0]\n"
                   "read_csv file=\"data\\\\LIST.csv\", out=s"));
  // Eight markers stand against six fields: elements 0 to 5 are overwritten, the two empty fields
  // included, while 6 and 7 must stay "keep".
  for (int k = 0; k < 8; k++) Var_SetString(SV_S, k, "keep");
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Var_GetInt(SV_I, 0), 5);
  const char* want[] = {"a", "b", "c", "", "", "d", "keep", "keep"};
  for (int k = 0; k < 8; k++) EXPECT_EQ(Str(SV_S, k), want[k]) << k;
}

TEST_F(CsvCmd, ElementsPastTheArrayAreDropped) {
  WriteFile("x.csv", "1,2,3,4");
  ASSERT_EQ(Run("read_csv file=\"x.csv\", out=s1"), 0);
  EXPECT_EQ(Str(SV_S1, 0), "1");
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
}

TEST_F(CsvCmd, MissingFileIsReportedAndEndsTheTurn) {
  ASSERT_TRUE(Load("read_csv file=\"none.csv\", out=s"));
  EXPECT_EQ(RunAll(), -1);
  EXPECT_EQ(g_quitRequested.load(), 1);
  ASSERT_FALSE(Plat_DialogLog().empty());
  EXPECT_NE(Plat_DialogLog().back().text.find("[none.csv]"), std::string::npos) << Plat_DialogLog().back().text;
}

// --- Registry ------------------------------------------------------------

struct RegistryCmd : SysCmdTest {
  std::string store;
  void SetUp() override {
    SysCmdTest::SetUp();
    char tmpl[] = "/tmp/zt_reg_XXXXXX";
    // mkdtemp fills in the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    store = mkdtemp(tmpl);
    Plat_RegSetFolderForTest(store.c_str());
  }
  void TearDown() override {
    Plat_RegSetFolderForTest(nullptr);
    std::filesystem::remove_all(store);
    SysCmdTest::TearDown();
  }
};

// The root name must match in exact case and be followed by a backslash, otherwise the result is
// -1. The subkey is what follows, and may be empty.
TEST_F(RegistryCmd, KeyPathSplitTable) {
  struct Case {
    const char* path;
    int root;
    const char* subkey;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\x", PLAT_REG_CURRENT_USER, "Software\\x"},
      {"HKEY_LOCAL_MACHINE\\", PLAT_REG_LOCAL_MACHINE, ""},
      {"HKEY_DYN_DATA\\a", PLAT_REG_DYN_DATA, "a"},
      {"hkey_current_user\\Software", -1, nullptr},
      {"HKEY_CURRENT_USER", -1, nullptr},
      {"HKEY_CURRENT_USERX\\a", -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const char* sub = nullptr;
    EXPECT_EQ(Reg_SplitKeyPath(c.path, &sub), c.root);
    if (c.subkey) EXPECT_STREQ(sub, c.subkey);
  }
}

// There are three outcomes. A successful read writes a string but leaves an integer alone, a
// failed read clears the variable to empty or zero, and an unknown root leaves it untouched. So in
// the integer rows 7 means not written and 0 means cleared. A missing key parameter counts as a
// failed read.
TEST_F(RegistryCmd, ReadsIntoVariablesByTypeTable) {
  const char value[] = "C:\\Games\\x";
  ASSERT_EQ(Plat_RegSetValue(PLAT_REG_CURRENT_USER, "Software\\Maker\\Game", "Path", PLAT_REG_SZ, value, sizeof value), 0);
  struct Case {
    const char* what;
    const char* line;
    uint32_t id;
    std::string str;   // for SV_S
    int64_t i;         // for SV_I
    double f;          // for SV_F
  } cases[] = {
      {"slashes, other case of names", "reg_read key=\"HKEY_CURRENT_USER/software/MAKER/game\", value_name=\"path\", out=s[0]", SV_S, value, 0, 0},
      {"success into an integer leaves it", "reg_read key=\"HKEY_CURRENT_USER\\\\Software\\\\Maker\\\\Game\", value_name=\"Path\", out=i[0]", SV_I, "", 7, 0},
      {"missing value clears a string", "reg_read key=\"HKEY_CURRENT_USER\\\\Software\\\\Maker\\\\Game\", value_name=\"none\", out=s[0]", SV_S, "", 0, 0},
      {"missing key clears an integer", "reg_read key=\"HKEY_CURRENT_USER\\\\Nothing\", value_name=\"Path\", out=i[0]", SV_I, "", 0, 0},
      {"missing key clears a float", "reg_read key=\"HKEY_CURRENT_USER\\\\Nothing\", out=f[0]", SV_F, "", 0, 0.0},
      {"lower-case root does nothing", "reg_read key=\"hkey_current_user\\\\Nothing\", out=i[0]", SV_I, "", 7, 0},
      {"no key path fails", "reg_read value_name=\"Path\", out=s[0]", SV_S, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Load(c.line));
    Var_SetString(SV_S, 0, "before");
    Var_SetNumber(SV_I, 0, 7);
    Var_SetDouble(SV_F, 0, 2.5);
    EXPECT_EQ(RunAll(), 0);
    if (c.id == SV_S) EXPECT_EQ(Str(SV_S, 0), c.str);
    if (c.id == SV_I) EXPECT_EQ(Var_GetInt(SV_I, 0), c.i);
    if (c.id == SV_F) EXPECT_EQ(Var_GetFloat(SV_F, 0), c.f);
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
}

TEST_F(RegistryCmd, LongValueIsCutAndTheDefaultValueIsRead) {
  std::string longValue(3000, 'v');
  ASSERT_EQ(Plat_RegSetValue(PLAT_REG_LOCAL_MACHINE, "K", nullptr, PLAT_REG_BINARY, longValue.data(), longValue.size()), 0);
  ASSERT_EQ(Run("reg_read key=\"HKEY_LOCAL_MACHINE\\\\k\", out=s[3]"), 0);
  EXPECT_EQ(Str(SV_S, 3), std::string(REG_VALUE_SIZE - 1, 'v'));
}

TEST_F(RegistryCmd, StoreKeepsKindsAndAnyBytes) {
  const std::string name("n\x00 \n\x82\xa0", 6), data("\x00\x01\xff \n", 5);
  ASSERT_EQ(Plat_RegSetValue(PLAT_REG_USERS, "A\\B", name.c_str(), PLAT_REG_DWORD, data.data(), data.size()), 0);
  ASSERT_EQ(Plat_RegSetValue(PLAT_REG_USERS, "a\\b", "other", PLAT_REG_QWORD, "12345678", 8), 0);
  uint32_t kind = 0;
  std::string got;
  ASSERT_EQ(Plat_RegQueryValue(PLAT_REG_USERS, "A\\b", name.c_str(), &kind, &got), 0);
  EXPECT_EQ(kind, PLAT_REG_DWORD);
  EXPECT_EQ(got, data);
  ASSERT_EQ(Plat_RegQueryValue(PLAT_REG_USERS, "A\\B", "OTHER", &kind, &got), 0);
  EXPECT_EQ(kind, PLAT_REG_QWORD);
  // Replacing a value keeps one entry.
  ASSERT_EQ(Plat_RegSetValue(PLAT_REG_USERS, "A\\B", "Other", PLAT_REG_SZ, "x", 2), 0);
  ASSERT_EQ(Plat_RegQueryValue(PLAT_REG_USERS, "A\\B", "other", &kind, &got), 0);
  EXPECT_EQ(got, std::string("x\0", 2));
  // One deletion must be enough: had the replacement left a second entry behind, the query that
  // follows would still find it.
  EXPECT_EQ(Plat_RegDeleteValue(PLAT_REG_USERS, "A\\B", "OTHER"), 0);
  EXPECT_EQ(Plat_RegQueryValue(PLAT_REG_USERS, "A\\B", "other", &kind, &got), PLAT_REG_MISSING);
  // Key names cannot leave the store.
  ASSERT_EQ(Plat_RegSetValue(PLAT_REG_USERS, "..\\..\\escape", "v", PLAT_REG_SZ, "x", 1), 0);
  EXPECT_EQ(Plat_RegValuesFile(PLAT_REG_USERS, "..\\..\\escape").rfind(store + "/HKEY_USERS/", 0), 0u);
  // Taken as a plain path below HKEY_USERS, the two steps up would land beside the store, which is
  // where this looks.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(store).parent_path() / "escape"));
}

// Key and value names compare without letter case, but a double-byte
// character is itself: ア (83 41) and ヂ (83 61) are two keys and two values.
TEST_F(RegistryCmd, DoubleByteNamesAreNotFoldedTable) {
  struct Case {
    const char* key;
    const char* value;
    const char* data;
  } cases[] = {
      {"Soft\\\x83\x41", "v", "a"},
      {"Soft\\\x83\x61", "v", "di"},
      {"Soft\\k", "\x83\x41", "va"},
      {"Soft\\k", "\x83\x61", "vdi"},
  };
  // All four values are written before any is read. If 0x41 and 0x61 were folded inside a
  // double-byte character, "di" would have replaced "a".
  for (const auto& c : cases)
    ASSERT_EQ(Plat_RegSetValue(PLAT_REG_USERS, c.key, c.value, PLAT_REG_SZ, c.data, strlen(c.data) + 1), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    uint32_t kind = 0;
    std::string got;
    ASSERT_EQ(Plat_RegQueryValue(PLAT_REG_USERS, c.key, c.value, &kind, &got), 0);
    EXPECT_EQ(got, std::string(c.data) + '\0');
  }
  // ASCII letters still fold, around a double-byte character too.
  uint32_t kind = 0;
  std::string got;
  ASSERT_EQ(Plat_RegQueryValue(PLAT_REG_USERS, "SOFT\\\x83\x41", "V", &kind, &got), 0);
  EXPECT_EQ(got, std::string("a") + '\0');
}

TEST_F(RegistryCmd, DeleteKeyRefusesSubkeys) {
  ASSERT_EQ(Plat_RegSetValue(PLAT_REG_LOCAL_MACHINE, "P\\C", "v", PLAT_REG_SZ, "1", 1), 0);
  ASSERT_EQ(Plat_RegSetValue(PLAT_REG_LOCAL_MACHINE, "P", "v", PLAT_REG_SZ, "2", 1), 0);
  // P still has the subkey C, so the deletion fails and leaves P's own value in place. The subkey
  // has to go first.
  EXPECT_NE(Plat_RegDeleteKey(PLAT_REG_LOCAL_MACHINE, "P"), 0);
  std::string got;
  EXPECT_EQ(Plat_RegQueryValue(PLAT_REG_LOCAL_MACHINE, "P", "v", nullptr, &got), 0);   // values kept
  EXPECT_EQ(got, "2");
  EXPECT_EQ(Plat_RegDeleteKey(PLAT_REG_LOCAL_MACHINE, "P\\C"), 0);
  EXPECT_EQ(Plat_RegDeleteKey(PLAT_REG_LOCAL_MACHINE, "P"), 0);
  EXPECT_EQ(Plat_RegQueryValue(PLAT_REG_LOCAL_MACHINE, "P", "v", nullptr, &got), PLAT_REG_MISSING);
  EXPECT_NE(Plat_RegDeleteKey(PLAT_REG_LOCAL_MACHINE, ""), 0);   // never a root
}

TEST_F(RegistryCmd, DamagedValuesFilesAreRefusedTable) {
  // Each row breaks the expected form: a header line, then lines of kind, name in hex and data in
  // hex, where 6161 is "aa". In turn they are empty, lack the header, have a non-hex name, an odd
  // number of digits, no data, a non-numeric kind, no final line end, and a kind beyond 32 bits.
  const char* damaged[] = {
      "", "something else\n", "zt-registry 1\n1 zz 00\n", "zt-registry 1\n1 6161 0\n",
      "zt-registry 1\n1 6161\n", "zt-registry 1\nx 6161 00\n", "zt-registry 1\n1 6161 00",
      "zt-registry 1\n99999999999 6161 00\n",
  };
  // This valid write creates the values file and its folder, so the loop can overwrite the file
  // directly.
  ASSERT_EQ(Plat_RegSetValue(PLAT_REG_CURRENT_USER, "D", "aa", PLAT_REG_SZ, "x", 1), 0);
  std::string file = Plat_RegValuesFile(PLAT_REG_CURRENT_USER, "D");
  for (const char* bytes : damaged) {
    SCOPED_TRACE(bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::string got;
    EXPECT_EQ(Plat_RegQueryValue(PLAT_REG_CURRENT_USER, "D", "aa", nullptr, &got), PLAT_REG_DAMAGED);
    // A change is refused too, and the damaged file stays for the user to see.
    EXPECT_EQ(Plat_RegSetValue(PLAT_REG_CURRENT_USER, "D", "bb", PLAT_REG_SZ, "y", 1), PLAT_REG_DAMAGED);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  }
  // Through the command: a damaged key is a failed read.
  ASSERT_TRUE(Load("reg_read key=\"HKEY_CURRENT_USER\\\\D\", value_name=\"aa\", out=s[0]"));
  Var_SetString(SV_S, 0, "x");
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Str(SV_S, 0), "");
}

TEST_F(RegistryCmd, AFailedWriteKeepsTheOldValues) {
  ASSERT_EQ(Plat_RegSetValue(PLAT_REG_CURRENT_USER, "W", "a", PLAT_REG_SZ, "1", 1), 0);
  // A file-size limit makes the write of a large value fail half-way, for
  // any user.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ ends the process by default. When it is ignored, the oversized write fails with an
  // error that the registry code can return.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Just the soft limit is lowered, because an unprivileged process may raise it again up to the
  // hard limit.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string big(100000, 'b');
  int r = Plat_RegSetValue(PLAT_REG_CURRENT_USER, "W", "a", PLAT_REG_SZ, big.data(), big.size());
  // Limit and handler are restored before r is checked and before the next ASSERT, since a failed
  // ASSERT returns at once and would leave later tests under the limit.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r, PLAT_REG_IO);
  std::string got;
  ASSERT_EQ(Plat_RegQueryValue(PLAT_REG_CURRENT_USER, "W", "a", nullptr, &got), 0);
  EXPECT_EQ(got, "1");
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(Plat_RegValuesFile(PLAT_REG_CURRENT_USER, "W")).parent_path())) {
    (void)e;
    files++;
  }
  // The one entry is the values file itself.
  EXPECT_EQ(files, 1);
}

}  // namespace
