// Where script writes may land. Every write, delete and folder creation a
// script asks for stays inside the folders fixed at start-up
// (g_writeRootsReal: the program, project and save folders), except the one
// write that follows the player's pick in a save dialog.
//
// A path is judged and acted on in the same place: the folder the target is
// in is opened once, that open folder is checked, and the act then goes
// through it by the target's own name (never following a link there), not
// through the path again. A folder on the path that is swapped for a link
// after the check cannot carry the act anywhere else.
#pragma once
#include <cstdio>
#include <string>

// The target of a file operation: its folder, open, and its name in it.
struct ResPlace {
  int folderFd = -1;     // the folder (a path-only descriptor); -1 when it could not be opened
  std::string folder;    // that folder as the system has it (absolute, links resolved)
  std::string name;      // the target's name in it (as on disk, or as written when new)
  std::string real;      // the target's real path, as the platform resolved the game path
  ResPlace() = default;
  ResPlace(const ResPlace&) = delete;
  ResPlace& operator=(const ResPlace&) = delete;
  ~ResPlace();
};

enum ResPlaceUse {
  RES_PLACE_WRITE,     // writing or replacing a file, making a folder
  RES_PLACE_DELETE,    // deleting a file or removing a folder: never one of the fixed folders itself
  RES_PLACE_REPLACE,   // replacing a file whatever its name holds now: a link there is replaced, not judged
};

// Opens the folder of the file a game path names, resolved as every file
// operation resolves it (the current folder, letter case, links on the way).
// A path that ends in "." or ".." names a folder by itself: it is taken as
// its own parent and name. False when the folder cannot be opened (then only
// `real` is set).
bool Res_OpenPlace(const char* gamePath, ResPlace* place);
// The same for a real path (UTF-8, '/'), such as a save file's.
bool Res_OpenPlaceReal(const std::string& realPath, ResPlace* place);

// The rule: the open folder lies inside one of the fixed folders; a link in
// the target's own place leads inside too (the act replaces or removes the
// link itself, but a path that leaves through one is refused as a script
// path always was; a save file is replaced whatever it is); a delete never
// takes a fixed folder itself. A place whose folder could not be opened is
// judged by the path alone: nothing can be done there anyway, and this only
// decides whether the refusal box or the act's own failure is what the
// player sees.
bool Res_PlaceInside(const ResPlace& place, ResPlaceUse use);

// Whether start-up has fixed the folders (any of them is known). Before
// that no script runs; only tools and measurements write saves directly.
bool Res_WriteRootsFixed();

// The acts, each through the open folder and by the name alone. False (errno
// set) when the place is not open or the system refuses.
bool Res_PlaceRemoveFile(const ResPlace& place);
bool Res_PlaceRemoveFolder(const ResPlace& place);
// True when the folder exists afterwards (also when it was already there).
bool Res_PlaceMakeFolder(const ResPlace& place);

// A file written whole or not at all: a new file beside the target in the
// open folder (created afresh, never through a link or an existing file),
// flushed to the disk and renamed over the target within that folder.
struct ResTempFile {
  FILE* f = nullptr;
  int folderFd = -1;       // borrowed from the place, which must outlive the file
  std::string tempName, name;
};
// fixedSuffix: the temporary name is the target's name with this suffix (one
// left by a killed writer is replaced); null: a fresh name each time. False
// with errno set when it cannot be created.
bool Res_TempOpen(const ResPlace& place, ResTempFile* t, const char* fixedSuffix = nullptr);
// Closes the file; renames it over the target when ok, else removes it. True
// when the target now holds the new bytes; false with errno set otherwise.
bool Res_TempFinish(ResTempFile* t, bool ok);

// Opens the place of a delete (or another act that must stay inside) and
// judges it; a refused place shows FILE_MSG_OUTSIDE: false.
bool Res_OpenConfinedPlace(const char* gamePath, ResPlaceUse use, ResPlace* place);
// Opens the place of a write a script asks for: allowed inside the fixed
// folders, or, once, at the place the player picked in the save dialog just
// before (Res_AllowChosenPath): the next write uses up that choice whether it
// goes there or not. chosenForm, when given, is the path as the script gave
// it, before the command added a file extension. A refused write shows
// FILE_MSG_OUTSIDE: false. True also when the folder could not be opened and
// the path lies inside: the act then fails with its own report.
bool Res_OpenWritePlace(const char* writePath, const char* chosenForm, ResPlace* place);
void Res_AllowChosenPath(const char* gamePath);
void Res_ForgetChosenPath();
// The box shown when a script path is refused (Shift-JIS, %s is the path).
extern const char FILE_MSG_OUTSIDE[];

// Creates each folder prefix that ends at a separator (double-byte aware);
// failures to create are ignored. When a folder it would make lies outside
// the fixed folders, nothing is made: false.
bool Res_CreateFolders(const char* gamePath);
