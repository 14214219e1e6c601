// The engine program itself, started as a player would start it, in
// temporary game folders on the headless backend.
#include "tests/app/engine_process.h"
#include "core/settings_file.h"
#include "tests/support/event_wait.h"

#include "core/notices.h"

namespace {

TEST(EngineProcess, EmptyFolderEndsWithAMessage) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0);
  std::string err = game.Read("stderr.txt");
  EXPECT_NE(err.find("License Information"), std::string::npos) << err;
}

TEST(EngineProcess, InfoOptionShowsTheNotices) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  Running r = Start(exe, {"/info"}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0);
  const std::string err = game.Read("stderr.txt");
  EXPECT_NE(err.find("License Information"), std::string::npos);
  // The movie libraries are loaded only when first used, yet their notice
  // is among the others.
  const char* movies = App_NoticeText("ffmpeg");
  ASSERT_NE(movies, nullptr);
  EXPECT_NE(err.find(std::string(movies).substr(0, 80)), std::string::npos) << err.substr(0, 400);
  // So is the dialog toolkit's, loaded only when a dialog is first shown,
  // in an engine that has the desktop backend (its only user); without it
  // the toolkit is never loaded and its notice not listed.
  const char* toolkit = App_NoticeText("gtk");
  ASSERT_NE(toolkit, nullptr);
#ifdef ZT_TEST_ENGINE_WINDOW
  EXPECT_NE(err.find(std::string(toolkit).substr(0, 80)), std::string::npos) << err.substr(0, 400);
#else
  EXPECT_EQ(err.find(std::string(toolkit).substr(0, 80)), std::string::npos) << err.substr(0, 400);
#endif
}

// A game that shows no dialog and no menu runs without the dialog toolkit:
// start-up does not pay for loading it.
TEST(EngineProcess, AGameWithoutDialogsNeverLoadsTheDialogToolkit) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  ASSERT_NO_FATAL_FAILURE(WriteGamePack(game,
                                        ".script 0 \"main.zts\"\n"
                                        "SYSTEM_START:\n"
                                        "  wait frames=2\n"
                                        "  file_utility folder=\"ran\", make_folders=1\n"
                                        "loop:\n"
                                        "  wait frames=1\n"
                                        "  jump label=\"loop\"\n"));
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  Reaper reaper{r.pid};
  struct stat st;
  ASSERT_TRUE(WaitForEvent([&] { return stat((game.path + "/ran").c_str(), &st) == 0 || !StillRunning(r); }));
  ASSERT_TRUE(StillRunning(r)) << game.Read("stderr.txt");
  // The engine's own libraries are there (the listing can be read) ...
  EXPECT_TRUE(MapsLibrary(r.pid, "libpng16.so"));
  // ... and the toolkit is not.
  for (const char* lib : DIALOG_TOOLKIT_LIBRARIES) EXPECT_FALSE(MapsLibrary(r.pid, lib)) << lib;
  kill(r.pid, SIGTERM);
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0);
}

TEST(EngineProcess, ConfigOptionStartsTheToolInAnyCase) {
  for (const char* option : {"/ztcfg", "/ZTCFG", "/ZtCfg"}) {
    SCOPED_TRACE(option);
    GameFolder game;
    std::string exe = game.CopyEngine();
    // A stand-in tool that writes down its arguments.
    std::string tool = game.path + "/cfgtool";
    FILE* f = fopen(tool.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\necho \"$@\" > '%s/tool-ran.txt'\n", game.path.c_str());
    fclose(f);
    chmod(tool.c_str(), 0755);
    Running r = Start(exe, {option, "second-is-ignored"}, game.path + "/stderr.txt");
    EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0);
    // The engine does not wait for the tool it starts.
    std::string ran;
    WaitForEvent([&] {
      ran = game.Read("tool-ran.txt");
      return !ran.empty() && ran.back() == '\n';
    });
    EXPECT_EQ(ran, "/ztcfg\n");
    EXPECT_EQ(game.Read("stderr.txt").find("License Information"), std::string::npos);
  }
}

TEST(EngineProcess, StartupMutexHeldEndsSilently) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  bool held = false;
  PlatNamedMutex* m = Plat_NamedMutexCreate("zantra1", &held);
  ASSERT_NE(m, nullptr);
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0);
  Plat_NamedMutexRelease(m);
  EXPECT_EQ(game.Read("stderr.txt"), "");
}

TEST(EngineProcess, FolderMutexHeldByAnotherProgramEndsSilently) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  // The configuration tool holds the folder's mutex while it runs; this test
  // process stands in for it.
  Plat_SetExecutablePathOverride(exe.c_str());
  App_InitPaths();
  Plat_SetExecutablePathOverride(nullptr);
  bool held = false;
  PlatNamedMutex* m = Plat_NamedMutexCreate(g_folderInstanceName, &held);
  ASSERT_NE(m, nullptr);
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0);
  Plat_NamedMutexRelease(m);
  EXPECT_EQ(game.Read("stderr.txt").find("License Information"), std::string::npos)
      << "the engine stopped before looking for the compiler";
}

TEST(EngineProcess, GameFromAPackRunsWithoutTheCompiler) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  std::string err;
  ASSERT_TRUE(PackWriter_WriteFile((game.path + "/Game.ZPF").c_str(), GamePack(SHORT_GAME), &err)) << err;
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
  EXPECT_EQ(game.Read("stderr.txt"), "") << "no compiler asked for, no error";
}

TEST(EngineProcess, GameAppendedToTheEngineFileRuns) {
  GameFolder game;
  std::string exe = game.path + "/game";
  MakeAppendedGame(exe, SHORT_GAME);
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
  EXPECT_EQ(game.Read("stderr.txt"), "");
}

// Development mode: no pack holds the project, so the engine runs the
// compiler (the stand-in, handing over an assembled set) and plays what it
// answers; a script error then names the script and line on standard error.
struct CompilerCase {
  const char* label;
  const char* script;
  const char* stderrHas;  // null: nothing on standard error
};

TEST(EngineProcess, GameThroughTheCompilerLink) {
  CompilerLinkTurn turn;
  const CompilerCase cases[] = {
      {"runs and ends", SHORT_GAME, nullptr},
      {"script error",
       ".script 0 \"start.zts\"\n"
       "SYSTEM_START:\n"
       "  wait frames=1\n"
       "  jump label=\"nowhere\", %line=12\n",
       "[\xe5\xaf\xbe\xe8\xb1\xa1\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab]\n"
       "start.zts\n\n[\xe5\xa0\xb4\xe6\x89\x80]\n12 \xe8\xa1\x8c\xe7\x9b\xae"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GameFolder game;
    std::string exe = game.CopyEngine();
    std::string compiled = game.path + "/compiled";
    std::string err;
    ASSERT_TRUE(Asm_WriteFiles(Harness_Files(c.script), compiled, &err)) << err;
    ASSERT_EQ(std::system(("mkdir -p '" + game.path + "/system/ZURez' && cp '" + std::string(ZT_BUILD_DIR) +
                           "/zt_compiler_stub' '" + game.path + "/system/ZURez/ZURez.exe'")
                              .c_str()),
              0);
    FILE* cfg = fopen((game.path + "/system/ZURez/ZURez.cfg").c_str(), "w");
    ASSERT_NE(cfg, nullptr);
    fprintf(cfg, "files=%s/ztbin\nprefix=ztbin\\\nproject=%s\n", compiled.c_str(), game.path.c_str());
    fclose(cfg);
    Running r = Start(exe, {}, game.path + "/stderr.txt");
    EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
    std::string out = game.Read("stderr.txt");
    if (c.stderrHas) {
      EXPECT_NE(out.find(c.stderrHas), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
  }
}

TEST(EngineProcess, PackedGameRunsUntilTerminated) {
  GameFolder game;
  std::string exe = game.path + "/engine";
  MakeAppendedGame(exe, ENDLESS_GAME);
  // The instance mutex is named by the engine's path, lower-cased, with colons.
  MutexWatch instance(SettingsFile_ColonForm(SettingsFile_FolderName(game.path + "/") + "engine"));
  Running first = Start(exe, {}, game.path + "/first.txt");
  Reaper reapFirst{first.pid};
  ASSERT_TRUE(instance.WaitHeldBy(first)) << game.Read("first.txt");

  // A second start of the same engine file finds the instance mutex held and
  // ends at once, leaving the first running.
  Running second = Start(exe, {}, game.path + "/second.txt");
  EXPECT_EQ(Wait(second, EVENT_CEILING_MS), 0);
  EXPECT_TRUE(StillRunning(first));

  // A termination request goes through the engine's own quit and shutdown.
  kill(first.pid, SIGTERM);
  EXPECT_EQ(Wait(first, EVENT_CEILING_MS), 0) << game.Read("first.txt");
}

}  // namespace
