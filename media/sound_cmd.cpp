// The script's sound commands: 89 changes an object (create, file, points,
// volume, pan, speed, play, fade out, pause), 90 deletes objects, 91 reads
// one property into a variable. Every playback change goes through the ring.
#include "media/sound_cmd.h"

#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "media/sound.h"
#include "media/sound_object.h"
#include "platform/time/plat_time.h"
#include "resources/locator.h"
#include "script/args.h"
#include "script/project_config.h"
#include "script/var.h"

// Each command fetches its arguments, turns parameter 0 into a tree path and looks the node up,
// then works on the sound object in the node's payload. The script thread touches shared fields
// only for short spells under LOCK_STATE and leaves playback itself to the sound thread through
// queued commands. Waits for that thread happen with the lock released, because its pass takes the
// same lock. Deletion goes from the leaves upwards, and property reads copy a value under the lock
// before storing it in the script variable.
constexpr uint32_t CMD_SOUND_OBJECT = 89;
constexpr uint32_t CMD_SOUND_DELETE = 90;
constexpr uint32_t CMD_SOUND_INFO = 91;
constexpr uint8_t RES_TYPE_WAV = 5, RES_TYPE_OGG = 6;

// Slot 0 marks a parameter the script left out, so test this before using Int, which has no check
// of its own.
static bool Given(uint32_t p) { return g_argSlot[p] != 0; }
// Keeps the low 32 bits of the 64-bit argument: 4294967301 becomes 5.
static int32_t Int(uint32_t p) { return int32_t(uint32_t(uint64_t(g_argInt[g_argSlot[p]]))); }
static const char* Str(uint32_t p) { return Given(p) && g_argStr[g_argSlot[p]] ? g_argStr[g_argSlot[p]] : ""; }
static const char* Name(uint32_t c) { return g_cmdNames[c] ? g_cmdNames[c] : ""; }
static SoundObject* Obj(TreeNode* n) { return n ? static_cast<SoundObject*>(n->payload) : nullptr; }

// Resolves parameter 0 and finds the node: 1 found, 0 not found, -1 error.
static int Find(uint32_t command, char* path, size_t size, int* group, TreeNode** node) {
  (void)command;
  // A result of 1 means the path names a group, and the search below then looks for a group; a
  // negative result is an error.
  int kind = Obj_ResolvePath(path, size, Str(0), g_soundNameBase, 0);
  if (kind < 0) return -1;
  *group = kind;
  AppLockGuard g(LOCK_STATE);
  *node = g_soundRoot ? Obj_FindByPath(g_soundRoot, path, kind == 1 ? 1 : 0) : nullptr;
  return *node ? 1 : 0;
}

// Polls once a millisecond. The thread check ends the wait when nobody is left to change the
// state. Call it without LOCK_STATE, or the sound thread could not run the pass that reaches idle.
static void WaitIdle(SoundObject* so) {
  while (so->state.load() != SND_IDLE && !Snd_ThreadGone()) Plat_SleepMs(1);
}

int Cmd_SoundObject() {
  if (g_cfgSoundOn == 0) return 0;
  if (Vm_FetchArgs(CMD_SOUND_OBJECT) != 0) return -1;
  char path[OBJ_PATH_SIZE];
  int group = 0;
  TreeNode* node = nullptr;
  int found = Find(CMD_SOUND_OBJECT, path, sizeof path, &group, &node);
  if (found < 0) return -1;
  if (!found) {
    // A missing group can be created only without a file, and a missing single sound only with
    // one. A command that merely adjusts a missing sound therefore ends quietly with 0.
    if (group == 1 && Given(2)) {
      Err_ReportAtLineFmt(101292, 1, Name(CMD_SOUND_OBJECT));
      return -1;
    }
    if (group != 1 && !Given(2)) return 0;
    AppLockGuard g(LOCK_STATE);
    node = Obj_Create(g_soundRoot, path, uint8_t(group == 1), 1);
    if (!node || !Obj_NewSoundPayload(node)) return -1;
  }
  SoundObject* so = Obj(node);
  if (Given(2)) {
    if (so->state.load() != SND_IDLE) {
      // Waits only if the stop was accepted; without it in the ring, a looping sound might never
      // become idle.
      if (Snd_QueueCommand(node, SND_CMD_STOP, 0, nullptr) >= 0) WaitIdle(so);
    }
    char resolved[RES_NAME_SIZE];
    ResFileRecord rec{};
    int r = Res_ResolveFile(&rec, resolved, Str(2), RES_KIND_SOUND);
    if (r == -1) return -1;
    // This ends the whole command with success, so the later parameters are not applied either.
    if (r != 0) return 0;
    uint8_t format = rec.fileType == RES_TYPE_WAV ? 2 : rec.fileType == RES_TYPE_OGG ? 1 : 0;
    if (!format) {
      Err_ReportAtLineFmt(100030, 1, Name(CMD_SOUND_OBJECT), Str(2));
      return -1;
    }
    {
      AppLockGuard g(LOCK_STATE);
      so->format = format;
    }
    // Read here, on the script thread and outside lock 0: the sound thread's
    // pass then never waits for the disk, and no box can show while it
    // holds the lock.
    uint8_t* data = nullptr;
    if (Res_LoadFile(&rec, resolved, 0, 0) == 0) data = rec.data;
    // Waiting here lets the parameters below act on the newly loaded file.
    Snd_WaitDone(Snd_QueueWithData(node, SND_CMD_LOAD, 0, resolved, true, data, rec.size));
  }
  if (Given(1)) {
    int32_t volume;
    {
      AppLockGuard g(LOCK_STATE);
      so->enabled = int8_t(Int(1));
      // The current volume is queued again unchanged, so that the sound thread works out the
      // audible level with the new enabled flag.
      volume = so->volume;
    }
    Snd_QueueCommand(node, SND_CMD_SET_VOLUME, volume, nullptr);
  }
  if (Given(6)) Snd_QueueCommand(node, SND_CMD_START_POS, Int(6), nullptr);
  if (Given(7)) Snd_QueueCommand(node, SND_CMD_LOOP_START, Int(7), nullptr);
  if (Given(8)) Snd_QueueCommand(node, SND_CMD_END_POS, Int(8), nullptr);
  if (Given(9)) {
    {
      AppLockGuard g(LOCK_STATE);
      // Stored directly as well as queued, so command 91 can read the new limit before the ring is
      // drained.
      so->playLimit = uint32_t(Int(9));
    }
    Snd_QueueCommand(node, SND_CMD_LOOP_COUNT, Int(9), nullptr);
  }
  if (Given(11)) Snd_QueueCommand(node, SND_CMD_PAN, Int(11), nullptr);
  if (Given(12)) Snd_QueueCommand(node, SND_CMD_FREQUENCY, Int(12), nullptr);
  if (Given(13)) Snd_QueueCommand(node, SND_CMD_NOP, Int(13), nullptr);
  // Together with parameter 3 the value becomes the target of a fade instead of an immediate
  // volume. It is queued ahead of the play or fade-out that uses it.
  if (Given(10)) Snd_QueueCommand(node, Given(3) ? SND_CMD_FADE_TARGET : SND_CMD_SET_VOLUME, Int(10), nullptr);
  if (Given(3)) {
    int32_t fade = Given(5) ? Int(5) : 0;
    // 1 plays; any other given value fades out. Without parameter 5 the fade value is 0.
    if (Int(3) == 1) {
      // A play from idle reloads the file: read it here too.
      bool reload;
      char name[SND_NAME_SIZE];
      {
        AppLockGuard g(LOCK_STATE);
        // Decided under the lock, with the name copied, so the disk read can follow outside it.
        // Data already held in memory, for example from a load above, makes a second read
        // unnecessary.
        reload = so->state.load() == SND_IDLE && so->fileName[0] && node->z != SND_ROOT_Z && !so->fileData;
        memcpy(name, so->fileName, sizeof name);
      }
      uint8_t* data = nullptr;
      uint32_t size = 0;
      if (reload) data = Snd_ReadFile(name, &size);
      Snd_WaitDone(Snd_QueueWithData(node, SND_CMD_PLAY, fade, nullptr, reload, data, size));
    } else {
      Snd_QueueCommand(node, SND_CMD_FADE_OUT, fade, nullptr);
    }
  }
  // Comes last, so a play from the same command is handled before the pause. Values other than 1
  // resume.
  if (Given(4)) Snd_WaitDone(Snd_QueueCommand(node, SND_CMD_PAUSE, Int(4) == 1 ? 1 : 0, nullptr));
  return 0;
}

// Expects a node without children. The stop is awaited before the lock is taken, since the sound
// thread needs that lock to carry it out.
void Snd_DeleteObject(TreeNode* node) {
  Snd_WaitDone(Snd_QueueCommand(node, SND_CMD_STOP, 0, nullptr));
  AppLockGuard g(LOCK_STATE);
  // Whatever the stop could not do (ring full, thread ended) is done here:
  // the sound thread is outside its pass while we hold the lock.
  Snd_ForgetNode(node);
  SoundObject* so = Obj(node);
  if (so) Snd_Unload(so);
  // Unlinked before anything is freed, so no walk of the tree can reach a dead node once the lock
  // is released.
  Obj_Detach(node);
  Obj_FreeSoundPayload(so);
  node->payload = nullptr;
  Obj_FreeNode(node);
}

// Empties the group but leaves the group node itself. The first child is read afresh each round
// because the previous one has been freed, and a nested group is emptied before it is deleted.
static void DeleteChildren(TreeNode* group) {
  for (;;) {
    TreeNode* child;
    {
      AppLockGuard g(LOCK_STATE);
      child = group->firstChild;
    }
    if (!child) return;
    if (child->group) DeleteChildren(child);
    Snd_DeleteObject(child);
  }
}

int Cmd_SoundDelete() {
  if (Vm_FetchArgs(CMD_SOUND_DELETE) != 0) return -1;
  char path[OBJ_PATH_SIZE];
  int group = 0;
  TreeNode* node = nullptr;
  int found = Find(CMD_SOUND_DELETE, path, sizeof path, &group, &node);
  if (found <= 0) return found;
  if (node->group) DeleteChildren(node);
  Snd_DeleteObject(node);
  return 0;
}

// ---- Command 91 ---------------------------------------------------------------

struct InfoValue {
  bool isString;
  bool bpsZero;     // parameter 15 without a rate
  int64_t number;
  char text[SND_NAME_SIZE];
};

// The caller must hold LOCK_STATE. A number outside the cases yields 0.
static InfoValue Read(TreeNode* node, uint32_t p) {
  SoundObject* so = Obj(node);
  InfoValue v{};
  switch (p) {
    case 1: v.number = so->format > 0 ? 1 : 0; break;
    case 2: v.number = so->enabled; break;
    case 3: v.number = so->state >= SND_FADING_IN ? 1 : 0; break;
    case 4: v.number = so->paused; break;
    case 5: v.number = so->volume; break;
    case 6: v.number = so->pan; break;
    case 7: v.number = so->speed; break;
    case 8:
      v.isString = true;
      memcpy(v.text, so->fileName, sizeof v.text);
      v.text[sizeof v.text - 1] = 0;
      break;
    case 9: v.number = so->format; break;
    case 10: v.number = so->startMs; break;
    case 11: v.number = so->loopStartMs; break;
    case 12: v.number = so->endMs; break;
    case 13: v.number = so->playLimit; break;
    case 14: v.number = so->playsDone; break;
    case 15:
      if (so->bytesPerSecond == 0) v.bpsZero = true;
      else v.number = so->bytesPlayed * 1000 / so->bytesPerSecond;
      break;
    case 16: v.number = so->lengthMs; break;
    case 17: v.number = so->waveFormat.channels; break;
    case 18: v.number = so->waveFormat.bitsPerSample; break;
    case 19: v.number = so->waveFormat.samplesPerSec; break;
    case 20: v.number = Snd_PeekLevel(so); break;
    case 21: v.number = Snd_PeekLevelStereo(so); break;
    case 22: v.number = so->source; break;
  }
  return v;
}

// Call without LOCK_STATE, as storing may raise a report. A time without a rate becomes zero in a
// numeric variable; other types get error 101140 and keep their value.
static void Write(uint32_t id, int64_t index, const InfoValue& v) {
  VarRecord* rec = Var_Record(id);
  uint8_t type = rec ? rec->type : uint8_t(VAR_TYPE_NONE);
  if (v.isString) {
    Var_SetString(id, index, v.text);
    return;
  }
  if (v.bpsZero) {
    if (type == VAR_TYPE_INT) Var_SetNumber(id, index, 0);
    else if (type == VAR_TYPE_FLOAT) Var_SetDouble(id, index, 0.0);
    else Err_Report(101140, 1);
    return;
  }
  Var_SetNumber(id, index, v.number);
}

int Cmd_SoundInfo() {
  if (Vm_FetchArgs(CMD_SOUND_INFO) != 0) return -1;
  if (!Given(23)) return 0;
  uint32_t id = g_argVarId[g_argSlot[23]];
  int64_t index = g_argVarIndex[g_argSlot[23]];
  char path[OBJ_PATH_SIZE];
  int group = 0;
  TreeNode* node = nullptr;
  int found = Find(CMD_SOUND_INFO, path, sizeof path, &group, &node);
  if (found < 0) return -1;
  // An unknown sound is no error: the variable receives the zero or empty value of its own type.
  if (!found) {
    VarRecord* rec = Var_Record(id);
    uint8_t type = rec ? rec->type : uint8_t(VAR_TYPE_NONE);
    if (type == VAR_TYPE_INT) Var_SetNumber(id, index, 0);
    else if (type == VAR_TYPE_FLOAT) Var_SetDouble(id, index, 0.0);
    else if (type == VAR_TYPE_STRING) Var_SetString(id, index, "");
    return 0;
  }
  // Values are read under lock 0 and written after it, so a report from the
  // variable store never waits while the sound thread is held up.
  for (uint32_t p = 1; p <= 7; p++) {
    if (!Given(p)) continue;
    InfoValue v;
    {
      AppLockGuard g(LOCK_STATE);
      v = Read(node, p);
    }
    Write(id, index, v);
    return 0;
  }
  // Every given parameter here writes the same variable, so the last in this order remains. With 8
  // and 9 both given, the file name from 8 replaces the format from 9.
  static const uint32_t LATER[] = {9, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  for (uint32_t p : LATER) {
    if (!Given(p)) continue;
    InfoValue v;
    {
      AppLockGuard g(LOCK_STATE);
      v = Read(node, p);
    }
    Write(id, index, v);
  }
  return 0;
}
