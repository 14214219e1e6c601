// Files and paths. Game data comes from Windows: paths in Shift-JIS with
// backslashes, file names in any letter case. A game path is turned into a
// real path by splitting it at '\' and '/' (stepping over double-byte
// characters, whose trail byte can be 0x5C) and looking up each component
// case-insensitively, matching names stored on disk either in UTF-8 or as the
// raw Shift-JIS bytes. A component that does not exist keeps its own spelling
// (converted to UTF-8), so new files can be created.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Largest file Plat_ReadWholeFile accepts.
constexpr uint64_t PLAT_MAX_WHOLE_FILE = uint64_t(2) << 30;

// The components of a game path, split at '\' and '/'; a byte after a lead
// byte belongs to its double-byte character and never splits (its trail byte
// can be 0x5C). Empty components (doubled separators) are dropped. The one
// splitter of game paths: the real path and the checks on script paths and
// their folders all split with it, so they never see different folders.
std::vector<std::string_view> Plat_SplitGamePath(std::string_view gamePath);
// Real path of a game path. A path starting with '\' or '/' is absolute, any
// other is relative to the current directory and stays relative. "." and ".."
// are taken apart lexically (".." at the root stays at the root), doubled
// separators collapse, a trailing separator is dropped. When several names in
// a folder differ only in letter case, the exact spelling wins, then the
// bytewise smallest. Empty for an empty path.
std::string Plat_RealPath(const char* gamePath);
// fopen of the real path; the descriptor is close-on-exec.
FILE* Plat_FOpen(const char* gamePath, const char* mode);
// True for an existing entry that is not a folder.
bool Plat_FileExists(const char* gamePath);
bool Plat_IsDirectory(const char* gamePath);
// Removes a file (not a folder); false when it could not be removed.
bool Plat_RemoveFile(const char* gamePath);
// Creates one folder; true when the folder exists afterwards (also when it was
// already there).
bool Plat_MakeDirectory(const char* gamePath);
// Creates a folder and every missing folder above it; true when it exists
// afterwards.
bool Plat_MakeDirectoryTree(const char* gamePath);
bool Plat_ChangeDirectory(const char* realPath);
// Where the system itself takes a real path: absolute (a relative path from
// the current folder), "." and ".." applied as the system applies them, every
// symbolic link of the part that exists resolved; the missing rest is kept as
// written. Empty when that cannot be told: a link that leads nowhere, a
// folder that cannot be searched, "." or ".." below a missing folder.
std::string Plat_SystemPath(const char* realPath);
// Reads a whole regular file; false when it cannot be opened or read, or is
// larger than PLAT_MAX_WHOLE_FILE. The size is never taken on trust: the file
// is read to its end.
bool Plat_ReadWholeFile(const char* gamePath, std::vector<uint8_t>* out);
// Names (Shift-JIS) of the entries of a folder, without "." and "..", sorted
// bytewise; false when the folder cannot be read. Names stored in UTF-8 are
// converted; names that are not (raw Shift-JIS) are kept as they are.
bool Plat_ListDirectory(const char* gamePath, std::vector<std::string>* names);
// Special folders (UTF-8 real paths; empty when unknown). Neither is created.
std::string Plat_AppDataFolder();
std::string Plat_DocumentsFolder();
