// Patching the resource record of an engine file: the offset of the appended
// block (ZT_RES 201). Shared by zt_exeres, the pack-appending tool and tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Offset of the one resource record in an engine image, or -1 with *err set
// (none, or more than one). A candidate must carry the marker at a 4-byte
// aligned offset and have a valid record shape (its own size in the last
// word, flags of 0 or 1, a small ZT_BIN size): the marker text alone also
// shows up elsewhere in the file.
int64_t ExeRes_FindRecord(const std::vector<uint8_t>& image, std::string* err);
// Sets ZT_RES 201 to `res201` (nonzero) in an image held in memory.
bool ExeRes_PatchImage(std::vector<uint8_t>* image, uint32_t res201, std::string* err);
// Patches a file in place. `plain`: nothing appended, ZT_RES 201 = the file's
// own size (which must fit in 32 bits); else ZT_RES 201 = `appendedOffset`.
bool ExeRes_PatchFile(const char* path, bool plain, uint32_t appendedOffset, std::string* err);
