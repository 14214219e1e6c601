// Commands 20 (file chores: image saves, preload requests, folders, copy,
// delete, run) and 21 (file queries). Their writes, deletes and folder
// creations go through the rule of write_place.h.
#pragma once
#include <cstdint>

#include "resources/write_place.h"

struct CgRecord;

int Cmd_FileUtility();
int Cmd_FileQuery();

// The object named name (or name.index) in the graphics tree: its record,
// or null after the report 101250 with the command's name (fatal).
CgRecord* Res_FindObjectForCommand(uint32_t command, const char* name, bool hasIndex, int64_t index,
                                   struct TreeNode** node);
constexpr uint32_t FILE_ERR_NO_OBJECT = 101250;
