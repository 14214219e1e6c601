// Loading a whole game file by its game path. The resource locator (preload
// caches, compiler files, packs, loose files) takes this over; until then only
// loose files are read.
#pragma once
#include <cstdint>
#include <vector>

bool Res_LoadWholeFile(const char* gamePath, std::vector<uint8_t>* out);

// Notes whether the working folder accepts new files.
extern uint8_t g_folderWritable;
void Res_TestWritable();
