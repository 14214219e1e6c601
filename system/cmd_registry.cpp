// Command 78: reading a value of the registry store.
#include <cstring>
#include <string>

#include "system/cmd_sys.h"
#include "core/str.h"
#include "platform/registry/plat_registry.h"
#include "script/args.h"
#include "script/var.h"

int Reg_SplitKeyPath(const char* path, const char** subkey) {
  for (int root = 0; root < PLAT_REG_ROOTS; root++) {
    const char* name = Plat_RegRootName(root);
    size_t len = strlen(name);
    if (strncmp(path, name, len) == 0 && path[len] == '\\') {
      *subkey = path + len + 1;
      return root;
    }
  }
  return -1;
}

int Cmd_RegRead() {
  if (Vm_FetchArgs(78) != 0) return -1;
  uint8_t key = g_argSlot[0], name = g_argSlot[1], out = g_argSlot[2];
  int root = -1;
  std::string path;
  const char* subkey = nullptr;
  if (key) {
    path = g_argStr[key];
    Str_ReplaceChar(path.data(), '/', '\\');
    root = Reg_SplitKeyPath(path.c_str(), &subkey);
    if (root < 0) return 0;
  }
  if (!out) return 0;
  uint32_t id = g_argVarId[out];
  int64_t index = g_argVarIndex[out];
  std::string data;
  uint32_t kind = 0;
  // Without a key path there is no key to open: the query fails.
  int r = root < 0 ? PLAT_REG_MISSING : Plat_RegQueryValue(root, subkey, name ? g_argStr[name] : nullptr, &kind, &data);
  const VarRecord* rec = Var_Record(id);
  if (!rec || index < 0 || index >= rec->count) return 0;
  if (r == PLAT_REG_OK) {
    if (rec->type != VAR_TYPE_STRING) return 0;
    // The value's bytes as text, bounded by the 1024-byte buffer and always
    // terminated (a stored value need not end in a NUL).
    if (data.size() > REG_VALUE_SIZE - 1) data.resize(REG_VALUE_SIZE - 1);
    Var_SetString(id, index, data.c_str());
    return 0;
  }
  if (rec->type == VAR_TYPE_INT) Var_SetNumber(id, index, 0);
  else if (rec->type == VAR_TYPE_FLOAT) Var_SetDouble(id, index, 0.0);
  else if (rec->type == VAR_TYPE_STRING) Var_SetString(id, index, "");
  return 0;
}
