// Commands 20 and 21 (see file_cmd.h).
#include "resources/file_cmd.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "core/str.h"
#include "graphics/cg_record.h"
#include "platform/file/plat_file.h"
#include "platform/process/plat_process.h"
#include "platform/text/plat_text.h"
#include "resources/img_write.h"
#include "resources/io_threads.h"
#include "resources/locator.h"
#include "script/args.h"
#include "script/script_files.h"
#include "script/var.h"

CgRecord* Res_FindObjectForCommand(uint32_t command, const char* name, bool hasIndex, int64_t index, TreeNode** node) {
  std::string full(name ? name : "");
  if (hasIndex) full += "." + std::to_string(index);
  char path[OBJ_PATH_SIZE] = "";
  const char* cmd = command < SCR_COMMAND_NUMBERS && g_cmdNames[command] ? g_cmdNames[command] : "";
  int32_t kind = Obj_ResolveName(path, full.c_str(), g_cgNameBase, 1);
  TreeNode* n = kind < 0 ? nullptr : Obj_FindByPath(g_objRoot, path, kind == 1 ? 1 : 0);
  CgRecord* rec = n ? static_cast<CgRecord*>(n->payload) : nullptr;
  if (!rec) {
    if (kind >= 0) Err_ReportAtLineFmt(FILE_ERR_NO_OBJECT, 1, cmd, full.c_str());
    return nullptr;
  }
  if (node) *node = n;
  return rec;
}

// --- Command 20 ----------------------------------------------------------

namespace {

enum : uint32_t {
  P_PATH = 0, P_DEST = 1, P_FOLDER = 2, P_MAKE_FOLDERS = 3, P_COPY = 4, P_DELETE = 5, P_RUN = 6,
  P_RUN_WAIT = 7, P_PARAMS = 8, P_LEVEL = 9, P_OBJECT = 10, P_OBJECT_INDEX = 11, P_BMP = 12, P_PNG = 13,
  P_JPEG = 14, P_WEBP = 15, P_PRELOAD = 16,
};

bool Given(uint32_t p) { return g_argSlot[p] != 0; }
const char* Str(uint32_t p) { return Given(p) ? g_argStr[g_argSlot[p]] : ""; }
int64_t Int(uint32_t p) { return Given(p) ? g_argInt[g_argSlot[p]] : 0; }

std::string LowerPath(const char* s) {
  std::string p(s);
  Str_LowerAscii(p.data());
  Str_ReplaceChar(p.data(), '/', '\\');
  return p;
}

// Whether the path ends at a separator (a trail byte 0x5C is part of its
// double-byte character): its last component, if any, stops short of its end.
bool EndsWithSeparator(const std::string& s) {
  if (s.empty()) return false;
  std::vector<std::string_view> parts = Plat_SplitGamePath(s);
  return parts.empty() || parts.back().data() + parts.back().size() != s.data() + s.size();
}

struct Format {
  const char* ext;
  int defaultLevel, minLevel, maxLevel;
};
const Format FORMATS[4] = {{".bmp", 0, 0, 0}, {".png", 5, 0, 9}, {".jpg", 90, 1, 100}, {".webp", 90, 0, 101}};

int SaveImage(const std::string& target) {
  CgRecord* rec = Res_FindObjectForCommand(20, Str(P_OBJECT), Given(P_OBJECT_INDEX), Int(P_OBJECT_INDEX), nullptr);
  if (!rec) return -1;
  int fmt = 1;   // PNG unless a switch set to 1 says otherwise; the highest wins
  for (uint32_t p = P_BMP; p <= P_WEBP; p++)
    if (Given(p) && Int(p) == 1) fmt = int(p - P_BMP);
  const Format& f = FORMATS[fmt];
  int64_t level = Given(P_LEVEL) ? Int(P_LEVEL) : f.defaultLevel;
  level = level < f.minLevel ? f.minLevel : level > f.maxLevel ? f.maxLevel : level;
  std::string path = target;
  if (!Str_EndsWith(path.c_str(), f.ext)) path += f.ext;
  // The player may have picked the place without the extension the format
  // adds: the choice covers the path as the script gave it.
  ResPlace place;
  if (!Res_OpenWritePlace(path.c_str(), target.c_str(), &place)) return -1;
  return Img_SaveInPlace(rec, place, path.c_str(), ImgFormat(fmt), int(level));
}

// Copies through a temporary file beside the target, so a failed copy
// never leaves the target half written. The copy keeps the source's
// permission bits (a script copied stays runnable), as a copy keeps a
// file's attributes; set-id bits are not carried over.
void CopyFile(const char* from, const ResPlace& to) {
  std::vector<uint8_t> data;
  if (!Plat_ReadWholeFile(from, &data)) return;
  ResTempFile t;
  if (!Res_TempOpen(to, &t)) return;
  struct stat st;
  if (stat(Plat_RealPath(from).c_str(), &st) == 0) fchmod(fileno(t.f), st.st_mode & 0777);
  bool ok = data.empty() || fwrite(data.data(), 1, data.size(), t.f) == data.size();
  Res_TempFinish(&t, ok);
}

}  // namespace

int Cmd_FileUtility() {
  if (Vm_FetchArgs(20) != 0) return -1;
  std::string path = LowerPath(Str(P_PATH)), dest = LowerPath(Str(P_DEST));
  std::string folder = Str(P_FOLDER);
  Str_ReplaceChar(folder.data(), '/', '\\');
  if (Given(P_FOLDER) && !EndsWithSeparator(folder)) folder += '\\';
  if (Given(P_PRELOAD) && Int(P_PRELOAD) != 0 && g_useSse2) {
    int64_t cache = Int(P_PRELOAD) - 1;
    if (cache >= 0 && cache < PRELOAD_CACHES) Preload_Enqueue(path.c_str(), int(cache));
  }
  if (Given(P_OBJECT)) {
    int r = SaveImage(path);
    if (r != 0) return r < 0 ? -1 : r;
  }
  if (Given(P_MAKE_FOLDERS) && !Res_CreateFolders(folder.c_str()))
    Err_ShowBox("", FILE_MSG_OUTSIDE, folder.c_str());
  if (Given(P_COPY)) {
    // The source is held to the same folders as the destination.
    ResPlace from, to;
    if (Res_OpenConfinedPlace(path.c_str(), RES_PLACE_WRITE, &from) && Res_OpenWritePlace(dest.c_str(), nullptr, &to))
      CopyFile(path.c_str(), to);
  }
  if (Given(P_DELETE)) {
    ResPlace file, dir;
    if (Given(P_PATH) && Res_OpenConfinedPlace(path.c_str(), RES_PLACE_DELETE, &file)) Res_PlaceRemoveFile(file);
    if (Given(P_FOLDER) && Res_OpenConfinedPlace(folder.c_str(), RES_PLACE_DELETE, &dir)) Res_PlaceRemoveFolder(dir);
  }
  // Running a file reaches outside on purpose: it is started with an
  // argument list, never through a shell.
  PlatWindow* owner = g_mainWindow;
  if (Given(P_RUN)) {
    if (!path.empty()) Plat_ShellExecute(owner, path.c_str(), Str(P_PARAMS), false);
    return 0;
  }
  if (Given(P_RUN_WAIT) && !path.empty()) Plat_ShellExecute(owner, path.c_str(), Str(P_PARAMS), true);
  return 0;
}

// --- Command 21 ----------------------------------------------------------

int Cmd_FileQuery() {
  if (Vm_FetchArgs(21) != 0) return -1;
  int which = -1;   // 0 folder, 1 any file, 2 image, 3 sound: the highest given wins
  for (int p = 0; p <= 3; p++)
    if (g_argSlot[p]) which = p;
  std::string name = which >= 0 ? g_argStr[g_argSlot[which]] : "";
  Str_LowerAscii(name.data());
  uint8_t out = g_argSlot[7];
  uint32_t id = out ? g_argVarId[out] : 0;
  int64_t index = out ? g_argVarIndex[out] : 0;
  const VarRecord* var = Var_Record(id);
  bool inRange = var && index >= 0 && index < var->count;
  if (g_argSlot[4]) {
    int answer = 0;
    if (which == 0) {
      answer = Plat_IsDirectory(name.c_str()) ? 1 : 0;
    } else if (which > 0) {
      static const int KINDS[4] = {0, RES_KIND_ANY, RES_KIND_IMAGE, RES_KIND_SOUND};
      ResFileRecord rec{};
      char found[RES_NAME_SIZE];
      answer = Res_ResolveFile(&rec, found, name.c_str(), KINDS[which]) == 0 ? 1 : 0;
    }
    if (inRange) {
      if (var->type == VAR_TYPE_INT) Var_SetNumber(id, index, answer);
      else if (var->type == VAR_TYPE_FLOAT) Var_SetDouble(id, index, answer);
      else Var_Report(VAR_ERR_WRONG_TYPE);
    }
  }
  if (g_argSlot[5]) {
    int64_t size = 0;
    struct stat st;
    if (which == 1 && stat(Plat_RealPath(name.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
    Var_SetNumber(id, index, size);
  }
  if (g_argSlot[6] && inRange) {
    std::string program;
    if (which > 0) program = Plat_FindAssociatedProgram(Plat_RealPath(name.c_str()).c_str());
    if (program.size() > 263) program.resize(Str_CharBoundary(program.c_str(), 263));
    if (var->type == VAR_TYPE_STRING) Var_SetString(id, index, Plat_Utf8ToSjis(program).c_str());
    else Var_SetNumber(id, index, 0);
  }
  return 0;
}
