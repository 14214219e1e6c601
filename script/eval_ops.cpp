// Literal, conversion and operator opcodes of the evaluator.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/str.h"
#include "script/eval_internal.h"
#include "script/var.h"

// --- Literals ------------------------------------------------------------

static int ReadOperand(void* out, uint16_t size) {
  if (g_expr.operandLength < size) return Expr_Fail(EXPR_ERR_OPCODE);
  // Little-endian on disk; assembled byte by byte so the host order does not matter.
  uint64_t v = 0;
  for (int k = size - 1; k >= 0; k--) v = v << 8 | g_expr.operand[k];
  memcpy(out, &v, size);   // the host is little-endian (x86-64, arm64)
  return 0;
}

// The small literals are the most frequent records: decoded in place.
int Expr_OpPushInt8() {
  if (g_expr.operandLength < 1) return Expr_Fail(EXPR_ERR_OPCODE);
  return Expr_PushInt((int8_t)g_expr.operand[0]);
}

int Expr_OpPushInt16() {
  if (g_expr.operandLength < 2) return Expr_Fail(EXPR_ERR_OPCODE);
  const uint8_t* p = g_expr.operand;
  return Expr_PushInt((int16_t)(uint16_t)(p[0] | p[1] << 8));
}

int Expr_OpPushInt32() {
  if (g_expr.operandLength < 4) return Expr_Fail(EXPR_ERR_OPCODE);
  const uint8_t* p = g_expr.operand;
  return Expr_PushInt((int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24));
}

int Expr_OpPushInt64() {
  int64_t v = 0;
  if (ReadOperand(&v, 8) != 0) return -1;
  return Expr_PushInt(v);
}

int Expr_OpPushDouble() {
  double v = 0;
  if (ReadOperand(&v, 8) != 0) return -1;
  return Expr_PushDouble(v);
}

// The text between the operand's first byte and the next occurrence of that
// byte. Escapes: \\ \n \t; a backslash before anything else is dropped, so
// it cannot hide the delimiter. A double-byte character is copied whole.
// Bounded by the operand and by the slot; a text without its closing
// delimiter is refused as malformed.
bool Expr_DecodeLiteral(const uint8_t* p, uint32_t n, char* out, uint32_t* length) {
  const uint32_t room = EXPR_STRING_SIZE - 1;
  uint32_t len = 0;
  bool full = false;   // once a character does not fit, the rest is dropped
  uint8_t quote = p[0];
  uint32_t i = 1;
  bool closed = false;
  while (i < n) {
    uint8_t c = p[i];
    if (c == quote) {
      closed = true;
      break;
    }
    if (Str_IsLead(c)) {
      if (i + 1 >= n) break;
      if (!full && len + 2 <= room) {
        out[len++] = (char)c;
        out[len++] = (char)p[i + 1];
      } else {
        full = true;
      }
      i += 2;
      continue;
    }
    if (c == '\\') {
      uint8_t next = i + 1 < n ? p[i + 1] : 0;
      if (next != '\\' && next != 'n' && next != 't') {
        i += 1;   // dropped; the next byte is read as ordinary text
        continue;
      }
      c = next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
      i += 2;
    } else {
      i += 1;
    }
    if (!full && len < room) out[len++] = (char)c;
    else full = true;
  }
  *length = len;
  return closed;
}

int Expr_OpStringLiteral() {
  const uint8_t* p = g_expr.operand;
  uint32_t n = g_expr.operandLength;
  if (n < 1 || g_exprSp >= EXPR_STACK_SIZE) return Expr_Fail(EXPR_ERR_OPCODE);
  uint16_t slot;
  if (Expr_NewSlot(&slot) != 0) return -1;
  char* out = g_exprStrings[slot];
  uint32_t len = 0;
  if (!Expr_DecodeLiteral(p, n, out, &len)) return Expr_Fail(EXPR_ERR_OPCODE);
  out[len] = 0;
  g_expr.slotLength[slot] = (uint16_t)len;
  g_exprInts[g_exprSp] = 0;
  g_exprFloats[g_exprSp] = 0.0;
  g_exprStrSlot[g_exprSp] = slot;
  g_exprSp++;
  return 0;
}

// --- Unary ---------------------------------------------------------------

static int Top(int* pos) {
  if (g_exprSp < 1) return Expr_Fail(EXPR_ERR_OPCODE);
  *pos = g_exprSp - 1;
  return 0;
}

int Expr_OpNegate() {
  int t = 0;
  if (Top(&t) != 0) return -1;
  if (Expr_FloatStack()) {
    double f = -g_exprFloats[t];
    Expr_SetNumber(t, Var_TruncToInt(f), f);
  } else {
    int64_t i = Var_WrapSub(0, g_exprInts[t]);
    Expr_SetNumber(t, i, (double)i);
  }
  return 0;
}

int Expr_OpToString() {
  int t = 0;
  if (Top(&t) != 0) return -1;
  uint16_t slot;
  if (Expr_NewSlot(&slot) != 0) return -1;
  char* buf = g_exprStrings[slot];
  int n;
  if (Expr_FloatStack()) n = snprintf(buf, EXPR_STRING_SIZE, "%f", g_exprFloats[t]);
  else n = int(std::to_chars(buf, buf + EXPR_STRING_SIZE - 1, g_exprInts[t]).ptr - buf), buf[n] = 0;
  if (n < 0) n = 0;
  if (n > EXPR_STRING_SIZE - 1) n = EXPR_STRING_SIZE - 1;
  g_expr.slotLength[slot] = (uint16_t)n;
  Expr_SetNumber(t, 0, 0.0);
  g_exprStrSlot[t] = slot;
  return 0;
}

static int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits after an optional minus, stopping at the first other byte;
// a value beyond the range saturates.
static int64_t ParseDecimal(const char* s, uint32_t len) {
  uint32_t i = 0;
  bool negative = false;
  if (i < len && s[i] == '-') {
    negative = true;
    i++;
  }
  uint64_t v = 0;
  const uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
  for (; i < len && s[i] >= '0' && s[i] <= '9'; i++) {
    uint64_t d = (uint64_t)(s[i] - '0');
    if (v > (limit - d) / 10) {
      v = limit;
      break;
    }
    v = v * 10 + d;
  }
  if (negative) return v == (uint64_t)INT64_MAX + 1 ? INT64_MIN : -(int64_t)v;
  return (int64_t)v;
}

int Expr_OpToNumber() {
  int t = 0;
  if (Top(&t) != 0) return -1;
  uint16_t slot = g_exprStrSlot[t];
  if (slot == 0) return 0;   // already a number
  const char* s = g_exprStrings[slot];
  uint32_t len = g_expr.slotLength[slot];
  bool useFloat = Expr_FloatStack();
  int64_t i = 0;
  double f = 0.0;
  if (len >= 2 && s[0] == '0' && s[1] == 'x') {
    uint64_t v = 0;
    uint32_t digits = 0;
    for (uint32_t k = 2; k < len && HexDigit((uint8_t)s[k]) >= 0; k++, digits++) {
      if (digits < 16) v = v << 4 | (uint64_t)HexDigit((uint8_t)s[k]);
    }
    if (digits == 0 || digits > 16) return -1;   // malformed: no report
    i = (int64_t)v;
    f = (double)i;
  } else {
    bool fraction = false;
    for (uint32_t k = 0; k < len; k++) {
      char c = s[k];
      if (c == '.') fraction = true;
      else if (c != '-' && (c < '0' || c > '9')) return Expr_Fail(EXPR_ERR_NOT_NUMBER);
    }
    if (fraction) {
      f = strtod(s, nullptr);   // only digits, '-' and '.' here: no locale or hex forms
      i = Var_TruncToInt(f);
    } else {
      i = ParseDecimal(s, len);
      f = (double)i;
    }
  }
  if (useFloat) Expr_SetNumber(t, Var_TruncToInt(f), f);
  else Expr_SetNumber(t, i, (double)i);
  g_exprStrSlot[t] = 0;
  return 0;
}

// --- Binary --------------------------------------------------------------

// Pops the right operand; x is the left operand's entry, which gets the result.
static int Pop2(int* x) {
  if (g_exprSp < 2) return Expr_Fail(EXPR_ERR_OPCODE);
  g_exprSp--;
  *x = g_exprSp - 1;
  return 0;
}

static void SetInt(int x, int64_t v) { Expr_SetNumber(x, v, (double)v); }
static void SetFloat(int x, double v) { Expr_SetNumber(x, Var_TruncToInt(v), v); }
static void SetBool(int x, bool v) { Expr_SetNumber(x, v ? 1 : 0, v ? 1.0 : 0.0); }

int Expr_OpAdd() {
  int x = 0;
  if (Pop2(&x) != 0) return -1;
  int r = x + 1;
  uint16_t rs = g_exprStrSlot[r], xs = g_exprStrSlot[x];
  if (rs != 0) {
    if (xs == 0) return Expr_Fail(EXPR_ERR_MIXED);
    uint32_t xl = g_expr.slotLength[xs], rl = g_expr.slotLength[rs];
    // A result that would not fit leaves the left string as it was.
    if (xl + rl < (uint32_t)EXPR_STRING_SIZE) {
      memcpy(g_exprStrings[xs] + xl, g_exprStrings[rs], rl);
      g_exprStrings[xs][xl + rl] = 0;
      g_expr.slotLength[xs] = (uint16_t)(xl + rl);
    }
    return 0;
  }
  if (xs != 0) return Expr_Fail(EXPR_ERR_MIXED);
  if (Expr_FloatStack()) SetFloat(x, g_exprFloats[x] + g_exprFloats[r]);
  else SetInt(x, Var_WrapAdd(g_exprInts[x], g_exprInts[r]));
  return 0;
}

int Expr_OpSub() {
  int x = 0;
  if (Pop2(&x) != 0) return -1;
  if (Expr_FloatStack()) SetFloat(x, g_exprFloats[x] - g_exprFloats[x + 1]);
  else SetInt(x, Var_WrapSub(g_exprInts[x], g_exprInts[x + 1]));
  return 0;
}

int Expr_OpMul() {
  int x = 0;
  if (Pop2(&x) != 0) return -1;
  if (Expr_FloatStack()) SetFloat(x, g_exprFloats[x] * g_exprFloats[x + 1]);
  else SetInt(x, Var_WrapMul(g_exprInts[x], g_exprInts[x + 1]));
  return 0;
}

int Expr_OpDiv() {
  int x = 0;
  if (Pop2(&x) != 0) return -1;
  if (Expr_FloatStack()) {
    double d = g_exprFloats[x + 1];
    SetFloat(x, (d == 0.0 || d != d) ? 0.0 : g_exprFloats[x] / d);
  } else {
    int64_t d = g_exprInts[x + 1];
    SetInt(x, d == 0 ? 0 : Var_SafeDiv(g_exprInts[x], d));
  }
  return 0;
}

int Expr_OpMod() {
  int x = 0;
  if (Pop2(&x) != 0) return -1;
  if (Expr_FloatStack()) return 0;   // the left operand stays
  int64_t d = g_exprInts[x + 1];
  SetInt(x, d == 0 ? 0 : Var_SafeMod(g_exprInts[x], d));
  return 0;
}

// = and !: strings by their bytes, numbers by value; a string with a number
// is an error.
static int Equality(bool wantEqual) {
  int x = 0;
  if (Pop2(&x) != 0) return -1;
  uint16_t xs = g_exprStrSlot[x], rs = g_exprStrSlot[x + 1];
  bool equal;
  if (xs != 0 && rs != 0) {
    uint16_t xl = g_expr.slotLength[xs];
    equal = xl == g_expr.slotLength[rs] && memcmp(g_exprStrings[xs], g_exprStrings[rs], xl) == 0;
  } else if (xs == 0 && rs == 0) {
    equal = Expr_FloatStack() ? g_exprFloats[x] == g_exprFloats[x + 1]
                              : g_exprInts[x] == g_exprInts[x + 1];
  } else {
    return Expr_Fail(EXPR_ERR_MIXED);
  }
  SetBool(x, equal == wantEqual);
  g_exprStrSlot[x] = 0;
  g_exprStrSlot[x + 1] = 0;
  return 0;
}

int Expr_OpEqual() { return Equality(true); }
int Expr_OpNotEqual() { return Equality(false); }

enum Compare { CMP_GT, CMP_LT, CMP_GE, CMP_LE };

template <typename T>
static bool Holds(Compare c, T a, T b) {
  switch (c) {
    case CMP_GT: return a > b;
    case CMP_LT: return a < b;
    case CMP_GE: return a >= b;
    default: return a <= b;
  }
}

static int Comparison(Compare c) {
  int x = 0;
  if (Pop2(&x) != 0) return -1;
  bool v = Expr_FloatStack() ? Holds(c, g_exprFloats[x], g_exprFloats[x + 1])
                             : Holds(c, g_exprInts[x], g_exprInts[x + 1]);
  SetBool(x, v);
  return 0;
}

int Expr_OpGreater() { return Comparison(CMP_GT); }
int Expr_OpLess() { return Comparison(CMP_LT); }
int Expr_OpGreaterEqual() { return Comparison(CMP_GE); }
int Expr_OpLessEqual() { return Comparison(CMP_LE); }

enum Bitwise { BIT_AND, BIT_OR, BIT_XOR };

static int BitOp(Bitwise b) {
  int x = 0;
  if (Pop2(&x) != 0) return -1;
  if (Expr_FloatStack()) return 0;   // the left operand stays
  int64_t a = g_exprInts[x], r = g_exprInts[x + 1];
  SetInt(x, b == BIT_AND ? (a & r) : b == BIT_OR ? (a | r) : (a ^ r));
  return 0;
}

int Expr_OpBitAnd() { return BitOp(BIT_AND); }
int Expr_OpBitOr() { return BitOp(BIT_OR); }
int Expr_OpBitXor() { return BitOp(BIT_XOR); }

// A float that is not a number counts as false.
static bool Truth(int pos) {
  if (Expr_FloatStack()) {
    double f = g_exprFloats[pos];
    return f == f && f != 0.0;
  }
  return g_exprInts[pos] != 0;
}

int Expr_OpLogicalAnd() {
  int x = 0;
  if (Pop2(&x) != 0) return -1;
  SetBool(x, Truth(x) && Truth(x + 1));
  return 0;
}

int Expr_OpLogicalOr() {
  int x = 0;
  if (Pop2(&x) != 0) return -1;
  SetBool(x, Truth(x) || Truth(x + 1));
  return 0;
}
