// Library binding in place of LoadLibraryA and GetProcAddress: a table of the
// built-in adapters by library name (compared case-insensitively). Optional
// libraries that cannot exist here are absent unless a test installs a fake;
// a test can also remove an entry or a whole library to reach the failure
// paths.
#pragma once
#include <cstdint>

struct PlatExport {
  const char* name;   // null when exported by ordinal only
  int ordinal;        // 0 when exported by name only
  void* proc;
};

struct PlatLibrary;
PlatLibrary* Plat_LoadLibrary(const char* name);     // null when absent
void* Plat_GetProcByOrdinal(PlatLibrary* lib, int ordinal);
void* Plat_GetProcByName(PlatLibrary* lib, const char* name);
void Plat_FreeLibrary(PlatLibrary* lib);
// Error code and text of the last failed load or lookup (the FormatMessage
// stand-in): PLAT_ERROR_MOD_NOT_FOUND when a library is absent,
// PLAT_ERROR_PROC_NOT_FOUND when an export is missing or hidden. The text is
// Shift-JIS; an unknown code gives an empty text.
enum : int { PLAT_ERROR_MOD_NOT_FOUND = 126, PLAT_ERROR_PROC_NOT_FOUND = 127 };
int Plat_LibraryLastError();
const char* Plat_LibraryErrorText(int code);
// How many loads of the library are not yet freed (tests check that
// start-up and shutdown pair their loads).
int Plat_LibraryLoadCount(const char* name);

// The built-in adapters (the stand-ins for the maker's libraries), defined in
// platform/libs.
struct PlatBuiltinLibrary {
  const char* name;
  const PlatExport* exports;
  int count;
};
const PlatBuiltinLibrary* Plat_BuiltinLibraries(int* count);

// Registration. The export table must outlive the registration. Registering
// a name that exists replaces its exports (and shows hidden ones again).
// Handles stay valid after an unregistration or a reset: lookups through the
// handle of an absent library give null.
void Plat_RegisterLibrary(const char* name, const PlatExport* exports, int count);
void Plat_UnregisterLibrary(const char* name);
// Hides one export of a registered library (null name: by ordinal).
void Plat_HideExport(const char* library, const char* exportName, int ordinal);
// Restores the built-in table (drops fakes, shows hidden exports).
void Plat_ResetLibraries();

// Libraries loaded at their first use rather than with the program. The
// desktop backend's (its dialog toolkit) are made known by the program that
// links that backend; `Plat_LoadDesktopLibraries` loads them (false when
// none are known or they cannot be loaded), so that "/info" can list their
// notices before any dialog was shown.
void Plat_SetDesktopLibraryLoader(bool (*load)());
bool Plat_LoadDesktopLibraries();

// For the libraries loaded at their first use (plat_av.h, plat_theora.h and
// the desktop backend's): opens each by its run-time name, in order, and
// keeps it for the life of the process, as what is made through it may
// outlive any caller; false when one cannot be opened.
bool Plat_OpenLibraries(const char* const* names, void** handles, int count);
// A function of an opened library, or null; clears *all when it is missing.
void* Plat_LibrarySymbol(void* handle, const char* name, bool* all);
