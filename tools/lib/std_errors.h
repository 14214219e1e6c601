// The error texts a game gets when it gives none of its own: one message for
// each code the engine reports from the error-message file, written in the
// engine's own words. A text is a printf format for exactly the arguments its
// code is reported with (`args`: s a string, i an integer, in order).
#pragma once
#include <cstdint>
#include <vector>

#include "tools/lib/zte_writer.h"

struct StdErrorText {
  uint32_t code;
  const char* args;   // "ssi": string, string, integer
  const char* utf8;   // the message, UTF-8 here; Shift-JIS in the file
};

const std::vector<StdErrorText>& Asm_StandardErrorTable();
// The table as error-message records (Shift-JIS texts).
std::vector<ZteRecord> Asm_StandardErrors();
