// The program itself: start-up, the frame loop, shutdown and restart. It
// calls every module; no module calls it.
#pragma once
#include <cstdint>

int App_Main(int argc, char** argv);   // the WinMain of this engine
int8_t App_Init();
int8_t App_CheckAppendedData();
void App_ActivateRunningInstance(const char* className);
uint8_t App_FrameTick();
uint8_t App_PaceFrame();
void App_RequestQuit();
void App_RunFrames();
void App_CountDrawnFrame();
void App_ShutdownAll();

uint32_t App_ReadAppendedOffset();
uint32_t App_ReadAppendedHeader();
bool App_HasAppendedMagic();
int App_ReadSystemCaps();
uint8_t Sys_OsVersionCode();
int32_t App_GetBinResourceSize();
void Sys_ShellRun(const char* file, const char* parameters, bool wait);
int App_MessageLoop();
void App_BeginTimerPeriod();
void App_EndTimerPeriod();
void App_Relaunch(const char* realPath);
// Starts the frame thread when the project asks for it; -1 after a report
// when it cannot be started.
int App_StartFrameThread();
void App_FrameThreadMain(void*);
void Sys_WriteInfoReport();
// Output size rule: half the desktop when the logical size does not fit.
void App_ComputeOutputSize(int64_t logicalW, int64_t logicalH, int desktopW, int desktopH,
                           int64_t* outW, int64_t* outH);
// Forgets that the close was asked for (tests; part of App_ResetForTest).
void App_ResetQuitForTest();
// Returns every piece of start-up state to its value at load (tests).
void App_ResetForTest();
