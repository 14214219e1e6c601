// System variables 53 to 66: a call's parameters and results, read from and
// written to the running task's frame at its current call level.
#include <cstdio>
#include <cstring>

#include "script/sysvar.h"
#include "script/task_record.h"
#include "script/tasks.h"
#include "script/var.h"

// The given-flag of slot index of one kind: index 0 asks whether the kind
// has a slot at all.
static int64_t Given(uint8_t count, const uint8_t* given, int64_t index) {
  if (index == 0) return count > 0;
  // Slots count from 1 here while the flags are stored from 0, so index 3 reads given[2]. The last
  // test holds even if count is larger than the frame's slot table.
  if (index < 0 || index > count || index > VM_SLOTS - 1) return 0;
  return given[index - 1];
}

bool SysVar_CallInt(uint32_t id, int64_t index, int64_t* out) {
  if (id < 53 || id > 66) return false;
  const GosubFrame* f = SysVar_CurrentFrame();
  *out = 0;
  // Without a frame the integer ids are still served, as 0, and the float and string ids are still
  // declined. The caller thus gets the same true or false as from the switch below.
  if (!f) return id != 54 && id != 55 && id != 61 && id != 62;
  switch (id) {
    case 53:
    case 60: *out = SysVar_CallSlotInt(id, index); break;
    // True when slot index was given in at least one of the three kinds. Index 0 is shut out
    // because Given answers another question there; 63 does the same for results.
    case 56:
      *out = index > 0 && (Given(f->intParamCount, f->intParamGiven, index) ||
                           Given(f->floatParamCount, f->floatParamGiven, index) ||
                           Given(f->stringParamCount, f->stringParamGiven, index));
      break;
    case 57: *out = Given(f->intParamCount, f->intParamGiven, index); break;
    case 58: *out = Given(f->floatParamCount, f->floatParamGiven, index); break;
    case 59: *out = Given(f->stringParamCount, f->stringParamGiven, index); break;
    case 63:
      *out = index > 0 && (Given(f->intReturnCount, f->intReturnGiven, index) ||
                           Given(f->floatReturnCount, f->floatReturnGiven, index) ||
                           Given(f->stringReturnCount, f->stringReturnGiven, index));
      break;
    case 64: *out = Given(f->intReturnCount, f->intReturnGiven, index); break;
    case 65: *out = Given(f->floatReturnCount, f->floatReturnGiven, index); break;
    case 66: *out = Given(f->stringReturnCount, f->stringReturnGiven, index); break;
    default: return false;   // 54, 55, 61, 62: float and string variables
  }
  return true;
}

bool SysVar_CallFloat(uint32_t id, int64_t index, double* out) {
  if (id != 54 && id != 61) return false;
  const GosubFrame* f = SysVar_CurrentFrame();
  *out = 0.0;
  // Returns true so that the caller takes the 0.0 and looks no further.
  if (!f) return true;
  // An index equal to the count is still inside: a count of 2 allows slots 0, 1 and 2.
  if (id == 54) *out = SysVar_InSlots(index, f->floatParamCount) ? f->floatParams[index] : 0.0;
  else *out = SysVar_InSlots(index, f->floatReturnCount) ? f->floatReturns[index] : 0.0;
  return true;
}

bool SysVar_CallString(uint32_t id, int64_t index, char* buffer) {
  if (id != 55 && id != 62) return false;
  const GosubFrame* f = SysVar_CurrentFrame();
  // Cleared only after the id is accepted, so a declined id leaves the caller's buffer alone.
  buffer[0] = 0;
  if (!f) return true;
  const char* s = nullptr;
  if (id == 55 && SysVar_InSlots(index, f->stringParamCount)) s = f->stringParams[index];
  if (id == 62 && SysVar_InSlots(index, f->stringReturnCount)) s = f->stringReturns[index];
  if (s) {
    // One byte is kept back for the NUL. A null slot skips the copy and reads as an empty string.
    size_t n = strnlen(s, VAR_SYSTEM_STRING_SIZE - 1);
    memcpy(buffer, s, n);
    buffer[n] = 0;
  }
  return true;
}

void SysVar_SetCallInt(int64_t index, uint32_t op, int64_t value) {
  GosubFrame* f = SysVar_CurrentFrame();
  // This must come before the reference below is bound, since it is what keeps index inside
  // intParams.
  if (!f || !SysVar_InSlots(index, f->intParamCount)) return;
  int64_t& slot = f->intParams[index];
  switch (op) {
    case 0: slot = value; break;
    // Signed overflow in a plain + - or * is undefined in C++, hence the helpers.
    case 1: slot = Var_WrapAdd(slot, value); break;
    case 2: slot = Var_WrapSub(slot, value); break;
    case 3: slot = Var_WrapMul(slot, value); break;
    case 4:
      // Division or remainder by zero leaves the slot unchanged.
      if (value != 0) slot = Var_SafeDiv(slot, value);
      break;
    case 5:
      if (value != 0) slot = Var_SafeMod(slot, value);
      break;
    case 6: slot &= value; break;
    case 7: slot |= value; break;
    case 8: slot ^= value; break;
    default: break;
  }
}

void SysVar_SetCallFloat(int64_t index, uint32_t op, double value) {
  GosubFrame* f = SysVar_CurrentFrame();
  if (!f || !SysVar_InSlots(index, f->floatParamCount)) return;
  double& slot = f->floatParams[index];
  switch (op) {
    case 0: slot = value; break;
    case 1: slot += value; break;
    case 2: slot -= value; break;
    case 3: slot *= value; break;
    // There is no zero test as for integers: with IEEE doubles 1.0 / 0.0 stores infinity and 0.0 /
    // 0.0 stores NaN.
    case 4: slot /= value; break;
    // Operators 5 to 8, remainder and the bit operations, leave a float slot unchanged.
    default: break;
  }
}
