// Commands 20 (file chores: image saves, preload requests, folders, copy,
// delete, run) and 21 (file queries), and the rule that keeps script paths
// inside the game and save folders.
#pragma once
#include <cstdint>

struct CgRecord;

int Cmd_FileUtility();
int Cmd_FileQuery();

// True when the file a game path names lies inside one of the folders fixed
// at start-up (g_writeRootsReal: the program, project and save folders):
// its real path, resolved as the system resolves it (from the current folder,
// through symbolic links), is checked, never the script's text.
bool Res_PathConfined(const char* gamePath);
// A write a script asks for: allowed inside those folders, or, once, at the
// place the player picked in the save dialog just before (Res_AllowChosenPath):
// the next write uses up that choice whether it goes there or not. chosenForm,
// when given, is the path as the script gave it, before the command added a
// file extension. A refused write shows FILE_MSG_OUTSIDE: false.
bool Res_WriteAllowed(const char* writePath, const char* chosenForm);
void Res_AllowChosenPath(const char* gamePath);
void Res_ForgetChosenPath();
// The box shown when a script path is refused (Shift-JIS, %s is the path).
extern const char FILE_MSG_OUTSIDE[];

// Creates each folder prefix that ends at a separator (double-byte aware);
// failures to create are ignored. When a folder it would make lies outside
// the folders of Res_PathConfined, nothing is made: false.
bool Res_CreateFolders(const char* gamePath);

// The object named name (or name.index) in the graphics tree: its record,
// or null after the report 101250 with the command's name (fatal).
CgRecord* Res_FindObjectForCommand(uint32_t command, const char* name, bool hasIndex, int64_t index,
                                   struct TreeNode** node);
constexpr uint32_t FILE_ERR_NO_OBJECT = 101250;
