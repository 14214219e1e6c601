// Commands 26 (text style) and 27 (text and font facts) on the text record
// (script/text_record.h).
#include "graphics/text_style.h"

#include "core/err.h"
#include "graphics/font.h"
#include "script/args.h"
#include "script/script_files.h"
#include "script/text_record.h"
#include "script/var.h"

namespace {

constexpr uint32_t CMD_TEXT_STYLE = 26;
constexpr uint32_t CMD_TEXT_INFO = 27;

// Slot 0 of g_argSlot means the parameter was not passed, so Int and Op are to be read only after
// Given; Str makes that check itself and turns a missing or null string into an empty one.
bool Given(uint32_t p) { return g_argSlot[p] != 0; }
int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
uint32_t Op(uint32_t p) { return g_argOp[g_argSlot[p]]; }
const char* Str(uint32_t p) {
  const char* s = Given(p) ? g_argStr[g_argSlot[p]] : nullptr;
  return s ? s : "";
}
// Names for error reports: a missing entry becomes an empty string, so the formatter is not handed
// a null pointer.
const char* CommandName(uint32_t c) { return g_cmdNames[c] ? g_cmdNames[c] : ""; }
const char* ParamName(uint32_t c, uint32_t p) {
  const char* const* names = g_cmdParamNames[c];
  return names && p < g_cmdParamCount[c] && names[p] ? names[p] : "";
}


// A font number 1..count, else the report with the command's and the
// parameter's names.
bool FontNumberOk(uint32_t command, uint32_t param, int64_t n) {
  // Scripts count fonts from 1, so 0 is already too low. With no fonts at all, 1 and up fail the
  // second test.
  if (n < 1) {
    Err_ReportAtLineFmt(VM_ERR_BELOW, 1, CommandName(command), ParamName(command, param), n, int64_t(1));
    return false;
  }
  if (n > Font_Count()) {
    Err_ReportAtLineFmt(TXT_ERR_FONT_ABOVE, 1, CommandName(command), ParamName(command, param), n,
                        int64_t(Font_Count()));
    return false;
  }
  return true;
}

// The fields command 26 sets by operator: parameter, maximum, and where the
// value lives in a slot and in the record.
enum Field { F_COLOUR1, F_COLOUR2, F_GRADIENT, F_DIRECTION, F_BLEND, F_SIZE, F_LINE_HEIGHT, F_BOLD };
struct OpField {
  uint32_t param;
  Field field;
  int64_t max;
};
// Applied in this order. Directions up to 8 are accepted, though CgText_CornerColours and
// CgText_DrawChar treat those above 3 as direction 0.
constexpr OpField OP_FIELDS[] = {
    {4, F_COLOUR1, 0xFFFFFF}, {5, F_COLOUR2, 0xFFFFFF}, {6, F_GRADIENT, 8}, {7, F_DIRECTION, 8},
    {8, F_BLEND, 1},          {9, F_SIZE, 256},         {10, F_LINE_HEIGHT, 256}, {11, F_BOLD, 1},
};

// The old value an operator works on. It comes from the record, which Store changes only while
// slot 0 is current.
int64_t RecordValue(Field f) {
  const TextRecord* r = g_textRecord;
  switch (f) {
    case F_COLOUR1: return r->colour1;
    case F_COLOUR2: return r->colour2;
    case F_GRADIENT: return r->gradientMode;
    case F_DIRECTION: return r->direction;
    case F_BLEND: return r->blendFlag;
    case F_SIZE: return r->size;
    case F_LINE_HEIGHT: return r->lineHeight;
    case F_BOLD: return r->bold;
  }
  return 0;
}

// Expects v already within 0..max of its field, so the narrowing casts lose nothing: the
// byte-sized fields stop at 8 or below, while size and line height can reach 256, which a byte
// would turn into 0.
void Store(Field f, int64_t v) {
  TextStyle& s = g_textStyle[g_textSlot];
  TextRecord* r = g_textSlot == 0 ? g_textRecord : nullptr;
  switch (f) {
    case F_COLOUR1: s.colour1 = uint32_t(v); if (r) r->colour1 = uint32_t(v); break;
    case F_COLOUR2: s.colour2 = uint32_t(v); if (r) r->colour2 = uint32_t(v); break;
    case F_GRADIENT: s.gradientMode = uint8_t(v); if (r) r->gradientMode = uint8_t(v); break;
    case F_DIRECTION: s.direction = uint8_t(v); if (r) r->direction = uint8_t(v); break;
    case F_BLEND: s.blendFlag = uint8_t(v); if (r) r->blendFlag = uint8_t(v); break;
    case F_SIZE: s.size = int32_t(v); if (r) r->size = int32_t(v); break;
    case F_LINE_HEIGHT: s.lineHeight = int32_t(v); if (r) r->lineHeight = int32_t(v); break;
    case F_BOLD: s.bold = int32_t(v); if (r) r->bold = uint8_t(v); break;
  }
}

int TextStyleBody() {
  // The slot is chosen first because every later step writes to the current slot.
  if (Given(0)) {
    int64_t slot = Int(0);
    if (!Font_SelectSlot(slot)) {
      Err_ReportAtLineFmt(VM_ERR_RANGE, 1, CommandName(CMD_TEXT_STYLE), ParamName(CMD_TEXT_STYLE, 0), slot,
                          int64_t(0), int64_t(FONT_SLOTS - 1));
      return -1;
    }
  }
  if (Given(1)) {
    int64_t n = Int(1);
    if (!FontNumberOk(CMD_TEXT_STYLE, 1, n)) return -1;
    Font_SetSlotFont(n - 1);
  }
  // Runs after the font number, so when both are given the name is applied last.
  if (Given(2)) Font_SelectByName(Str(2));
  if (Given(3)) {
    // Only the low byte is kept: 257 is stored as 1. CgText_DrawChar draws smooth for exactly 1
    // and sharp for anything else.
    uint8_t v = uint8_t(uint64_t(Int(3)));
    g_textStyle[g_textSlot].smoothing = v;
    if (g_textSlot == 0) g_textRecord->smoothing = v;
  }
  // Fields are stored one at a time, so those ahead of a rejected one keep their new values.
  for (const OpField& f : OP_FIELDS) {
    if (!Given(f.param)) continue;
    uint32_t op = Op(f.param);
    int64_t value = Int(f.param);
    int64_t v;
    if (op == 0) {
      // The command table checks only the low half of a value.
      if (value < 0 || value > f.max) {
        Err_ReportAtLineFmt(VM_ERR_RANGE, 1, CommandName(CMD_TEXT_STYLE), ParamName(CMD_TEXT_STYLE, f.param),
                            value, int64_t(0), f.max);
        return -1;
      }
      v = value;
    } else {
      // An operator's result is clamped rather than reported: a size that works out at 270 is
      // stored as 256, whereas assigning 270 directly fails.
      v = Vm_ApplyAssignOpClamped(op, RecordValue(f.field), value, 0, f.max);
      if (v < 0) v = 0;
      if (v > f.max) v = f.max;
    }
    Store(f.field, v);
  }
  return 0;
}

}  // namespace

int Cmd_TextStyle() {
  if (Vm_FetchArgs(CMD_TEXT_STYLE) != 0) return -1;
  // The record is created on first use and must exist before the body runs, since RecordValue and
  // Store dereference it.
  if (!g_textRecord && Txt_InitRecord() != 0) return -1;
  // A selected slot lasts for this one command; success returns to slot 0, whose style
  // Cmd_TextInfo reports.
  int result = TextStyleBody();
  // A failed command leaves the slot it selected current.
  if (result == 0) g_textSlot = 0;
  return result;
}

int Cmd_TextInfo() {
  if (Vm_FetchArgs(CMD_TEXT_INFO) != 0) return -1;
  if (!g_textRecord && Txt_InitRecord() != 0) return -1;
  constexpr uint32_t OUT = 18, CHAR = 17, FONT = 0;
  uint8_t out = g_argSlot[OUT];
  uint32_t id = out ? g_argVarId[out] : 0;
  int64_t element = out ? g_argVarIndex[out] : 0;
  // Without an output variable the answer is dropped and the command still succeeds.
  auto number = [&](int64_t v) {
    if (out) Var_SetNumber(id, element, v);
    return 0;
  };
  const TextRecord* r = g_textRecord;
  const TextStyle& s0 = g_textStyle[0];
  // The first question given wins; later ones are ignored.
  if (Given(2)) return number(r->smoothing);
  if (Given(3)) return number(r->colour1);
  if (Given(4)) return number(r->colour2);
  if (Given(5)) return number(s0.gradientMode);
  if (Given(6)) return number(s0.direction);
  if (Given(7)) return number(s0.blendFlag);
  if (Given(8)) return number(s0.size);
  if (Given(9)) return number(s0.lineHeight);
  if (Given(10)) return number(s0.bold);
  // Any value other than 1 does not count as asking, and the checks below go on.
  if (Given(11) && Int(11) == 1) return number(Font_Count());
  if (Given(12)) return number(0);
  if (Given(14) || Given(15)) {
    const char* text = Str(CHAR);
    // Only the first character is measured, by rendering it with the record's settings. An empty
    // text answers 0.
    int length = Font_CharLength(text);
    int32_t w = 0, h = 0;
    if (length > 0)
      Font_RenderGlyph(reinterpret_cast<const uint8_t*>(text), length, r->size, r->lineHeight, r->bold,
                       r->smoothing, &w, &h);
    return number(Given(14) ? w : h);
  }
  bool faceName = Given(1) && Int(1) == 1;
  bool otherScript = Given(13) && Int(13) == 1;
  if (faceName || otherScript) {
    // The slot's font index counts from 0, so it is raised by one to pass the same check as a
    // number from the script.
    int64_t n = Given(FONT) ? Int(FONT) : int64_t(Font_SlotFont()) + 1;
    if (!FontNumberOk(CMD_TEXT_INFO, FONT, n)) return -1;
    if (faceName) {
      if (out) Var_SetString(id, element, Font_FaceName(n - 1));
      return 0;
    }
    return number(Font_IsOtherScript(n - 1));
  }
  return number(0);
}
