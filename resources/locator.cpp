#include "resources/locator.h"

#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "core/str.h"
#include "platform/file/plat_file.h"
#include "resources/io_threads.h"
#include "script/compiler_link.h"

constexpr uint32_t ERR_FILE_NOT_FOUND = 104060;
constexpr uint32_t ERR_FILE_NOT_READ = 104010;
constexpr uint32_t ERR_FILE_NO_MEMORY = 104030;
constexpr uint32_t ERR_PACK_NOT_OPENED = 901040;

// "キャッシュ読み込みエラーです。"
static const char CACHE_READ_ERROR[] =
    "\x83\x4c\x83\x83\x83\x62\x83\x56\x83\x85\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x83\x47\x83\x89\x81\x5b"
    "\x82\xc5\x82\xb7\x81\x42";

// File type codes by extension, tested in this order.
static const struct {
  const char* ext;
  int8_t type;
} TYPE_BY_EXT[] = {
    {".bmp", 1}, {".png", 2}, {".jpg", 3}, {".gif", 4}, {".psd", 7},
    {".zcg", 8}, {".psb", 9}, {".webp", 10}, {".wav", 5}, {".ogg", 6},
};

// Extensions that count as given. ".zcg" and ".psd" are not among the image
// ones: such images are stored under an image extension with their type in
// the pack index, so a name ending in them still gets an extension tried.
static const char* const IMAGE_EXTS[] = {".bmp", ".png", ".jpg", ".gif", ".psb", ".webp"};
static const char* const SOUND_EXTS[] = {".wav", ".ogg"};

// Implicit extensions by the codes of the project's order lists.
static const char* ImageExtForCode(uint8_t code) {
  static const char* const EXT[] = {nullptr, ".png", ".bmp", ".jpg", ".gif", ".psb", ".webp"};
  return code >= 1 && code <= 6 ? EXT[code] : nullptr;
}
static const char* SoundExtForCode(uint8_t code) {
  return code == 1 ? ".ogg" : code == 2 ? ".wav" : nullptr;
}

bool Str_EndsWith(const char* s, const char* suffix) {
  if (!s || !suffix) return false;
  size_t n = strlen(s), m = strlen(suffix);
  if (m > n) return false;
  return Str_CompareNoCase(s + n - m, suffix) == 0;
}

int8_t Res_TypeFromExt(const char* name) {
  for (const auto& t : TYPE_BY_EXT)
    if (Str_EndsWith(name, t.ext)) return t.type;
  return 0;
}

bool Res_FileExists(const char* path) { return path && path[0] && Plat_FileExists(path); }

bool Res_IsFolder(const char* path) { return path && path[0] && Plat_IsDirectory(path); }

bool Res_LooseFirst() {
  if (g_singleFile) return false;
  uint8_t prefer = g_releaseData ? g_preferLooseRelease : g_preferLooseDev;
  return prefer == 1;
}

// Script names are paths inside the game: a leading separator is dropped as
// the object-path resolver does. The engine's own folders are absolute on
// this system, though (a Windows path would start with a drive letter), so a
// name under one of them keeps its root.
static bool UnderEngineFolder(const char* name) {
  if (name[0] != '/' && name[0] != '\\') return false;
  const char* const folders[] = {g_exeFolder, g_saveFolder, g_appDataFolder, g_documentsFolder, g_projectFolder};
  for (const char* f : folders) {
    size_t n = strlen(f);
    if (n < 2 || (f[0] != '\\' && f[0] != '/') || strlen(name) < n) continue;
    char head[PATH_BUF];
    Str_Copy(head, sizeof head, name);
    if (n < sizeof head) head[n] = 0;
    Str_ReplaceChar(head, '/', '\\');
    char folder[PATH_BUF];
    Str_Copy(folder, sizeof folder, f);
    Str_ReplaceChar(folder, '/', '\\');
    if (Str_CompareNoCase(head, folder) == 0) return true;
  }
  return false;
}

int Res_NormalizeName(char* out, const char* name) {
  if (!name) name = "";
  // Separators become '/' for the object-path resolver, which folds "." and
  // "..". File names may hold blanks.
  char work[RES_PATH_SIZE];
  if (strlen(name) >= sizeof work) {
    out[0] = 0;
    Err_ReportFmt(ERR_FILE_NOT_FOUND, 1, name);
    return -1;
  }
  Str_Copy(work, sizeof work, name);
  Str_ReplaceChar(work, '\\', '/');
  bool root = UnderEngineFolder(name);
  if (Obj_ResolvePath(out, root ? RES_NAME_SIZE - 1 : RES_NAME_SIZE, work, "", 1) < 0) return -1;
  if (root) {
    memmove(out + 1, out, strlen(out) + 1);
    out[0] = '/';
  }
  Str_LowerAscii(out);
  Str_ReplaceChar(out, '/', '\\');
  return 0;
}

int Res_FindInLinkFiles(ResFileRecord* rec, const char* name) {
  int32_t i = Scr_FindLinkFile(name);
  if (i < 0) return 0;
  rec->sourceKind = RES_SOURCE_LINK;
  rec->linkFileIndex = i;
  return RES_SOURCE_LINK;
}

int Res_CopyLinkFile(ResFileRecord* rec, const char* name) {
  int32_t i = rec->linkFileIndex;
  if (i < 0 || i >= g_linkFileCount || !g_linkFiles || !g_linkFiles[i]) return -2;
  const CompiledFileEntry* e = g_linkFiles[i];
  // One byte more than the data so an empty file still has a buffer; the
  // copy overwrites the rest.
  uint8_t* copy = static_cast<uint8_t*>(malloc(size_t(e->length) + 1));
  if (!copy) {
    Err_ReportFmt(ERR_FILE_NO_MEMORY, 1, name);
    return -3;
  }
  if (e->length) memcpy(copy, e->data, e->length);
  copy[e->length] = 0;
  rec->data = copy;
  rec->size = e->length;
  return 0;
}

static int FindLoose(ResFileRecord* rec, const char* name, int setType) {
  if (!Res_FileExists(name)) return 0;
  rec->sourceKind = RES_SOURCE_LOOSE;
  if (setType) rec->fileType = Res_TypeFromExt(name);
  return RES_SOURCE_LOOSE;
}

int Res_FindFile(ResFileRecord* rec, const char* name, int setType) {
  rec->sourceKind = RES_SOURCE_NONE;
  rec->fileType = 0;
  int r = Res_FindInPreload(rec, name);
  if (r) return r;
  r = Res_FindInLinkFiles(rec, name);
  if (r) return r;
  if (Res_LooseFirst()) {
    r = FindLoose(rec, name, setType);
    if (r) return r;
    return Pack_FindEntry(rec, name);
  }
  r = Pack_FindEntry(rec, name);
  if (r) return r;
  return FindLoose(rec, name, setType);
}

// The packs answer a lookup silently; the callers of the resolver take -1 as
// "reported", so the failure is reported here.
static int SourceFailed(const char* name) {
  Err_ReportFmt(ERR_PACK_NOT_OPENED, 1, name);
  return -1;
}

int Res_ResolveFile(ResFileRecord* rec, char* out, const char* name, int kind) {
  out[0] = 0;
  if (kind != RES_KIND_IMAGE && kind != RES_KIND_SOUND && kind != RES_KIND_ANY) return -1;
  char base[RES_NAME_SIZE];
  if (Res_NormalizeName(base, name) != 0) return -1;

  bool hasExt = kind == RES_KIND_ANY;
  if (kind == RES_KIND_IMAGE)
    for (const char* e : IMAGE_EXTS) hasExt = hasExt || Str_EndsWith(base, e);
  if (kind == RES_KIND_SOUND)
    for (const char* e : SOUND_EXTS) hasExt = hasExt || Str_EndsWith(base, e);

  if (hasExt) {
    Str_Copy(out, RES_NAME_SIZE, base);
    int r = Res_FindFile(rec, out, 1);
    if (r < 0) return SourceFailed(out);
    return r > 0 ? 0 : 1;
  }

  const uint8_t* codes = kind == RES_KIND_IMAGE ? g_imageExtOrder : g_soundExtOrder;
  int count = kind == RES_KIND_IMAGE ? 7 : 2;
  for (int i = 0; i < count; i++) {
    const char* ext = kind == RES_KIND_IMAGE ? ImageExtForCode(codes[i]) : SoundExtForCode(codes[i]);
    if (!ext) continue;
    if (strlen(base) + strlen(ext) >= RES_NAME_SIZE) {
      // The name with its extension would not fit the name buffers.
      Err_ReportFmt(ERR_FILE_NOT_FOUND, 1, base);
      out[0] = 0;
      return -1;
    }
    Str_Copy(out, RES_NAME_SIZE, base);
    Str_Append(out, RES_NAME_SIZE, ext);
    int r = Res_FindFile(rec, out, 1);
    if (r < 0) return SourceFailed(out);
    if (r > 0) return 0;
  }
  out[0] = 0;
  return 1;
}

int Res_LoadFile(ResFileRecord* rec, const char* name, int report, int search) {
  if (!rec || !name) return -1;
  AppLockGuard lock(LOCK_RESOURCE);
  if (search) {
    rec->sourceKind = RES_SOURCE_NONE;
    rec->fileType = 0;
    int r = Res_FindInPreload(rec, name);
    if (!r) r = Res_FindInLinkFiles(rec, name);
    if (!r) {
      if (Res_LooseFirst()) {
        r = FindLoose(rec, name, 0);
        if (!r) r = Pack_FindEntry(rec, name);
      } else {
        r = Pack_FindEntry(rec, name);
        if (!r) r = FindLoose(rec, name, 0);
      }
    }
    if (r <= 0) {
      if (report) {
        uint32_t code = r == 0 ? ERR_FILE_NOT_FOUND : r == -2 ? ERR_PACK_NOT_OPENED : ERR_FILE_NOT_READ;
        Err_ReportFmt(code, 1, name);
      }
      return -1;
    }
  }
  int result;
  switch (rec->sourceKind) {
    case RES_SOURCE_LOOSE:
      result = Io_RequestLooseFile(rec, name);
      break;
    case RES_SOURCE_PACK:
      result = Io_RequestPackEntry(rec, name);
      break;
    case RES_SOURCE_LINK:
      result = Res_CopyLinkFile(rec, name);
      break;
    case RES_SOURCE_PRELOAD:
      // Cache entries are decoded images; their file bytes are gone.
      Err_ShowBox("", "%s", CACHE_READ_ERROR);
      result = -1;
      break;
    default:
      result = -2;
      break;
  }
  return result;
}
