// The configuration tool's logic, run in this process against a dialog that
// the test drives: the settings file it reads, creates and writes, the
// controls it shows, its mutexes and its messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cfgtool/tool.h"
#include "cfgtool/tool_texts.h"
#include "core/settings.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/process/plat_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The file the tool writes on its first run.
Bytes GoldenDefaults() {
  Bytes b(128, 0);
  const uint32_t words[] = {1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 2, 2, 1};
  for (size_t i = 0; i < sizeof words / sizeof words[0]; i++) b[4 * i] = uint8_t(words[i]);
  return b;
}

Bytes WithWord(Bytes b, int word, uint32_t value) {
  if (b.size() < size_t(4 * word + 4)) b.resize(size_t(4 * word + 4), 0);
  for (int i = 0; i < 4; i++) b[size_t(4 * word + i)] = uint8_t(value >> (8 * i));
  return b;
}

// ---- the dialog the test drives ----------------------------------------------

// Controls present in the dialog (1031 is referenced by the tool but absent).
std::map<int, bool> s_controls;
std::vector<std::function<void()>> s_actions;   // run after WM_INITDIALOG, in order
int s_endCode = 0;
int s_runs = 0;
int s_focus = 0;
std::map<int, bool> s_shown;   // the controls as INITDIALOG left them
Bytes s_fileAtShow;
std::string s_settingsPath;

Bytes ReadFile(const std::string& path) {
  Bytes out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back(uint8_t(c));
    fclose(f);
  }
  return out;
}

void WriteFile(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

int GroupOf(int id) {
  for (int g = 0; g < 5; g++)
    if (id >= TOOL_RADIO_GROUPS[g].firstId && id < TOOL_RADIO_GROUPS[g].firstId + TOOL_RADIO_GROUPS[g].count)
      return g;
  return -1;
}

const ToolDialogHost FAKE_HOST = {
    [] {
      s_runs++;
      s_endCode = 0;
      s_fileAtShow = ReadFile(Tool_SettingsPath());
      Tool_DialogProc(TOOL_MSG_INITDIALOG, 0);
      s_shown = s_controls;
      for (auto& a : s_actions) {
        if (s_endCode) break;
        a();
      }
      return s_endCode;
    },
    [](int id, bool on) {
      auto it = s_controls.find(id);
      if (it != s_controls.end()) it->second = on;
    },
    [](int id) {
      auto it = s_controls.find(id);
      return it != s_controls.end() && it->second;
    },
    [](int id) { s_focus = id; },
    [](int code) { s_endCode = code; },
};

// A click as the user makes it: an automatic control changes, then the
// dialog hears of it.
std::function<void()> Click(int id) {
  return [id] {
    if (id >= 1032 && id <= 1035) {
      s_controls[id] = !s_controls[id];
    } else if (int g = GroupOf(id); g >= 0) {
      for (int i = 0; i < TOOL_RADIO_GROUPS[g].count; i++) s_controls[TOOL_RADIO_GROUPS[g].firstId + i] = false;
      s_controls[id] = true;
    }
    Tool_DialogProc(TOOL_MSG_COMMAND, id);
  };
}

class ToolTest : public ::testing::Test {
 protected:
  std::string root, folder, runtime, savedRuntime;
  bool hadRuntime = false;

  void SetUp() override {
    char tmpl[] = "/tmp/zt_cfgtool_XXXXXX";
    root = mkdtemp(tmpl);
    // Real-case folder names: the tool must open files through them.
    folder = root + "/My Game/";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    runtime = root + "/run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const char* old = getenv("XDG_RUNTIME_DIR");
    hadRuntime = old != nullptr;
    if (old) savedRuntime = old;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    UseProgram(folder + "cfgtool");
    s_controls.clear();
    for (int id = 1032; id <= 1049; id++) s_controls[id] = false;
    s_actions.clear();
    s_runs = 0;
    s_endCode = 0;
    s_focus = 0;
    Tool_SetDialogHost(&FAKE_HOST);
    Plat_DialogEchoToStderr(false);
    Plat_DialogLogClear();
  }
  void TearDown() override {
    Plat_SetExecutablePathOverride(nullptr);
    Tool_SetDialogHost(nullptr);
    Plat_DialogEchoToStderr(true);
    if (hadRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::system(("chmod -R u+w '" + root + "' 2>/dev/null; rm -rf '" + root + "'").c_str());
  }
  std::string program;
  void UseProgram(const std::string& path) {
    program = path;
    Plat_SetExecutablePathOverride(program.c_str());
  }
  std::string SettingsFile() const { return folder + "ztcfg.dat"; }
  int RunTool() {
    char* argv[] = {program.data(), const_cast<char*>("/ztcfg"), nullptr};
    return Tool_WinMain(2, argv);
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const PlatDialogRecord& r : Plat_DialogLog()) out.push_back(r.caption + "|" + r.text);
    return out;
  }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
      closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string Msg(const char* caption, const char* text) { return std::string(caption) + "|" + text; }

// ---- the settings file --------------------------------------------------------

TEST_F(ToolTest, FirstRunCreatesTheDefaultsBeforeTheDialog) {
  s_actions = {Click(TOOL_ID_CANCEL)};
  EXPECT_EQ(RunTool(), 0);
  EXPECT_EQ(s_runs, 1);
  EXPECT_EQ(s_fileAtShow, GoldenDefaults()) << "written before the dialog opened";
  EXPECT_EQ(ReadFile(SettingsFile()), GoldenDefaults()) << "Cancel leaves the defaults";
  EXPECT_EQ(s_endCode, 2);
  EXPECT_EQ(s_focus, TOOL_ID_OK);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ztcfg.dat"}) << "no temporary file left";
}

// What OK writes for files of every shape, with the dialog untouched.
TEST_F(ToolTest, OkWritesWhatTheDialogShows) {
  Bytes defaultsAfterOk = WithWord(GoldenDefaults(), 1, 0);
  Bytes tail(72);
  for (size_t i = 0; i < tail.size(); i++) tail[i] = uint8_t(0xA0 + i);
  Bytes longFile = WithWord(GoldenDefaults(), 12, 1);
  longFile.insert(longFile.end(), tail.begin(), tail.end());
  Bytes longAfter = WithWord(WithWord(GoldenDefaults(), 1, 0), 12, 1);
  longAfter.insert(longAfter.end(), tail.begin(), tail.end());

  struct Case {
    const char* label;
    Bytes file;
    Bytes expected;
  };
  const Case cases[] = {
      {"defaults: word 1 written as 0", GoldenDefaults(), defaultsAfterOk},
      // Words past the end read as 0; the check boxes show unchecked, the
      // radio groups their first button; all 128 bytes are written.
      {"8-byte file", {1, 0, 0, 0, 1, 0, 0, 0}, WithWord(Bytes(128, 0), 0, 1)},
      {"empty file", {}, Bytes(128, 0)},
      {"3-byte file: a partial word", {1, 0, 0}, WithWord(Bytes(128, 0), 0, 1)},
      // Bytes past the settings stay, as an in-place write leaves them.
      {"200-byte file keeps its tail", longFile, longAfter},
      // A value that matches no button of its group checks none and is kept.
      {"word 7 = 9", WithWord(GoldenDefaults(), 7, 9), WithWord(WithWord(GoldenDefaults(), 7, 9), 1, 0)},
      {"word 10 = 0xFFFFFFFF", WithWord(GoldenDefaults(), 10, 0xFFFFFFFF),
       WithWord(WithWord(GoldenDefaults(), 10, 0xFFFFFFFF), 1, 0)},
      // A check box shows only 1 as checked, and OK writes 0 or 1.
      {"word 2 = 2", WithWord(GoldenDefaults(), 2, 2), WithWord(WithWord(GoldenDefaults(), 2, 0), 1, 0)},
      {"word 0 = 0x100", WithWord(GoldenDefaults(), 0, 0x100), WithWord(WithWord(GoldenDefaults(), 0, 0), 1, 0)},
      // Word 5 is always written as 0; words past 10 are kept.
      {"word 5 = 1, word 22 = 1", WithWord(WithWord(GoldenDefaults(), 5, 1), 22, 1),
       WithWord(defaultsAfterOk, 22, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(SettingsFile(), c.file);
    s_actions = {Click(TOOL_ID_OK)};
    EXPECT_EQ(RunTool(), 0);
    EXPECT_EQ(s_endCode, 1);
    EXPECT_EQ(ReadFile(SettingsFile()), c.expected);
    EXPECT_TRUE(Messages().empty());
  }
}

TEST_F(ToolTest, ControlsShowTheWords) {
  Bytes file = WithWord(WithWord(WithWord(GoldenDefaults(), 7, 9), 2, 2), 8, 3);
  file = WithWord(file, 1, 0);
  WriteFile(SettingsFile(), file);
  bool word1InMemory = false;
  s_actions = {[&] { word1InMemory = g_toolSettings.words[1] == 1; }, Click(TOOL_ID_CANCEL)};
  RunTool();
  EXPECT_TRUE(word1InMemory) << "the load sets word 1 to 1";
  std::map<int, bool> expected;
  for (int id = 1032; id <= 1049; id++) expected[id] = false;
  for (int id : {1035, 1033, 1034, 1036, 1045, 1046, 1048}) expected[id] = true;
  EXPECT_EQ(s_shown, expected) << "1032 (word 2 = 2) unchecked, no scaling button (word 7 = 9)";
  EXPECT_EQ(ReadFile(SettingsFile()), file) << "Cancel writes nothing";
}

TEST_F(ToolTest, ClicksReachTheFile) {
  WriteFile(SettingsFile(), GoldenDefaults());
  s_actions = {Click(1033), Click(1045), Click(1039), Click(1037), Click(1047), Click(1049), Click(TOOL_ID_OK)};
  RunTool();
  Bytes expected = WithWord(GoldenDefaults(), 1, 0);
  expected = WithWord(expected, 3, 0);
  expected = WithWord(expected, 8, 3);
  expected = WithWord(expected, 7, 1);
  expected = WithWord(expected, 6, 1);
  expected = WithWord(expected, 9, 1);
  expected = WithWord(expected, 10, 1);
  EXPECT_EQ(ReadFile(SettingsFile()), expected);
}

TEST_F(ToolTest, ResetShowsTheDefaultsAndSavesOnlyOnOk) {
  Bytes file = WithWord(WithWord(Bytes(128, 0), 8, 3), 11, 7);
  WriteFile(SettingsFile(), file);
  s_actions = {Click(TOOL_ID_RESET), Click(TOOL_ID_CANCEL)};
  RunTool();
  EXPECT_EQ(ReadFile(SettingsFile()), file) << "reset then Cancel changes nothing on disk";

  s_actions = {Click(TOOL_ID_RESET), Click(TOOL_ID_OK)};
  RunTool();
  EXPECT_EQ(ReadFile(SettingsFile()), WithWord(GoldenDefaults(), 1, 0)) << "reset restores every word";
}

TEST_F(ToolTest, UncheckingTheMoviePlayerBoxShowsTheNote) {
  WriteFile(SettingsFile(), GoldenDefaults());
  s_actions = {Click(TOOL_ID_CHECK_DSHOW), Click(TOOL_ID_CHECK_DSHOW), Click(TOOL_ID_OK)};
  RunTool();
  EXPECT_EQ(Messages(), std::vector<std::string>{Msg(TXT_CAPTION_INFO, TXT_DSHOW_NOTE)})
      << "once: unchecking shows it, checking again does not";
  EXPECT_EQ(ReadFile(SettingsFile())[0], 1);
}

TEST_F(ToolTest, ReadOnlyFileShowsTheSaveMessageAndStillCloses) {
  WriteFile(SettingsFile(), GoldenDefaults());
  ASSERT_EQ(chmod(SettingsFile().c_str(), 0444), 0);
  s_actions = {Click(1033), Click(TOOL_ID_OK)};
  EXPECT_EQ(RunTool(), 0);
  EXPECT_EQ(s_endCode, 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{Msg("", TXT_CANNOT_SAVE)});
  EXPECT_EQ(ReadFile(SettingsFile()), GoldenDefaults());
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ztcfg.dat"});
}

TEST_F(ToolTest, MissingFolderShowsTheCreateMessageAndNoDialog) {
  UseProgram(root + "/missing/cfgtool");
  EXPECT_EQ(RunTool(), 0);
  EXPECT_EQ(s_runs, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{Msg("", TXT_CANNOT_CREATE)});
}

// Something else than a file under the settings file's name is never waited
// on, read or replaced: the create-failure message, and no dialog.
TEST_F(ToolTest, NoFileUnderTheNameShowsTheCreateMessageAndNoDialog) {
  struct Case {
    const char* label;
    int (*make)(const char* path);
    mode_t type;   // what stays there afterwards
  };
  const Case cases[] = {
      {"a folder", [](const char* p) { return mkdir(p, 0755); }, S_IFDIR},
      {"a pipe", [](const char* p) { return mkfifo(p, 0644); }, S_IFIFO},
      {"a link to a device", [](const char* p) { return symlink("/dev/null", p); }, S_IFCHR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Plat_DialogLogClear();
    s_runs = 0;
    ASSERT_EQ(c.make(SettingsFile().c_str()), 0);
    EXPECT_EQ(RunTool(), 0);
    EXPECT_EQ(s_runs, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{Msg("", TXT_CANNOT_CREATE)});
    struct stat st;
    ASSERT_EQ(stat(SettingsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ztcfg.dat"});
    std::system(("rm -rf '" + SettingsFile() + "'").c_str());
  }
}

// The file replaced by something else while the dialog was open: OK leaves it
// alone and says what is there.
TEST_F(ToolTest, NoFileUnderTheNameAtOkIsLeftAloneAndNamed) {
  struct Case {
    const char* label;
    int (*make)(const char* path);
    mode_t type;
  };
  const Case cases[] = {
      {"a folder", [](const char* p) { return mkdir(p, 0755); }, S_IFDIR},
      {"a pipe", [](const char* p) { return mkfifo(p, 0644); }, S_IFIFO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Plat_DialogLogClear();
    WriteFile(SettingsFile(), GoldenDefaults());
    int made = -1;
    s_actions = {[&] {
                   unlink(SettingsFile().c_str());
                   made = c.make(SettingsFile().c_str());
                 },
                 Click(TOOL_ID_OK)};
    EXPECT_EQ(RunTool(), 0);
    ASSERT_EQ(made, 0);
    EXPECT_EQ(s_endCode, 1) << "the dialog closes all the same";
    EXPECT_EQ(Messages(),
              std::vector<std::string>{Msg("", (std::string(TXT_CANNOT_SAVE) + "\r\n\r\n(ztcfg.dat: not a regular file)").c_str())});
    struct stat st;
    ASSERT_EQ(lstat(SettingsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ztcfg.dat"});
    std::system(("rm -rf '" + SettingsFile() + "'").c_str());
  }
}

// ---- a player without rights ----------------------------------------------------

// What a run of the tool in a child process showed.
struct ChildRun {
  std::string skip;   // why it could not run as a player; empty when it ran
  int runs = 0;       // dialogs shown
  int endCode = 0;
  std::vector<std::string> messages;
};

constexpr uid_t PLAYER_ID = 65534;   // "nobody"

// Runs the tool in a child process as a player without special rights, so
// permission bits hold for it: a test run as root hands the folder over and
// becomes "nobody" in the child. `prepare` runs in the child first (limits).
ChildRun RunAsPlayer(const std::string& root, const std::string& runtime, const std::function<int()>& runTool,
                     const std::function<void()>& prepare = {}) {
  ChildRun out;
  bool asRoot = geteuid() == 0;
  if (asRoot) {
    // The player must reach the folder and take the locks in the runtime folder.
    if (chmod(root.c_str(), 0755) != 0 || chown(runtime.c_str(), PLAYER_ID, PLAYER_ID) != 0) {
      out.skip = "cannot hand the test folder to the player";
      return out;
    }
  }
  int fds[2];
  if (pipe(fds) != 0) {
    out.skip = "no pipe";
    return out;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string report;
    if (asRoot && (setgroups(0, nullptr) != 0 || setresgid(PLAYER_ID, PLAYER_ID, PLAYER_ID) != 0 ||
                   setresuid(PLAYER_ID, PLAYER_ID, PLAYER_ID) != 0)) {
      report = std::string("S") + "cannot become the unprivileged user " + std::to_string(PLAYER_ID) + ": " +
               strerror(errno);
    } else {
      if (prepare) prepare();
      runTool();
      report = "R" + std::to_string(s_runs) + " " + std::to_string(s_endCode);
      for (const PlatDialogRecord& r : Plat_DialogLog()) report += '\x01' + r.caption + "|" + r.text;
    }
    ssize_t w = write(fds[1], report.data(), report.size());
    (void)w;
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, size_t(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  if (report.empty()) {
    out.skip = "the child reported nothing";
  } else if (report[0] == 'S') {
    out.skip = report.substr(1);
  } else {
    size_t cut = report.find('\x01');
    sscanf(report.c_str() + 1, "%d %d", &out.runs, &out.endCode);
    while (cut != std::string::npos) {
      size_t next = report.find('\x01', cut + 1);
      out.messages.push_back(report.substr(cut + 1, next == std::string::npos ? next : next - cut - 1));
      cut = next;
    }
  }
  return out;
}

// A folder the player may not write: a file he may write is still saved (in
// place, with whatever lies past the settings), a read-only one is named as
// such, and a missing one cannot be made, which names the folder.
TEST_F(ToolTest, FolderThePlayerCannotWrite) {
  Bytes tail(40, 0xEE);
  Bytes longFile = GoldenDefaults();
  longFile.insert(longFile.end(), tail.begin(), tail.end());
  Bytes saved = WithWord(WithWord(GoldenDefaults(), 1, 0), 3, 0);
  saved.insert(saved.end(), tail.begin(), tail.end());
  struct Case {
    const char* label;
    bool file;
    mode_t fileMode;
    int runs;
    std::vector<std::string> messages;
    Bytes after;   // empty: no file afterwards
  };
  const Case cases[] = {
      {"writable file: saved in place", true, 0644, 1, {}, saved},
      {"read-only file: the file is named", true, 0444, 1, {Msg("", TXT_CANNOT_SAVE)}, longFile},
      {"no file: the folder is named, no dialog", false, 0, 0, {Msg("", TXT_CANNOT_CREATE)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::system(("chmod u+w '" + folder + "'; rm -f '" + folder + "'*").c_str());
    if (c.file) {
      WriteFile(SettingsFile(), longFile);
      ASSERT_EQ(chmod(SettingsFile().c_str(), c.fileMode), 0);
      if (geteuid() == 0) ASSERT_EQ(chown(SettingsFile().c_str(), PLAYER_ID, PLAYER_ID), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    s_actions = {Click(1033), Click(TOOL_ID_OK)};
    ChildRun r = RunAsPlayer(root, runtime, [&] { return RunTool(); });
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    EXPECT_EQ(r.runs, c.runs);
    if (c.runs) EXPECT_EQ(r.endCode, 1);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(ReadFile(SettingsFile()), c.after);
    EXPECT_EQ(FolderEntries(), c.file ? std::vector<std::string>{"ztcfg.dat"} : std::vector<std::string>{})
        << "no temporary file left";
  }
}

// A failure that is neither of the two the messages foresee is named with the
// system's own words (here the file-size limit refuses the write).
TEST_F(ToolTest, OtherWriteFailureNamesTheSystemsReason) {
  WriteFile(SettingsFile(), GoldenDefaults());
  // The player's own folder and file.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), PLAYER_ID, PLAYER_ID), 0);
    ASSERT_EQ(chown(SettingsFile().c_str(), PLAYER_ID, PLAYER_ID), 0);
  }
  s_actions = {Click(1033), Click(TOOL_ID_OK)};
  ChildRun r = RunAsPlayer(root, runtime, [&] { return RunTool(); }, [] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  if (!r.skip.empty()) GTEST_SKIP() << r.skip;
  EXPECT_EQ(r.endCode, 1);
  std::string text = std::string(TXT_CANNOT_SAVE) + "\r\n\r\n(ztcfg.dat: " + strerrordesc_np(EFBIG) + ")";
  EXPECT_EQ(r.messages, std::vector<std::string>{Msg("", text.c_str())});
  EXPECT_EQ(ReadFile(SettingsFile()), GoldenDefaults());
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ztcfg.dat"});
}

// A settings file that is there but cannot be opened (here a link that
// loops) is never replaced by the defaults.
TEST_F(ToolTest, UnreadableFileIsLeftAlone) {
  ASSERT_EQ(symlink("ztcfg.dat", SettingsFile().c_str()), 0);
  EXPECT_EQ(RunTool(), 0);
  EXPECT_EQ(s_runs, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{Msg("", TXT_CANNOT_CREATE)});
  struct stat st;
  ASSERT_EQ(lstat(SettingsFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ztcfg.dat"});
}

TEST_F(ToolTest, FileInAnotherLetterCaseIsEdited) {
  std::string upper = folder + "ZTCFG.DAT";
  WriteFile(upper, GoldenDefaults());
  s_actions = {Click(1033), Click(TOOL_ID_OK)};
  RunTool();
  EXPECT_EQ(ReadFile(upper), WithWord(WithWord(GoldenDefaults(), 1, 0), 3, 0));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ZTCFG.DAT"});
}

TEST_F(ToolTest, ReplacingKeepsPermissionsAndWritesThroughLinks) {
  std::string real = root + "/elsewhere.dat";
  WriteFile(real, GoldenDefaults());
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink(real.c_str(), SettingsFile().c_str()), 0);
  s_actions = {Click(1034), Click(TOOL_ID_OK)};
  RunTool();
  struct stat st;
  ASSERT_EQ(lstat(SettingsFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(real), WithWord(WithWord(GoldenDefaults(), 1, 0), 4, 0));
}

// ---- mutexes and the program folder --------------------------------------------

TEST_F(ToolTest, FolderMutexIsTheEnginesOfTheSameFolder) {
  RunTool();   // headless: the fake dialog ends at once
  Plat_SetExecutablePathOverride((folder + "Engine").c_str());
  App_InitPaths();
  EXPECT_EQ(g_toolFolderMutex, g_folderInstanceName);
  EXPECT_EQ(g_toolFolder, g_exeFolder);
  EXPECT_EQ(g_toolFolderReal, folder) << "files are opened through the real-case folder";
  EXPECT_NE(g_toolFolderMutex.find(":my game:"), std::string::npos) << g_toolFolderMutex;
}

TEST_F(ToolTest, AnotherToolStartingEndsSilently) {
  bool held = false;
  PlatNamedMutex* other = Plat_NamedMutexCreate(TXT_MUTEX_CONFIG, &held);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(RunTool(), 0);
  Plat_NamedMutexRelease(other);
  EXPECT_EQ(s_runs, 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(FolderEntries().empty()) << "nothing created";
}

TEST_F(ToolTest, EngineOfTheFolderRunningShowsTheMessage) {
  Plat_SetExecutablePathOverride((folder + "engine").c_str());
  App_InitPaths();
  UseProgram(folder + "cfgtool");
  bool held = false;
  PlatNamedMutex* engine = Plat_NamedMutexCreate(g_folderInstanceName, &held);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(RunTool(), 0);
  EXPECT_EQ(s_runs, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{Msg(TXT_CAPTION_TOOL, TXT_ENGINE_RUNNING)});
  EXPECT_TRUE(FolderEntries().empty());
  // The start-up mutex was given back: the next tool gets past it.
  PlatNamedMutex* startup = Plat_NamedMutexCreate(TXT_MUTEX_CONFIG, &held);
  EXPECT_NE(startup, nullptr);
  Plat_NamedMutexRelease(startup);
  Plat_NamedMutexRelease(engine);
}

TEST_F(ToolTest, MutexesAreHeldWhileTheDialogRunsAndReleasedAfter) {
  Plat_SetExecutablePathOverride((folder + "engine").c_str());
  App_InitPaths();
  UseProgram(folder + "cfgtool");
  bool folderHeld = false, startupFree = false;
  s_actions = {[&] {
                 bool held = false;
                 PlatNamedMutex* m = Plat_NamedMutexCreate(g_folderInstanceName, &held);
                 folderHeld = m == nullptr && held;
                 Plat_NamedMutexRelease(m);
                 m = Plat_NamedMutexCreate(TXT_MUTEX_CONFIG, &held);
                 startupFree = m != nullptr;
                 Plat_NamedMutexRelease(m);
               },
               Click(TOOL_ID_CANCEL)};
  RunTool();
  EXPECT_TRUE(folderHeld);
  EXPECT_TRUE(startupFree) << "the start-up mutex guards only the start";
  bool held = false;
  PlatNamedMutex* m = Plat_NamedMutexCreate(g_folderInstanceName, &held);
  EXPECT_NE(m, nullptr) << "released at the end";
  Plat_NamedMutexRelease(m);
}

TEST_F(ToolTest, ArgumentsAreKeptAndPadded) {
  char* argv[] = {const_cast<char*>("cfgtool"), const_cast<char*>("/ztcfg"), nullptr};
  Tool_CopyArguments(2, argv);
  EXPECT_EQ(g_toolArgs[0], "cfgtool");
  EXPECT_EQ(g_toolArgs[1], "/ztcfg");
  for (int i = 2; i < TOOL_MAX_ARGS; i++) EXPECT_EQ(g_toolArgs[i], "");
}

TEST_F(ToolTest, OldSystemBuildsAreRefused) {
  for (int build : {950, 1111, 1212, 1214, 1057, 1381}) EXPECT_LE(Tool_OsCodeOfBuild(build), 19) << build;
  for (int build : {1998, 2195, 2600, 3790, 9200, -1}) EXPECT_GT(Tool_OsCodeOfBuild(build), 19) << build;
  EXPECT_EQ(Tool_GetOsCode(), 255);
}

}  // namespace
