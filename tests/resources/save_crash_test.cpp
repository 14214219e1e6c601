// A save file survives its writer being killed at any moment: a child saves
// into one file over and over (appending new slots, then rewriting old
// ones) while the test kills it with SIGKILL at random moments. After each
// kill the file must load whole and be exactly the state after some save
// the child made: the one before the kill or the one it was writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/err.h"
#include "core/settings.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/codec.h"
#include "resources/save_data.h"
#include "script/var.h"
#include "tests/support/save_writer.h"
#include "tests/support/script_harness.h"

namespace {

constexpr uint32_t V = 1000;
constexpr int64_t ELEMENTS = 4096;   // 32 KiB of raw body per record
constexpr uint32_t SLOTS = 12;       // the file grows to 12 records, then every save rewrites one
// The work is bounded by rounds, not by time: a few hundred kills land at
// random points of many writes (the count of those that hit a write in
// progress is printed) and end well under a minute on a quiet machine, so a
// busy one only takes longer. Under AddressSanitizer every fork copies the
// shadow mappings and each kill costs several times as much: a quarter of
// the kills.
// ThreadSanitizer has nothing to check here (the writer has one thread) and
// makes a forked child crawl, so the test does not run under it.
#if defined(__SANITIZE_THREAD__)
#define ZT_CRASH_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZT_CRASH_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr int KILLS = 100;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int KILLS = 100;
#else
constexpr int KILLS = 400;
#endif
#else
constexpr int KILLS = 400;
#endif

uint32_t SlotOf(int64_t k) { return uint32_t((k - 1) % SLOTS) + 1; }
int64_t Value(int64_t k, int64_t e) { return k * 1000003 + e * 7919 + ((k * e) & 0xff); }

// The child: saves iteration k into its slot, for ever.
[[noreturn]] void SaveForever(const std::string& path, int64_t k) {
  for (;; k++) {
    VarRecord* r = Var_Record(V);
    for (int64_t e = 0; e < ELEMENTS; e++) r->ints[e] = Value(k, e);
    if (Save_EncodeVariable(SlotOf(k), V, true, 0) != 0) _exit(3);
    if (Save_WritePendingToFile(path, "crash.sd", "save") != 0) _exit(4);
  }
}

// The state of the file: 0 when it does not exist yet, else the iteration
// it holds all saves up to; -1 with a reason when it is torn or mixed.
int64_t FileState(const std::string& path, std::string* why) {
  savew::Bytes file;
  if (!savew::ReadFile(path, &file)) return 0;
  savew::Parsed p;
  if (!savew::Parse(file, &p, why) || !savew::RecordsFillFile(file, why)) return -1;
  // Every slot loads through the engine's own reader; its iteration is read
  // back from the values.
  int64_t iter[SLOTS + 1] = {};
  int64_t newest = 0;
  for (auto& [slot, bytes] : p.slots) {
    if (slot > SLOTS) {
      *why = "foreign slot " + std::to_string(slot);
      return -1;
    }
    SaveLoadTarget t{V, 0, true, true, nullptr};
    Var_Record(V)->ints[0] = -1;
    if (Save_LoadFromImage(file.data(), file.size(), slot, true, t, "crash", "load", "slot") != 0) {
      *why = "slot " + std::to_string(slot) + " does not load: " + g_errorText;
      return -1;
    }
    const int64_t* v = Var_Record(V)->ints;
    int64_t k = v[0] / 1000003;
    for (int64_t e = 0; e < ELEMENTS; e++)
      if (v[e] != Value(k, e)) {
        *why = "slot " + std::to_string(slot) + " element " + std::to_string(e) + " is torn";
        return -1;
      }
    if (SlotOf(k) != slot) {
      *why = "slot " + std::to_string(slot) + " holds iteration " + std::to_string(k);
      return -1;
    }
    iter[slot] = k;
    if (k > newest) newest = k;
  }
  // Exactly the state after save `newest`: each slot holds the latest
  // iteration of its own up to it, and no slot is missing.
  for (uint32_t s = 1; s <= SLOTS; s++) {
    int64_t expect = 0;
    for (int64_t k = newest; k >= 1 && k > newest - SLOTS; k--)
      if (SlotOf(k) == s) expect = k;
    if (iter[s] != expect) {
      *why = "after save " + std::to_string(newest) + " slot " + std::to_string(s) + " holds " +
             std::to_string(iter[s]) + ", not " + std::to_string(expect);
      return -1;
    }
  }
  return newest;
}

TEST(SaveCrash, KilledWriterLeavesOldOrNewFileWhole) {
#ifdef ZT_CRASH_TSAN
  GTEST_SKIP() << "single-threaded writer; forked children are too slow under ThreadSanitizer";
#endif
  Harness_Reset();
  Codec_BindZlib();
  Codec_BindSnappy();
  Save_ResetForTest();
  Plat_DialogEchoToStderr(false);
  AsmFiles files = Harness_Files(".vartable max=1000\n.var v 1000 int[4096]\n.script 0 \"main.txt\"\nnop\n");
  ASSERT_EQ(Harness_Install(files), 0);
  // Memory-backed when the machine has it: a kill tests the order of the
  // writes (temporary file, then rename), which does not depend on the
  // disk, and each save then takes well under a millisecond, so the kills
  // land at every point of many saves.
  std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/zt_crash_XXXXXX" : "/tmp/zt_crash_XXXXXX";
  std::vector<char> tmpl(base.begin(), base.end());
  tmpl.push_back(0);
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  std::string root = tmpl.data();
  snprintf(g_saveFolderReal, sizeof g_saveFolderReal, "%s/save/", root.c_str());
  Cfg_FixWriteRoots();   // saves are written only inside the folders start-up fixes
  std::string path = std::string(g_saveFolderReal) + "crash.sd";

  // The kill window is as long as a child takes from the fork to the end of
  // its third save (measured here, so sanitizer builds, slow disks and a
  // busy machine get a window to match): a child is killed before its first
  // save ends, or during its first, second or third.
  std::vector<double> windows;
  for (int run = 0; run < 5; run++) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int64_t k = 1; k <= 3; k++) {
        for (int64_t e = 0; e < ELEMENTS; e++) Var_Record(V)->ints[e] = Value(k, e);
        if (Save_EncodeVariable(SlotOf(k), V, true, 0) != 0 ||
            Save_WritePendingToFile(path + ".calibrate.sd", "c.sd", "save") != 0)
          _exit(3);
      }
      char done = 1;
      _exit(write(fds[1], &done, 1) == 1 ? 0 : 4);
    }
    close(fds[1]);
    char done = 0;
    ASSERT_EQ(read(fds[0], &done, 1), 1);
    windows.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::sort(windows.begin(), windows.end());
  std::filesystem::remove(path + ".calibrate.sd");
  const double windowUs = windows[2];
  const int maxDelayUs = int(windowUs) + 100;
  std::mt19937 rng(12345);
  int64_t state = 0;
  int midWrite = 0, advanced = 0;
  auto start = std::chrono::steady_clock::now();
  for (int kill = 0; kill < KILLS; kill++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) SaveForever(path, state + 1);
    int delay = int(rng() % uint32_t(maxDelayUs));
    struct timespec ts = {0, long(delay) * 1000};
    nanosleep(&ts, nullptr);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child that ended by itself failed to save.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped with status " << WEXITSTATUS(status);
    if (std::filesystem::exists(Save_TempPath(path))) midWrite++;
    std::string why;
    int64_t now = FileState(path, &why);
    ASSERT_GE(now, 0) << "after kill " << kill << ": " << why;
    ASSERT_GE(now, state) << "after kill " << kill << " the file went back";
    // The child starts from the state the file shows; a save it was making
    // and never renamed is lost, as it must be.
    if (now > state) advanced++;
    state = now;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("[ crash    ] kill window %.0f us; %d kills in %.1f s; %d left a half-written temporary file; %d followed new saves; "
         "%lld saves reached the file\n",
         windowUs, KILLS, seconds, midWrite, advanced, (long long)state);
  // The kills landed inside writes, and the saves went on between them.
  EXPECT_GT(midWrite, 0);
  EXPECT_GT(state, int64_t(SLOTS));
  std::filesystem::remove_all(root);
  for (char* r : g_writeRootsReal) r[0] = 0;
  Save_ResetForTest();
  Harness_Reset();
  Plat_DialogEchoToStderr(true);
}

}  // namespace
