// The link to the external script compiler (development mode): the engine
// starts "system\ZURez\ZURez.exe zt", exchanges a control block and a data
// block with it through two named shared-memory blocks, and keeps the files
// the compiler hands over for the resource locator.
#pragma once
#include <cstdint>
#include <string>

// Names and layouts both sides speak.
constexpr const char* LINK_COMPILER_PATH = "system\\ZURez\\ZURez.exe";
constexpr const char* LINK_COMPILER_ARG = "zt";
constexpr const char* LINK_BLOCK1_NAME = "ZANTRACompilerFileMapObject";
constexpr const char* LINK_BLOCK2_NAME = "ZANTRACompilerFileMapObject2";
// Shared-memory names are machine-wide, so each user's blocks carry the user
// id: "<name>.<uid>" (the POSIX objects "/ZANTRACompilerFileMapObject.1000"
// and "/ZANTRACompilerFileMapObject2.1000" for user 1000). A block another
// user's crashed run left behind then never stands in the way. Both sides
// build the names here.
std::string Link_BlockName(const char* base, uint32_t uid);
std::string Link_Block1Name();   // of this process's user
std::string Link_Block2Name();
constexpr uint32_t LINK_VERSION = 555;

// Control block (little-endian).
constexpr uint32_t LINK_BLOCK1_SIZE = 512;
constexpr uint32_t LINK_OFF_ANSWER_READY = 0;  // u32, compiler sets 1
constexpr uint32_t LINK_OFF_DATA_READY = 4;    // u32, engine sets 1
constexpr uint32_t LINK_OFF_RESULT = 12;       // i8, 1 = compiled
constexpr uint32_t LINK_OFF_FILE_COUNT = 16;   // u32, taken as signed
constexpr uint32_t LINK_OFF_DATA_SIZE = 20;    // u32, 0 means 16
constexpr uint32_t LINK_OFF_VERSION = 128;     // u32 LINK_VERSION
constexpr uint32_t LINK_OFF_FOLDER = 132;      // NUL-terminated folder
constexpr uint32_t LINK_FOLDER_SIZE = LINK_BLOCK1_SIZE - LINK_OFF_FOLDER;  // 380
constexpr uint32_t LINK_EMPTY_DATA_SIZE = 16;
// Data block: records back to back from offset 0: u32 N, N bytes of name
// (with its NUL), u32 D, D bytes of data.

// One file handed over by the compiler; name and data point into a copy of
// the data block kept for the whole run.
struct CompiledFileEntry {
  const char* name;
  uint32_t length;
  const uint8_t* data;
};

extern CompiledFileEntry** g_linkFiles;
extern int32_t g_linkFileCount;

// 0 when the compiler program can be opened; otherwise reports error 100000
// (fatal) under the title "License Information" and returns 1.
int Scr_CheckCompiler();
// Runs the compiler and takes its answer. 0 success; 1 or -1 failure (start-up
// stops on either). On success the current directory is the project folder.
int Scr_RunCompiler();

// Index of the handed-over file with this name (ASCII letters compared
// without regard to case, double-byte characters exactly), the first in list
// order; -1 when there is none.
int32_t Scr_FindLinkFile(const char* name);

// How long the engine waits for the compiler's answer, and then for its end,
// before it gives up (milliseconds). The default suits a large project.
constexpr uint32_t LINK_DEFAULT_WAIT_LIMIT_MS = 300000;
void Scr_SetCompilerWaitLimit(uint32_t ms);
// Tests: drops the handed-over files (the engine itself keeps them for the
// whole run).
void Scr_ResetLinkFilesForTest();
