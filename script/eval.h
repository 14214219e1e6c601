// The expression evaluator: a postfix interpreter over compiled expression
// bytecode (records of opcode u8, operand length u16, operand), with a value
// stack of 64-bit integers or doubles and per-evaluation string slots.
// Single-threaded and not re-entrant: one evaluation at a time.
#pragma once
#include <cstdint>

constexpr int EXPR_STACK_SIZE = 1024;
constexpr int EXPR_STRING_SLOTS = 1024;     // slot 0 is never used
constexpr int EXPR_STRING_SIZE = 4096;      // a string value holds at most 4095 bytes
constexpr int EXPR_MAX_DEPTH = 127;         // nested index lists
constexpr int EXPR_MAX_INDICES = 8;
constexpr uint32_t EXPR_RECORD_HEAD = 3;

enum ExprMode : uint8_t {
  EXPR_MODE_INT = 1,
  EXPR_MODE_FLOAT = 2,
  EXPR_MODE_STRING = 3,
  EXPR_MODE_STRING_FLOAT = 4,
};

// Opcodes: the byte is the opcode's character.
enum ExprOpcode : uint8_t {
  EXPR_OP_STRING = 'M',
  EXPR_OP_INT8 = 'B',
  EXPR_OP_INT16 = 'W',
  EXPR_OP_INT32 = 'I',
  EXPR_OP_INT64 = 'L',
  EXPR_OP_DOUBLE = 'F',
  EXPR_OP_VAR = 'H',
  EXPR_OP_INDEX_BEGIN = 'V',
  EXPR_OP_TARGET = 'v',
  EXPR_OP_INDEX_END = ')',
  EXPR_OP_NEGATE = 'R',
  EXPR_OP_TO_STRING = 's',
  EXPR_OP_TO_NUMBER = 'i',
  EXPR_OP_ADD = '+',
  EXPR_OP_SUB = '-',
  EXPR_OP_MUL = '*',
  EXPR_OP_DIV = '/',
  EXPR_OP_MOD = '%',
  EXPR_OP_EQ = '=',
  EXPR_OP_NE = '!',
  EXPR_OP_GT = '>',
  EXPR_OP_LT = '<',
  EXPR_OP_GE = 'Z',
  EXPR_OP_LE = 'S',
  EXPR_OP_BIT_AND = 'A',
  EXPR_OP_BIT_OR = 'O',
  EXPR_OP_BIT_XOR = '^',
  EXPR_OP_AND = '&',
  EXPR_OP_OR = '|',
  EXPR_OP_NOP = ',',
};

// Prefix bytes of H, V and v that take a reference instead of a value.
constexpr uint8_t EXPR_PREFIX_REF = '`';    // reference kind 1
constexpr uint8_t EXPR_PREFIX_REF2 = '#';   // reference kind 2

// Error codes of the evaluator.
enum : uint32_t {
  EXPR_ERR_NO_VAR = 108010,
  EXPR_ERR_INDEX = 107010,
  EXPR_ERR_DIMS = 107020,
  EXPR_ERR_MIXED = 160010,
  EXPR_ERR_NOT_NUMBER = 108210,
  EXPR_ERR_OPCODE = 900030,   // also malformed records and exhausted stacks or slots
};

// Value stack: entry 0 holds the result at the end.
extern int64_t g_exprInts[EXPR_STACK_SIZE];
extern double g_exprFloats[EXPR_STACK_SIZE];
extern uint16_t g_exprStrSlot[EXPR_STACK_SIZE];
extern uint16_t g_exprSp;
extern char* g_exprStrings[EXPR_STRING_SLOTS];
extern uint8_t g_exprMode;

// The last variable the evaluation touched.
extern uint32_t g_lastVarId;
extern int64_t g_lastVarIndex;
extern uint8_t g_lastVarIsTarget;
extern uint8_t g_lastVarKind;   // 0 plain, 1 "`", 2 "#"

extern uint8_t g_exprDeclMode;   // set while a declaration evaluates its dimensions
extern uint8_t g_exprNotConst;   // set when a load-time evaluation met a variable

typedef int (*ExprOpHandler)();
extern ExprOpHandler g_exprOpTable[256];

// full = 0 installs the load-time table, in which any variable opcode sets
// g_exprNotConst and aborts.
void Expr_InstallOpcodes(int full);

// Runs one expression: 0, or -1 when a handler aborted it.
int Expr_Run(const uint8_t* code, uint32_t length);
// Runs an assignment target for the last-variable fields (id, element,
// kind, whole-variable flag) only: the same checks and reports as Expr_Run,
// but the stack does not hold the variable's old value afterwards.
int Expr_RunTarget(const uint8_t* code, uint32_t length);

int64_t Expr_EvalInt(const uint8_t* code, uint32_t length);
int64_t Expr_EvalFloatToInt(const uint8_t* code, uint32_t length);
double Expr_EvalIntAsDouble(const uint8_t* code, uint32_t length);
double Expr_EvalDouble(const uint8_t* code, uint32_t length);
// out holds EXPR_STRING_SIZE bytes; returns the string's length.
uint32_t Expr_EvalString(char* out, const uint8_t* code, uint32_t length);
uint32_t Expr_EvalStringFloat(char* out, const uint8_t* code, uint32_t length);

// Entry points by the expression type of an argument descriptor (0..14).
// Numeric types 1..4 evaluate to an integer, 6..9 and 11..14 to a double;
// string types are 1..4. Other entries are null.
constexpr int EXPR_TYPES = 15;
typedef int64_t (*ExprIntEntry)(const uint8_t*, uint32_t);
typedef double (*ExprDoubleEntry)(const uint8_t*, uint32_t);
typedef uint32_t (*ExprStringEntry)(char*, const uint8_t*, uint32_t);
extern ExprIntEntry g_evalNumeric[EXPR_TYPES];
extern ExprDoubleEntry g_evalDouble[EXPR_TYPES];
extern ExprStringEntry g_evalString[EXPR_TYPES];

// Checked dispatch: a type without an entry is reported (900030) and gives
// 0, 0.0 or the empty string.
int64_t Expr_EvalNumericOfType(uint32_t type, const uint8_t* code, uint32_t length);
double Expr_EvalDoubleOfType(uint32_t type, const uint8_t* code, uint32_t length);
uint32_t Expr_EvalStringOfType(uint32_t type, char* out, const uint8_t* code, uint32_t length);

// Start-up: the full opcode table, the entry tables and the element operators.
void Expr_BuildTables();
