/*
 * Serves script reads of a call's parameters and results, as values and as given-flags, without
 * changing the frame. Each of the three readers checks the id, looks up the running task's frame
 * afresh, then tests the index against the count stored for that kind. A missing frame or an index
 * outside the slots is no error: it reads as 0 or as an empty string.
 */
#include "script/call_vars.h"

#include <cstdio>

#include "script/task_record.h"
#include "script/tasks.h"

static const GosubFrame* CurrentFrame() {
  const TaskRecord* t = g_curTask;
  if (!t || t->callDepth < 0 || t->callDepth >= VM_FRAME_DEPTH) return nullptr;
  return t->callFrames[t->callDepth];
}

// The given-flag of slot index of one kind: index 0 asks whether the kind
// has a slot at all.
static int64_t Given(uint8_t count, const uint8_t* given, int64_t index) {
  if (index == 0) return count > 0;
  if (index < 0 || index > count || index > VM_SLOTS - 1) return 0;
  // Flags are stored from 0 but values from 1: with count 3, index 3 reads given[2] here and
  // intParams[3] in Vm_CallVarInt, while index 4 has already given 0.
  return given[index - 1];
}

static bool InSlots(int64_t index, uint8_t count) { return index >= 0 && index <= count && index < VM_SLOTS; }

bool Vm_CallVarInt(uint32_t id, int64_t index, int64_t* out) {
  if (id < 53 || id > 66) return false;
  const GosubFrame* f = CurrentFrame();
  *out = 0;
  if (!f) return true;
  switch (id) {
    case 53: *out = InSlots(index, f->intParamCount) ? f->intParams[index] : 0; break;
    // Given takes index 0 as a question about the count, so index > 0 keeps that meaning out of
    // this any-kind test.
    case 56:
      *out = index > 0 && (Given(f->intParamCount, f->intParamGiven, index) ||
                           Given(f->floatParamCount, f->floatParamGiven, index) ||
                           Given(f->stringParamCount, f->stringParamGiven, index));
      break;
    case 57: *out = Given(f->intParamCount, f->intParamGiven, index); break;
    case 58: *out = Given(f->floatParamCount, f->floatParamGiven, index); break;
    case 59: *out = Given(f->stringParamCount, f->stringParamGiven, index); break;
    // A planned return at depth 2 fills frame 1's results and then lowers callDepth to 1, so the
    // caller finds them in its own frame.
    case 60: *out = InSlots(index, f->intReturnCount) ? f->intReturns[index] : 0; break;
    case 63:
      *out = index > 0 && (Given(f->intReturnCount, f->intReturnGiven, index) ||
                           Given(f->floatReturnCount, f->floatReturnGiven, index) ||
                           Given(f->stringReturnCount, f->stringReturnGiven, index));
      break;
    case 64: *out = Given(f->intReturnCount, f->intReturnGiven, index); break;
    case 65: *out = Given(f->floatReturnCount, f->floatReturnGiven, index); break;
    case 66: *out = Given(f->stringReturnCount, f->stringReturnGiven, index); break;
    default: return false;
  }
  return true;
}

bool Vm_CallVarFloat(uint32_t id, int64_t index, double* out) {
  if (id != 54 && id != 61) return false;
  const GosubFrame* f = CurrentFrame();
  *out = 0.0;
  if (!f) return true;
  if (id == 54) *out = InSlots(index, f->floatParamCount) ? f->floatParams[index] : 0.0;
  else *out = InSlots(index, f->floatReturnCount) ? f->floatReturns[index] : 0.0;
  return true;
}

bool Vm_CallVarString(uint32_t id, int64_t index, char* buffer) {
  if (id != 55 && id != 62) return false;
  const GosubFrame* f = CurrentFrame();
  // Emptied first, so a missing frame, an index outside the slots or a null slot pointer all leave
  // an empty string.
  buffer[0] = 0;
  if (!f) return true;
  const char* s = nullptr;
  if (id == 55 && InSlots(index, f->stringParamCount)) s = f->stringParams[index];
  if (id == 62 && InSlots(index, f->stringReturnCount)) s = f->stringReturns[index];
  // Text longer than 4095 bytes is cut to leave room for the terminator.
  if (s) snprintf(buffer, 4096, "%s", s);
  return true;
}
