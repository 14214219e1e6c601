// State and helpers shared by the evaluator's run loop and its operators.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "script/eval.h"

struct ExprState {
  const uint8_t* operand;    // operand of the running record
  uint16_t operandLength;
  uint16_t nextSlot;         // next free string slot, 1 at every evaluation
  uint16_t slotLength[EXPR_STRING_SLOTS];
  int depth;                 // open index lists
  uint16_t levelPos[EXPR_MAX_DEPTH + 1];
  uint32_t levelVar[EXPR_MAX_DEPTH + 1];
  uint8_t levelKind[EXPR_MAX_DEPTH + 1];
  int64_t indices[EXPR_MAX_INDICES];
  int indexCount;
  char* out;                 // string modes: the caller's buffer
  uint32_t outLength;
};
extern ExprState g_expr;

// Numbers use the float stack in the even modes outside index lists.
inline bool Expr_FloatStack() { return (g_exprMode & 1) == 0 && g_expr.depth == 0; }

// Every push fills both stacks, so an entry reads the same whichever stack
// a later step takes it from. Each returns 0 or -1 after a report.
int Expr_Fail(uint32_t code);
inline int Expr_PushInt(int64_t value) {
  if (g_exprSp >= EXPR_STACK_SIZE) return Expr_Fail(EXPR_ERR_OPCODE);
  g_exprInts[g_exprSp] = value;
  g_exprFloats[g_exprSp] = (double)value;
  g_exprStrSlot[g_exprSp] = 0;
  g_exprSp++;
  return 0;
}
int Expr_PushDouble(double value);
int Expr_PushString(const char* bytes, size_t length);
// Takes a fresh slot for a string built in place: 0 and the slot, or -1.
int Expr_NewSlot(uint16_t* slot);
// Writes value into entry pos (replacing what is there) as a number.
inline void Expr_SetNumber(int pos, int64_t i, double f) {
  g_exprInts[pos] = i;
  g_exprFloats[pos] = f;
}

// The state every evaluation starts from, and the copy of a string result
// into the caller's buffer at its end.
inline void Expr_RunBegin() {
  g_expr.nextSlot = 1;
  g_exprSp = 0;
  g_expr.depth = 0;
  g_expr.indexCount = 0;
  g_lastVarId = 0;
  g_lastVarIndex = 0;
  g_lastVarKind = 0;
  g_lastVarIsTarget = 0;
  // An empty expression gives 0 rather than the previous result.
  g_exprStrSlot[0] = 0;
  g_exprInts[0] = 0;
  g_exprFloats[0] = 0.0;
}

inline void Expr_RunEnd() {
  if (g_expr.out) {
    uint16_t slot = g_exprStrSlot[0];
    if (slot != 0 && slot < g_expr.nextSlot) {
      uint16_t len = g_expr.slotLength[slot];
      memcpy(g_expr.out, g_exprStrings[slot], len);
      g_expr.out[len] = 0;
      g_expr.outLength = len;
    }
  }
}

// H with its operand decoded: records the last variable and pushes its value
// (nothing at the outer level while a declaration evaluates).
int Expr_PushVar(uint32_t id, uint8_t kind);
int Expr_PushVarValue(uint32_t id, uint8_t kind);
// The one-record user-variable assignment target, decoded (see Expr_RunTarget).
int Expr_RunUserTarget(uint32_t id, uint8_t kind);

// The handlers of the full table, whichever table is installed, and whether
// the full table is the installed one.
extern ExprOpHandler g_exprFullOps[256];
extern bool g_exprTableFull;

// The text of a string literal's operand p[0..n) (n >= 1) into out (room for
// EXPR_STRING_SIZE bytes, not terminated): false when the closing delimiter
// is missing.
bool Expr_DecodeLiteral(const uint8_t* p, uint32_t n, char* out, uint32_t* length);

// Operator handlers (eval_ops.cpp).
int Expr_OpStringLiteral();
int Expr_OpPushInt8();
int Expr_OpPushInt16();
int Expr_OpPushInt32();
int Expr_OpPushInt64();
int Expr_OpPushDouble();
int Expr_OpNegate();
int Expr_OpToString();
int Expr_OpToNumber();
int Expr_OpAdd();
int Expr_OpSub();
int Expr_OpMul();
int Expr_OpDiv();
int Expr_OpMod();
int Expr_OpEqual();
int Expr_OpNotEqual();
int Expr_OpGreater();
int Expr_OpLess();
int Expr_OpGreaterEqual();
int Expr_OpLessEqual();
int Expr_OpBitAnd();
int Expr_OpBitOr();
int Expr_OpBitXor();
int Expr_OpLogicalAnd();
int Expr_OpLogicalOr();
