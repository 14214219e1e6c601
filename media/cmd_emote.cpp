// Command 12: drives the E-mote player of a graphics object: a motion or a
// string setting, the plain call, three settings, the five-value setting (or
// its clearing call) and up to 256 named variables.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/obj_tree.h"
#include "graphics/cg_record.h"
#include "graphics/emote.h"
#include "media/emote_player.h"
#include "script/args.h"
#include "script/var.h"

namespace {

enum : uint32_t {
  P_NAME = 0, P_INDEX = 1, P_VALUE_A = 2, P_VALUE_B = 3, P_VALUE_C = 4, P_EX = 5, P_EX_FIRST = 6,
  P_PLAIN = 11, P_MOTION = 12, P_MOTION_MODE = 13, P_TIME = 14, P_NAMES = 15, P_VALUES = 16, P_COUNT = 17,
};
constexpr uint32_t COMMAND = 12;
constexpr int NAME_BLANKS = 0;

bool Given(uint32_t p) { return g_argSlot[p] != 0; }
int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
const char* Str(uint32_t p) { return g_argStr[g_argSlot[p]]; }
float Ten000th(uint32_t p) { return float(double(Int(p)) / 10000.0); }

struct NamedValue {
  const char* name;
  float value;
};

// The pairs of the names array and the values array, at most count, the
// shorter array's length and EMOTE_MAX_VARIABLES. Names must be a string
// array and values an integer or float array; any other pairing passes none.
int CollectVariables(NamedValue (&list)[EMOTE_MAX_VARIABLES]) {
  memset(list, 0, sizeof list);
  uint32_t namesId = g_argVarId[g_argSlot[P_NAMES]];
  uint32_t valuesId = g_argVarId[g_argSlot[P_VALUES]];
  const VarRecord* names = namesId ? Var_Record(namesId) : nullptr;
  const VarRecord* values = valuesId ? Var_Record(valuesId) : nullptr;
  if (!names || !values || names->type != VAR_TYPE_STRING) return 0;
  if (values->type != VAR_TYPE_FLOAT && values->type != VAR_TYPE_INT) return 0;
  int64_t n = Given(P_COUNT) ? Int(P_COUNT) : 0;
  if (n > names->count) n = names->count;
  if (n > values->count) n = values->count;
  if (n > EMOTE_MAX_VARIABLES) n = EMOTE_MAX_VARIABLES;
  for (int64_t i = 0; i < n; i++) {
    list[i].name = Var_ElemGetString(namesId, i);
    list[i].value = values->type == VAR_TYPE_FLOAT ? float(Var_GetFloat(valuesId, i)) : float(Var_GetInt(valuesId, i));
  }
  return n > 0 ? int(n) : 0;
}

}  // namespace

int Cmd_EmoteControl() {
  if (Vm_FetchArgs(COMMAND) != 0) return -1;
  if (!Given(P_NAME)) return 0;
  std::string name = Str(P_NAME);
  if (Given(P_INDEX)) name += "." + std::to_string(static_cast<long long>(Int(P_INDEX)));
  char path[OBJ_PATH_SIZE];
  int32_t kind = Obj_ResolveName(path, name.c_str(), g_cgNameBase, NAME_BLANKS);
  if (kind < 0) return -1;
  TreeNode* node = Obj_FindByPath(g_objRoot, path, kind == 1 ? 1 : 0);
  if (!node || !node->payload) return 0;
  // Every call below does nothing when the object has no player.
  void* player = static_cast<CgRecord*>(node->payload)->emotePlayer;

  if (Given(P_MOTION_MODE) && Given(P_MOTION)) {
    std::string utf8 = Str_SjisToUtf8(Str(P_MOTION));
    if (Int(P_MOTION_MODE) == 1) EmoteLib_PlayMotion(player, utf8.c_str());
    else EmoteLib_SetString(player, utf8.c_str());
  }
  if (Given(P_PLAIN) && Int(P_PLAIN) == 1) EmoteLib_CallPlain(player);
  if (Given(P_VALUE_A)) EmoteLib_SetFloatA(player, Ten000th(P_VALUE_A));
  if (Given(P_VALUE_B)) EmoteLib_SetFloatB(player, Ten000th(P_VALUE_B));
  if (Given(P_VALUE_C)) EmoteLib_SetFloatC(player, Ten000th(P_VALUE_C));
  if (Given(P_EX)) {
    if (Int(P_EX) != 0) {
      float v[5] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
      for (uint32_t i = 0; i < 5; i++)
        if (Given(P_EX_FIRST + i)) v[i] = float(Int(P_EX_FIRST + i));
      EmoteLib_SetFloatEx(player, v[0], v[1], v[2], v[3], v[4]);
    } else {
      EmoteLib_ClearFloatEx(player);
    }
  }
  if (Given(P_NAMES) && Given(P_VALUES) && player) {
    static NamedValue list[EMOTE_MAX_VARIABLES];
    int n = CollectVariables(list);
    float time = float(double(Given(P_TIME) ? Int(P_TIME) : 0) * 0.06);
    for (int i = 0; i < n && list[i].name && list[i].name[0]; i++)
      EmoteLib_SetVariable(player, list[i].name, list[i].value, time);
  }
  return 0;
}
