// Expressions decoded once: the record stream of an expression becomes an
// instruction list of its own (constants decoded, variable operands read,
// record bounds settled), and an expression made only of integer constants,
// plain integer user variables, their one-level element reads and the
// numeric operators also gets a form that runs on the integer stack alone.
//
// Decoding never reports: a record that cannot be decoded becomes an
// instruction that makes the report the record-by-record evaluator would
// make when it reached it, after the instructions before it have run. A
// program runs with exactly the results, last-variable fields, stack
// entries and reports of that evaluator (Expr_Run), which stays as the
// reference; a program falls back to it while a declaration evaluates its
// dimensions or the load-time opcode table is installed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/script_files.h"

// Decodes code[0..length) (the bytes are copied). Null only when memory ran out.
ExprProgram* Expr_Compile(const uint8_t* code, uint32_t length);
void Expr_FreeProgram(ExprProgram* program);

// The program's copy of the bytes it was decoded from.
const uint8_t* Expr_ProgramBytes(const ExprProgram* program);
uint32_t Expr_ProgramLength(const ExprProgram* program);
// True when the program has the integer-stack form.
bool Expr_ProgramHasIntForm(const ExprProgram* program);

// As Expr_Run, Expr_RunTarget and the typed entry points (eval.h), on a program.
int Expr_RunProgram(const ExprProgram* program);
int Expr_RunProgramTarget(const ExprProgram* program);
int64_t Expr_ProgNumericOfType(uint32_t type, const ExprProgram* program);
double Expr_ProgDoubleOfType(uint32_t type, const ExprProgram* program);
uint32_t Expr_ProgStringOfType(uint32_t type, char* out, const ExprProgram* program);

// Off: every expression of a script runs through the reference evaluator
// (the differential fuzz target compares the two).
extern bool g_exprUseCompiled;

// The program of descriptor d of code, decoding it on first use; null when
// the code has no program cache (code built by hand) or compiled programs
// are off: the caller then evaluates the bytes. The caller has checked that
// d's expression lies in the section.
const ExprProgram* Expr_DecodeProgramOf(const ScriptCode* code, const ArgDescriptor* d);
inline const ExprProgram* Expr_ProgramOf(const ScriptCode* code, const ArgDescriptor* d) {
  if (!code->programs || !g_exprUseCompiled) return nullptr;
  size_t index = size_t(d - code->argBase);
  if (index >= code->programCount) return nullptr;
  if (const ExprProgram* p = code->programs[index]) return p;
  return Expr_DecodeProgramOf(code, d);
}

// The assignment command's common case in one step: target and value are
// decoded programs, the target an integer user variable (or one element of
// one) and the value an integer expression. Leaves what the general path
// leaves and returns its result (0, or -1 after a report); 1 when the case
// does not apply and nothing was run or changed.
int Expr_LetInt(const ExprProgram* target, uint32_t targetType, const ExprProgram* value, uint32_t valueType,
                uint32_t op);
