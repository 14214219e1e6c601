/*
 * Keeps a process-wide table of named export lists and answers load and lookup calls from it,
 * while separate helpers at the end open real shared objects through dlopen. A load finds a record
 * by name and hands out its address as the handle; lookups then scan that record's exports,
 * skipping hidden ones. Registering, hiding and resetting change the same records in place, so
 * handles already given out see the change at once. One mutex guards the table, and the built-in
 * entries are added on the first search or reset.
 */
#include "platform/library/plat_library.h"
#include "platform/text/plat_text.h"

#include <dlfcn.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// One record per library name ever seen. Records are never freed, so a handle
// stays a valid pointer for the life of the process; `present` says whether
// the library can be reached through it.
struct PlatLibrary {
  std::string name;
  const PlatExport* exports;
  int count;
  const PlatExport* builtinExports;  // null for a library only a test registers
  int builtinCount;
  bool present;
  std::vector<std::string> hiddenNames;
  std::vector<int> hiddenOrdinals;
  int loads;
};

static std::mutex s_lock;
// A deque because push_back leaves references to existing elements valid; a vector could move the
// records and break handles already handed out.
static std::deque<PlatLibrary> s_libs;
static bool s_builtinsAdded = false;
// Per thread, so one thread's failure doesn't overwrite another's code. Successful calls leave it
// unchanged, so it means something only right after a failure.
static thread_local int s_lastError = 0;

static bool SameName(const std::string& a, const char* b) { return Plat_SjisEqualNoCase(a, b); }

// Callers hold s_lock.
static void AddBuiltins() {
  if (s_builtinsAdded) return;
  s_builtinsAdded = true;
  int n = 0;
  const PlatBuiltinLibrary* list = Plat_BuiltinLibraries(&n);
  for (int i = 0; i < n; i++)
    s_libs.push_back({list[i].name, list[i].exports, list[i].count, list[i].exports, list[i].count,
                      true, {}, {}, 0});
}

// Callers hold s_lock. Absent libraries are returned too, so callers that need a usable one must
// check `present`.
static PlatLibrary* Find(const char* name) {
  AddBuiltins();
  if (!name) return nullptr;
  for (PlatLibrary& lib : s_libs)
    if (SameName(lib.name, name)) return &lib;
  return nullptr;
}

// Tests the export entry, not the way it was asked for: an entry with both a name and an ordinal,
// once hidden by name, can't be reached by its ordinal either.
static bool IsHidden(const PlatLibrary& lib, const PlatExport& e) {
  for (const std::string& h : lib.hiddenNames)
    if (e.name && h == e.name) return true;
  for (int o : lib.hiddenOrdinals)
    if (e.ordinal != 0 && o == e.ordinal) return true;
  return false;
}

PlatLibrary* Plat_LoadLibrary(const char* name) {
  std::lock_guard<std::mutex> g(s_lock);
  PlatLibrary* lib = Find(name);
  if (!lib || !lib->present) {
    s_lastError = PLAT_ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  lib->loads++;
  return lib;
}

void Plat_FreeLibrary(PlatLibrary* lib) {
  if (!lib) return;
  std::lock_guard<std::mutex> g(s_lock);
  if (lib->loads > 0) lib->loads--;
}

// Export names compare exactly, as the system's lookup by name does.
static void* Lookup(PlatLibrary* lib, const char* name, int ordinal) {
  std::lock_guard<std::mutex> g(s_lock);
  if (lib && lib->present && (name || ordinal != 0)) {
    for (int i = 0; i < lib->count; i++) {
      const PlatExport& e = lib->exports[i];
      // A non-null name decides alone and the ordinal is then ignored. A match that is hidden or
      // has no proc doesn't end the scan, so a later duplicate can still answer.
      bool match = name ? (e.name && std::string(e.name) == name) : e.ordinal == ordinal;
      if (match && !IsHidden(*lib, e) && e.proc) return e.proc;
    }
  }
  s_lastError = PLAT_ERROR_PROC_NOT_FOUND;
  return nullptr;
}

void* Plat_GetProcByOrdinal(PlatLibrary* lib, int ordinal) { return Lookup(lib, nullptr, ordinal); }

void* Plat_GetProcByName(PlatLibrary* lib, const char* name) {
  // With a null name, Lookup would search by ordinal; passing no library takes the failure path
  // and sets the error code.
  if (!name) return Lookup(nullptr, nullptr, 0);
  return Lookup(lib, name, 0);
}

int Plat_LibraryLastError() { return s_lastError; }

// The texts a Japanese system gives for these codes, in Shift-JIS.
const char* Plat_LibraryErrorText(int code) {
  switch (code) {
    case PLAT_ERROR_MOD_NOT_FOUND:
      // "指定されたモジュールが見つかりません。"
      return "\x8e\x77\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83\x82\x83\x57\x83\x85\x81\x5b\x83\x8b"
             "\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
    case PLAT_ERROR_PROC_NOT_FOUND:
      // "指定されたプロシージャが見つかりません。"
      return "\x8e\x77\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83\x76\x83\x8d\x83\x56\x81\x5b\x83\x57"
             "\x83\x83\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
    default:
      return "";
  }
}

int Plat_LibraryLoadCount(const char* name) {
  std::lock_guard<std::mutex> g(s_lock);
  PlatLibrary* lib = Find(name);
  return lib ? lib->loads : 0;
}

void Plat_RegisterLibrary(const char* name, const PlatExport* exports, int count) {
  if (!name) return;
  std::lock_guard<std::mutex> g(s_lock);
  PlatLibrary* lib = Find(name);
  if (!lib) {
    // Both built-in fields stay empty, which is how a reset knows to make this library absent
    // again.
    s_libs.push_back({name, nullptr, 0, nullptr, 0, false, {}, {}, 0});
    lib = &s_libs.back();
  }
  lib->exports = exports;
  lib->count = exports ? count : 0;
  lib->present = true;
  lib->hiddenNames.clear();
  lib->hiddenOrdinals.clear();
}

void Plat_UnregisterLibrary(const char* name) {
  std::lock_guard<std::mutex> g(s_lock);
  PlatLibrary* lib = Find(name);
  if (lib) lib->present = false;
}

void Plat_HideExport(const char* library, const char* exportName, int ordinal) {
  std::lock_guard<std::mutex> g(s_lock);
  PlatLibrary* lib = Find(library);
  if (!lib) return;
  if (exportName)
    lib->hiddenNames.push_back(exportName);
  else if (ordinal != 0)
    lib->hiddenOrdinals.push_back(ordinal);
}

void Plat_ResetLibraries() {
  std::lock_guard<std::mutex> g(s_lock);
  AddBuiltins();
  for (PlatLibrary& lib : s_libs) {
    lib.exports = lib.builtinExports;
    lib.count = lib.builtinCount;
    lib.present = lib.builtinExports != nullptr;
    lib.hiddenNames.clear();
    lib.hiddenOrdinals.clear();
    // Handles from before the reset still work for built-ins, but their loads no longer count;
    // freeing them later stops at zero.
    lib.loads = 0;
  }
}

static bool (*s_desktopLoader)() = nullptr;

void Plat_SetDesktopLibraryLoader(bool (*load)()) { s_desktopLoader = load; }

bool Plat_LoadDesktopLibraries() { return s_desktopLoader && s_desktopLoader(); }

bool Plat_OpenLibraries(const char* const* names, void** handles, int count) {
  // RTLD_NOW makes unresolved functions fail here rather than at a first call. On failure, handles
  // after the failing one are left unwritten.
  for (int i = 0; i < count; i++)
    if (!(handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL))) return false;
  return true;
}

void* Plat_LibrarySymbol(void* handle, const char* name, bool* all) {
  void* f = dlsym(handle, name);
  // Only ever cleared, so a caller sets it true once and checks it after a whole batch.
  if (!f) *all = false;
  return f;
}
