// Shared between the halves of the save-data module.
#pragma once
#include <cstdint>

struct TreeNode;

void Save_PatchBytes32(uint8_t* p, uint32_t v);
uint32_t Save_ReadBytes32(const uint8_t* p);
// Writes the 16-byte header and the directory at header.
void Save_BuildImage(const uint32_t* dir, uint32_t count, uint8_t* header);

// Arguments of the running save or load command.
bool SaveArg_Given(uint32_t p);
int64_t SaveArg_Int(uint32_t p);
const char* SaveArg_Str(uint32_t p);
const char* SaveArg_CommandName(uint32_t command);
const char* SaveArg_ParamName(uint32_t command, uint32_t p);
// A parameter used as an index: false after the range report.
bool SaveArg_InRange(uint32_t command, uint32_t p, int64_t v, int64_t lo, int64_t hi);
// Parameter 4 (and 5) as an existing plain graphics object: 0 with its path
// and node, or -1 after a report (101250 when it does not exist).
int SaveArg_FindObject(uint32_t command, char* path, TreeNode** node);
