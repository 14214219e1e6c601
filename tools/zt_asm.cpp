// zt_asm: assembles a script text into a complete compiled set.
//   zt_asm [--commands <commands.txt>] <source.zts> <output folder>
// writes <output folder>/ztbin/*.zbn. The command table defaults to
// tools/commands.txt under the current folder. The source is UTF-8 (a
// legacy Shift-JIS one starts with ".encoding sjis"); its texts are written
// as Shift-JIS.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/lib/script_asm.h"

int main(int argc, char** argv) {
  const char* commands = "tools/commands.txt";
  int i = 1;
  if (i + 1 < argc && strcmp(argv[i], "--commands") == 0) {
    commands = argv[i + 1];
    i += 2;
  }
  if (argc - i != 2) {
    fprintf(stderr, "usage: zt_asm [--commands <commands.txt>] <source> <output folder>\n");
    return 2;
  }
  std::string error;
  AsmCommandTable table;
  if (!Asm_ReadCommandTable(commands, &table, &error)) {
    fprintf(stderr, "zt_asm: %s\n", error.c_str());
    return 1;
  }
  std::ifstream in(argv[i], std::ios::binary);
  if (!in) {
    fprintf(stderr, "zt_asm: cannot read %s\n", argv[i]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  AsmProgram program;
  if (!Asm_Assemble(text.str(), table, &program, &error)) {
    fprintf(stderr, "zt_asm: %s: %s\n", argv[i], error.c_str());
    return 1;
  }
  for (const std::string& w : program.warnings) fprintf(stderr, "zt_asm: %s: warning: %s\n", argv[i], w.c_str());
  if (!Asm_WriteFiles(Asm_BuildFiles(program), argv[i + 1], &error)) {
    fprintf(stderr, "zt_asm: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
