// The script assembler: a small text form of our own, assembled into a
// complete compiled set (every "ztbin\..." file the engine reads).
//
// Command table (tools/commands.txt): one line per command number,
//   <number> <name> <param>[:<kind>[:<check>]] ...
// kind i integer (default), s string, r raw; check the range-check kind;
// name{a..b} expands to name<a>..name<b>. Also "string <i> <text to end of
// line>" for the 37 closing strings and "key <slot> <key>" for the key map
// (identity by default). '#' starts a comment.
//
// Script text: the language of tools/ASSEMBLER.md. Directives (.project,
// .var, .name, .script, .error, .errors, .vartable), labels ("name:",
// depths computed, or block=/loop= by hand), assignments ("x += e"),
// structured statements (if/elseif/else/endif, while/endwhile,
// repeat/endrepeat, break/continue [n], sub/endsub, return, call ... -> ...)
// and commands in the command form:
//   <command> [<param>[:<type>]<op><value>, ...] [, %aux=<n>] [, %line=<n>]
// A command is a name of the table or #<number>; a parameter a name of the
// command or #<id>; op one of = += -= *= /= %= &= |= ^=; type the expression
// type (default 1 for integer and raw parameters, 3 for strings). A value is
// an expression, @<label> (the label's command index in the descriptor's
// length field, for jump targets) or #<n> (the length field itself, no
// expression). Expressions are infix: integers, decimals, "strings" (with
// \" for a quote; other escapes are the evaluator's), variables name or
// name[i, j], `name (a reference), $name (a whole-variable target),
// str(e), num(e), unary -, * / %, + -, < > <= >=, == !=, &, ^, |, &&, ||.
// Errors read "line N: <what>"; what fails only at run time (a jump to a
// constant name no label has) is listed in AsmProgram::warnings.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/zte_writer.h"

// Names that stand for one element of a variable (a routine's parameters).
typedef std::map<std::string, std::pair<uint16_t, int64_t>> AsmAliases;

struct AsmParam {
  std::string name;
  uint8_t kind = 0;   // 0 integer, 1 string, 2 raw
  uint8_t check = 0;  // 0..28
};
struct AsmCommandDef {
  std::string name;
  std::vector<AsmParam> params;
};
struct AsmCommandTable {
  std::vector<AsmCommandDef> commands;   // by command number
  std::vector<std::string> strings;      // 37
  uint8_t keyMap[256];
};

struct AsmArg {
  uint8_t paramId = 0;
  uint8_t type = 1;
  uint8_t op = 0;
  std::vector<uint8_t> code;      // the expression bytecode
  bool lengthOnly = false;        // length holds a number, no expression
  uint32_t length = 0;            // when lengthOnly
  std::string target;             // a label whose command index goes to length
};
struct AsmCommand {
  uint8_t number = 0;
  uint16_t aux = 0;
  uint32_t line = 0;      // written to the line section (%line= may change it)
  uint32_t srcLine = 0;   // the source line, for the assembler's own errors
  bool auxGiven = false;  // %aux= written by hand (checked, not computed)
  std::vector<AsmArg> args;
};
struct AsmScript {
  uint32_t number = 0;
  std::string source;
  uint32_t value = 0;
  std::vector<AsmCommand> commands;
};
struct AsmLabel {
  std::string name;
  uint32_t command = 0;
  uint16_t script = 0;
  uint8_t blockDepth = 0;
  uint8_t loopDepth = 0;
};
struct AsmVarDef {
  int8_t scope = 1;
  uint8_t category = 1;
  uint16_t script = 0;
  uint16_t id = 0;
  int8_t type = 1;
  std::vector<uint32_t> sizes;
  int64_t intValue = 0;
  double floatValue = 0;
  std::vector<uint8_t> initCode;   // string initial value
};
struct AsmProject {
  int32_t width = 800, height = 600;
  uint32_t show = 1;
  uint8_t imageOrder[8] = {1, 2, 3, 4, 5, 6, 0, 0};
  uint8_t soundOrder[4] = {1, 2, 0, 0};
  int32_t frameThread = 0;
  uint32_t debugTools = 0, sound = 1, resizable = 0, framed = 1, switch60 = 0;
  uint32_t looseDev = 0, looseRelease = 0;
  std::string title = "zt";
};
struct AsmProgram {
  AsmCommandTable table;
  AsmProject project;
  std::vector<ZteRecord> errors;
  // Which error texts the file gets: the game's own .error records, or the
  // standard texts when it gives none (ERRORS_DEFAULT); only its own
  // (.errors none); its own first, then the standard ones (.errors standard).
  enum { ERRORS_DEFAULT, ERRORS_NONE, ERRORS_STANDARD } errorsMode = ERRORS_DEFAULT;
  std::vector<AsmVarDef> vars;
  uint32_t highestVar = 999;
  uint32_t varValue = 0;
  std::vector<AsmScript> scripts;
  std::vector<AsmLabel> labels;
  std::map<std::string, uint16_t> names;   // variable names: .var and .name
  std::vector<std::string> warnings;       // "line N: ..." for what fails only at run time
};

// A compiled set: request names ("ztbin\ztc.zbn") and file images.
typedef std::vector<std::pair<std::string, std::vector<uint8_t>>> AsmFiles;

bool Asm_ParseCommandTable(const std::string& text, AsmCommandTable* out, std::string* error);
bool Asm_ReadCommandTable(const char* realPath, AsmCommandTable* out, std::string* error);

// source is UTF-8 (a leading byte-order mark skipped) unless its first line
// is ".encoding sjis"; every text of the compiled set comes out Shift-JIS.
// Malformed UTF-8 and characters without a Shift-JIS form fail with
// "line N, column C: ...".
bool Asm_Assemble(const std::string& source, const AsmCommandTable& table, AsmProgram* out,
                  std::string* error);
// Compiles one infix expression; names resolve through program's .var/.name.
bool Asm_CompileExpression(const std::string& text, const AsmProgram& program, std::vector<uint8_t>* out,
                           std::string* error);

// File images, one per format.
std::vector<uint8_t> Asm_CommandTableImage(const AsmCommandTable& table);
std::vector<uint8_t> Asm_VarTableImage(uint32_t highest, uint32_t value, uint32_t version = 555);
std::vector<uint8_t> Asm_ScriptListImage(const std::vector<AsmScript>& scripts, uint32_t count);
std::vector<uint8_t> Asm_ProjectImage(const AsmProject& project);
std::vector<uint8_t> Asm_VarDefsImage(const std::vector<AsmVarDef>& vars);
// Labels sorted by bucket (top byte of the name hash), with bucket starts.
std::vector<uint8_t> Asm_LabelImage(const std::vector<AsmLabel>& labels);
// The per-script file, sections scrambled with the script key. Label
// targets are resolved against labels.
std::vector<uint8_t> Asm_ScriptImage(const AsmScript& script, const std::vector<AsmLabel>& labels);
// Request name of script n's file.
std::string Asm_ScriptFileName(uint32_t n);

AsmFiles Asm_BuildFiles(const AsmProgram& program);
// Writes every file under folder (a real path): folder/ztbin/<name>.
bool Asm_WriteFiles(const AsmFiles& files, const std::string& folder, std::string* error);
