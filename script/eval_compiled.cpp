// Decoding expressions into programs, and running them.
#include "script/eval_compiled.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>

#include "script/eval.h"
#include "script/eval_compiled_internal.h"
#include "script/eval_internal.h"
#include "script/script_files.h"
#include "script/var.h"

// Decodes an expression's bytecode once into an ExprProgram and runs that in place of the records.
// Expr_Compile builds a general instruction list for every expression and, where the operations
// allow, integer, float and accumulator forms too. Expr_RunProgram picks the form at each run: the
// original bytes under the load-time table or in a declaration, the integer form when mode and
// variable types fit, otherwise the general list. Each path works on the evaluator's shared stack
// and last-variable fields and has to leave them as Expr_Run would. Expr_LetInt joins two integer
// forms into an assignment, and Expr_DecodeProgramOf stores programs with their script.
bool g_exprUseCompiled = true;

// ---- Decoding ---------------------------------------------------------------

static uint64_t LittleEndian(const uint8_t* p, int size) {
  uint64_t v = 0;
  // Starts at the highest byte: 34 12 (hex) gives 0x12, then 0x12 << 8 | 0x34 = 0x1234.
  for (int k = size - 1; k >= 0; k--) v = v << 8 | p[k];
  return v;
}

// Has to agree with KindOf in the evaluator, or decoded and record-by-record runs would read
// different kinds.
static uint8_t KindOfPrefix(uint8_t prefix) {
  return prefix == EXPR_PREFIX_REF ? 1 : prefix == EXPR_PREFIX_REF2 ? 2 : 0;
}

// Gives -1 for an opcode that is no two-operand operator, the string conversions among them;
// Expr_Compile then gives up the integer form.
static int BinaryOf(uint8_t op) {
  switch (op) {
    case EXPR_OP_ADD: return FI_ADD;
    case EXPR_OP_SUB: return FI_SUB;
    case EXPR_OP_MUL: return FI_MUL;
    case EXPR_OP_DIV: return FI_DIV;
    case EXPR_OP_MOD: return FI_MOD;
    case EXPR_OP_EQ: return FI_EQ;
    case EXPR_OP_NE: return FI_NE;
    case EXPR_OP_GT: return FI_GT;
    case EXPR_OP_LT: return FI_LT;
    case EXPR_OP_GE: return FI_GE;
    case EXPR_OP_LE: return FI_LE;
    case EXPR_OP_BIT_AND: return FI_BIT_AND;
    case EXPR_OP_BIT_OR: return FI_BIT_OR;
    case EXPR_OP_BIT_XOR: return FI_BIT_XOR;
    case EXPR_OP_AND: return FI_AND;
    case EXPR_OP_OR: return FI_OR;
    default: return -1;
  }
}

// Folds "operand pushed, operator" pairs of the integer form into one
// instruction where a fused form exists.
static void Fuse(std::vector<ExprFastInsn>& in) {
  std::vector<ExprFastInsn> out;
  out.reserve(in.size());
  for (const ExprFastInsn& f : in) {
    // The range test relies on the operators lying together from FI_ADD to FI_OR.
    if (!out.empty() && f.op >= FI_ADD && f.op <= FI_OR) {
      ExprFastInsn& prev = out.back();
      // An operator's pos is its left operand's entry, so its right operand sits at pos + 1. For x
      // + 5 the constant has pos 1 and the addition pos 0, and both become one FI_ADD_K at pos 0
      // with value 5.
      if (prev.pos == f.pos + 1 && prev.op == FI_CONST) {
        int fused = -1;
        switch (f.op) {
          case FI_ADD: fused = FI_ADD_K; break;
          case FI_SUB: fused = FI_SUB_K; break;
          case FI_MUL: fused = FI_MUL_K; break;
          // Divisors 0 and -1 stay with the plain operator: the first has no remainder, and the
          // lowest 64-bit integer % -1 overflows in C++.
          case FI_MOD: if (prev.value != 0 && prev.value != -1) fused = FI_MOD_K; break;
          case FI_EQ: fused = FI_EQ_K; break;
          case FI_NE: fused = FI_NE_K; break;
          case FI_GT: fused = FI_GT_K; break;
          case FI_LT: fused = FI_LT_K; break;
          case FI_GE: fused = FI_GE_K; break;
          case FI_LE: fused = FI_LE_K; break;
          default: break;
        }
        if (fused >= 0) {
          ExprFastInsn g = f;
          g.op = uint8_t(fused);
          g.value = prev.value;
          // Overwrites the operand's instruction, so the right operand is not pushed. The result
          // can take part in the next pair: x + 5 + 3 becomes two FI_ADD_K.
          prev = g;
          continue;
        }
      }
      if (prev.pos == f.pos + 1 && prev.op == FI_VAR) {
        int fused = f.op == FI_ADD ? FI_ADD_V : f.op == FI_SUB ? FI_SUB_V : f.op == FI_MUL ? FI_MUL_V : -1;
        if (fused >= 0) {
          // The variable read still sets the last-variable fields: id kept.
          ExprFastInsn g = f;
          g.op = uint8_t(fused);
          g.id = prev.id;
          prev = g;
          continue;
        }
      }
    }
    out.push_back(f);
  }
  in.swap(out);
}


// The float form of a decoded program, if it has one: constants, plain user
// variables and the numeric operators only, each operator finding its
// operands on the stack, one entry left at the end.
static void BuildFloatForm(ExprProgram* p) {
  std::vector<ExprFloatInsn> code;
  // Follows the stack height as the instructions would move it. x * 2 gives a variable at 0, a
  // constant at 1 and a product at 0.
  int sp = 0;
  for (const ExprInsn& in : p->insns) {
    ExprFloatInsn f{};
    switch (in.op) {
      case XI_PUSH_INT: f.op = FF_CONST, f.k = double(in.i), f.pos = uint16_t(sp++); break;
      case XI_PUSH_DOUBLE: f.op = FF_CONST, f.k = in.f, f.pos = uint16_t(sp++); break;
      case XI_VAR:
        // Each early return leaves floatForm unset and the code built so far is dropped.
        if (in.kind != 0 || in.id < VAR_FIRST_USER_ID) return;
        f.op = FF_VAR, f.id = in.id, f.pos = uint16_t(sp++);
        break;
      case XI_CALL:
        if (in.opcode == EXPR_OP_NEGATE) {
          if (sp < 1) return;
          f.op = FF_NEGATE, f.pos = uint16_t(sp - 1);
          break;
        }
        switch (in.opcode) {
          case EXPR_OP_ADD: f.op = FF_ADD; break;
          case EXPR_OP_SUB: f.op = FF_SUB; break;
          case EXPR_OP_MUL: f.op = FF_MUL; break;
          case EXPR_OP_DIV: f.op = FF_DIV; break;
          case EXPR_OP_MOD:
          case EXPR_OP_BIT_AND:
          case EXPR_OP_BIT_OR:
          // These four share one instruction, but like the other operators they take two entries
          // and leave one.
          case EXPR_OP_BIT_XOR: f.op = FF_KEEP; break;
          case EXPR_OP_EQ: f.op = FF_EQ; break;
          case EXPR_OP_NE: f.op = FF_NE; break;
          case EXPR_OP_GT: f.op = FF_GT; break;
          case EXPR_OP_LT: f.op = FF_LT; break;
          case EXPR_OP_GE: f.op = FF_GE; break;
          case EXPR_OP_LE: f.op = FF_LE; break;
          case EXPR_OP_AND: f.op = FF_AND; break;
          case EXPR_OP_OR: f.op = FF_OR; break;
          default: return;
        }
        if (sp < 2) return;
        sp--;
        // The left operand's entry, which also receives the result.
        f.pos = uint16_t(sp - 1);
        break;
      default: return;
    }
    // Keeps the form within EXPR_LOCAL_STACK entries, whatever the expression's size.
    if (sp > int(EXPR_LOCAL_STACK)) return;
    code.push_back(f);
  }
  if (sp != 1) return;
  ExprFloatInsn end{};
  end.op = FF_END;
  code.push_back(end);
  // Handed over only when complete, so the program does not hold half a form.
  p->floatCode.swap(code);
  p->floatForm = true;
}

static ExprAccInsn Acc(uint8_t op, uint32_t id, int64_t k) {
  ExprAccInsn insn{};
  insn.op = op;
  insn.id = id;
  insn.k = k;
  return insn;
}

// The accumulator form of an integer form, if it has one: every operator
// must find the result so far on one side and a constant or a variable on
// the other, and index lists must have one index. With target, the final
// list gives its element number instead of reading the element.
static bool BuildAcc(const std::vector<ExprFastInsn>& fast, bool target, std::vector<ExprAccInsn>* out) {
  using Stack = ExprAccStack<int64_t>;
  Stack stack;
  std::vector<ExprAccInsn> code;
  // Saves the accumulator when another value has to be loaded while it still holds a partial
  // result.
  auto push = [&]() { code.push_back(Acc(XA_PUSH, 0, 0)); };
  auto load = [&](const Stack::Entry& e) {
    code.push_back(Acc(e.kind == EXPR_ACC_CONST ? XA_LOAD_K : XA_LOAD_V, e.id, e.k));
  };
  auto loadTop = [&]() { return !stack.entries.empty() && stack.LoadTop(push, load); };
  auto binary = [&](int fi, const Stack::Entry& operand, bool reversed) {
    // A constant divisor from 2 to UINT32_MAX gets a multiplier worked out now, which spares a
    // division at each run. The divisor goes in id, the low half of the multiplier in k, and the
    // high half is split over a and b.
    if (fi == FI_MOD && operand.kind == EXPR_ACC_CONST && !reversed && operand.k >= 2 &&
        operand.k <= int64_t(UINT32_MAX)) {
      ExprAccInsn insn = Acc(XA_MOD_M, uint32_t(operand.k), 0);
      uint64_t low, high;
      Expr_ModMultiplier(uint32_t(operand.k), &low, &high);
      insn.k = int64_t(low);
      insn.a = uint32_t(high);
      insn.b = uint32_t(high >> 32);
      code.push_back(insn);
      return;
    }
    // Each operator has four opcodes in a row: constant or variable operand, then the same two
    // with the sides swapped. The operator two places after FI_ADD with a swapped variable operand
    // is XA_BINARY + 8 + XA_FORM_V + 2.
    uint8_t form = uint8_t((operand.kind == EXPR_ACC_CONST ? XA_FORM_K : XA_FORM_V) + (reversed ? 2 : 0));
    code.push_back(Acc(uint8_t(XA_BINARY + 4 * (fi - FI_ADD) + form), operand.id, operand.k));
  };
  std::vector<Stack::Entry>& entries = stack.entries;
  for (size_t n = 0; n < fast.size(); n++) {
    const ExprFastInsn& f = fast[n];
    switch (f.op) {
      // Constants and variables are only noted here; code is emitted when an operator, a list end
      // or the end needs them.
      case FI_CONST: entries.push_back({EXPR_ACC_CONST, 0, f.value}); break;
      case FI_VAR: entries.push_back({EXPR_ACC_VAR, f.id, 0}); break;
      case FI_INDEX_BEGIN: entries.push_back({EXPR_ACC_LIST, f.id, 0}); break;
      case FI_INDEX_END: {
        // Needs one index with its list's marker below it.
        if (f.n != 1 || entries.size() < 2 || !loadTop()) return false;
        entries.pop_back();
        if (entries.back().kind != EXPR_ACC_LIST) return false;
        // In begin, constant, list end, FI_END the list end is at n = 2 and the size is 4, so it
        // is the last step before the end.
        bool last = n + 2 == fast.size();   // then FI_END
        // The index is the last instruction's value: a constant or a
        // variable it loaded folds into the element's read.
        if (f.id < VAR_FIRST_USER_ID) {
          // A call slot (the only system variables integer forms read).
          if (target && last) return false;
          if (code.back().op == XA_LOAD_K) code.back().op = XA_CALL_SLOT_K, code.back().id = f.id;
          else code.push_back(Acc(XA_CALL_SLOT, f.id, 0));
        } else if (code.back().op == XA_LOAD_V) {
          // For a[i] the load of i becomes one instruction: i moves to the field a, and the array
          // takes over id.
          code.back().a = code.back().id;
          code.back().id = f.id;
          code.back().op = target && last ? XA_FLAT_V : XA_INDEX_V;
        } else {
          code.push_back(Acc(target && last ? XA_FLAT : XA_INDEX, f.id, 0));
        }
        // The marker becomes the element's value, which is now in the accumulator.
        entries.back() = {EXPR_ACC_HELD, 0, 0};
        break;
      }
      case FI_NEGATE:
        if (!loadTop()) return false;
        code.push_back(Acc(XA_NEGATE, 0, 0));
        break;
      case FI_END:
        if (entries.size() != 1 || !loadTop()) return false;
        // A target form must end in an element number; any other last step would deliver a value
        // in its place.
        if (target && code.back().op != XA_FLAT && code.back().op != XA_FLAT_V) return false;
        code.push_back(Acc(XA_END, 0, 0));
        *out = std::move(code);
        return true;
      default: {
        int fi = -1;
        Stack::Entry operand{};
        if (f.op >= FI_ADD_K && f.op <= FI_LE_K) {
          // Listed in the order of FI_ADD_K to FI_LE_K and indexed by the distance from FI_ADD_K;
          // the two orders must stay in step.
          static const uint8_t base[] = {FI_ADD, FI_SUB, FI_MUL, FI_MOD, FI_EQ, FI_NE, FI_GT, FI_LT, FI_GE, FI_LE};
          fi = base[f.op - FI_ADD_K];
          operand = {EXPR_ACC_CONST, 0, f.value};
        } else if (f.op >= FI_ADD_V && f.op <= FI_MUL_V) {
          fi = f.op == FI_ADD_V ? FI_ADD : f.op == FI_SUB_V ? FI_SUB : FI_MUL;
          operand = {EXPR_ACC_VAR, f.id, 0};
        }
        if (fi >= 0) {
          // A fused operator brings its right operand along, so just the left one has to be in the
          // accumulator.
          if (!loadTop()) return false;
          binary(fi, operand, false);
          break;
        }
        if (f.op < FI_ADD || f.op > FI_OR) return false;
        // Decides where the operands are. In 10 - x * 2 the product is in the accumulator and 10
        // is the left operand, so the subtraction is emitted with its sides swapped; when both
        // sides are computed values, the earlier one is popped.
        switch (stack.Binary(push, load, &operand)) {
          case Stack::ORDER_POP: code.push_back(Acc(uint8_t(XA_POP_BINARY + (f.op - FI_ADD)), 0, 0)); break;
          case Stack::ORDER_RIGHT: binary(f.op, operand, false); break;
          case Stack::ORDER_LEFT: binary(f.op, operand, true); break;
          default: return false;
        }
        break;
      }
    }
  }
  return false;
}

// Walks the records once and fills the general list and the integer form side by side. Null means
// that memory ran out; malformed bytes still give a program, which reports the error when it runs,
// as Expr_Run would. The caller owns the result and releases it with Expr_FreeProgram.
ExprProgram* Expr_Compile(const uint8_t* code, uint32_t length) {
  ExprProgram* p = new (std::nothrow) ExprProgram();
  if (!p) return nullptr;
  // At least one byte is requested, because malloc(0) may return null and would look like a
  // failure.
  p->bytes = (uint8_t*)malloc(length ? length : 1);
  if (!p->bytes) {
    delete p;
    return nullptr;
  }
  // A private copy: the instructions keep pointers to their operands in it.
  if (length) memcpy(p->bytes, code, length);
  p->length = length;
  p->lastIndexCount = 0;
  const uint8_t* base = p->bytes;

  // The integer form follows the stack positions the records give, which
  // are fixed: each record moves the stack by a set amount unless it fails,
  // and a failure ends the run.
  bool intForm = true;
  int sp = 0, depth = 0, height = 0;
  int levelPos[EXPR_MAX_DEPTH + 1];
  uint32_t levelVar[EXPR_MAX_DEPTH + 1];
  // Adds an instruction that pushes one entry and gives it that entry's position. The highest
  // level reached decides later whether the accumulator forms are tried.
  auto push = [&](ExprFastInsn f) {
    if (sp >= EXPR_STACK_SIZE) intForm = false;
    f.pos = uint16_t(sp);
    p->fast.push_back(f);
    sp++;
    height = std::max(height, sp);
  };

  uint32_t at = 0;
  while (at != length) {
    ExprInsn insn{};
    // The records before the damage stay in the list, so they run before the error is reported,
    // just as in Expr_Run.
    if (length - at < EXPR_RECORD_HEAD) {
      insn.op = XI_FAIL;
      p->insns.push_back(insn);
      intForm = false;
      break;
    }
    uint8_t opcode = base[at];
    uint16_t olen = uint16_t(base[at + 1] | base[at + 2] << 8);
    const uint8_t* operand = base + at + EXPR_RECORD_HEAD;
    if (olen > length - at - EXPR_RECORD_HEAD) {
      insn.op = XI_FAIL;
      p->insns.push_back(insn);
      intForm = false;
      break;
    }
    at += EXPR_RECORD_HEAD + olen;
    // The default is a call of the opcode's handler with its operand; the cases below replace it
    // where they can decode more.
    insn.op = XI_CALL;
    insn.operand = operand;
    insn.operandLength = olen;
    insn.opcode = opcode;
    ExprFastInsn f{};
    switch (opcode) {
      case EXPR_OP_INT8:
      case EXPR_OP_INT16:
      case EXPR_OP_INT32:
      case EXPR_OP_INT64: {
        int size = opcode == EXPR_OP_INT8 ? 1 : opcode == EXPR_OP_INT16 ? 2 : opcode == EXPR_OP_INT32 ? 4 : 8;
        if (olen < size) {
          intForm = false;   // the handler reports it
          break;
        }
        uint64_t v = LittleEndian(operand, size);
        // Narrow operands are sign-extended: the single byte FF (hex) gives -1, the two bytes FE
        // FF give -2.
        int64_t value = size == 1 ? int8_t(v) : size == 2 ? int16_t(v) : size == 4 ? int32_t(v) : int64_t(v);
        insn.op = XI_PUSH_INT;
        insn.i = value;
        f.op = FI_CONST;
        f.value = value;
        push(f);
        break;
      }
      case EXPR_OP_DOUBLE:
        intForm = false;
        // A shorter operand stays a handler call, so the handler deals with it at run time.
        if (olen >= 8) {
          uint64_t v = LittleEndian(operand, 8);
          insn.op = XI_PUSH_DOUBLE;
          // Copies the bit pattern; a cast would convert the integer's value.
          memcpy(&insn.f, &v, 8);
        }
        break;
      case EXPR_OP_STRING: {
        intForm = false;
        if (olen < 1) break;
        char text[EXPR_STRING_SIZE];
        uint32_t n = 0;
        if (!Expr_DecodeLiteral(operand, olen, text, &n)) break;   // the handler reports it
        insn.op = XI_PUSH_STRING;
        // An offset and not a pointer, because the text moves when the vector grows.
        insn.strOffset = uint32_t(p->strings.size());
        // For a pushed string this field holds the length of the decoded text, no longer that of
        // the operand.
        insn.operandLength = uint16_t(n);
        p->strings.insert(p->strings.end(), text, text + n);
        break;
      }
      case EXPR_OP_VAR: {
        if (olen < 3) {
          intForm = false;
          break;
        }
        insn.op = XI_VAR;
        insn.kind = KindOfPrefix(operand[0]);
        insn.id = uint32_t(operand[1] | operand[2] << 8);
        // References and system variables rule out the integer form, but the general list still
        // gets the decoded variable.
        if (insn.kind != 0 || insn.id < VAR_FIRST_USER_ID) intForm = false;
        f.op = FI_VAR;
        f.id = insn.id;
        p->intVars.push_back(insn.id);
        push(f);
        break;
      }
      case EXPR_OP_INDEX_BEGIN: {
        // The handler call remains, so a short operand or too deep a nesting is reported at run
        // time.
        if (olen < 3 || depth >= EXPR_MAX_DEPTH) {
          intForm = false;
          break;
        }
        uint32_t id = uint32_t(operand[1] | operand[2] << 8);
        // System variables are admitted to the integer form only where Expr_IntCallSlots accepts
        // their id.
        if (KindOfPrefix(operand[0]) != 0 || (id < VAR_FIRST_USER_ID && !Expr_IntCallSlots(id))) intForm = false;
        levelPos[depth] = sp;
        levelVar[depth] = id;
        depth++;
        f.op = FI_INDEX_BEGIN;
        f.id = id;
        p->intVars.push_back(id);
        // The list's start takes an entry of its own, matching the placeholder that
        // Expr_OpIndexBegin pushes.
        push(f);
        break;
      }
      case EXPR_OP_INDEX_END: {
        if (depth == 0) {
          intForm = false;
          break;
        }
        depth--;
        int pos = levelPos[depth];
        // Counted as in Expr_OpIndexEnd: a list starting at 0 with sp at 3 has 2 indices.
        int n = sp - 1 - pos;
        if (n < 0 || n > EXPR_MAX_INDICES) {
          intForm = false;
          break;
        }
        f.op = FI_INDEX_END;
        f.pos = uint16_t(pos);
        f.n = uint8_t(n);
        f.depth = uint8_t(depth);
        f.id = levelVar[depth];
        p->fast.push_back(f);
        // The last list to close wins; RunInt publishes this as g_expr.indexCount.
        p->lastIndexCount = uint32_t(n);
        // The placeholder and the indices shrink to one value in the placeholder's entry.
        sp = pos + 1;
        break;
      }
      case EXPR_OP_NEGATE:
        if (sp < 1) {
          intForm = false;
          break;
        }
        f.op = FI_NEGATE;
        f.pos = uint16_t(sp - 1);
        p->fast.push_back(f);
        break;
      case EXPR_OP_NOP:
        // Skips the append after the switch; the read position has already moved on.
        continue;   // no instruction: the record does nothing
      default: {
        int b = BinaryOf(opcode);
        if (b < 0 || sp < 2) {
          intForm = false;
          break;
        }
        sp--;
        f.op = uint8_t(b);
        f.pos = uint16_t(sp - 1);
        p->fast.push_back(f);
        break;
      }
    }
    // Appended even after the integer form is given up, so the general list stays complete.
    p->insns.push_back(insn);
  }
  // A usable form leaves one value and no open list.
  p->intForm = intForm && sp == 1 && depth == 0;
  p->height = uint32_t(height);
  if (!p->intForm) {
    p->fast.clear();
    p->intVars.clear();
  } else {
    // Has to come before FI_END is appended, so that the check of the last instruction below sees
    // the real last step.
    Fuse(p->fast);
    // Only a user variable's element is assigned to from the integer form.
    p->elementTarget = p->fast.back().op == FI_INDEX_END && p->fast.back().id >= VAR_FIRST_USER_ID;
    std::vector<uint32_t> distinct;
    for (uint32_t id : p->intVars)
      if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) distinct.push_back(id);
    // p->guard has room for EXPR_GUARD_VARS ids, which are the variables whose types are checked
    // before each integer run.
    if (distinct.size() > EXPR_GUARD_VARS) {
      p->intForm = false;   // the general form serves expressions of many variables
      p->fast.clear();
    } else {
      for (size_t k = 0; k < distinct.size(); k++) p->guard[k] = distinct[k];
      p->guardCount = uint32_t(distinct.size());
      ExprFastInsn end{};
      end.op = FI_END;
      p->fast.push_back(end);
      if (p->height <= EXPR_LOCAL_STACK) {
        // The result can be ignored: when no such form exists, the vector stays empty.
        BuildAcc(p->fast, false, &p->acc);
        if (p->elementTarget) BuildAcc(p->fast, true, &p->accTarget);
      }
    }
    p->intVars.clear();
  }
  // Built from the general list, so an expression without an integer form can still have a float
  // form.
  BuildFloatForm(p);
  // The same six-byte shape that Expr_RunTarget looks for, tested once here. The length comes
  // first, which keeps the reads of base in range.
  p->userTarget = length == EXPR_RECORD_HEAD + 3 && base[0] == EXPR_OP_VAR && base[1] == 3 && base[2] == 0 &&
                  uint32_t(base[4] | base[5] << 8) >= VAR_FIRST_USER_ID;
  if (p->userTarget) {
    p->targetKind = KindOfPrefix(base[3]);
    p->targetId = uint32_t(base[4] | base[5] << 8);
  }
  return p;
}

void Expr_FreeProgram(ExprProgram* program) {
  if (!program) return;
  free(program->bytes);
  delete program;
}

const uint8_t* Expr_ProgramBytes(const ExprProgram* program) { return program->bytes; }
uint32_t Expr_ProgramLength(const ExprProgram* program) { return program->length; }
bool Expr_ProgramHasIntForm(const ExprProgram* program) { return program->intForm; }

// ---- Running: the general form -------------------------------------------------

static int PushText(const char* text, uint32_t length) {
  if (g_exprSp >= EXPR_STACK_SIZE) return Expr_Fail(EXPR_ERR_OPCODE);
  uint16_t slot;
  if (Expr_NewSlot(&slot) != 0) return -1;
  char* out = g_exprStrings[slot];
  // No cut is needed, unlike in Expr_PushString: the text was decoded into a buffer of
  // EXPR_STRING_SIZE bytes.
  if (length) memcpy(out, text, length);   // an empty literal has no text to point at
  out[length] = 0;
  g_expr.slotLength[slot] = uint16_t(length);
  g_exprInts[g_exprSp] = 0;
  g_exprFloats[g_exprSp] = 0.0;
  g_exprStrSlot[g_exprSp] = slot;
  g_exprSp++;
  return 0;
}

static int RunGeneral(const ExprProgram* p) {
  Expr_RunBegin();
  int result = 0;
  for (const ExprInsn& insn : p->insns) {
    int r;
    switch (insn.op) {
      case XI_PUSH_INT: r = Expr_PushInt(insn.i); break;
      case XI_PUSH_DOUBLE: r = Expr_PushDouble(insn.f); break;
      case XI_PUSH_STRING: r = PushText(p->strings.data() + insn.strOffset, insn.operandLength); break;
      case XI_VAR: r = Expr_PushVar(insn.id, insn.kind); break;
      case XI_CALL: {
        // The full table can be used directly, because Expr_RunProgram sends load-time evaluation
        // to the byte path.
        ExprOpHandler handler = g_exprFullOps[insn.opcode];
        g_expr.operand = insn.operand;
        g_expr.operandLength = insn.operandLength;
        r = handler ? handler() : Expr_Fail(EXPR_ERR_OPCODE);
        break;
      }
      // Reached for XI_FAIL, the point where the records were malformed; gives the report Expr_Run
      // gives there.
      default: r = Expr_Fail(EXPR_ERR_OPCODE); break;
    }
    if (r != 0) {
      result = -1;
      break;
    }
  }
  Expr_RunEnd();
  return result;
}

// ---- Running: the accumulator form -------------------------------------------

bool Expr_RunAcc(const ExprAccInsn* f, int64_t* out) {
  // One label address for each opcode, in opcode order, so each step jumps straight to the next
  // without a loop or a switch.
  static const void* const code[] = {EXPR_ACC_TABLE, &&l_end};
  static_assert(sizeof code / sizeof code[0] == XA_END + 1);
  int64_t acc = 0;
  // Holds the partial results saved by XA_PUSH.
  int64_t spillStack[EXPR_ACC_SPILL];
  int64_t* spill = spillStack;
// Moves on to the next instruction. There is no length to check, so the code must end in XA_END.
#define NEXT           \
  do {                 \
    f++;               \
    goto* code[f->op]; \
  } while (0)
  goto* code[f->op];
  EXPR_ACC_OPS(NEXT, return false, Expr_Element0(f->id), Expr_Element0(f->a))
#undef NEXT
l_end:
  *out = acc;
  return true;
}

// ---- Running: the integer form -------------------------------------------------

int Expr_FailIndex(const ExprFastInsn& f, uint32_t code) {
  // Restores the stack as it is when a list end fails: the entries below, the placeholder and the
  // indices. Position 2 with 3 indices gives 6 entries.
  int sp = f.pos + 1 + f.n;
  for (int k = 0; k < sp; k++) {
    // The integer form writes integers only, so the other two arrays are filled in here for
    // whoever looks at the stack afterwards.
    g_exprFloats[k] = double(g_exprInts[k]);
    g_exprStrSlot[k] = 0;
  }
  g_exprSp = uint16_t(sp);
  g_expr.depth = f.depth;
  g_expr.indexCount = f.n;
  g_lastVarId = f.id;
  g_lastVarKind = 0;
  return Expr_Fail(code);
}

// Runs the integer form on the evaluator's stack and leaves what the
// record-by-record run leaves.
static int RunInt(const ExprProgram* p) {
  // Both are fixed, because the integer form has no references and no whole-variable targets.
  g_lastVarKind = 0;
  g_lastVarIsTarget = 0;
  ExprIntRunEnd end;
  if (Expr_RunIntOn<true>(p, g_exprInts, &end) != 0) return -1;
  // Entry 0 must also be readable as a double and as "not a string".
  g_exprFloats[0] = double(g_exprInts[0]);
  g_exprStrSlot[0] = 0;
  g_exprSp = 1;
  g_expr.nextSlot = 1;
  g_expr.depth = 0;
  g_expr.indexCount = int(p->lastIndexCount);
  g_lastVarId = end.lastId;
  g_lastVarIndex = end.lastIndex;
  return 0;
}

// The integer form serves the modes whose outer level is an integer stack,
// once every variable it names is an integer user variable.
static inline bool IntFormApplies(const ExprProgram* p) {
  // The odd modes are 1 and 3, the integer and string ones; 2 and 4 calculate in doubles. The
  // variables' types are checked at each run, not when decoding.
  return p->intForm && (g_exprMode & 1) != 0 && Expr_IntVarsHold(p);
}

int Expr_RunProgram(const ExprProgram* p) {
  // These two states change what the variable opcodes do, and the decoded forms do not model that.
  if (!g_exprTableFull || g_exprDeclMode) return Expr_Run(p->bytes, p->length);
  if (IntFormApplies(p)) {
    // The string modes copy nothing out: an integer result has no string.
    g_expr.nextSlot = 1;
    return RunInt(p);
  }
  return RunGeneral(p);
}

int Expr_RunProgramTarget(const ExprProgram* p) {
  if (p->userTarget && g_exprTableFull && !g_exprDeclMode && !g_expr.out)
    return Expr_RunUserTarget(p->targetId, p->targetKind);
  return Expr_RunProgram(p);
}

// ---- The assignment command's integer case ------------------------------------------

int Expr_LetInt(const ExprProgram* target, uint32_t targetType, const ExprProgram* value, uint32_t valueType,
                uint32_t op) {
  // A result of 1 means that nothing was done and the caller must take the general path; 0 is a
  // finished assignment, -1 a failed target. The limit on op guards the index into g_elemOpTable.
  if (op >= 9 || !g_exprTableFull || g_exprDeclMode || g_expr.out || targetType >= EXPR_TYPES ||
      !g_evalNumeric[targetType] || valueType >= EXPR_TYPES || g_evalNumeric[valueType] != Expr_EvalInt ||
      !value->intForm)
    return 1;
  // Every variable either names is an integer user variable, the target's
  // among them.
  if (!target->intForm || !Expr_IntVarsHold(target) || !Expr_IntVarsHold(value)) return 1;
  uint32_t id;
  int64_t element = 0;
  if (target->userTarget && target->targetKind == 0) {
    // A whole variable needs no run: its id is known and the element is 0.
    id = target->targetId;
  } else if (target->elementTarget && (targetType == 1 || targetType == 3)) {
    // An element target runs as the general path would run it (failures
    // report the same), and it reads nothing else.
    g_exprMode = EXPR_MODE_INT;
    g_expr.nextSlot = 1;
    if (RunInt(target) != 0) return -1;
    // Saved now, because running the value overwrites the last-variable fields and entry 0.
    id = g_lastVarId;
    // Keeps the low 32 bits as a signed element number.
    element = int32_t(uint32_t(uint64_t(g_lastVarIndex)));
  } else {
    return 1;
  }
  g_exprMode = EXPR_MODE_INT;
  g_expr.outLength = 0;
  g_expr.nextSlot = 1;
  RunInt(value);
  VarValue v;
  v.i = g_exprInts[0];
  g_elemOpTable[op](id, element, v);
  return 0;
}

// ---- Typed entry points ---------------------------------------------------------

static void RunNumeric(uint8_t mode, const ExprProgram* p) {
  g_exprMode = mode;
  g_expr.out = nullptr;
  g_expr.outLength = 0;
  Expr_RunProgram(p);
}

// Finds out from the entry table which calculation the type asks for and runs the program in that
// mode. A type with another entry or none goes to the byte path, which does the checking and
// reporting.
int64_t Expr_ProgNumericOfType(uint32_t type, const ExprProgram* p) {
  ExprIntEntry entry = type < EXPR_TYPES ? g_evalNumeric[type] : nullptr;
  if (entry == Expr_EvalInt) {
    RunNumeric(EXPR_MODE_INT, p);
    return g_exprInts[0];
  }
  if (entry == Expr_EvalFloatToInt) {
    RunNumeric(EXPR_MODE_FLOAT, p);
    return Var_TruncToInt(g_exprFloats[0]);
  }
  return Expr_EvalNumericOfType(type, p->bytes, p->length);
}

double Expr_ProgDoubleOfType(uint32_t type, const ExprProgram* p) {
  ExprDoubleEntry entry = type < EXPR_TYPES ? g_evalDouble[type] : nullptr;
  if (entry == Expr_EvalIntAsDouble) {
    RunNumeric(EXPR_MODE_INT, p);
    return double(g_exprInts[0]);
  }
  if (entry == Expr_EvalDouble) {
    RunNumeric(EXPR_MODE_FLOAT, p);
    return g_exprFloats[0];
  }
  return Expr_EvalDoubleOfType(type, p->bytes, p->length);
}

uint32_t Expr_ProgStringOfType(uint32_t type, char* out, const ExprProgram* p) {
  ExprStringEntry entry = type < EXPR_TYPES ? g_evalString[type] : nullptr;
  // 0 is no evaluation mode, so it can mark a type without a known string entry.
  uint8_t mode = entry == Expr_EvalString ? EXPR_MODE_STRING : entry == Expr_EvalStringFloat ? EXPR_MODE_STRING_FLOAT : 0;
  if (mode == 0) return Expr_EvalStringOfType(type, out, p->bytes, p->length);
  // Leaves an empty string if the run delivers none.
  out[0] = 0;
  g_exprMode = mode;
  g_expr.out = out;
  g_expr.outLength = 0;
  Expr_RunProgram(p);
  // Cleared again, because Expr_RunProgramTarget and Expr_LetInt decline their shortcuts while a
  // buffer is set.
  g_expr.out = nullptr;
  return g_expr.outLength;
}

// ---- Per-script cache -------------------------------------------------------------

// Descriptors do not change once their script is loaded: a program stays
// the program of its descriptor for as long as the script is loaded.
const ExprProgram* Expr_DecodeProgramOf(const ScriptCode* code, const ArgDescriptor* d) {
  // The program's place in the cache is the descriptor's place in its script, so d must belong to
  // this code's descriptor array.
  size_t index = size_t(d - code->argBase);
  ExprProgram* p = Expr_Compile(code->expr + d->offset, d->length);
  // The cache entry is left as it was, so a later call can try again.
  if (!p) return nullptr;
  // The script's cache now holds the program; the returned pointer is on loan. An earlier entry is
  // not released here, so call this for descriptors without a program.
  code->programs[index] = p;
  return p;
}
