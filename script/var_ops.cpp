// Element operators of the assignment command, and the assignment functions
// with which handlers apply =, +=, -=, *= and /= to engine properties.
#include "script/var.h"

// Carries out script assignments along two routes. Array elements go through a table of 18
// functions, which stays zeroed until Vm_InstallElemOps has filled it; each entry finds its
// element by variable id and index and changes it in place. Engine properties go through the
// Vm_ApplyAssignOp family instead, which touches no state: the handler passes the current value
// and the operand and stores what comes back.
VarElemOp g_elemOpTable[VAR_ELEM_OPS];

// Integer element of an integer variable, or null (the operators do nothing
// outside the array or on a variable of another type).
static int64_t* IntElem(uint32_t id, int64_t index) {
  // The type is tested before the index, so the integer storage is read only for an integer
  // variable. A negative index is refused explicitly, as the index is signed.
  VarRecord* r = Var_Record(id);
  if (!r || r->type != VAR_TYPE_INT || index < 0 || index >= r->count) return nullptr;
  return &r->ints[index];
}

static double* FloatElem(uint32_t id, int64_t index) {
  VarRecord* r = Var_Record(id);
  if (!r || r->type != VAR_TYPE_FLOAT || index < 0 || index >= r->count) return nullptr;
  return &r->floats[index];
}

#define INT_OP(name, body)                                   \
  static void name(uint32_t id, int64_t index, VarValue v) { \
    int64_t* e = IntElem(id, index);                         \
    if (!e) return;                                          \
    int64_t x = v.i;                                         \
    body;                                                    \
  }
#define FLOAT_OP(name, body)                                 \
  static void name(uint32_t id, int64_t index, VarValue v) { \
    double* e = FloatElem(id, index);                        \
    if (!e) return;                                          \
    double x = v.f;                                          \
    body;                                                    \
  }

INT_OP(Elem_IntSet, Var_ApplyIntOp(0, e, x))
INT_OP(Elem_IntAdd, Var_ApplyIntOp(1, e, x))
INT_OP(Elem_IntSub, Var_ApplyIntOp(2, e, x))
INT_OP(Elem_IntMul, Var_ApplyIntOp(3, e, x))
INT_OP(Elem_IntDiv, Var_ApplyIntOp(4, e, x))
INT_OP(Elem_IntMod, Var_ApplyIntOp(5, e, x))
INT_OP(Elem_IntAnd, Var_ApplyIntOp(6, e, x))
INT_OP(Elem_IntOr, Var_ApplyIntOp(7, e, x))
INT_OP(Elem_IntXor, Var_ApplyIntOp(8, e, x))

FLOAT_OP(Elem_FloatSet, Var_ApplyFloatOp(0, e, x))
FLOAT_OP(Elem_FloatAdd, Var_ApplyFloatOp(1, e, x))
FLOAT_OP(Elem_FloatSub, Var_ApplyFloatOp(2, e, x))
FLOAT_OP(Elem_FloatMul, Var_ApplyFloatOp(3, e, x))
FLOAT_OP(Elem_FloatDiv, Var_ApplyFloatOp(4, e, x))
FLOAT_OP(Elem_FloatMod, Var_ApplyFloatOp(5, e, x))
FLOAT_OP(Elem_FloatAnd, Var_ApplyFloatOp(6, e, x))
FLOAT_OP(Elem_FloatOr, Var_ApplyFloatOp(7, e, x))
FLOAT_OP(Elem_FloatXor, Var_ApplyFloatOp(8, e, x))

void Vm_InstallElemOps() {
  // The position in this list is the operator's number: integer operators at 0 to 8, then float
  // operators in the same order at 9 to 17. Division is therefore 4 for integers and 13 for
  // floats; a new operator must keep both halves aligned.
  static const VarElemOp ops[VAR_ELEM_OPS] = {
      Elem_IntSet,   Elem_IntAdd,   Elem_IntSub,   Elem_IntMul,   Elem_IntDiv,   Elem_IntMod,
      Elem_IntAnd,   Elem_IntOr,    Elem_IntXor,   Elem_FloatSet, Elem_FloatAdd, Elem_FloatSub,
      Elem_FloatMul, Elem_FloatDiv, Elem_FloatMod, Elem_FloatAnd, Elem_FloatOr,  Elem_FloatXor,
  };
  for (int i = 0; i < VAR_ELEM_OPS; i++) g_elemOpTable[i] = ops[i];
}

// An unknown operator and a division by zero both hand back the current value, so the property
// stays unchanged.
int64_t Vm_ApplyAssignOp(uint32_t op, int64_t current, int64_t value) {
  switch (op) {
    case 0: return value;
    case 1: return Var_WrapAdd(current, value);
    case 2: return Var_WrapSub(current, value);
    case 3: return Var_WrapMul(current, value);
    case 4: return value == 0 ? current : Var_SafeDiv(current, value);
    default: return current;
  }
}

static int64_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  // The lower bound is applied last and wins if the bounds cross: Clamp(5, 10, 3) first becomes 3,
  // then 10.
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return v;
}

// Plain assignment is not limited at all. Addition is held only to the maximum and subtraction
// only to the minimum; products and quotients are held to both. With bounds 0 to 255, 250 + 10
// gives 255 and 5 - 10 gives 0.
int64_t Vm_ApplyAssignOpClamped(uint32_t op, int64_t current, int64_t value, int64_t minimum,
                                int64_t maximum) {
  switch (op) {
    case 0: return value;
    case 1: {
      int64_t v = Var_WrapAdd(current, value);
      return v > maximum ? maximum : v;
    }
    case 2: {
      int64_t v = Var_WrapSub(current, value);
      return v < minimum ? minimum : v;
    }
    case 3: return Clamp(Var_WrapMul(current, value), minimum, maximum);
    case 4: return value == 0 ? current : Clamp(Var_SafeDiv(current, value), minimum, maximum);
    default: return current;
  }
}

// For properties without an upper limit. Assignment and addition return their result as it is; the
// other operators raise theirs to the minimum, so 10 - 30 with minimum 0 gives 0.
int64_t Vm_ApplyAssignOpMin(uint32_t op, int64_t current, int64_t value, int64_t minimum) {
  int64_t v;
  switch (op) {
    case 0: return value;
    case 1: return Var_WrapAdd(current, value);
    case 2: v = Var_WrapSub(current, value); break;
    case 3: v = Var_WrapMul(current, value); break;
    case 4:
      if (value == 0) return current;
      v = Var_SafeDiv(current, value);
      break;
    default: return current;
  }
  return v < minimum ? minimum : v;
}
