// The compiler hand-over, run against the stand-in compiler copied into a
// temporary game folder as system/ZURez/ZURez.exe.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/tables.h"
#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/process/plat_process.h"
#include "platform/process/plat_shm.h"
#include "script/compiler_link.h"

namespace fs = std::filesystem;

// Start-up's tables are built while the compiler works; each test runs in a
// process of its own, so the scratch text shows whether they were built.
static bool TablesBuilt() { return strcmp(g_scratchText, "revartnaz") == 0; }

namespace {

// "ZANTRAコンパイラとデータ通信が出来ませんでした。"
const char NO_DATA_LINK[] =
    "ZANTRA\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xc6\x83" "f\x81[\x83^\x92\xca\x90M\x82\xaa\x8fo\x97\x88\x82"
    "\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// "ZANTRAコンパイラを起動できませんでした。"
const char NO_START[] =
    "ZANTRA\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xf0\x8bN\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82"
    "\xc5\x82\xb5\x82\xbd\x81" "B";
// "ZANTRAコンパイラから応答がありませんでした。"
const char NO_ANSWER[] =
    "ZANTRA\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xa9\x82\xe7\x89\x9e\x93\x9a\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// "ZANTRAコンパイラが返したプロジェクトフォルダに移動できませんでした。"
const char NO_PROJECT_FOLDER[] =
    "ZANTRA\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xaa\x95\xd4\x82\xb5\x82\xbd\x83v\x83\x8d\x83W\x83"
    "F\x83N\x83g\x83t\x83H\x83\x8b\x83_\x82\xc9\x88\xda\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82"
    "\xc5\x82\xb5\x82\xbd\x81" "B";

const char* const DEFAULT_TITLE = "ZANTRA Debug Info.";
const char* const COMPILER_REL = "system/ZURez/ZURez.exe";

struct FileSpec {
  std::string name;
  std::string bytes;
};

// "files" and "project" in a config line are filled in by the fixture.
struct LinkSetup {
  std::vector<FileSpec> files;   // handed over with the prefix "ztbin\"
  std::vector<std::string> cfg;  // further stand-in settings
  bool answerProject = true;     // answer the folder "PROJ" (on disk "proj")
};

class CompilerLink : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zt-link-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    game_ = root_ + "/game";
    fs::create_directories(game_);
    fs::create_directories(root_ + "/proj");
    // The project folder as the compiler answers it: engine form, another
    // letter case than on disk.
    projectAnswer_ = root_ + "/PROJ";
    for (char& c : projectAnswer_) if (c == '/') c = '\\';
    static int serial = 0;
    suffix_ = "-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    Plat_ShmSetNameSuffix(suffix_.c_str());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(game_.c_str()), 0);
    Scr_SetCompilerWaitLimit(20000);
    Plat_DialogEchoToStderr(false);
    Plat_DialogLogClear();
    Err_ResetForTest();
    g_errorDialogTitle = DEFAULT_TITLE;
    g_quitRequested = 0;
    snprintf(g_exeFolder, PATH_BUF, "%s", "\\home\\dev\\game\\");
    g_projectFolder[0] = 0;
  }
  void TearDown() override {
    if (!oldCwd_.empty()) {
      EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }
    Scr_ResetLinkFilesForTest();
    Scr_SetCompilerWaitLimit(LINK_DEFAULT_WAIT_LIMIT_MS);
    g_errorDialogTitle = DEFAULT_TITLE;
    g_quitRequested = 0;
    Plat_ShmUnlink(Link_Block1Name().c_str());
    Plat_ShmUnlink(Link_Block2Name().c_str());
    Plat_ShmSetNameSuffix(nullptr);
    if (!root_.empty()) fs::remove_all(root_);
  }

  void InstallCompiler(const char* rel, fs::perms perms) {
    fs::path dst = fs::path(game_) / rel;
    fs::create_directories(dst.parent_path());
    fs::copy_file(fs::path(ZT_BUILD_DIR) / "zt_compiler_stub", dst);
    fs::permissions(dst, perms);
    compilerDir_ = dst.parent_path().string();
  }
  void Prepare(const LinkSetup& s, const char* rel = COMPILER_REL,
               fs::perms perms = fs::perms::owner_all) {
    InstallCompiler(rel, perms);
    fs::create_directories(root_ + "/files");
    for (const FileSpec& f : s.files) std::ofstream(root_ + "/files/" + f.name, std::ios::binary) << f.bytes;
    std::ofstream cfg(compilerDir_ + "/ZURez.cfg", std::ios::binary);
    cfg << "suffix=" << suffix_ << "\nlog=" << root_ << "/log.txt\nfiles=" << root_ << "/files\nprefix=ztbin\\\n";
    if (s.answerProject) cfg << "project=" << projectAnswer_ << "\n";
    for (const std::string& line : s.cfg) cfg << line << "\n";
  }
  std::string Log() {
    std::ifstream in(root_ + "/log.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Cwd() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
  }
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const PlatDialogRecord& r : Plat_DialogLog()) out.push_back(r.kind == 0 ? r.text : "dialog:" + r.caption);
    return out;
  }
  static bool BlocksRemain() {
    PlatShm* a = Plat_ShmOpen(Link_Block1Name().c_str());
    PlatShm* b = Plat_ShmOpen(Link_Block2Name().c_str());
    bool any = a || b;
    Plat_ShmClose(a);
    Plat_ShmClose(b);
    return any;
  }
  // The handed-over list matches the files (sorted, as the stand-in sends
  // them), and each record follows the previous one directly.
  void ExpectFiles(std::vector<FileSpec> files) {
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(g_linkFileCount, int32_t(files.size()));
    for (size_t i = 0; i < files.size(); i++) {
      SCOPED_TRACE(files[i].name);
      const CompiledFileEntry* e = g_linkFiles[i];
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(std::string(e->name), "ztbin\\" + files[i].name);
      ASSERT_EQ(e->length, files[i].bytes.size());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->data), e->length), files[i].bytes);
      EXPECT_EQ(e->data, reinterpret_cast<const uint8_t*>(e->name) + strlen(e->name) + 1 + 4);
      if (i + 1 < files.size()) {
        EXPECT_EQ(g_linkFiles[i + 1]->name, e->name + strlen(e->name) + 1 + 4 + e->length + 4);
      }
    }
  }

  std::string root_, game_, suffix_, oldCwd_, compilerDir_, projectAnswer_;
};

// ---- Answers the engine takes -------------------------------------------

struct AnswerCase {
  const char* label;
  LinkSetup setup;
  int result;
  bool entersProject;
  const char* dataBlockLine;  // what the stand-in saw as the data block size
  const char* handedOverLine; // what the stand-in copied into it (null: not checked)
};

const AnswerCase ANSWER_CASES[] = {
    // "abc.zbn" with the prefix is 13 characters: a 14-byte name of an
    // empty file, whose successor starts 22 bytes later.
    {"FilesHandedOver",
     {{{"a.zbn", "hello"}, {"abc.zbn", ""}, {"b.bin", std::string("\0\1\2\xff", 4)}}, {}},
     0, true, "data_block=71\n", "handed_over=71\n"},
    {"AnswerAfterAWhile", {{{"x.zbn", "late"}}, {"delay=300"}}, 0, true, nullptr, nullptr},
    // With nothing to hand over the stand-in copies nothing (and must still end
    // cleanly, also under the sanitizers).
    {"NoFilesEmptyBlockIs16Bytes", {{}, {}}, 0, true, "data_block=16\n", "handed_over=0\n"},
    {"ExplicitZeroSizeIs16Bytes", {{}, {"datasize=0", "count=0"}}, 0, true, "data_block=16\n", "handed_over=0\n"},
    // An answer without files needs no data block: ending right after it is
    // no failure.
    {"AnswersThenEnds", {{}, {"mode=quit"}}, 0, true, nullptr, nullptr},
    {"ResultZeroKeepsFolderAndFiles", {{{"a.zbn", "kept"}}, {"result=0"}}, 1, false, nullptr, nullptr},
    {"ResultOtherThanOneFails", {{}, {"result=2"}}, 1, false, nullptr, nullptr},
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.label; }

class CompilerLinkAnswer : public CompilerLink, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CompilerLinkAnswer, Outcome) {
  const AnswerCase& c = GetParam();
  Prepare(c.setup);
  EXPECT_EQ(Scr_RunCompiler(), c.result);
  EXPECT_TRUE(BoxTexts().empty());
  ExpectFiles(c.setup.files);
  // The folder is taken either way; only success enters it.
  EXPECT_STREQ(g_projectFolder, projectAnswer_.c_str());
  EXPECT_EQ(Cwd(), c.entersProject ? root_ + "/proj" : game_);
  if (c.dataBlockLine) {
    EXPECT_NE(Log().find(c.dataBlockLine), std::string::npos) << Log();
  }
  if (c.handedOverLine) {
    EXPECT_NE(Log().find(c.handedOverLine), std::string::npos) << Log();
  }
  EXPECT_FALSE(BlocksRemain());
  EXPECT_TRUE(TablesBuilt());
}

INSTANTIATE_TEST_SUITE_P(Table, CompilerLinkAnswer, ::testing::ValuesIn(ANSWER_CASES),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Failures -------------------------------------------------------------

enum Install { NONE, EXECUTABLE, NOT_EXECUTABLE };

struct FailCase {
  const char* label;
  Install install;
  LinkSetup setup;
  uint32_t waitLimitMs;
  int result;
  const char* box;  // null: nothing shown
};

const FailCase FAIL_CASES[] = {
    {"NotExecutable", NOT_EXECUTABLE, {}, 20000, 1, NO_START},
    {"EndsBeforeAnswering", EXECUTABLE, {{}, {"mode=exit"}}, 20000, 1, nullptr},
    {"NeverAnswers", EXECUTABLE, {{}, {"mode=hang"}}, 300, 1, NO_ANSWER},
    {"NeverEndsAfterTheData", EXECUTABLE, {{{"a.zbn", "x"}}, {"mode=linger"}}, 300, 1, NO_ANSWER},
    {"RecordRunsPastBlock", EXECUTABLE, {{{"a.zbn", std::string(20, 'd')}}, {"datasize=20"}}, 20000, -1,
     NO_DATA_LINK},
    {"NameLengthPastBlock", EXECUTABLE, {{{"a.zbn", "x"}}, {"datasize=8"}}, 20000, -1, NO_DATA_LINK},
    {"CountPastRecords", EXECUTABLE, {{{"a.zbn", "x"}}, {"count=3"}}, 20000, -1, NO_DATA_LINK},
    {"HugeCountTinyBlock", EXECUTABLE, {{}, {"count=2147483647", "datasize=16"}}, 20000, -1, NO_DATA_LINK},
    {"NameWithoutNul", EXECUTABLE, {{{"a.zbn", "x"}}, {"name_nul=0"}}, 20000, -1, NO_DATA_LINK},
    {"FolderWithoutNul", EXECUTABLE, {{}, {"folder_nul=0"}}, 20000, -1, NO_DATA_LINK},
    {"ProjectFolderMissing", EXECUTABLE, {{}, {"project=\\no\\such\\folder"}, false}, 20000, 1,
     NO_PROJECT_FOLDER},
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

class CompilerLinkFailure : public CompilerLink, public ::testing::WithParamInterface<FailCase> {};

TEST_P(CompilerLinkFailure, Outcome) {
  const FailCase& c = GetParam();
  Prepare(c.setup, COMPILER_REL, c.install == EXECUTABLE ? fs::perms::owner_all
                                                           : fs::perms::owner_read | fs::perms::owner_write);
  Scr_SetCompilerWaitLimit(c.waitLimitMs);
  EXPECT_EQ(Scr_RunCompiler(), c.result);
  std::vector<std::string> expected;
  if (c.box) expected.push_back(c.box);
  EXPECT_EQ(BoxTexts(), expected);
  EXPECT_EQ(g_linkFileCount, 0);
  EXPECT_EQ(Cwd(), game_);
  EXPECT_FALSE(BlocksRemain());
  EXPECT_EQ(g_quitRequested.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CompilerLinkFailure, ::testing::ValuesIn(FAIL_CASES),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Single paths -----------------------------------------------------------

TEST_F(CompilerLink, MissingCompilerShowsLicenceInformation) {
  EXPECT_EQ(Scr_CheckCompiler(), 1);
  EXPECT_EQ(Scr_RunCompiler(), 1);
  ASSERT_FALSE(Plat_DialogLog().empty());
  const PlatDialogRecord& r = Plat_DialogLog()[0];
  EXPECT_EQ(r.kind, 1);
  EXPECT_EQ(r.caption, "License Information");
  EXPECT_EQ(g_quitRequested.load(), 1);  // fatal
  EXPECT_FALSE(TablesBuilt());
  EXPECT_FALSE(BlocksRemain());
}

// The compiler is found in any letter case and started directly with "zt"
// from the engine's folder; it reads the version and the engine's folder.
TEST_F(CompilerLink, CompilerSeesVersionFolderAndArgument) {
  Prepare({}, "SYSTEM/zurez/zurez.EXE");
  EXPECT_EQ(Scr_CheckCompiler(), 0);
  EXPECT_EQ(Scr_RunCompiler(), 0);
  std::string log = Log();
  EXPECT_NE(log.find("version=555\n"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("folder=") + g_exeFolder + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("argc=2\narg1=zt\n"), std::string::npos) << log;
  EXPECT_NE(log.find("cwd=" + game_ + "\n"), std::string::npos) << log;
  EXPECT_TRUE(TablesBuilt());
}

// Blocks left under our names by a run that crashed are replaced, never read:
// the stale control block already claims an answer.
TEST_F(CompilerLink, StaleBlocksOfACrashedRunAreReplaced) {
  PlatShmError err;
  PlatShm* old1 = Plat_ShmCreate(Link_Block1Name().c_str(), LINK_BLOCK1_SIZE, &err);
  PlatShm* old2 = Plat_ShmCreate(Link_Block2Name().c_str(), 64, &err);
  ASSERT_NE(old1, nullptr);
  ASSERT_NE(old2, nullptr);
  auto* p1 = static_cast<uint8_t*>(Plat_ShmMap(old1));
  auto* p2 = static_cast<uint8_t*>(Plat_ShmMap(old2));
  ASSERT_TRUE(p1 && p2);
  memset(p1, 0x41, LINK_BLOCK1_SIZE);
  p1[0] = 1, p1[1] = p1[2] = p1[3] = 0;  // answer ready
  memset(p2, 0x42, 64);
  Plat_ShmClose(old1);
  Plat_ShmClose(old2);

  Prepare({{{"fresh.zbn", "new"}}, {}});
  EXPECT_EQ(Scr_RunCompiler(), 0);
  EXPECT_TRUE(BoxTexts().empty());
  ExpectFiles({{"fresh.zbn", "new"}});
  EXPECT_NE(Log().find("version=555\n"), std::string::npos);
  EXPECT_FALSE(BlocksRemain());
}

// Shared-memory names are machine-wide: the blocks carry the user id on both
// sides, so blocks another user's crashed run left behind (under that user's
// names, and under the bare names an older build used) neither block the
// hand-over nor get touched.
TEST_F(CompilerLink, BlocksOfAnotherUserAreNoObstacle) {
  const uint32_t other = Plat_UserId() == 65534 ? 65533 : 65534;
  std::vector<std::string> foreign = {Link_BlockName(LINK_BLOCK1_NAME, other),
                                      Link_BlockName(LINK_BLOCK2_NAME, other), LINK_BLOCK1_NAME, LINK_BLOCK2_NAME};
  if (Plat_UserId() != 0) {
    // Only root can leave objects owned by someone else; the names still
    // must not be the bare ones.
    EXPECT_EQ(Link_Block1Name(), std::string(LINK_BLOCK1_NAME) + "." + std::to_string(Plat_UserId()));
    GTEST_SKIP() << "needs root to create another user's objects";
  }
  for (const std::string& name : foreign) {
    std::string full = Plat_ShmFullName(name.c_str());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // As the other user: the object is theirs, open to nobody else.
      if (setgid(other) != 0 || setuid(other) != 0) _exit(2);
      int fd = shm_open(full.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      if (fd < 0 || ftruncate(fd, LINK_BLOCK1_SIZE) != 0) _exit(3);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << full;
  }
  Prepare({{{"mine.zbn", "ok"}}, {}});
  EXPECT_EQ(Scr_RunCompiler(), 0);
  EXPECT_TRUE(BoxTexts().empty());
  ExpectFiles({{"mine.zbn", "ok"}});
  EXPECT_NE(Log().find("block1=/ZANTRACompilerFileMapObject." + std::to_string(Plat_UserId()) + suffix_ + "\n"),
            std::string::npos)
      << Log();
  for (const std::string& name : foreign) {
    std::string full = Plat_ShmFullName(name.c_str());
    struct stat st;
    EXPECT_EQ(stat(("/dev/shm" + full).c_str(), &st), 0) << full << " was removed";
    EXPECT_EQ(st.st_uid, other);
    shm_unlink(full.c_str());
  }
}

// Another hand-over of this user holds the link: it is waited for within the
// limit; past the limit the engine gives up without touching the blocks or
// starting a compiler.
TEST_F(CompilerLink, HandOverOfAnotherEngineIsWaitedFor) {
  Prepare({});
  std::string lockName = Plat_ShmFullName(Link_Block1Name().c_str());
  PlatNamedMutex* other = Plat_NamedMutexCreate(lockName.c_str(), nullptr);
  ASSERT_NE(other, nullptr);
  Scr_SetCompilerWaitLimit(200);
  EXPECT_EQ(Scr_RunCompiler(), -1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{NO_DATA_LINK});
  EXPECT_EQ(Log(), "");

  Plat_DialogLogClear();
  Scr_SetCompilerWaitLimit(20000);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Plat_NamedMutexRelease(other);
  });
  EXPECT_EQ(Scr_RunCompiler(), 0);
  release.join();
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_NE(Log().find("version=555\n"), std::string::npos);
}

// The blocks are this user's alone: creation is exclusive, and an object
// that others may open is never taken.
TEST_F(CompilerLink, SharedBlocksArePrivate) {
  PlatShmError err = PLAT_SHM_OK;
  PlatShm* a = Plat_ShmCreate("zt-private", 100, &err);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Plat_ShmCreate("zt-private", 100, &err), nullptr);
  EXPECT_EQ(err, PLAT_SHM_EXISTS);
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm" + Plat_ShmFullName("zt-private")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  PlatShm* b = Plat_ShmOpen("zt-private");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Plat_ShmSize(b), 100u);
  Plat_ShmClose(b);
  Plat_ShmClose(a);
  ASSERT_EQ(chmod(("/dev/shm" + Plat_ShmFullName("zt-private")).c_str(), 0644), 0);
  EXPECT_EQ(Plat_ShmOpen("zt-private"), nullptr);
  EXPECT_TRUE(Plat_ShmUnlink("zt-private"));
  EXPECT_FALSE(Plat_ShmUnlink("zt-private"));
}

// Lookups: ASCII letters in any case, the first entry in list order wins, and
// a trail byte of a double-byte character is never folded like a letter.
TEST(CompilerLinkFind, NamesWithoutRegardToCase) {
  CompiledFileEntry e[] = {
      {"ztbin\\ztc.zbn", 0, nullptr},  {"ZTBIN\\ZTC.ZBN", 0, nullptr},
      {"\x83" "a.zbn", 0, nullptr},      {"\x83" "A.zbn", 0, nullptr},
      {"ztbin\\ztv.zbn", 0, nullptr},
  };
  CompiledFileEntry* list[] = {&e[0], &e[1], &e[2], &e[3], &e[4]};
  g_linkFiles = list;
  g_linkFileCount = 5;
  const struct {
    const char* name;
    int32_t index;
  } cases[] = {
      {"ztbin\\ztc.zbn", 0}, {"ZtBin\\ZTC.zbn", 0}, {"ztbin\\ZTV.ZBN", 4}, {"\x83" "A.ZBN", 3},
      {"\x83" "a.ZBN", 2},   {"ztbin\\ztc.zb", -1}, {"ztbin\\ztc.zbnx", -1}, {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Scr_FindLinkFile(c.name), c.index) << c.name;
  g_linkFiles = nullptr;
  g_linkFileCount = 0;
}

}  // namespace
