// Compiled-script fixtures for tests: assembles script texts with the
// repository's command table, installs the compiled set from memory or from
// a temporary game folder, and runs the argument fetch or a handler of one
// compiled command without the task scheduler.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/script_asm.h"

// The repository's top folder (where tools/, core/ and the other folders are).
std::string Harness_SourceRoot();
// The repository's tools/commands.txt.
const AsmCommandTable& Harness_CommandTable();
// Assembles text; fails the calling test (and returns false) on an error.
bool Harness_Assemble(const std::string& text, AsmProgram* out);
AsmFiles Harness_Files(const std::string& text);
// The image of one file of a set (empty when the set lacks it).
std::vector<uint8_t>& Harness_File(AsmFiles& files, const std::string& name);

// Forgets every loaded table, report and argument buffer, and builds the
// evaluator's tables and the script key.
void Harness_Reset();
// Installs the shared files from memory in start-up order (error messages,
// command table, variable table, script list, variable definitions, the
// global variables, labels) and then every script file of the set. Returns
// 0, or the 1-based position of the step that failed.
int Harness_Install(AsmFiles& files);

// Assembles the text and installs the set (Harness_Install): 0, the step
// that failed, or -1 when the text does not assemble (the calling test then
// fails with the assembler's message).
int Harness_Load(const std::string& text);
// Runs every command of a loaded script in order through its handlers, as
// a compiled script would without tasks; the last command's result (0 for
// a script without commands or none loaded).
int Harness_RunAll(uint32_t script = 0);

// Points the fetch at command pc of a loaded script.
void Harness_Select(uint32_t script, uint32_t pc);
// Vm_FetchArgs for command pc of script (its own command number).
int Harness_Fetch(uint32_t script, uint32_t pc);
// Runs the handler bound to command pc of script.
int Harness_Run(uint32_t script, uint32_t pc);

// A temporary folder that is the current folder while the object lives.
struct HarnessGameFolder {
  std::string path;
  std::string previous;
  HarnessGameFolder();
  ~HarnessGameFolder();
  bool Write(const AsmFiles& files);
};
