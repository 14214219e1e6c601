// The scripts' message box and text-input dialog.
#pragma once
#include <cstddef>

// The longest answer the text-input dialog hands back, in Shift-JIS bytes
// (without the terminating NUL of its 4096-byte buffer).
constexpr size_t DLG_ANSWER_MAX = 4095;

// Command 10.
int Cmd_MessageBox();
