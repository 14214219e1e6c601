// The resource locator: every file the engine reads by name is looked up in
// four sources (the preload caches, the files handed over by the script
// compiler, the packs, loose files on disk) and read from the one that holds
// it. Names are normalised first: '/' or '\' separators, any letter case,
// "." and ".." folded; implicit extensions are tried for images and sounds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "resources/pack.h"  // ResFileRecord

enum : int8_t {
  RES_SOURCE_NONE = 0,
  RES_SOURCE_LOOSE = 1,
  // RES_SOURCE_PACK = 2 (resources/pack.h)
  RES_SOURCE_LINK = 3,
  RES_SOURCE_PRELOAD = 4,
};

// What Res_ResolveFile looks for.
enum : int { RES_KIND_IMAGE = 0, RES_KIND_SOUND = 1, RES_KIND_ANY = 9 };

// Resolved names, preload names: 260 bytes and a NUL. The request slots of the
// file-read and decode threads take paths of up to 1023 bytes.
constexpr size_t RES_NAME_SIZE = 261;
constexpr size_t RES_PATH_SIZE = 1024;

// Project settings that choose the search order (read from the project
// settings file; defaults until it is read: no implicit extensions, packs
// before loose files). The extension lists hold the implicit-extension codes
// below, not file type codes.
// The project settings that steer the search (g_imageExtOrder,
// g_soundExtOrder, g_preferLooseDev, g_preferLooseRelease).
#include "script/project_config.h"

// 0 found (out holds the normalised name that was found, the record its
// source), 1 not found, -1 error (reported, or a kind other than 0, 1, 9).
// `out` has RES_NAME_SIZE bytes; names that do not fit are refused with a
// report. The caller's name is not changed.
int Res_ResolveFile(ResFileRecord* rec, char* out, const char* name, int kind);
// 0 the bytes are in the record (owned by the caller: Mem_Free); -1 not found
// or error; -2 the record names no known source; otherwise the reader's
// negative status. After any failure the record holds no buffer. With
// `search` the sources are searched for `name` (already normalised); without
// it the record's source is read. `report` reports lookup failures (fatal).
// Holds the resource lock throughout.
int Res_LoadFile(ResFileRecord* rec, const char* name, int report, int search);
// One search in the configured order: the source kind's number when found,
// 0 not found, < 0 a source failed. `setType` types a loose file from its
// extension.
int Res_FindFile(ResFileRecord* rec, const char* name, int setType);
// True when loose files are searched before packs.
bool Res_LooseFirst();

int Res_FindInLinkFiles(ResFileRecord* rec, const char* name);  // 3 or 0
// 0, or -3 after a report when memory is short.
int Res_CopyLinkFile(ResFileRecord* rec, const char* name);
// File type code of a name by its extension (0 for none).
int8_t Res_TypeFromExt(const char* name);
// Whether the string ends with the suffix, ASCII letters compared without
// regard to case.
bool Str_EndsWith(const char* s, const char* suffix);
// An existing entry that is not a folder.
bool Res_FileExists(const char* path);
bool Res_IsFolder(const char* path);
// The normalised form of a game name into out (RES_NAME_SIZE bytes): lower
// case, '\' separators, "." and ".." folded. 0, or -1 after a report.
int Res_NormalizeName(char* out, const char* name);
