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
#include <vector>

std::string Plat_RealPath(const char* gamePath);
FILE* Plat_FOpen(const char* gamePath, const char* mode);
bool Plat_FileExists(const char* gamePath);
bool Plat_IsDirectory(const char* gamePath);
bool Plat_RemoveFile(const char* gamePath);
bool Plat_MakeDirectory(const char* gamePath);
bool Plat_ChangeDirectory(const char* realPath);
// Reads a whole file; false when it cannot be opened or read.
bool Plat_ReadWholeFile(const char* gamePath, std::vector<uint8_t>* out);
// Names (Shift-JIS) of the entries of a folder, sorted bytewise; false when
// the folder cannot be read.
bool Plat_ListDirectory(const char* gamePath, std::vector<std::string>* names);
// Special folders (UTF-8 real paths; empty when unknown).
std::string Plat_AppDataFolder();
std::string Plat_DocumentsFolder();
