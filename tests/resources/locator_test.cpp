// The resource locator: names, file types, source order, implicit
// extensions, loads by source and their failures.
#include "locator_test_fixture.h"
#include "resources/res_load.h"
#include "script/script_files.h"

namespace {

// Case is ignored and the text after the last dot decides, so "a.png.txt" gives 0 and "png"
// without a dot gives 0 too. These type numbers are not the codes of the extension order bytes:
// there 6 tries ".webp", which is type 10 here, and sound code 1 tries ".ogg", which is type 6
// here.
TEST(LocatorNames, TypeFromExtension) {
  const struct {
    const char* name;
    int type;
  } cases[] = {
      {"a.bmp", 1}, {"A.PNG", 2}, {"x\\y.jpg", 3}, {"g.Gif", 4}, {"s.wav", 5}, {"o.ogg", 6},
      {"p.psd", 7}, {"z.zcg", 8}, {"e.psb", 9}, {"w.webp", 10},
      {"noext", 0}, {"a.jpeg", 0}, {"a.png.txt", 0}, {"png", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Res_TypeFromExt(c.name), c.type) << c.name;
}

// This is a plain TEST, so the path table that LocatorTest::SetUp builds has to be built by hand
// first.
TEST(LocatorNames, Normalised) {
  Obj_BuildPathTable();
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"BG\\Title", "bg\\title"},
      {"bg/./Sub/../Title.PNG", "bg\\title.png"},
      {"/se\\Click.OGG", "se\\click.ogg"},
      {"my folder\\A b.png", "my folder\\a b.png"},
      // Double-byte characters: a trail byte 0x5C is no separator and a trail
      // byte in A-Z is no letter.
      {"\x83\x5c\\A", "\x83\x5c\\a"},
      {"\x83\x41/B", "\x83\x41\\b"},
  };
  // Traced for "bg/./Sub/../Title.PNG": "." is dropped, ".." takes "Sub" away again, "/" becomes
  // "\" and the letters are lowered, leaving "bg\title.png". A leading separator is dropped as
  // well.
  for (const auto& c : cases) {
    char out[RES_NAME_SIZE];
    ASSERT_EQ(Res_NormalizeName(out, c.in), 0) << c.in;
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

TEST_F(LocatorTest, NamesUnderTheProgramFolderKeepTheirRoot) {
  // The program folder in the engine's form; a file beside the program is
  // found by its absolute name, a rooted name elsewhere stays in the game.
  std::string engineForm = root;
  // Names inside the engine use "\" while root may hold "/", so the separators are turned before
  // the folder is stored.
  for (char& ch : engineForm)
    if (ch == '/') ch = '\\';
  // The closing "\" lets the cases below append a bare file name to the folder.
  Str_Copy(g_exeFolder, sizeof g_exeFolder, (engineForm + "\\").c_str());
  // Lowered to match the lower case that normalised names have.
  Str_LowerAscii(g_exeFolder);
  // Written in mixed case and asked for in lower case, so the lookup of an absolute name must
  // ignore case as well.
  WriteLoose("D3dx9_43.dll", "dll");
  WriteLoose("bg/x.png", "x");
  const struct {
    std::string in;
    int result;
  } cases[] = {
      {std::string(g_exeFolder) + "d3dx9_43.dll", 0},
      {"\\bg\\x.png", 0},
      {std::string(g_exeFolder) + "none.dll", 1},
  };
  // "\bg\x.png" is rooted but does not start with the program folder. It loses its leading
  // separator and is found as bg/x.png in the game folder.
  for (const auto& c : cases) {
    ResFileRecord rec{};
    char out[RES_NAME_SIZE];
    EXPECT_EQ(Res_ResolveFile(&rec, out, c.in.c_str(), RES_KIND_ANY), c.result) << c.in;
  }
  // The folder is a global, so it is emptied to keep later tests from seeing this one.
  g_exeFolder[0] = 0;
}

// Which of packs and loose files comes first, by the two settings bytes, the
// mode and the appended pack.
TEST(LocatorOrder, LooseFilesFirstOnlyWhenPreferredForTheMode) {
  // g_releaseData chooses which preference byte counts: 0 reads dev, 1 reads rel. Row {0, 1, 1, 0}
  // is in release mode, so dev = 1 is ignored, rel = 0 is read and packs come first. The byte must
  // be exactly 1, as dev = 2 gives false, and g_singleFile = 1 puts packs first whatever the
  // others say.
  const struct {
    uint8_t single, release, dev, rel;
    bool looseFirst;
  } cases[] = {
      {0, 0, 1, 0, true},  {0, 0, 0, 1, false}, {0, 1, 0, 1, true}, {0, 1, 1, 0, false},
      {0, 0, 2, 0, false}, {1, 1, 1, 1, false}, {1, 0, 1, 1, false},
  };
  for (const auto& c : cases) {
    g_singleFile = c.single;
    g_releaseData = c.release;
    g_preferLooseDev = c.dev;
    g_preferLooseRelease = c.rel;
    EXPECT_EQ(Res_LooseFirst(), c.looseFirst)
        << int(c.single) << int(c.release) << int(c.dev) << int(c.rel);
  }
  // No fixture clears up after a plain TEST, so the settings go back to 0 here.
  g_singleFile = g_releaseData = g_preferLooseDev = g_preferLooseRelease = 0;
}

// Each row first builds its sources under neutral settings, then applies the settings to be
// tested, then resolves one name. Keeping that order stops a row's settings from influencing how
// its own sources are built.
TEST_F(LocatorTest, SourceOrderUnderEachSetting) {
  // The same name in every source, each with its own bytes.
  enum { PRELOAD = 1, LINK = 2, PACK = 4, LOOSE = 8 };
  const struct {
    // A sum of the bits above; PACK | LOOSE is 12.
    int sources;
    uint8_t release, dev, rel;
    int winner;
  } cases[] = {
      {PRELOAD | LINK | PACK | LOOSE, 0, 1, 1, RES_SOURCE_PRELOAD},
      {LINK | PACK | LOOSE, 0, 1, 1, RES_SOURCE_LINK},
      {PACK | LOOSE, 0, 0, 0, RES_SOURCE_PACK},
      {PACK | LOOSE, 0, 1, 0, RES_SOURCE_LOOSE},
      {PACK | LOOSE, 1, 1, 0, RES_SOURCE_PACK},
      {PACK | LOOSE, 1, 0, 1, RES_SOURCE_LOOSE},
      {PACK, 0, 1, 1, RES_SOURCE_PACK},
      {LOOSE, 0, 0, 0, RES_SOURCE_LOOSE},
  };
  for (const auto& c : cases) {
    // An image left in the cache by the row before would win over the other sources of this row.
    Preload_ResetForTest();
    ClearFolder();
    g_releaseData = 0;
    g_preferLooseDev = g_preferLooseRelease = 0;
    SetLinkFiles({});
    // A row without PACK still gets an indexed pack, but one that lacks the name, so the pack
    // lookup runs and misses.
    SetPack(c.sources & PACK ? std::vector<std::pair<std::string, std::string>>{{"bg/Title.png", "pack"}}
                             : std::vector<std::pair<std::string, std::string>>{{"other.txt", "x"}});
    if (c.sources & LOOSE) WriteLoose("BG/title.PNG", "loose");
    // Preloading reads the image from the pack or the loose file, so those must exist by now.
    if (c.sources & PRELOAD) ASSERT_EQ(Preload_LoadOne(2, "bg/title", RES_KIND_IMAGE), 0);
    // Proves both that the reset emptied the cache and that the preload really filled it;
    // otherwise a wrong winner could have another cause.
    ASSERT_EQ(Preload_CacheCount(2), c.sources & PRELOAD ? 1 : 0);
    // Handed over after the preload, so the cached image was made without the compiler's files and
    // still has to win over them.
    if (c.sources & LINK) SetLinkFiles({{"BG\\TITLE.PNG", "link"}});
    g_releaseData = c.release;
    g_preferLooseDev = c.dev;
    g_preferLooseRelease = c.rel;

    ResFileRecord rec{};
    char out[RES_NAME_SIZE];
    // No extension is given: with the fixture's order, code 1 (".bmp") misses in the sources and
    // code 2 (".png") hits.
    ASSERT_EQ(Res_ResolveFile(&rec, out, "Bg\\Title", RES_KIND_IMAGE), 0);
    EXPECT_STREQ(out, "bg\\title.png");
    EXPECT_EQ(rec.sourceKind, c.winner) << "case with sources " << c.sources;
    // A preloaded hit is a decoded image with no file bytes to compare.
    if (c.winner != RES_SOURCE_PRELOAD) {
      // The load reads the same source.
      ResFileRecord load{};
      // The last argument 1 makes the load look the name up itself, which is why an empty record
      // will do. Tests that pass 0 read by the sourceKind already in the record.
      ASSERT_EQ(Res_LoadFile(&load, out, 1, 1), 0);
      std::string got(load.data, load.data + load.size);
      Mem_Free(load.data);
      EXPECT_EQ(got, c.winner == RES_SOURCE_PACK ? "pack" : c.winner == RES_SOURCE_LINK ? "link" : "loose");
    }
  }
}

TEST_F(LocatorTest, ImplicitExtensionsFollowTheConfiguredOrder) {
  SetPack({{"bg/title.jpg", "jpg in pack"}, {"bg/title.zcg.bmp", "zcg image"}});
  WriteLoose("bg/title.gif", "gif loose");
  WriteLoose("se/click.ogg", "ogg");
  WriteLoose("se/click.wav", "wav");
  // Would be picked up if ".wav" were added to a name that already ends in ".ogg".
  WriteLoose("se/click.OGG.wav", "never tried");
  WriteLoose("data/readme", "plain");
  const struct {
    uint8_t imageOrder[7];
    // As the results show, sound code 1 tries ".ogg" and 2 tries ".wav".
    uint8_t soundOrder[2];
    const char* name;
    int kind;
    int result;
    const char* out;
  } cases[] = {
      // Every source is asked for each extension before the next one.
      {{1, 2, 3, 4, 5, 6, 0}, {1, 2}, "BG\\Title", RES_KIND_IMAGE, 0, "bg\\title.jpg"},
      {{4, 3, 0, 0, 0, 0, 0}, {1, 2}, "bg/title", RES_KIND_IMAGE, 0, "bg\\title.gif"},
      // Codes outside 1-6 are skipped.
      {{0, 7, 9, 4, 0, 0, 0}, {1, 2}, "bg/title", RES_KIND_IMAGE, 0, "bg\\title.gif"},
      {{0, 0, 0, 0, 0, 0, 0}, {1, 2}, "bg/title", RES_KIND_IMAGE, 1, ""},
      // A given extension is the only name tried.
      {{1, 2, 3, 4, 5, 6, 0}, {2, 1}, "se/click.OGG", RES_KIND_SOUND, 0, "se\\click.ogg"},
      {{1, 2, 3, 4, 5, 6, 0}, {2, 1}, "se/click", RES_KIND_SOUND, 0, "se\\click.wav"},
      {{1, 2, 3, 4, 5, 6, 0}, {1, 2}, "se/click", RES_KIND_SOUND, 0, "se\\click.ogg"},
      {{1, 2, 3, 4, 5, 6, 0}, {1, 2}, "bg/title.gif", RES_KIND_IMAGE, 0, "bg\\title.gif"},
      // ".zcg" is no image extension: an image extension is still tried.
      {{1, 2, 0, 0, 0, 0, 0}, {1, 2}, "bg/title.zcg", RES_KIND_IMAGE, 0, "bg\\title.zcg.bmp"},
      // Any file: nothing is added.
      {{1, 2, 3, 4, 5, 6, 0}, {1, 2}, "Data\\ReadMe", RES_KIND_ANY, 0, "data\\readme"},
      {{1, 2, 3, 4, 5, 6, 0}, {1, 2}, "data/readme", RES_KIND_IMAGE, 1, ""},
      // Other kinds are refused.
      {{1, 2, 3, 4, 5, 6, 0}, {1, 2}, "data/readme", 5, -1, ""},
  };
  for (const auto& c : cases) {
    // Seven bytes are replaced; the eighth keeps the 0 that SetUp gave it.
    memcpy(g_imageExtOrder, c.imageOrder, 7);
    memcpy(g_soundExtOrder, c.soundOrder, 2);
    ResFileRecord rec{};
    // The preset text shows that a miss (1) and a refusal (-1) both empty the output name instead
    // of leaving it alone.
    char out[RES_NAME_SIZE] = "junk";
    EXPECT_EQ(Res_ResolveFile(&rec, out, c.name, c.kind), c.result) << c.name;
    EXPECT_STREQ(out, c.out) << c.name;
  }
  EXPECT_TRUE(Plat_DialogLog().empty());
}

TEST_F(LocatorTest, FileTypeBySource) {
  // The contents are single letters and no real images, so the type can come from the name alone,
  // not from the bytes.
  SetPack({{"a.png", "p"}});
  WriteLoose("b.webp", "w");
  SetLinkFiles({{"c.png", "l"}});
  const struct {
    const char* name;
    int source;
    int type;
  } cases[] = {
      {"a.png", RES_SOURCE_PACK, CG_TYPE_PNG},
      {"b.webp", RES_SOURCE_LOOSE, CG_TYPE_WEBP},
      {"c.png", RES_SOURCE_LINK, 0},  // compiler files carry no type
  };
  for (const auto& c : cases) {
    ResFileRecord rec{};
    char out[RES_NAME_SIZE];
    ASSERT_EQ(Res_ResolveFile(&rec, out, c.name, RES_KIND_ANY), 0) << c.name;
    EXPECT_EQ(rec.sourceKind, c.source) << c.name;
    EXPECT_EQ(rec.fileType, c.type) << c.name;
  }
}

TEST_F(LocatorTest, MissingFilesAndTheirErrors) {
  SetPack({{"inpack.png", "p"}});
  ResFileRecord rec{};
  char out[RES_NAME_SIZE];
  // Not found: a plain answer, no report.
  EXPECT_EQ(Res_ResolveFile(&rec, out, "bg/none", RES_KIND_IMAGE), 1);
  // The load turns the resolver's 1 for a missing file into -1.
  EXPECT_EQ(Res_LoadFile(&rec, "bg\\none.png", 0, 1), -1);
  EXPECT_TRUE(Plat_DialogLog().empty());
  EXPECT_EQ(g_quitRequested.load(), 0);

  // With the report flag: 104060 with the name, fatal.
  EXPECT_EQ(Res_LoadFile(&rec, "bg\\none.png", 1, 1), -1);
  EXPECT_TRUE(Shown("[bg\\none.png]"));
  EXPECT_TRUE(Shown(TEXT_NOT_FOUND));
  EXPECT_EQ(g_quitRequested.load(), 1);
  EXPECT_EQ(rec.data, nullptr);

  // A pack holding the name that can no longer be opened: 901040 with the
  // name, from the resolver and from a load.
  ASSERT_EQ(remove("data.zpf"), 0);
  // The index built by SetPack still lists inpack.png, so the name is found and it is opening the
  // pack that fails. Pass 0 asks the resolver, pass 1 the load.
  for (int load = 0; load < 2; load++) {
    // Error state, dialog log and quit flag are cleared so that each pass is judged by its own
    // report.
    Err_ResetForTest();
    Plat_DialogLogClear();
    g_quitRequested = 0;
    if (load) {
      EXPECT_EQ(Res_LoadFile(&rec, "inpack.png", 1, 1), -1);
    } else {
      EXPECT_EQ(Res_ResolveFile(&rec, out, "inpack.png", RES_KIND_ANY), -1);
    }
    EXPECT_TRUE(Shown(TEXT_INTERNAL)) << load;
    EXPECT_TRUE(Shown("inpack.png")) << load;
    EXPECT_EQ(g_quitRequested.load(), 1);
  }
}

TEST_F(LocatorTest, NamesThatDoNotFitAreRefused) {
  WriteLoose("ok.png", "x");
  ResFileRecord rec{};
  char out[RES_NAME_SIZE];
  const std::string longName(300, 'a');
  EXPECT_EQ(Res_ResolveFile(&rec, out, longName.c_str(), RES_KIND_ANY), -1);
  EXPECT_STREQ(out, "");
  // 256 bytes fit alone, but not with ".webp" added; 255 do.
  Err_ResetForTest();
  memset(g_imageExtOrder, 0, sizeof g_imageExtOrder);
  // Code 6 alone leaves ".webp" as the one extension to try.
  g_imageExtOrder[0] = 6;
  const std::string edge(256, 'b');
  EXPECT_EQ(Res_ResolveFile(&rec, out, edge.c_str(), RES_KIND_IMAGE), -1);
  const std::string fits(255, 'b');
  // 255 + 5 is 260 bytes, which fits, so the answer is a plain miss (1). The 256-byte name needs
  // 261 and is refused with -1.
  EXPECT_EQ(Res_ResolveFile(&rec, out, fits.c_str(), RES_KIND_IMAGE), 1);
  // A path longer than the read slot is refused with the read box.
  const std::string huge(2000, 'c');
  ResFileRecord loose{};
  // The source is filled in by hand and the lookup switched off; otherwise the long name would be
  // refused by the resolver before a read was tried.
  loose.sourceKind = RES_SOURCE_LOOSE;
  EXPECT_EQ(Res_LoadFile(&loose, huge.c_str(), 1, 0), -3);
  EXPECT_EQ(loose.data, nullptr);
}

TEST_F(LocatorTest, LoadReadsEachSource) {
  SetPack({{"p.bin", "from pack"}});
  WriteLoose("Dir/L.bin", "from disk");
  WriteLoose("empty.bin", "");
  SetLinkFiles({{"k.bin", "from compiler"}});
  const struct {
    const char* name;
    int source;
    const char* bytes;
  } cases[] = {
      {"p.bin", RES_SOURCE_PACK, "from pack"},
      {"dir\\l.bin", RES_SOURCE_LOOSE, "from disk"},
      {"k.bin", RES_SOURCE_LINK, "from compiler"},
      {"empty.bin", RES_SOURCE_LOOSE, ""},
  };
  for (const auto& c : cases) {
    ResFileRecord rec{};
    ASSERT_EQ(Res_LoadFile(&rec, c.name, 1, 1), 0) << c.name;
    EXPECT_EQ(rec.sourceKind, c.source);
    // Holds for the empty file too: size 0 still comes with a buffer, which the caller frees.
    ASSERT_NE(rec.data, nullptr) << c.name;
    EXPECT_EQ(std::string(rec.data, rec.data + rec.size), c.bytes);
    Mem_Free(rec.data);
  }
  // The compiler's own bytes are copied, never handed out.
  ResFileRecord rec{};
  ASSERT_EQ(Res_LoadFile(&rec, "k.bin", 1, 1), 0);
  EXPECT_NE(rec.data, linkData[0].data());
  Mem_Free(rec.data);

  // No known source.
  ResFileRecord none{};
  // With the lookup off, an unknown source gives -2 and no dialog, even though the report flag is
  // set.
  none.sourceKind = 7;
  EXPECT_EQ(Res_LoadFile(&none, "p.bin", 1, 0), -2);
  EXPECT_TRUE(Plat_DialogLog().empty());
}

TEST_F(LocatorTest, PreloadedNameCannotBeReadAsBytes) {
  WriteLoose("cg/face.png", "abc");
  // FakeDecode accepts "abc" because its first byte is neither 'F' nor 'M'.
  ASSERT_EQ(Preload_LoadOne(0, "cg/face", RES_KIND_IMAGE), 0);
  ResFileRecord rec{};
  char out[RES_NAME_SIZE];
  ASSERT_EQ(Res_ResolveFile(&rec, out, "CG\\Face", RES_KIND_IMAGE), 0);
  EXPECT_EQ(rec.sourceKind, RES_SOURCE_PRELOAD);
  EXPECT_EQ(rec.fileType, CG_TYPE_PNG);
  // The record points at the cache, which holds pixels and not the file, so the load answers -1
  // with a message box.
  EXPECT_EQ(Res_LoadFile(&rec, out, 1, 0), -1);
  // Must stop the test on failure, as the next lines index entry 0.
  ASSERT_EQ(Plat_DialogLog().size(), 1u);
  EXPECT_EQ(Plat_DialogLog()[0].text, BOX_CACHE_ERROR);
  EXPECT_EQ(Plat_DialogLog()[0].caption, "");
}

TEST_F(LocatorTest, LooseFileVanishedBetweenLookupAndRead) {
  WriteLoose("gone.png", "x");
  ResFileRecord rec{};
  char out[RES_NAME_SIZE];
  ASSERT_EQ(Res_ResolveFile(&rec, out, "gone.png", RES_KIND_IMAGE), 0);
  ASSERT_EQ(remove("gone.png"), 0);
  // Without a second lookup the load trusts the record's loose source, so the vanished file is a
  // failed read (-3) and not a missing name (-1).
  EXPECT_EQ(Res_LoadFile(&rec, out, 1, 0), -3);
  EXPECT_EQ(rec.data, nullptr);
  EXPECT_TRUE(Shown(std::string("gone.png") + BOX_NOT_READ_TAIL));
}

TEST_F(LocatorTest, WholeFileComesThroughTheLocator) {
  SetPack({{"ztbin/zte.zbn", "messages"}});
  WriteLoose("ztbin/Loose.TXT", "loose text");
  std::vector<uint8_t> out;
  ASSERT_TRUE(Res_LoadWholeFile("ZTBIN\\zte.zbn", &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "messages");
  // The same vector is used again and must hold the new bytes alone, not both files.
  ASSERT_TRUE(Res_LoadWholeFile("ztbin/loose.txt", &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "loose text");
  // A miss answers false and shows nothing, leaving the report to the caller.
  EXPECT_FALSE(Res_LoadWholeFile("ztbin/none.txt", &out));
  EXPECT_TRUE(Plat_DialogLog().empty());
}

// A compiled file that cannot be read is reported once, with the real
// cause: the locator's or the reader's report is not followed by "does not
// exist" (the last report is the one the error text keeps).
TEST_F(LocatorTest, FailedWholeFileLoadIsReportedOnceWithItsCause) {
  const std::string TEXT_DAMAGED = "PacFile = ";  // 104100
  const struct {
    const char* what;
    // Runs after the index is built, so the entry is known and the failure comes from reading it.
    void (*spoil)(const PackLayout& l);
    std::string shown;
  } cases[] = {
      {"missing", [](const PackLayout&) {}, TEXT_NOT_FOUND},
      {"damaged beyond repair",
       [](const PackLayout& l) {
         // Parity can restore one 1024-byte block. Offsets 3 and 1027 lie in two different blocks,
         // which puts the entry beyond repair.
         FlipByte("data.zpf", l.entries[0].data + 3);
         FlipByte("data.zpf", l.entries[0].data + 1024 + 3);
       },
       TEXT_DAMAGED},
      {"entry outside the file",
       [](const PackLayout& l) { PokeU64("data.zpf", l.entries[0].header + PACK_EH_OFFSET, 1u << 30); },
       TEXT_DAMAGED},
      {"pack gone after indexing", [](const PackLayout&) { ASSERT_EQ(remove("data.zpf"), 0); }, TEXT_INTERNAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pack_ResetIndex();
    std::vector<PackWriterEntry> entries = {PackEntry("ztbin\\zte.zbn", SampleBytes(3000, 9))};
    const std::string name = std::string(c.what) == "missing" ? "ztbin\\none.zbn" : "ztbin\\zte.zbn";
    PackLayout l = WritePack("data.zpf", entries);
    ASSERT_EQ(Pack_BuildIndex(), 0);
    c.spoil(l);
    Err_ResetForTest();
    Plat_DialogLogClear();
    g_quitRequested = 0;
    std::vector<uint8_t> out;
    EXPECT_FALSE(Scr_ReadFile(name.c_str(), true, &out));
    EXPECT_NE(std::string(g_errorText).find(c.shown), std::string::npos) << g_errorText;
    EXPECT_EQ(g_quitRequested.load(), 1);
    // g_errorText keeps the last report, so finding the "does not exist" text here would mean that
    // a second report had covered the real cause.
    if (c.shown != TEXT_NOT_FOUND) {
      EXPECT_EQ(std::string(g_errorText).find(TEXT_NOT_FOUND), std::string::npos) << g_errorText;
    } else {
      EXPECT_NE(std::string(g_errorText).find(name), std::string::npos) << g_errorText;
    }
  }
}

TEST_F(LocatorTest, WritableFolderTest) {
  const struct {
    const char* folder;
    uint8_t notWritable;
  } cases[] = {{"", 0}, {".", 0}, {"no/such/folder", 1}};
  for (const auto& c : cases) {
    Str_Copy(g_projectFolder, sizeof g_projectFolder, c.folder);
    // Starting from 2, which is neither answer, shows that the test writes the flag for a writable
    // folder as well as for a missing one.
    g_folderNotWritable = 2;
    Res_TestWritable();
    EXPECT_EQ(g_folderNotWritable, c.notWritable) << c.folder;
  }
  // Emptied so that the missing folder of the last row does not reach later tests.
  g_projectFolder[0] = 0;
  // The probe file is gone again.
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_NE(e.path().filename().string().rfind("ini", 0), 0u) << e.path();
}

}  // namespace
