// An engine process with the E-mote library present (the fake, registered
// before start-up) takes the off-screen device path from start-up to
// shutdown: the device and its driver are made, command 1 builds tiles and
// draws a frame into the capture object, and everything is released at the
// end. The engine runs headless in a copy of this test program that carries
// the game.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/app.h"
#include "core/err.h"
#include "display/gpu.h"
#include "graphics/emote.h"
#include "platform/process/plat_process.h"
#include "platform/soft3d/soft_d3d.h"
#include "tests/app/engine_process.h"
#include "tests/support/fake_emote.h"
#include "tests/support/event_wait.h"

namespace {

// A textured group and a capture object of window 0's size; command 1 draws
// one frame at once, the frame loop draws the rest.
// The frame thread (framethread=1) draws with a device that start-up made on
// the main thread.
std::string GpuGame(int frameThread) {
  return ".project width=160 height=120 show=1 title=\"gpu\" framethread=" + std::to_string(frameThread) + "\n" +
    std::string(
    ".script 0 \"main.zts\"\n"
    "SYSTEM_START:\n"
    "  cg_create name=\"pic/\", width=16, height=16, visible=1, z=1, texture=1\n"
    "  cg_create name=\"cap/\", width=160, height=120, visible=1, z=2, capture=1\n"
    "  cg_create name=\"pic/\", draw=1\n"
    "  loop_begin count=10, end=@e\n"
    "  wait frames=1\n"
    "e:\n"
    "  loop_end\n"
    "  exit\n");
}

std::vector<std::string>& Traces() {
  static std::vector<std::string> t;
  return t;
}

bool Has(int ordinal) {
  for (const FakeEmoteCall& c : FakeEmote_Calls())
    if (c.ordinal == ordinal) return true;
  return false;
}

}  // namespace

TEST(GpuEngineChild, Run) {
  const char* report = getenv("ZT_GPU_ENGINE_REPORT");
  if (!report) GTEST_SKIP() << "only run by the engine process test";
  FakeEmote_Install();
  SoftTest_Reset();
  g_gpuTraceHook = [](const char* t) { Traces().push_back(t); };
  std::string exe = Plat_ExecutablePath();
  char* argv[] = {exe.data(), nullptr};
  int code = App_Main(1, argv);
  int ready = 0;
  for (const std::string& t : Traces()) ready += t == "effect ready";
  if (FILE* f = fopen(report, "w")) {
    fprintf(f, "exit %d\n", code);
    fprintf(f, "device %d\n", ready);
    fprintf(f, "direct3d %d\n", int(g_useDirect3D));
    fprintf(f, "draws %d\n", int(SoftTest_CallCount(SOFT_CALL_DRAW_PRIMITIVE_UP) > 0));
    fprintf(f, "copies %d\n", int(SoftTest_CallCount(SOFT_CALL_GET_RENDER_TARGET_DATA) > 0));
    fprintf(f, "live %u\n", SoftTest_LiveObjects());
    fprintf(f, "driver %d %d %d\n", int(Has(2)), int(Has(110)), int(Has(102)));
    fclose(f);
  }
  fflush(nullptr);
  _exit(0);
}

class GpuEngineProcess : public ::testing::TestWithParam<int> {};

TEST_P(GpuEngineProcess, TheFakeEmoteLibraryTakesTheDevicePathEndToEnd) {
  GameFolder game;
  const std::string exe = game.path + "/engine";
  std::string err;
  uint32_t offset = 0;
  ASSERT_TRUE(PackWriter_AppendToEngine("/proc/self/exe", GamePack(GpuGame(GetParam()).c_str()), exe.c_str(), &offset, &err)) << err;
  ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
  const std::string report = game.path + "/report.txt";
  setenv("ZT_GPU_ENGINE_REPORT", report.c_str(), 1);
  Running r = Start(exe, {"--gtest_filter=GpuEngineChild.Run"}, game.path + "/stderr.txt");
  unsetenv("ZT_GPU_ENGINE_REPORT");
  Reaper reaper{r.pid};
  ASSERT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
  EXPECT_EQ(game.Read("report.txt"),
            "exit 0\n"
            "device 1\n"        // set up once, at start-up
            "direct3d 1\n"      // and never given up
            "draws 1\n"         // the textured group was drawn
            "copies 1\n"        // and the frame copied into the capture object
            "live 0\n"          // shutdown released every device object
            "driver 1 1 1\n")   // the E-mote driver was made, set up and released
      << game.Read("stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(FrameThread, GpuEngineProcess, ::testing::Values(0, 1));
