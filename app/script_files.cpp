// The interpreter reads its compiled files and the scripts' text files
// through the resource locator (packs, the game folder), a floor above it.
#include "resources/res_load.h"
#include "script/script_files.h"

bool (*const g_scrLoadWholeFile)(const char* gamePath, std::vector<uint8_t>* out, bool report) = Res_LoadWholeFile;
