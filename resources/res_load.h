// Loading a whole game file by its game path through the resource locator,
// and the start-up test of the working folder.
#pragma once
#include <cstdint>
#include <vector>

#include "core/settings.h"   // g_folderNotWritable

// False when no source holds the file or it cannot be read. A failed lookup
// or read has been reported by the locator or the reader that met it; a
// file that no source holds is reported (104060 with the name, fatal) only
// with `report` set.
bool Res_LoadWholeFile(const char* gamePath, std::vector<uint8_t>* out, bool report);
// The same without the report of a missing file (optional files).
bool Res_LoadWholeFile(const char* gamePath, std::vector<uint8_t>* out);

// Sets g_folderNotWritable (core/settings.h) when the working folder does
// not accept new files.
void Res_TestWritable();
