// The registry stand-in: a file-backed store of our own under the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config, then
// "zt-engine/registry"). A key is a folder (one per path component, ASCII
// letters folded to lower case as the registry ignores their case) holding
// one file with that key's values; a value keeps its kind and its bytes.
// Every change is written to a temporary file, flushed to the disk and
// renamed over the old one, so a failed write never loses the key. A damaged
// values file is refused with a message on standard error, never half read.
#pragma once
#include <cstdint>
#include <string>

enum PlatRegRoot : int {
  PLAT_REG_CLASSES_ROOT = 0,
  PLAT_REG_CURRENT_USER,
  PLAT_REG_LOCAL_MACHINE,
  PLAT_REG_USERS,
  PLAT_REG_PERFORMANCE_DATA,
  PLAT_REG_CURRENT_CONFIG,
  PLAT_REG_DYN_DATA,
  PLAT_REG_ROOTS
};
// Value kinds, numbered as the registry numbers them.
enum : uint32_t {
  PLAT_REG_NONE = 0,
  PLAT_REG_SZ = 1,
  PLAT_REG_EXPAND_SZ = 2,
  PLAT_REG_BINARY = 3,
  PLAT_REG_DWORD = 4,
  PLAT_REG_MULTI_SZ = 7,
  PLAT_REG_QWORD = 11,
};
enum : int { PLAT_REG_OK = 0, PLAT_REG_MISSING = -1, PLAT_REG_DAMAGED = -2, PLAT_REG_IO = -3 };

// The root's name ("HKEY_CURRENT_USER", ...), null for a bad root.
const char* Plat_RegRootName(int root);
// Subkeys are Shift-JIS with '\' separators; empty components are skipped.
// A null or empty value name is the key's default value.
int Plat_RegQueryValue(int root, const char* subkey, const char* name, uint32_t* kind, std::string* data);
// Creates the key (and the keys above it) when missing.
int Plat_RegSetValue(int root, const char* subkey, const char* name, uint32_t kind, const void* data, size_t size);
int Plat_RegDeleteValue(int root, const char* subkey, const char* name);
// Deletes a key without subkeys (a key with subkeys is refused, as the
// registry refuses it).
int Plat_RegDeleteKey(int root, const char* subkey);
// The folder of the store (real path, UTF-8); tests point it elsewhere
// (null restores the default).
std::string Plat_RegFolder();
void Plat_RegSetFolderForTest(const char* realPath);
// The real path of a key's values file (tests damage it on purpose).
std::string Plat_RegValuesFile(int root, const char* subkey);
