// Command 60: math functions, random integers, CRC-32 and the integer text
// calculator; the engine's own MT19937 generator.
#include "system/cmd_math.h"

#include <cmath>
#include <cstring>

#include "core/pack_crc.h"
#include "script/args.h"
#include "script/eval.h"
#include "script/var.h"

// --- MT19937 -------------------------------------------------------------

namespace {
constexpr int MT_N = 624, MT_M = 397;
constexpr uint32_t MT_MATRIX = 0x9908b0dfu, MT_UPPER = 0x80000000u, MT_LOWER = 0x7fffffffu;
uint32_t s_mt[MT_N];
int s_mtIndex = MT_N + 1;   // not seeded
}  // namespace

void Rand_Seed(uint32_t seed) {
  s_mt[0] = seed;
  for (int i = 1; i < MT_N; i++) s_mt[i] = 1812433253u * (s_mt[i - 1] ^ (s_mt[i - 1] >> 30)) + uint32_t(i);
  s_mtIndex = MT_N;
}

uint32_t Rand_Next() {
  // The reference seeds itself with 5489 when never seeded; start-up always
  // seeds first.
  if (s_mtIndex > MT_N) Rand_Seed(5489u);
  if (s_mtIndex == MT_N) {
    for (int k = 0; k < MT_N; k++) {
      uint32_t y = (s_mt[k] & MT_UPPER) | (s_mt[(k + 1) % MT_N] & MT_LOWER);
      s_mt[k] = s_mt[(k + MT_M) % MT_N] ^ (y >> 1) ^ ((y & 1) ? MT_MATRIX : 0);
    }
    s_mtIndex = 0;
  }
  uint32_t y = s_mt[s_mtIndex++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

int64_t Rand_Range(int64_t x, int64_t y) {
  int64_t lo = x < y ? x : y, hi = x < y ? y : x;
  // The span in 64-bit arithmetic, wrapping; the remainder is the signed
  // one, so a span above 2^63 (negative as a signed number) leaves r as is.
  int64_t span = int64_t(uint64_t(hi) - uint64_t(lo) + 1);
  int64_t r = int64_t(Rand_Next());
  int64_t m = span == 0 ? r : r % span;   // the whole 64-bit range: r itself
  return Var_WrapAdd(lo, m);
}

// --- The text calculator -------------------------------------------------

namespace {

struct Calc {
  char text[CALC_TEXT_SIZE];
  size_t pos;
  // The current token: a digit run (its value, wrapping), one other byte,
  // or none at the end of the input.
  enum { NONE, NUMBER, CHAR } kind;
  char ch;
  uint64_t number;
};

void NextToken(Calc& c) {
  c.kind = Calc::NONE;
  while (c.text[c.pos] == ' ' || c.text[c.pos] == '\t') c.pos++;
  char b = c.text[c.pos];
  if (b == 0 || b == '\n') return;
  if (b >= '0' && b <= '9') {
    uint64_t v = 0;
    while (c.text[c.pos] >= '0' && c.text[c.pos] <= '9') v = v * 10 + uint64_t(c.text[c.pos++] - '0');
    c.kind = Calc::NUMBER;
    c.number = v;
    return;
  }
  c.kind = Calc::CHAR;
  c.ch = b;
  c.pos++;
}

bool Is(const Calc& c, char ch) { return c.kind == Calc::CHAR && c.ch == ch; }

int64_t Sum(Calc& c, int depth);

int64_t Factor(Calc& c, int depth) {
  if (c.kind == Calc::NUMBER) {
    int64_t v = int64_t(c.number);
    NextToken(c);
    return v;
  }
  // Parentheses nest as deep as the text allows (at most 1023 levels).
  if (Is(c, '(')) {
    NextToken(c);
    int64_t v = Sum(c, depth + 1);
    if (Is(c, ')')) NextToken(c);
    return v;
  }
  return 0;   // not consumed: an operator above may take it
}

int64_t Product(Calc& c, int depth) {
  int64_t v = Factor(c, depth);
  while (Is(c, '*') || Is(c, '/') || Is(c, '%')) {
    char op = c.ch;
    NextToken(c);
    if (c.kind == Calc::NONE) return v;
    int64_t f = Factor(c, depth);
    if (op == '*') v = Var_WrapMul(v, f);
    else if (f != 0) v = op == '/' ? Var_SafeDiv(v, f) : Var_SafeMod(v, f);
  }
  return v;
}

int64_t Sum(Calc& c, int depth) {
  bool negate = false;
  if (Is(c, '+') || Is(c, '-')) {
    negate = c.ch == '-';
    NextToken(c);
  }
  int64_t v = Product(c, depth);
  if (negate) v = Var_WrapSub(0, v);
  while (Is(c, '+') || Is(c, '-')) {
    char op = c.ch;
    NextToken(c);
    if (c.kind == Calc::NONE) return v;
    int64_t p = Product(c, depth);
    v = op == '+' ? Var_WrapAdd(v, p) : Var_WrapSub(v, p);
  }
  return v;
}

Calc s_calc;

}  // namespace

int64_t Expr_TextCalc(const char* text) {
  Calc& c = s_calc;
  size_t n = text ? strnlen(text, CALC_TEXT_SIZE - 1) : 0;
  memcpy(c.text, text ? text : "", n);
  c.text[n] = 0;
  c.pos = 0;
  NextToken(c);
  return Sum(c, 0);
}

// --- Command 60 ----------------------------------------------------------

namespace {

enum Eval { BY_TYPE, FLOAT_ARITH };

// Operand X (param 1) or Y (param 2) as a double; false when it is not
// given or its bytes are not there.
bool OperandDouble(uint32_t param, Eval how, double* out) {
  uint8_t n = g_argSlot[param];
  if (!n || !g_argRaw[n]) return false;
  *out = how == FLOAT_ARITH ? Expr_EvalDouble(g_argRaw[n], g_argLen[n])
                            : Expr_EvalDoubleOfType(g_argType[n] + 5, g_argRaw[n], g_argLen[n]);
  return true;
}

bool OperandInt(uint32_t param, int64_t* out) {
  uint8_t n = g_argSlot[param];
  if (!n || !g_argRaw[n]) return false;
  *out = Expr_EvalNumericOfType(g_argType[n], g_argRaw[n], g_argLen[n]);
  return true;
}

typedef double (*Unary)(double);
struct UnaryFn {
  uint32_t selector;
  Unary fn;
  Eval how;
};

double SqrtOp(double x) { return __builtin_sqrt(x); }   // NaN below zero, as the processor gives

}  // namespace

int Cmd_Math() {
  if (Vm_FetchArgs(60) != 0) return -1;
  uint8_t out = g_argSlot[0];
  uint32_t id = out ? g_argVarId[out] : 0;
  int64_t index = out ? g_argVarIndex[out] : 0;
  auto given = [](uint32_t p) { return g_argSlot[p] != 0; };
  // The first given selector of this order is carried out.
  static const UnaryFn FIRST[] = {
      {4, [](double x) { return std::sin(x); }, FLOAT_ARITH},
      {7, [](double x) { return std::cos(x); }, FLOAT_ARITH},
      {10, [](double x) { return std::tan(x); }, BY_TYPE},
      {5, [](double x) { return std::asin(x); }, BY_TYPE},
      {8, [](double x) { return std::acos(x); }, BY_TYPE},
      {6, [](double x) { return std::sinh(x); }, BY_TYPE},
      {9, [](double x) { return std::cosh(x); }, BY_TYPE},
      {13, [](double x) { return std::tanh(x); }, BY_TYPE},
      {11, [](double x) { return std::atan(x); }, BY_TYPE},
  };
  for (const UnaryFn& f : FIRST) {
    if (!given(f.selector)) continue;
    double x;
    if (OperandDouble(1, f.how, &x)) Var_SetDouble(id, index, f.fn(x));
    return 0;
  }
  double x, y;
  if (given(12)) {
    if (OperandDouble(1, BY_TYPE, &x) && OperandDouble(2, BY_TYPE, &y)) Var_SetDouble(id, index, std::atan2(x, y));
    return 0;
  }
  if (given(14)) {
    if (OperandDouble(1, BY_TYPE, &x)) Var_SetDouble(id, index, SqrtOp(x));
    return 0;
  }
  if (given(15)) {
    // Integer expressions keep their exact 64-bit value; float ones take
    // the double path.
    uint8_t n = g_argSlot[1];
    if (!n || !g_argRaw[n]) return 0;
    uint32_t type = g_argType[n];
    if (type == EXPR_MODE_INT || type == EXPR_MODE_STRING) {
      int64_t v = Expr_EvalNumericOfType(type, g_argRaw[n], g_argLen[n]);
      Var_SetNumber(id, index, v < 0 ? Var_WrapSub(0, v) : v);
    } else if (type == EXPR_MODE_FLOAT || type == EXPR_MODE_STRING_FLOAT) {
      Var_SetDouble(id, index, std::fabs(Expr_EvalDoubleOfType(type + 5, g_argRaw[n], g_argLen[n])));
    }
    return 0;
  }
  static const UnaryFn LATER[] = {
      {16, [](double v) { return std::exp(v); }, BY_TYPE},
      {17, [](double v) { return std::log(v); }, BY_TYPE},
      {18, [](double v) { return std::log10(v); }, BY_TYPE},
  };
  for (const UnaryFn& f : LATER) {
    if (!given(f.selector)) continue;
    if (OperandDouble(1, f.how, &x)) Var_SetDouble(id, index, f.fn(x));
    return 0;
  }
  if (given(19)) {
    if (OperandDouble(1, BY_TYPE, &x) && OperandDouble(2, BY_TYPE, &y)) Var_SetDouble(id, index, std::pow(x, y));
    return 0;
  }
  if (given(20)) {
    int64_t a, b;
    if (OperandInt(1, &a) && OperandInt(2, &b)) Var_SetNumber(id, index, Rand_Range(a, b));
    return 0;
  }
  uint8_t t = g_argSlot[3];
  const char* text = t ? g_argStr[t] : "";
  if (given(21)) {
    Var_SetNumber(id, index, int64_t(Pack_Crc32(text, strlen(text))));
    return 0;
  }
  if (given(22)) Var_SetNumber(id, index, Expr_TextCalc(text));
  return 0;
}
