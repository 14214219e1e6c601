// Blocks, counted loops, jumps and calls: handlers that move the running
// task's pc and keep its three frame tables.
#include "script/control_flow.h"

#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "script/args.h"
#include "script/command_table.h"
#include "script/eval.h"
#include "script/eval_compiled.h"
#include "script/tasks.h"

// Carries out the structured flow of the task in g_curTask: a handler checks the nesting, updates
// a frame and writes t->pc, then returns 0 to go on or -1 to stop. Block and loop frames hold the
// jump targets and also the depth of the other kind, so leaving a block drops the loops opened
// inside it and the reverse. A call keeps the way back in the caller's frame and the parameters in
// the callee's. Descriptors and packed counts are read through g_curCode and g_curPc, so a handler
// must be done with them before Vm_SwitchScript replaces g_curCode.
uint8_t g_cfgKeysOn = 1;
uint8_t g_cfgJoystickOn = 1;
uint8_t g_cfgMouseKeysOn = 1;
// Optional hooks, null by default; the handlers here test a hook before calling it.
void (*g_vmTextEndMessage)() = nullptr;
void (*g_vmTextReset)() = nullptr;
void (*g_vmCursorRequest)(int show) = nullptr;

// The numbers serve three uses: slots of g_commandTable, indexes into g_cmdNames for the reports,
// and the argument of Vm_FetchArgs.
enum {
  CMD_ELSE_IF = 11,
  CMD_JUMP = 42,
  CMD_GOSUB = VM_COMMAND_GOSUB,
  CMD_BLOCK_BEGIN = 44,
  CMD_BLOCK_JUMP_END = 45,
  CMD_BLOCK_BREAK = 46,
  CMD_BLOCK_CONTINUE = 47,
  CMD_BLOCK_END = 48,
  CMD_SET_RUN_MODES = 49,
  CMD_LOOP_BEGIN = 55,
  CMD_LOOP_BREAK = 56,
  CMD_LOOP_CONTINUE = 57,
  CMD_LOOP_END = 58,
  CMD_RETURN = VM_COMMAND_RETURN,
  CMD_END = 81,
};

// A new depth may reach 63: the tables hold 64 frames.
constexpr int MAX_DEPTH = VM_FRAME_DEPTH - 1;

// A number past the table or a command without a name gives an empty string, so the report formats
// never receive null.
static const char* Name(uint32_t c) {
  const char* n = c < SCR_COMMAND_NUMBERS ? g_cmdNames[c] : nullptr;
  return n ? n : "";
}

// For a command met outside the structure it belongs to. Like the other int reporters here it
// returns -1, so a handler can report and leave in one statement.
static int ReportStructure(uint32_t command, uint32_t opener) {
  Err_ReportAtLineFmt(VM_ERR_STRUCTURE, 1, Name(command), Name(command), Name(opener));
  return -1;
}

static int ReportTooDeep(uint32_t opener) {
  Err_ReportAtLineFmt(VM_ERR_TOO_DEEP, 1, Name(opener), Name(opener), VM_FRAME_DEPTH);
  return -1;
}

static int ReportBadData() {
  char name[40];
  snprintf(name, sizeof name, SCR_FILE_SCRIPT_FORMAT, int(g_curCode ? g_curCode->script : 0));
  Err_ReportAtLineFmt(SCR_ERR_DATA, 1, name);
  return -1;
}

// Reported without a script line, unlike ReportBadData: the script at fault is the one being
// entered, not the one running.
void Vm_ReportScriptUnusable(uint32_t script) {
  char name[40];
  snprintf(name, sizeof name, SCR_FILE_SCRIPT_FORMAT, int(script));
  Err_ReportFmt(SCR_ERR_DATA, 1, name);
}

// Staying in the same script costs nothing as long as its code is present; a record with no
// commands is entered again even under the same number.
int Vm_SwitchScript(TaskRecord* task, uint32_t script) {
  if (script == task->script && task->code.commandCount) return 0;
  if (!Scr_LoadScript(script) || !Vm_EnterScript(task, script)) {
    Vm_ReportScriptUnusable(script);
    return -1;
  }
  // g_curCode follows only when the task is the running one; switching another task must not
  // change the code the current handler reads.
  if (task == g_curTask) g_curCode = &task->code;
  return 0;
}

// The buffer belongs to Mem_AllocZero and Mem_Free, and text must not lie inside it. On a failed
// allocation the old string stays.
bool Str_AssignGrow(char** buffer, const char* text) {
  size_t length = strlen(text);
  // Room is judged by the string now held, not by the allocated size. A buffer with "abc" takes
  // "ab" in place, but going back to "abc" allocates anew, since 3 > 2.
  if (!*buffer || length > strlen(*buffer)) {
    char* grown = static_cast<char*>(Mem_AllocZero(length + 1));
    if (!grown) {
      Err_Report(SCR_ERR_ALLOC, 1);
      return false;
    }
    Mem_Free(*buffer);
    *buffer = grown;
  }
  memcpy(*buffer, text, length + 1);
  return true;
}

// Descriptor n (1-based) of the running command, or null when the command
// has fewer.
static const ArgDescriptor* Desc(uint32_t n) {
  const ScriptCode* code = g_curCode;
  if (!code || g_curPc >= code->commandCount || n == 0 || n > code->argCounts[g_curPc]) return nullptr;
  return code->firstArg[g_curPc] + (n - 1);
}

// The condition or count of a descriptor; false after a report.
static bool EvalNumber(const ArgDescriptor* d, int64_t* out) {
  // The bounds check comes before anything reads the expression bytes; a missing descriptor is
  // reported the same way.
  if (!d || !Scr_ExprInSection(g_curCode, d)) return ReportBadData(), false;
  // A prepared program is used when the descriptor has one; otherwise the bytecode is evaluated
  // directly, with the same type.
  if (const ExprProgram* program = Expr_ProgramOf(g_curCode, d)) *out = Expr_ProgNumericOfType(d->type, program);
  else *out = Expr_EvalNumericOfType(d->type, g_curCode->expr + d->offset, d->length);
  return true;
}

// A missing count stands for 1, the innermost level. The command's arguments must have been
// fetched first, as g_argSlot describes the last fetch.
static int64_t CountParam(uint32_t command, bool* given) {
  uint8_t slot = g_argSlot[0];
  *given = slot != 0;
  (void)command;
  return slot ? g_argInt[slot] : 1;
}

// ---- Blocks -----------------------------------------------------------------

int Cmd_BlockBegin() {
  TaskRecord* t = g_curTask;
  if (!t) return -1;
  const ArgDescriptor* cond = Desc(1);
  const ArgDescriptor* next = Desc(2);
  const ArgDescriptor* end = Desc(3);
  if (!cond || !next || !end) return ReportBadData();
  if (t->blockDepth >= MAX_DEPTH) return ReportTooDeep(CMD_BLOCK_BEGIN);
  BlockFrame* f = Vm_BlockFrame(t, t->blockDepth);
  if (!f) return -1;
  // The head is this command itself, so a continue runs it again, which tests the condition anew
  // and reopens the frame.
  f->head = g_curPc;
  // For jump parameters the descriptor's length field holds the target command index, not a byte
  // count.
  f->endTarget = end->length;
  f->loopDepth = uint8_t(t->loopDepth);
  // The frame is opened before the condition is known: the else-if or end command a false
  // condition jumps to expects an open block.
  t->blockDepth++;
  int64_t value;
  if (!EvalNumber(cond, &value)) return -1;
  // A next target of 0 means there is no further branch, so control goes straight to the end.
  if (value == 0) t->pc = next->length ? next->length : end->length;
  return 0;
}

int Cmd_BlockElseIf() {
  TaskRecord* t = g_curTask;
  if (!t) return -1;
  if (t->blockDepth <= 0) return ReportStructure(CMD_ELSE_IF, CMD_BLOCK_BEGIN);
  const ArgDescriptor* cond = Desc(1);
  if (!cond) return 0;   // a plain else branch
  int64_t value;
  if (!EvalNumber(cond, &value)) return -1;
  // A true condition simply runs on into the branch body.
  if (value != 0) return 0;
  const ArgDescriptor* next = Desc(2);
  BlockFrame* f = Vm_BlockFrame(t, t->blockDepth - 1);
  if (!f) return -1;
  // This command carries no end target of its own, so the last failed condition uses the one
  // Cmd_BlockBegin stored.
  t->pc = next && next->length ? next->length : f->endTarget;
  return 0;
}

int Cmd_BlockJumpEnd() {
  TaskRecord* t = g_curTask;
  if (!t) return -1;
  if (t->blockDepth <= 0) return ReportStructure(CMD_BLOCK_JUMP_END, CMD_BLOCK_BEGIN);
  BlockFrame* f = Vm_BlockFrame(t, t->blockDepth - 1);
  if (!f) return -1;
  t->pc = f->endTarget;
  return 0;
}

// The block k levels counted from the outside that break and continue n
// reach (k = depth - n + 1); 0 when a given n below 1 asks for nothing, -1
// after a report.
static int TargetBlock(uint32_t command, int64_t* k) {
  TaskRecord* t = g_curTask;
  if (!t || Vm_FetchArgs(command) != 0) return -1;
  bool given;
  int64_t n = CountParam(command, &given);
  if (given && n < 1) return 0;
  *k = int64_t(t->blockDepth) - n + 1;
  // At depth 3 a count of 2 gives k = 2, which is frame index 1; a count of 4 gives 0, more levels
  // than are open, and is reported.
  if (*k < 1) return ReportStructure(command, CMD_BLOCK_BEGIN);
  return 1;
}

int Cmd_BlockBreak() {
  int64_t k;
  int r = TargetBlock(CMD_BLOCK_BREAK, &k);
  if (r <= 0) return r;
  TaskRecord* t = g_curTask;
  BlockFrame* f = Vm_BlockFrame(t, int(k - 1));
  if (!f) return -1;
  // Block k stays open because the end command at the target closes it. Breaking 2 levels from
  // depth 3 leaves 2, and Cmd_BlockEnd makes it 1.
  t->blockDepth = int8_t(k);
  t->pc = f->endTarget;
  t->loopDepth = int8_t(f->loopDepth);
  return 0;
}

int Cmd_BlockContinue() {
  int64_t k;
  int r = TargetBlock(CMD_BLOCK_CONTINUE, &k);
  if (r <= 0) return r;
  TaskRecord* t = g_curTask;
  BlockFrame* f = Vm_BlockFrame(t, int(k - 1));
  if (!f) return -1;
  t->loopDepth = int8_t(f->loopDepth);
  t->pc = f->head;
  // Unlike a break, block k is closed here: the begin command at the head opens it again, and
  // keeping k would add a level on each pass.
  t->blockDepth = int8_t(k - 1);
  return 0;
}

int Cmd_BlockEnd() {
  TaskRecord* t = g_curTask;
  if (!t) return -1;
  if (t->blockDepth <= 0) return ReportStructure(CMD_BLOCK_END, CMD_BLOCK_BEGIN);
  t->blockDepth--;
  // The frame is kept for reuse and only its target is cleared. It is read directly from the
  // table, so a missing frame is no error here.
  if (BlockFrame* f = t->blockFrames[t->blockDepth]) f->endTarget = 0;
  return 0;
}

// ---- Loops ------------------------------------------------------------------

int Cmd_LoopBegin() {
  TaskRecord* t = g_curTask;
  if (!t || Vm_FetchArgs(CMD_LOOP_BEGIN) != 0) return -1;
  const ArgDescriptor* count = Desc(1);
  const ArgDescriptor* end = Desc(2);
  if (!count || !end) return ReportBadData();
  if (t->loopDepth >= MAX_DEPTH) return ReportTooDeep(CMD_LOOP_BEGIN);
  int64_t repeat;
  if (!EvalNumber(count, &repeat)) return -1;
  LoopFrame* f = Vm_LoopFrame(t, t->loopDepth);
  if (!f) return -1;
  // t->pc is already past this command, so later passes start at the body and the repeat count is
  // evaluated only once.
  f->head = t->pc;
  f->endTarget = end->length;
  f->blockDepth = uint8_t(t->blockDepth);
  f->count = 1;
  f->repeat = repeat;
  t->loopDepth++;
  // Zero passes still leave the frame open, with both counters at 0, since the loop end command at
  // the target needs a frame to work on.
  if (repeat == 0) {
    f->count = f->repeat = 0;
    t->pc = f->endTarget;
  }
  return 0;
}

int Cmd_LoopEnd() {
  TaskRecord* t = g_curTask;
  if (!t) return -1;
  if (t->loopDepth <= 0) {
    Err_ReportAtLine(VM_ERR_LOOP_END, 1);
    return -1;
  }
  LoopFrame* f = Vm_LoopFrame(t, t->loopDepth - 1);
  if (!f) return -1;
  // Vm_LoopPassEnds decides whether another pass follows; when it returns false, pc is left alone
  // and control runs on past the loop.
  if (Vm_LoopPassEnds(t, f)) t->pc = f->head;
  return 0;
}

// Break and continue both go to the end command of loop k with that loop still open, and differ
// only in the counters. Levels count as for blocks: depth 3 with a count of 2 reaches frame index
// 1. A given count below 1 does nothing.
static int LoopExit(uint32_t command, bool clear) {
  TaskRecord* t = g_curTask;
  if (!t || Vm_FetchArgs(command) != 0) return -1;
  bool given;
  int64_t n = CountParam(command, &given);
  if (given && n < 1) return 0;
  int64_t k = int64_t(t->loopDepth) - n + 1;
  if (k < 1) return ReportStructure(command, CMD_LOOP_BEGIN);
  LoopFrame* f = Vm_LoopFrame(t, int(k - 1));
  if (!f) return -1;
  t->loopDepth = int8_t(k);
  t->pc = f->endTarget;
  t->blockDepth = int8_t(f->blockDepth);
  if (clear) f->count = f->repeat = 0;
  return 0;
}

// Clearing the counters puts the frame in the state of a loop of zero passes, so the end command
// does not repeat it; a continue keeps them, and the end command counts the pass as usual.
int Cmd_LoopBreak() { return LoopExit(CMD_LOOP_BREAK, true); }
int Cmd_LoopContinue() { return LoopExit(CMD_LOOP_CONTINUE, false); }

// ---- Jumps and calls --------------------------------------------------------

static int ReportNoLabel(const char* name) {
  Err_ReportAtLineFmt(VM_ERR_NO_LABEL, 1, name);
  return -1;
}

static int32_t FindLabelByName(const char* name) {
  int32_t label = Scr_FindLabel(name, uint32_t(strlen(name)));
  if (label < 0) ReportNoLabel(name);
  return label;
}

int Cmd_Jump() {
  TaskRecord* t = g_curTask;
  if (!t) return -1;
  const ArgDescriptor* d = Desc(1);
  if (!d) return ReportBadData();
  int32_t label;
  // The compiled label may already be a table index, packed into the length field with marker
  // bits; otherwise the field is the byte length of an expression that gives the name.
  if (d->length & SCR_LABEL_RESOLVED_BITS) {
    uint32_t index = d->length & SCR_LABEL_INDEX_MASK;
    if (index >= g_labelCount) return ReportBadData();
    label = int32_t(index);
  } else {
    if (!Scr_ExprInSection(g_curCode, d)) return ReportBadData();
    static char name[EXPR_STRING_SIZE];
    Expr_EvalStringOfType(EXPR_MODE_STRING, name, g_curCode->expr + d->offset, d->length);
    label = FindLabelByName(name);
    if (label < 0) return -1;
  }
  const LabelRecord& l = g_labels[label];
  int blocks = l.blockDepth, loops = l.loopDepth;
  // Label depths count from the start of the routine.
  if (t->callDepth > 0) {
    // The frame below the current depth is the caller's, with the depths at the call. A label at
    // block depth 1 in a routine called from depth 2 gives 3.
    if (const GosubFrame* f = t->callFrames[t->callDepth - 1]) {
      blocks += f->blockDepth;
      loops += f->loopDepth;
    }
  }
  // Both depths are checked before the script switch, so a refused jump leaves the task's pc and
  // depths as they were.
  if (blocks >= VM_FRAME_DEPTH) return ReportTooDeep(CMD_BLOCK_BEGIN);
  if (loops >= VM_FRAME_DEPTH) return ReportTooDeep(CMD_LOOP_BEGIN);
  if (Vm_SwitchScript(t, l.script) != 0) return -1;
  t->blockDepth = int8_t(blocks);
  t->loopDepth = int8_t(loops);
  t->pc = l.command;
  return 0;
}

int Vm_FetchGosubArgs(uint32_t command) { return Vm_FetchArgsAs(command, true); }

// The three counts packed into a call's or return's auxiliary word. A count
// above 16 (the field holds up to 31) is cut to the 16 slots a frame has.
struct SlotCounts {
  uint8_t ints, floats, strings;
};
// The float count is split: its upper three bits are bits 0 to 2, its lower two are bits 14 and
// 15. For 0x4419 that gives 3 integers, 1 * 4 + 1 = 5 floats and 2 strings.
static SlotCounts UnpackCounts(uint16_t aux) {
  auto cap = [](unsigned v) { return uint8_t(v > 16 ? 16 : v); };
  return {cap((aux >> 3) & 31), cap((aux & 7) * 4 + ((aux >> 14) & 3)), cap((aux >> 9) & 31)};
}

// Fills slots 1..counts of one direction from parameter ids first + i - 1
// (integers), firstFloat + i - 1 and firstString + i - 1. False after a
// report.
static bool FillSlots(const SlotCounts& c, uint32_t firstInt, uint32_t firstFloat, uint32_t firstString,
                      int64_t* ints, uint8_t* intGiven, double* floats, uint8_t* floatGiven, char** strings,
                      uint8_t* stringGiven) {
  // Values are stored from index 1 but their given flags from index 0: integer 1 goes to ints[1]
  // and intGiven[0]. A missing argument still writes its slot as 0, so no value of an earlier call
  // remains.
  for (uint32_t i = 1; i <= c.ints; i++) {
    uint8_t slot = g_argSlot[firstInt + i - 1];
    ints[i] = slot ? g_argInt[slot] : 0;
    intGiven[i - 1] = slot != 0;
  }
  for (uint32_t i = 1; i <= c.floats; i++) {
    uint8_t slot = g_argSlot[firstFloat + i - 1];
    floatGiven[i - 1] = slot != 0;
    floats[i] = 0;
    if (!slot) continue;
    if (!g_argRaw[slot]) return ReportBadData(), false;
    // Floats are evaluated here from the argument's raw bytecode, while integers and strings come
    // ready from the fetch.
    floats[i] = Expr_EvalDoubleOfType(7, g_argRaw[slot], g_argLen[slot]);
  }
  for (uint32_t i = 1; i <= c.strings; i++) {
    uint8_t slot = g_argSlot[firstString + i - 1];
    stringGiven[i - 1] = slot != 0;
    if (slot) {
      if (!Str_AssignGrow(&strings[i], g_argStr[slot] ? g_argStr[slot] : "")) return false;
    } else if (strings[i]) {
      // A missing string empties an existing buffer in place; a slot that never had one stays
      // null.
      strings[i][0] = 0;
    }
  }
  return true;
}

int Cmd_Gosub() {
  TaskRecord* t = g_curTask;
  if (!t || Vm_FetchGosubArgs(CMD_GOSUB) != 0) return -1;
  // The callee's frame lies one above the caller's, so the highest depth allowed here, 62, still
  // finds its callee at index 63.
  if (t->callDepth >= MAX_DEPTH) return ReportTooDeep(CMD_GOSUB);
  GosubFrame* caller = Vm_CallFrame(t, t->callDepth);
  GosubFrame* callee = Vm_CallFrame(t, t->callDepth + 1);
  if (!caller || !callee) return -1;

  uint8_t labelArg = g_argSlot[0];
  if (!labelArg) return ReportBadData();
  const ArgDescriptor* labelDesc = g_curCode->firstArg[g_curPc] + (labelArg - 1);
  int32_t label = Scr_DescLabelIndex(labelDesc);
  // Index 0 and anything outside the table, negatives included through the cast, fall back to the
  // name. Cmd_Jump differs: it accepts a resolved index 0 and reports one past the table.
  if (label == 0 || uint32_t(label) >= g_labelCount) {
    label = FindLabelByName(g_argStr[labelArg] ? g_argStr[labelArg] : "");
    if (label < 0) return -1;
  }
  const LabelRecord& l = g_labels[label];
  // Counts, line, script and pc are taken now, while g_curCode and the task still describe the
  // calling script.
  SlotCounts counts = UnpackCounts(g_curCode->aux[g_curPc]);
  uint32_t line = g_curCode->lines[g_curPc];
  uint16_t returnScript = t->script;
  uint32_t returnPc = t->pc;

  callee->intParamCount = counts.ints;
  callee->floatParamCount = counts.floats;
  callee->stringParamCount = counts.strings;
  if (g_argCount > 1 &&
      !FillSlots(counts, 1, 17, 33, callee->intParams, callee->intParamGiven, callee->floatParams,
                 callee->floatParamGiven, callee->stringParams, callee->stringParamGiven))
    return -1;
  // The last step that can fail. The way back, the depth and pc are written only after it, so a
  // failed call does not leave the task half inside the routine.
  if (Vm_SwitchScript(t, l.script) != 0) return -1;
  caller->returnPc = returnPc;
  caller->returnScript = returnScript;
  caller->line = line;
  caller->blockDepth = uint8_t(t->blockDepth);
  caller->loopDepth = uint8_t(t->loopDepth);
  t->callDepth++;
  t->pc = l.command;
  return 0;
}

int Cmd_Return() {
  TaskRecord* t = g_curTask;
  if (!t || Vm_FetchArgs(CMD_RETURN) != 0) return -1;
  if (t->callDepth <= 0) {
    // A system task may not end this way, so a return without a call is a structure error there.
    if (t->isSystem) return ReportStructure(CMD_RETURN, CMD_GOSUB);
    // The task's top level returns: the task ends.
    Vm_DeleteTaskNode(g_curTaskNode);
    return -1;
  }
  // The same frame Cmd_Gosub wrote the way back into. The results go there too, so they are in the
  // caller's own frame once the depth drops.
  GosubFrame* caller = Vm_CallFrame(t, t->callDepth - 1);
  if (!caller) return -1;
  // Must precede the switch back, after which g_curCode is the caller's script and g_curPc no
  // longer indexes its commands.
  SlotCounts counts = UnpackCounts(g_curCode->aux[g_curPc]);
  caller->intReturnCount = counts.ints;
  caller->floatReturnCount = counts.floats;
  caller->stringReturnCount = counts.strings;
  if (g_argCount > 0 &&
      !FillSlots(counts, 0, 16, 32, caller->intReturns, caller->intReturnGiven, caller->floatReturns,
                 caller->floatReturnGiven, caller->stringReturns, caller->stringReturnGiven))
    return -1;
  if (Vm_SwitchScript(t, caller->returnScript) != 0) return -1;
  t->callDepth--;
  t->pc = caller->returnPc;
  return 0;
}

// ---- Messages and input modes -----------------------------------------------

int Cmd_End() {
  TaskRecord* t = g_curTask;
  if (!t) return -1;
  // Copies the first bytes of the descriptor itself, unevaluated, as the mark of this message.
  if (const ArgDescriptor* d = Desc(1)) memcpy(t->messageMark, d, sizeof t->messageMark);
  if (g_vmTextEndMessage) g_vmTextEndMessage();
  t->textResetPending = 1;
  // Not an error: -1 without a report just stops the task here for this turn.
  return -1;
}

int Cmd_SetRunModes() {
  if (Vm_FetchArgs(CMD_SET_RUN_MODES) != 0) return -1;
  // Only the low byte is kept, so 256 counts as 0. An omitted parameter leaves its mode unchanged.
  if (uint8_t s = g_argSlot[0]) g_cfgKeysOn = uint8_t(g_argInt[s]);
  if (uint8_t s = g_argSlot[1]) g_cfgJoystickOn = uint8_t(g_argInt[s]);
  if (uint8_t s = g_argSlot[2]) {
    uint8_t before = g_cfgMouseKeysOn;
    g_cfgMouseKeysOn = uint8_t(g_argInt[s]);
    if (g_vmCursorRequest) {
      // The cursor is requested only on a change between exactly 0 and 1; setting the same value
      // again, or any other value, sends nothing.
      if (before == 1 && g_cfgMouseKeysOn == 0) g_vmCursorRequest(0);
      if (before == 0 && g_cfgMouseKeysOn == 1) g_vmCursorRequest(1);
    }
  }
  return 0;
}

// Overwrites slots of g_commandTable, so it has to run after the general bindings are copied in,
// as Vm_InstallCommandTable does; in the other order the copy would replace these handlers.
void Vm_RegisterControlFlowCommands() {
  g_commandTable[CMD_ELSE_IF] = Cmd_BlockElseIf;
  g_commandTable[CMD_JUMP] = Cmd_Jump;
  g_commandTable[CMD_GOSUB] = Cmd_Gosub;
  g_commandTable[CMD_BLOCK_BEGIN] = Cmd_BlockBegin;
  g_commandTable[CMD_BLOCK_JUMP_END] = Cmd_BlockJumpEnd;
  g_commandTable[CMD_BLOCK_BREAK] = Cmd_BlockBreak;
  g_commandTable[CMD_BLOCK_CONTINUE] = Cmd_BlockContinue;
  g_commandTable[CMD_BLOCK_END] = Cmd_BlockEnd;
  g_commandTable[CMD_SET_RUN_MODES] = Cmd_SetRunModes;
  g_commandTable[CMD_LOOP_BEGIN] = Cmd_LoopBegin;
  g_commandTable[CMD_LOOP_BREAK] = Cmd_LoopBreak;
  g_commandTable[CMD_LOOP_CONTINUE] = Cmd_LoopContinue;
  g_commandTable[CMD_LOOP_END] = Cmd_LoopEnd;
  g_commandTable[CMD_RETURN] = Cmd_Return;
  g_commandTable[CMD_END] = Cmd_End;
}
