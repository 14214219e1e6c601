/*
 * Checks the layer that maps the game's paths, written with backslashes, Shift-JIS names and any
 * letter case, to real names on a case-sensitive file system. A fixture builds a small tree
 * holding both converted UTF-8 names and raw Shift-JIS ones. The tests first compare path
 * translation alone, then go through opening, reading, creating, removing and listing with game
 * paths, often confirming the result under its real name. The last test needs no tree: it steers
 * the user folder lookup through environment variables and a configuration file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file/plat_file.h"
#include "tests/platform/plat_test_util.h"

// Shift-JIS and UTF-8 spellings of the names used below. ソ and 表 both have
// 0x5C ('\') as their trail byte.
#define SJ_SOHYOU "\x83\x5c\x95\x5c"
#define U8_SOHYOU "\xe3\x82\xbd\xe8\xa1\xa8"
#define SJ_MEMO "\x83\x81\x83\x82"
#define U8_MEMO "\xe3\x83\xa1\xe3\x83\xa2"
// This name and the next differ only in the trail byte, 0x41 against 0x61. Folding case byte by
// byte would turn one character into the other.
#define SJ_A "\x83\x41"   // ア: trail byte 'A'
#define SJ_DI "\x83\x61"  // ヂ: trail byte 'a'
#define U8_DI "\xe3\x83\x82"

// The test framework constructs a new fixture for each test, so a test may delete or add files
// without disturbing the others.
class PlatFile : public ::testing::Test {
 protected:
  TempDir tmp;
  void SetUp() override {
    mkdir((tmp / "Data").c_str(), 0755);
    WriteFile(tmp / "Data/Image.PNG", "png");
    mkdir((tmp / U8_MEMO).c_str(), 0755);            // unpacked with conversion
    WriteFile(tmp / U8_MEMO "/Note.TXT", "note");
    mkdir((tmp / "raw").c_str(), 0755);
    mkdir((tmp / "raw/" SJ_SOHYOU).c_str(), 0755);   // unpacked without conversion
    WriteFile(tmp / "raw/" SJ_SOHYOU "/x.txt", "x");
    WriteFile(tmp / "raw/" SJ_A, "a");
    mkdir((tmp / "cases").c_str(), 0755);
    // Two names that differ only in case need a case-sensitive file system; on another one the
    // second write would replace the first file.
    WriteFile(tmp / "cases/case.txt", "1");
    WriteFile(tmp / "cases/CASE.txt", "2");
  }
  // Game form of a path below the temporary folder: backslashes.
  std::string Game(const std::string& rel) const { return tmp.path + "\\" + rel; }
};

TEST_F(PlatFile, RealPathFindsNamesInAnyCaseAndEncoding) {
  // A path must be split by characters, not bytes. In the RAW row the folder name is 83 5C 95 5C,
  // and both 5C bytes belong to characters; only the backslash after them separates. For Case.Txt
  // neither stored spelling is exact, and CASE.txt wins because 'C' (0x43) sorts before 'c'
  // (0x63).
  struct Case {
    const char* game;  // below the temporary folder
    const char* real;
  } cases[] = {
      {"DATA\\image.png", "Data/Image.PNG"},
      {"data/IMAGE.png", "Data/Image.PNG"},
      {"Data\\\\Image.PNG", "Data/Image.PNG"},           // doubled separator
      {"data\\.\\..\\DATA\\image.png\\", "Data/Image.PNG"},  // dots, trailing separator
      {SJ_MEMO "\\note.txt", U8_MEMO "/Note.TXT"},       // stored in UTF-8
      {"RAW\\" SJ_SOHYOU "\\X.TXT", "raw/" SJ_SOHYOU "/x.txt"},  // raw bytes, trail 0x5C
      {"raw\\" SJ_DI, "raw/" U8_DI},                     // 'a' trail byte is not folded to 'A'
      {"data\\New File.TXT", "Data/New File.TXT"},       // missing: own spelling
      {"nodir\\" SJ_MEMO "\\f", "nodir/" U8_MEMO "/f"},  // missing folder, converted
      {"cases\\case.txt", "cases/case.txt"},             // exact spelling preferred
      {"cases\\CASE.txt", "cases/CASE.txt"},
      {"cases\\Case.Txt", "cases/CASE.txt"},             // else the bytewise smallest
  };
  for (const Case& c : cases)
    EXPECT_EQ(Plat_RealPath(Game(c.game).c_str()), tmp / c.real) << c.game;
}

TEST_F(PlatFile, RealPathRelativeAndRoot) {
  ScopedCwd cwd(tmp.path);
  // A ".." cancels the name before it and is kept when none is left: in data\..\..\x the first one
  // removes data and the second stays, giving ../x. At the root there is nothing above, so extra
  // ones vanish.
  struct Case {
    const char* game;
    const char* real;
  } cases[] = {
      {"DATA\\IMAGE.PNG", "Data/Image.PNG"},
      {".\\data", "Data"},
      {"..\\x", "../x"},
      {"data\\..\\..\\x", "../x"},
      {".", "."},
      {"", ""},
      {"\\..\\..\\", "/"},
      {"\\\\", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plat_RealPath(c.game), c.real) << c.game;
}

TEST_F(PlatFile, SystemPathWalksLinksAsTheSystemDoes) {
  ScopedCwd cwd(tmp.path);
  mkdir((tmp / "deep").c_str(), 0755);
  mkdir((tmp / "deep/er").c_str(), 0755);
  ASSERT_EQ(symlink((tmp / "deep/er").c_str(), (tmp / "in").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (tmp / "dangling").c_str()), 0);
  // The temporary folder may itself be reached through a link, so the expected paths are built on
  // its resolved form. realpath allocates the result, which is freed once copied.
  char* resolved = realpath(tmp.path.c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  std::string base = resolved;
  free(resolved);
  std::string name = base.substr(base.rfind('/') + 1);
  // Links are followed before ".." is applied. "in" leads to deep/er, so "in/.." is deep and
  // "in/../../x" is x in the base folder, whereas cancelling names as text would put it one level
  // higher. An empty result means that no answer can be given, as when ".." follows a folder that
  // does not exist.
  struct Case {
    std::string real;
    std::string system;   // "" cannot be told
  } cases[] = {
      {"Data/Image.PNG", base + "/Data/Image.PNG"},          // from the current folder
      {"../" + name + "/Data", base + "/Data"},
      {base + "/in/new/file", base + "/deep/er/new/file"},   // through the link, the missing rest kept
      {"in/..", base + "/deep"},                              // ".." leaves the link's target
      {"in/../../x", base + "/x"},
      {"Data/Image.PNG/x", base + "/Data/Image.PNG/x"},       // below a file: missing
      {"new/../x", ""},                                       // ".." below a missing folder
      {"dangling", ""},
      {"dangling/x", ""},
      {"/..", "/"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Plat_SystemPath(c.real.c_str()), c.system) << c.real;
}

TEST_F(PlatFile, OpenWriteAndReadBackInAnotherCase) {
  FILE* f = Plat_FOpen(Game("DATA\\Saved.DAT").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The close-on-exec flag keeps the open file from being inherited by programs that this process
  // starts.
  int flags = fcntl(fileno(f), F_GETFD);
  EXPECT_TRUE(flags & FD_CLOEXEC);
  fputs("hello", f);
  // Closing flushes the buffered text, without which the read below could find the file still
  // empty.
  fclose(f);
  std::vector<uint8_t> data;
  ASSERT_TRUE(Plat_ReadWholeFile(Game("data\\saved.dat").c_str(), &data));
  EXPECT_EQ(std::string(data.begin(), data.end()), "hello");
  // The new file keeps the spelling it was created with, while DATA resolves to the existing Data
  // folder.
  EXPECT_TRUE(Plat_FileExists((tmp / "Data/Saved.DAT").c_str()));
  EXPECT_EQ(Plat_FOpen(Game("missing\\x").c_str(), "rb"), nullptr);
}

TEST_F(PlatFile, ExistenceQueries) {
  struct Case {
    const char* game;
    bool file, dir;
  } cases[] = {
      {"data\\image.png", true, false},
      {"DATA", false, true},
      {SJ_MEMO, false, true},
      {"raw\\" SJ_SOHYOU, false, true},
      {"data\\none.png", false, false},
  };
  // Both queries run on every row, so a file must not pass as a folder nor a folder as a file, and
  // a missing name must fail both.
  for (const Case& c : cases) {
    EXPECT_EQ(Plat_FileExists(Game(c.game).c_str()), c.file) << c.game;
    EXPECT_EQ(Plat_IsDirectory(Game(c.game).c_str()), c.dir) << c.game;
  }
}

TEST_F(PlatFile, RemoveFile) {
  EXPECT_TRUE(Plat_RemoveFile(Game("DATA\\IMAGE.png").c_str()));
  EXPECT_FALSE(Plat_FileExists(Game("data\\image.png").c_str()));
  EXPECT_FALSE(Plat_RemoveFile(Game("data\\image.png").c_str()));  // already gone
  EXPECT_FALSE(Plat_RemoveFile(Game("data").c_str()));              // a folder
  EXPECT_TRUE(Plat_IsDirectory(Game("data").c_str()));
}

TEST_F(PlatFile, MakeDirectory) {
  EXPECT_TRUE(Plat_MakeDirectory(Game("DATA\\Save").c_str()));
  EXPECT_TRUE(Plat_IsDirectory((tmp / "Data/Save").c_str()));
  // Success means that the folder exists afterwards, whether or not this call made it; a file of
  // that name is a failure.
  EXPECT_TRUE(Plat_MakeDirectory(Game("data\\SAVE").c_str()));  // already there
  EXPECT_FALSE(Plat_MakeDirectory(Game("data\\image.png").c_str()));  // a file
  EXPECT_FALSE(Plat_MakeDirectory(Game("a\\b").c_str()));  // parent missing
  // Unlike the single-level call above, this one creates missing parents. It reuses Data, accepts
  // the trailing separator and stores the Shift-JIS name in UTF-8.
  EXPECT_TRUE(Plat_MakeDirectoryTree(Game("DATA\\x\\" SJ_MEMO "\\save\\").c_str()));
  EXPECT_TRUE(Plat_IsDirectory((tmp / "Data/x/" U8_MEMO "/save").c_str()));
  EXPECT_FALSE(Plat_MakeDirectoryTree(Game("data\\image.png\\sub").c_str()));
}

TEST_F(PlatFile, ReadWholeFileRefusesWhatIsNotAFileOfSaneSize) {
  // The vector starts filled, and is filled again before the first failure, so that the empty
  // checks prove the call clears old contents on both success and failure.
  std::vector<uint8_t> data{1, 2, 3};
  WriteFile(tmp / "empty", "");
  EXPECT_TRUE(Plat_ReadWholeFile(Game("EMPTY").c_str(), &data));
  EXPECT_TRUE(data.empty());
  data = {1};
  EXPECT_FALSE(Plat_ReadWholeFile(Game("data").c_str(), &data));  // a folder
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(Plat_ReadWholeFile(Game("nothing").c_str(), &data));
  // A FIFO would block a plain read forever.
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(Plat_ReadWholeFile(Game("fifo").c_str(), &data));
  // Over the limit (sparse, so nothing is written).
  int fd = open((tmp / "huge").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // One byte past the limit is the smallest size that must be refused.
  ASSERT_EQ(ftruncate(fd, off_t(PLAT_MAX_WHOLE_FILE + 1)), 0);
  close(fd);
  EXPECT_FALSE(Plat_ReadWholeFile(Game("huge").c_str(), &data));
}

TEST_F(PlatFile, ListDirectoryGivesShiftJisNamesSorted) {
  std::vector<std::string> names;
  ASSERT_TRUE(Plat_ListDirectory(tmp.path.c_str(), &names));
  std::vector<std::string> want{"Data", "cases", "raw", SJ_MEMO};
  EXPECT_EQ(names, want);
  // The vector still holds four names here; expecting just two afterwards shows that a listing
  // replaces the old contents.
  ASSERT_TRUE(Plat_ListDirectory(Game("RAW").c_str(), &names));
  want = {SJ_A, SJ_SOHYOU};  // raw names kept, bytewise order
  EXPECT_EQ(names, want);
  EXPECT_FALSE(Plat_ListDirectory(Game("none").c_str(), &names));
  EXPECT_FALSE(Plat_ListDirectory(Game("data\\image.png").c_str(), &names));
}

TEST(PlatFolders, FollowXdgRules) {
  TempDir home;
  ScopedEnv h("HOME", home.path.c_str());
  // The configuration variable is passed as null so that the lookup falls back to .config under
  // the temporary home.
  ScopedEnv cfg("XDG_CONFIG_HOME", nullptr);
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(Plat_AppDataFolder(), home / ".local/share");
  }
  {
    // A relative value is treated as if the variable were not set.
    ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(Plat_AppDataFolder(), home / ".local/share");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(Plat_AppDataFolder(), "/srv/data");
  }
  EXPECT_EQ(Plat_DocumentsFolder(), home / "Documents");  // no user-dirs.dirs
  mkdir((home / ".config").c_str(), 0700);
  struct Case {
    const char* file;
    std::string want;
  } cases[] = {
      {"# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home / "Dokumente"},
      {"  XDG_DOCUMENTS_DIR=\"/data/docs\"\n", "/data/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", home / "Documents"},  // not $HOME
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", home / "Documents"},
      {"XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", "/b"},
  };
  // The file is rewritten for each row, so the lookup must read it anew every time. $HOME counts
  // only as a whole name, which is why $HOMEWORK gives the default, and the last of several
  // entries wins.
  for (const Case& c : cases) {
    WriteFile(home / ".config/user-dirs.dirs", c.file);
    EXPECT_EQ(Plat_DocumentsFolder(), c.want) << c.file;
  }
  // XDG_CONFIG_HOME moves the file.
  TempDir other;
  WriteFile(other / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/elsewhere\"\n");
  // The old file under .config still says /b, so getting /elsewhere proves that the variable takes
  // precedence.
  ScopedEnv moved("XDG_CONFIG_HOME", other.path.c_str());
  EXPECT_EQ(Plat_DocumentsFolder(), "/elsewhere");
}
