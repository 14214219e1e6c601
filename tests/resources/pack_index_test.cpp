// The pack index: the folder walk, update packs, duplicates, the sort, the
// lookup, and packs whose header or index lie.
#include <algorithm>

#include "core/obj_tree.h"
#include "resources/pack_index.h"
#include "tests/resources/pack_test_fixture.h"

namespace {

using PackIndexTest = PackFolderTest;

// The terminating NUL is left out and strlen stops at the first NUL, so a literal with a NUL
// inside yields only the bytes before it.
Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

// Folds the result code into the text, so one string comparison checks both: a failed read with
// code -2 gives "<-2>", which shows up in the test output instead of an empty string.
std::string ReadText(const char* name) {
  Bytes b;
  int r = PackFolderTest::Read(name, &b);
  return r == 0 ? std::string(b.begin(), b.end()) : "<" + std::to_string(r) + ">";
}

// A folder without packs is a valid start: success, zero counts and no dialog. A lookup on the
// empty index answers 0, the code for a name that is not found.
TEST_F(PackIndexTest, EmptyFolderGivesEmptyIndex) {
  EXPECT_EQ(Pack_BuildIndex(), 0);
  EXPECT_EQ(g_packCount, 0);
  EXPECT_EQ(g_packFileCount, 0u);
  ResFileRecord rec;
  EXPECT_EQ(Find("a.png", &rec), 0);
  EXPECT_TRUE(Plat_DialogLog().empty());
}

TEST_F(PackIndexTest, FindsPacksInAnyCaseInDotAndPac) {
  WritePack("Data.ZPF", {PackEntry("BG/Title.png", Text("title"))});
  WritePack("PAC/Voice.Zpf", {PackEntry("se\\click.ogg", Text("click"), PACK_WRITE_ZLIB)});
  WritePack("PAC/deeper/pac/x.zpf", {PackEntry("deep.txt", Text("no"))});   // below one level
  WritePack("other/y.zpf", {PackEntry("other.txt", Text("no"))});           // not "pac"
  WriteRaw("notes.txt", Text("not a pack"));
  WriteRaw("Bad.zpf", Text("XYZ\0 another magic, skipped"));
  WriteRaw("tiny.zpf", Text("ZP"));                                        // shorter than a header

  ASSERT_EQ(Pack_BuildIndex(), 0);
  // Only the two well-formed packs in the folders searched count. The files that are not packs
  // neither take a slot nor make the build fail.
  ASSERT_EQ(g_packCount, 2);
  // Packs of the program folder come before those of "pac", and each path keeps the spelling found
  // on disk, behind a ".\\" prefix.
  EXPECT_STREQ(g_packPaths[0], ".\\Data.ZPF");
  EXPECT_STREQ(g_packPaths[1], ".\\PAC\\Voice.Zpf");
  EXPECT_EQ(g_packFileCount, 2u);
  // This entry was written as "BG/Title.png", so neither case nor slash direction may matter
  // between writing a name and looking it up.
  EXPECT_EQ(ReadText("bg\\title.png"), "title");
  EXPECT_EQ(ReadText("se\\click.ogg"), "click");
  ResFileRecord rec;
  EXPECT_EQ(Find("deep.txt", &rec), 0);
  EXPECT_EQ(Find("other.txt", &rec), 0);
  // 2 means found in a pack that could be opened. The tests below also meet 0 for an unknown name
  // and -2 for a pack that can no longer be opened.
  EXPECT_EQ(Find("se\\click.ogg", &rec), 2);
  EXPECT_EQ(rec.sourceKind, RES_SOURCE_PACK);
  // Pack numbers are zero-based positions in g_packPaths, so 1 is the pac\Voice.Zpf registered
  // above.
  EXPECT_EQ(rec.packNumber, 1);
  EXPECT_EQ(rec.fileType, 6);
  EXPECT_TRUE(Plat_DialogLog().empty());
  EXPECT_EQ(g_releaseData, 0);
}

TEST_F(PackIndexTest, RegistrationOrderIsSortedByNameWithoutCase) {
  // Written out of order on purpose. A sort by plain bytes would give A, C, a_, b; folding case
  // gives A, a_, b, C. "A.zpf" precedes "a_.zpf" because '.' is a lower byte than '_'.
  for (const char* name : {"b.zpf", "C.zpf", "A.zpf", "a_.zpf"})
    WritePack(name, {PackEntry(std::string(name) + ".txt", Text(name))});
  ASSERT_EQ(Pack_BuildIndex(), 0);
  ASSERT_EQ(g_packCount, 4);
  EXPECT_STREQ(g_packPaths[0], ".\\A.zpf");
  EXPECT_STREQ(g_packPaths[1], ".\\a_.zpf");
  EXPECT_STREQ(g_packPaths[2], ".\\b.zpf");
  EXPECT_STREQ(g_packPaths[3], ".\\C.zpf");
}

TEST_F(PackIndexTest, UpdatePacksOverrideEarlierEntries) {
  // Five pack files are written but four are registered, since both update2 packs compete for one
  // slot. Their numbers, not their folders, then decide the order: update1 from pac comes before
  // Update3 from the program folder.
  WritePack("base.zpf", {PackEntry("a.txt", Text("base a")), PackEntry("b.txt", Text("base b")),
                         PackEntry("c.txt", Text("base c"))});
  WritePack("update2.zpf", {PackEntry("a.txt", Text("dot update2 a"))});
  WritePack("pac/UPDATE2.ZPF", {PackEntry("A.TXT", Text("pac update2 a"))});   // the later find wins
  WritePack("pac/update1.zpf", {PackEntry("b.txt", Text("update1 b")), PackEntry("a.txt", Text("update1 a"))});
  WritePack("Update3.zpf", {PackEntry("b.txt", Text("update3 b"), PACK_WRITE_ZLIB)});

  ASSERT_EQ(Pack_BuildIndex(), 0) << Pack_LastReport().code;
  // base, then update1, update2 (from pac), update3.
  ASSERT_EQ(g_packCount, 4);
  EXPECT_STREQ(g_packPaths[1], ".\\pac\\update1.zpf");
  EXPECT_STREQ(g_packPaths[2], ".\\pac\\UPDATE2.ZPF");
  EXPECT_STREQ(g_packPaths[3], ".\\Update3.zpf");
  // a.txt goes from base to update1 to the pac copy of update2. The text "dot update2 a" can't
  // appear, as that pack lost its slot.
  EXPECT_EQ(ReadText("a.txt"), "pac update2 a");
  // Replaced twice: "base b" by update1, then by the compressed entry of update3. c.txt is in no
  // update pack and keeps its base text.
  EXPECT_EQ(ReadText("b.txt"), "update3 b");
  EXPECT_EQ(ReadText("c.txt"), "base c");
  // The flag records that equal hashes were met, even when an update pack settles them without an
  // error.
  EXPECT_EQ(g_packDuplicateSeen, 1);
  EXPECT_TRUE(Plat_DialogLog().empty());
}

// Packs may claim any hash for any name: entries are written with the hash
// given here. Each case lists its packs in registration order and the hash
// every entry holds once the index is built.
TEST_F(PackIndexTest, UpdateOverridesFollowTheNewHashOfTheEntryTheyReplace) {
  // hash is poked into the pack file before the build; after is the value expected in g_packHashes
  // once all overrides are done.
  struct Entry {
    const char* name;
    uint32_t hash;
    uint32_t after;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<Entry>>> packs;
    uint8_t duplicateSeen;
  };
  // In these tables an overridden entry moves to hash 0, or to 1 if it was under 0 already. In the
  // first case base b.txt goes from 5 to 0 through update1, then to 1 because update2 brings b.txt
  // under 0. The B.TXT of update1 stays at 5, since an override needs both hash and name to match.
  // d.txt keeps 0 for the same reason: its name differs.
  const Case cases[] = {
      // Three names on one hash; the middle one is replaced twice, the second
      // time under the hash the first replacement gave it.
      {"chain of three",
       {{"base.zpf", {{"a.txt", 5, 0}, {"b.txt", 5, 1}, {"c.txt", 5, 0}, {"d.txt", 0, 0}}},
        {"update1.zpf", {{"B.TXT", 5, 5}}},
        {"update2.zpf", {{"b.txt", 0, 0}, {"a.txt", 5, 5}, {"C.txt", 5, 5}}}},
       1},
      // The replaced entry's new hash is held by an entry of the same name
      // already: that one is met by the next override.
      {"new hash already held",
       {{"base.zpf", {{"x.txt", 1, 0}, {"X.TXT", 0, 1}}},
        {"update1.zpf", {{"x.txt", 0, 0}}},
        {"update2.zpf", {{"x.txt", 1, 1}}}},
       1},
      {"distinct hashes", {{"base.zpf", {{"a.txt", 7, 7}}}, {"update1.zpf", {{"a.txt", 8, 8}}}}, 0},
  };
  // The index and the folder outlive a loop pass, so both are cleared first; a pack left from an
  // earlier case would change the counts and the overrides.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFolder();
    Pack_ResetIndex();
    PackWriterOptions options;
    // The second case puts x.txt and X.TXT, equal but for case, into one pack.
    options.allowDuplicates = true;
    std::vector<std::vector<uint32_t>> entryOffsets;
    for (const auto& [path, entries] : c.packs) {
      std::vector<PackWriterEntry> written;
      for (const Entry& e : entries) written.push_back(PackEntry(e.name, Text("x")));
      PackLayout layout = WritePack(path, written, options);
      ASSERT_EQ(layout.entries.size(), entries.size());
      std::vector<uint32_t> offsets;
      for (size_t i = 0; i < entries.size(); i++) {
        // An index entry starts with its four-byte hash. The index stores the position just after
        // it, which is why the offset kept for the comparison below is indexEntry + 4.
        PokeU32(path, layout.entries[i].indexEntry, entries[i].hash);
        offsets.push_back(uint32_t(layout.entries[i].indexEntry + 4));
      }
      entryOffsets.push_back(offsets);
    }
    ASSERT_EQ(Pack_BuildIndex(), 0) << Pack_LastReport().code;
    ASSERT_EQ(g_packCount, int32_t(c.packs.size()));
    EXPECT_EQ(g_packDuplicateSeen, c.duplicateSeen);
    uint32_t expected = 0;
    for (size_t p = 0; p < c.packs.size(); p++) {
      for (size_t e = 0; e < c.packs[p].second.size(); e++, expected++) {
        SCOPED_TRACE(testing::Message() << c.packs[p].first << " " << c.packs[p].second[e].name);
        // The sort moves rows, so an entry is searched by owning pack and offset, a pair no other
        // entry shares. A missing entry leaves i at g_packFileCount, and the assertion stops the
        // test before the array is read there.
        uint32_t i = 0;
        while (i < g_packFileCount && !(g_packOwner[i] == p && g_packEntryOffsets[i] == entryOffsets[p][e])) i++;
        ASSERT_LT(i, g_packFileCount);
        EXPECT_EQ(g_packHashes[i], c.packs[p].second[e].after);
      }
    }
    // Overridden entries are rehashed, not removed: the first case still counts 4 + 1 + 3 = 8.
    EXPECT_EQ(g_packFileCount, expected);
    EXPECT_TRUE(std::is_sorted(g_packHashes, g_packHashes + g_packFileCount));
    EXPECT_TRUE(Plat_DialogLog().empty());
  }
}

// The name reported is that of the later entry, in its own spelling: for Same.txt followed by
// sAME.TXT it is the second. The build fails with -1, yet the report is not fatal and no quit is
// requested.
TEST_F(PackIndexTest, DuplicateNamesOutsideUpdatePacksStopStartUp) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<PackWriterEntry>>> packs;
    const char* reportedName;
  };
  const Case cases[] = {
      {"two packs", {{"a.zpf", {PackEntry("Same.txt", Text("1"))}}, {"b.zpf", {PackEntry("sAME.TXT", Text("2"))}}},
       "sAME.TXT"},
      {"one pack", {{"a.zpf", {PackEntry("x.txt", Text("1")), PackEntry("X.txt", Text("2"))}}}, "X.txt"},
      // A pack named like an update pack in the wrong way is no update pack.
      {"update10", {{"a.zpf", {PackEntry("y.txt", Text("1"))}}, {"update10.zpf", {PackEntry("y.txt", Text("2"))}}},
       "y.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFolder();
    PackWriterOptions dup;
    dup.allowDuplicates = true;
    for (const auto& [path, entries] : c.packs) WritePack(path, entries, dup);
    // Dialogs, error text, last report and quit flag are globals, so each is reset to keep one
    // case's report from satisfying the next case's checks.
    Plat_DialogLogClear();
    Err_ResetForTest();
    Pack_ClearLastReport();
    g_quitRequested = 0;
    EXPECT_EQ(Pack_BuildIndex(), -1);
    EXPECT_EQ(Pack_LastReport().code, 104150u);
    EXPECT_EQ(Pack_LastReport().fatal, 0);
    EXPECT_STREQ(Pack_LastReport().arg, c.reportedName);
    EXPECT_TRUE(ErrorTextHas(std::string("\n[") + c.reportedName + "]\x82\xaa\n")) << g_errorText;
    EXPECT_EQ(g_quitRequested.load(), 0);
    EXPECT_EQ(g_packDuplicateSeen, 1);
    ASSERT_FALSE(Plat_DialogLog().empty());
    EXPECT_EQ(Plat_DialogLog().back().kind, 1);
  }
}

// Equal hashes alone are no duplicate: the names must be compared too. Without that, the build
// would stop as in the previous test, or one name would return the other's data.
TEST_F(PackIndexTest, EqualHashesWithDifferentNamesAreBothFound) {
  // A real 32-bit collision of the name hash.
  const char* a = "bg\\c0064454.png";
  const char* b = "bg\\c0067411.png";
  ASSERT_EQ(Pack_NameHash(a, strlen(a)), Pack_NameHash(b, strlen(b)));
  WritePack("one.zpf", {PackEntry(a, Text("first"))});
  WritePack("two.zpf", {PackEntry("BG/C0067411.PNG", Text("second"))});
  ASSERT_EQ(Pack_BuildIndex(), 0);
  EXPECT_EQ(g_packDuplicateSeen, 1);
  EXPECT_EQ(ReadText(a), "first");
  EXPECT_EQ(ReadText(b), "second");
}

// The presence of this one entry switches g_releaseData on, whatever the case of its name. Reading
// still works here because the working folder has not moved since the build.
TEST_F(PackIndexTest, ProjectFileInAnyCaseMarksReleaseData) {
  WritePack("game.zpf", {PackEntry("ZTBIN\\ZTCFG.ZBN", Text("cfg"))});
  ASSERT_EQ(Pack_BuildIndex(), 0);
  EXPECT_EQ(g_releaseData, 1);
  EXPECT_EQ(ReadText("ztbin\\ztcfg.zbn"), "cfg");
}

TEST_F(PackIndexTest, IndexIsSortedAndEveryNameIsFound) {
  std::vector<PackWriterEntry> one, two;
  // Odd numbers go to one pack and even ones to the other, and every third entry is compressed, so
  // both packs mix stored and compressed data. Each entry holds its own name, which makes a
  // mixed-up lookup visible.
  for (int i = 0; i < 300; i++) {
    std::string name = "img\\" + std::to_string(i * 7919) + ".png";
    (i % 2 ? one : two).push_back(PackEntry(name, Text(name.c_str()), i % 3 ? PACK_WRITE_STORED : PACK_WRITE_ZLIB));
  }
  WritePack("one.zpf", one);
  WritePack("two.zpf", two);
  ASSERT_EQ(Pack_BuildIndex(), 0);
  ASSERT_EQ(g_packFileCount, 300u);
  EXPECT_TRUE(std::is_sorted(g_packHashes, g_packHashes + g_packFileCount));
  for (int i = 0; i < 300; i++) {
    std::string name = "img\\" + std::to_string(i * 7919) + ".png";
    ASSERT_EQ(ReadText(name.c_str()), name);
  }
  ResFileRecord rec;
  // 1 is not a multiple of 7919, so this name was never written.
  EXPECT_EQ(Find("img\\1.png", &rec), 0);
}

TEST_F(PackIndexTest, SortHandlesOrderedReversedAndEqualKeys) {
  const uint32_t n = 5000;
  struct Case {
    const char* what;
    uint32_t (*key)(uint32_t);
  };
  // The two-value case has a key with the top bit set, which a signed comparison would place
  // before 1. The organ pipe climbs to 2500 and falls back to 1, so most of its keys occur twice,
  // far apart.
  const Case cases[] = {
      {"ascending", [](uint32_t i) { return i; }},
      {"descending", [](uint32_t i) { return 0xffffffffu - i; }},
      {"all equal", [](uint32_t) { return 7u; }},
      {"two values", [](uint32_t i) { return i % 2 ? 0x80000000u : 1u; }},
      {"organ pipe", [](uint32_t i) { return i < 2500 ? i : 5000 - i; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pack_ResetIndex();
    g_packHashes = static_cast<uint32_t*>(calloc(n, 4));
    g_packOwner = static_cast<uint32_t*>(calloc(n, 4));
    g_packEntryOffsets = static_cast<uint32_t*>(calloc(n, 4));
    // Owner and offset are both computed from the hash, so a row torn apart by the sort can be
    // recognised without remembering where it started. Hash 1 must keep owner 0x1235 and offset
    // 0xfffffffe beside it.
    for (uint32_t i = 0; i < n; i++) {
      g_packHashes[i] = c.key(i);
      g_packOwner[i] = g_packHashes[i] ^ 0x1234;   // rows must move together
      g_packEntryOffsets[i] = ~g_packHashes[i];
    }
    // Both bounds are inclusive, hence n - 1.
    Pack_SortIndex(0, n - 1);
    EXPECT_TRUE(std::is_sorted(g_packHashes, g_packHashes + n));
    for (uint32_t i = 0; i < n; i++) {
      ASSERT_EQ(g_packOwner[i], g_packHashes[i] ^ 0x1234u);
      ASSERT_EQ(g_packEntryOffsets[i], ~g_packHashes[i]);
    }
  }
}

// ---- packs that lie ----

struct BadPackCase {
  const char* what;
  // Receives an intact pack with two entries and spoils one thing in it. The layout supplies the
  // offsets, so the cases need no positions counted by hand.
  void (*damage)(const std::string& path, const PackLayout& layout);
  int result;
  uint32_t code;       // 0: no report
  bool surveyBox;      // the index survey box
  int packsAfter;      // registered packs afterwards (-1: not checked)
};

// The outcomes fall into three groups. A file without the magic or a whole count is skipped as no
// pack. A wrong version gives a coded report and no registration. A pack whose count can be read
// is registered first, and its faulty index is found only later, so the survey box appears with
// one pack already counted.
const BadPackCase BAD_PACKS[] = {
    {"other magic", [](const std::string& p, const PackLayout&) { PackFolderTest::Poke(p, 0, {'Z', 'P', 'G', 0}); },
     0, 0, false, 0},
    {"header cut before the count",
     [](const std::string& p, const PackLayout&) { PackFolderTest::Truncate(p, 10); }, 0, 0, false, 0},
    {"header cut before the index size",
     [](const std::string& p, const PackLayout&) { PackFolderTest::Truncate(p, 14); }, -1, 0, true, 1},
    {"version 233",
     [](const std::string& p, const PackLayout&) { PackFolderTest::PokeU32(p, PACK_HDR_VERSION, 233); }, -1, 104120,
     false, 0},
    {"index size past the file",
     [](const std::string& p, const PackLayout&) { PackFolderTest::PokeU32(p, PACK_HDR_INDEX_SIZE, 0x7ffffff0u); },
     -1, 0, true, 1},
    {"count beyond the index",
     [](const std::string& p, const PackLayout&) { PackFolderTest::PokeU32(p, PACK_HDR_COUNT, 3); }, -1, 0, true, 1},
    {"name length past the index",
     [](const std::string& p, const PackLayout& l) {
       // The length byte follows the four-byte hash and is stored scrambled, so the value must be
       // scrambled here to be read back as 255. That is far more than what remains of this small
       // index.
       PackFolderTest::Poke(p, l.entries[1].indexEntry + 4, {Pack_ScrambleLength(255)});
     },
     -1, 0, true, 1},
    {"entry header past the index",
     [](const std::string& p, const PackLayout& l) {
       // The last name one byte longer: its type byte and header no longer fit.
       PackFolderTest::PokeU32(p, PACK_HDR_INDEX_SIZE, l.indexSize - 21);
     },
     -1, 0, true, 1},
    {"index cut short by the end of the file",
     [](const std::string& p, const PackLayout& l) { PackFolderTest::Truncate(p, PACK_HEADER_SIZE + l.indexSize - 1); },
     -1, 0, true, 1},
};

TEST_F(PackIndexTest, BadPacksGiveTheirReportAndNoCrash) {
  for (const BadPackCase& c : BAD_PACKS) {
    SCOPED_TRACE(c.what);
    Pack_ResetIndex();
    Plat_DialogLogClear();
    Err_ResetForTest();
    Pack_ClearLastReport();
    g_quitRequested = 0;
    // Written afresh in each pass under the same name, so damage from the case before is
    // overwritten and the folder needs no clearing.
    PackLayout layout = WritePack("bad.zpf", {PackEntry("a.txt", Text("aaaa")), PackEntry("b.txt", Text("bbbb"))});
    c.damage("bad.zpf", layout);
    EXPECT_EQ(Pack_BuildIndex(), c.result);
    EXPECT_EQ(Pack_LastReport().code, c.code);
    EXPECT_EQ(SurveyBoxShown(), c.surveyBox);
    // A coded report must name the pack and ask the program to quit.
    if (c.code) {
      EXPECT_EQ(g_quitRequested.load(), 1);
      EXPECT_STREQ(Pack_LastReport().arg, ".\\bad.zpf");
      EXPECT_TRUE(ErrorTextHas("[.\\bad.zpf]")) << g_errorText;
    }
    // A skipped file must stay silent: the user sees no dialog for something that isn't a pack.
    if (!c.code && !c.surveyBox) {
      EXPECT_TRUE(Plat_DialogLog().empty());
    }
    if (c.packsAfter >= 0) {
      EXPECT_EQ(g_packCount, c.packsAfter);
    }
  }
}

// The first 100 packs stay registered and the 101st makes the build fail. The packs are empty, so
// no duplicate name can cause the error instead.
TEST_F(PackIndexTest, MoreThanAHundredPacks) {
  for (int i = 0; i < 101; i++) WritePack("p" + std::to_string(1000 + i) + ".zpf", {});
  EXPECT_EQ(Pack_BuildIndex(), -1);
  EXPECT_EQ(Pack_LastReport().code, 104130u);
  EXPECT_TRUE(ErrorTextHas(" 100 ")) << g_errorText;
  EXPECT_EQ(g_packCount, 100);
  EXPECT_EQ(g_quitRequested.load(), 1);
}

TEST_F(PackIndexTest, MoreThanTwoHundredThousandEntries) {
  struct Case {
    const char* what;
    std::vector<uint32_t> counts;
    int result;
  };
  // The limit itself is allowed: 199999 + 1 = 200000 passes. In the last case 0xffffffff + 2 is 1
  // in 32 bits, which would slip under the limit if only the wrapped sum were tested.
  const Case cases[] = {
      {"exactly the limit", {199999, 1}, 0},
      {"one too many", {200001}, -1},
      {"a sum that wraps in 32 bits", {0xffffffffu, 2}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFolder();
    Pack_ResetIndex();
    Pack_ClearLastReport();
    // Headers alone: registration reads no further.
    for (size_t i = 0; i < c.counts.size(); i++) {
      std::string path = "h" + std::to_string(i) + ".zpf";
      WritePack(path, {});
      PokeU32(path, PACK_HDR_COUNT, c.counts[i]);
    }
    // Calls the folder walk alone. A full build would go on to read the indexes, and these packs
    // have no entries behind the counts they claim.
    ASSERT_EQ(Pack_ScanFolders(1, "."), c.result);
    EXPECT_EQ(Pack_LastReport().code, c.result ? 104140u : 0u);
    if (c.result) {
      EXPECT_TRUE(ErrorTextHas(" 200000 ")) << g_errorText;
    }
  }
}

TEST_F(PackIndexTest, FolderLevelLimit) {
  // The start-up walk looks one level deep; a deeper walk stops above level 31.
  std::string path = ".";
  for (int i = 0; i < 33; i++) path += "/pac";
  std::filesystem::create_directories(path);
  WritePack(path + "/deep.zpf", {PackEntry("deep.txt", Text("d"))});
  // With 40 levels allowed, the walk follows the 33 nested folders until it hits its own limit and
  // reports that as an error.
  EXPECT_EQ(Pack_ScanFolders(40, "."), -1);
  EXPECT_EQ(Pack_LastReport().code, 104111u);
  Pack_ResetIndex();
  Pack_ClearLastReport();
  // With 31 levels allowed, the walk ends quietly at the depth asked for. deep.zpf lies below
  // that, so success comes with no pack registered.
  EXPECT_EQ(Pack_ScanFolders(31, "."), 0);
  EXPECT_EQ(g_packCount, 0);
}

TEST_F(PackIndexTest, PackThatVanishesAfterTheIndexIsReportedByLookups) {
  WritePack("gone.zpf", {PackEntry("a.txt", Text("a"))});
  ASSERT_EQ(Pack_BuildIndex(), 0);
  ResFileRecord rec;
  ASSERT_EQ(Find("a.txt", &rec), 2);
  std::filesystem::remove("gone.zpf");
  // The name is still in the index, so the answer is -2 rather than the 0 of an unknown name. The
  // lookup itself notices that the pack is gone.
  EXPECT_EQ(Find("a.txt", &rec), -2);
  rec.data = nullptr;
  // Reading through the record fails with its own code and leaves a report naming the pack, as
  // registered.
  EXPECT_EQ(Pack_ReadEntry(&rec, "a.txt"), -3);
  EXPECT_EQ(Pack_LastReport().code, 901040u);
  EXPECT_STREQ(Pack_LastReport().arg, ".\\gone.zpf");
}

TEST_F(PackIndexTest, LookupsAreAnchoredAtTheProgramFolder) {
  // Development data: the working folder may move after start-up, the packs
  // stay those of the program folder. Release data opens them as registered.
  WritePack("pac/Data.zpf", {PackEntry("a.txt", Text("a"))});
  ASSERT_EQ(Pack_BuildIndex(), 0);
  std::filesystem::create_directory("elsewhere");
  // From here the registered path ".\\pac\\Data.zpf" no longer leads to the pack, so the read
  // below succeeds only if the program folder is put in front.
  ASSERT_EQ(chdir("elsewhere"), 0);
  EXPECT_EQ(ReadText("a.txt"), "a");
  // Set by hand, as this pack has no project file. The same lookup now uses the relative path and
  // fails until the working folder is moved back.
  g_releaseData = 1;
  ResFileRecord rec;
  EXPECT_EQ(Find("a.txt", &rec), -2);
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(Find("a.txt", &rec), 2);
}

// Both spellings must give one value, since lookups rely on the hash ignoring case.
TEST_F(PackIndexTest, NameHashIsTheFullMurmurOfTheLowerCasedName) {
  // The unmasked hash: bit 31 survives.
  EXPECT_EQ(Pack_NameHash("ztbin\\ztcfg.zbn", 15), 0xaaba0742u);
  EXPECT_EQ(Pack_NameHash("ZTBIN\\ZTCFG.ZBN", 15), 0xaaba0742u);
  // A double-byte character whose trail byte is a capital letter keeps it.
  const char sjis[] = "\x83\x41.png";
  // The trail byte 0x41 equals 'A'. Lowering byte by byte would make it 0x61 and turn the
  // character into another one, so the lead byte 0x83 must make the function step over both.
  std::string lowered = sjis;
  Pack_LowerName(lowered.data(), lowered.size());
  EXPECT_EQ(lowered, sjis);
}

}  // namespace
