// Loading a whole game file by its game path through the resource locator,
// and the start-up test of the working folder.
#pragma once
#include <cstdint>
#include <vector>

// False when no source holds the file or it cannot be read (nothing is
// reported for a missing file; a failed read shows its box).
bool Res_LoadWholeFile(const char* gamePath, std::vector<uint8_t>* out);

// Set when the working folder does not accept new files.
extern uint8_t g_folderNotWritable;
void Res_TestWritable();
