// System commands that reach outside the script world: the exit, the
// clipboard, CSV files, the registry store, the system-utility toolbox, math
// and the calculator, and the motion formula.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Command 13.
int Cmd_Exit();

// Commands 5 and 6.
int Cmd_SetClipboardText();
int Cmd_GetClipboardText();
constexpr size_t CLIP_TEXT_LIMIT = 1024;   // with the NUL
// The clipboard text as command 6 stores it: bytes below 0x20 dropped, at
// most 1023 bytes, never a double-byte character cut in two.
std::string Clip_CleanText(const std::string& sjis);

// Commands 7 and 8.
int Cmd_ReadCsv();
int Cmd_CountCsvFields();
constexpr size_t CSV_FIELD_SIZE = 4096;    // a field keeps at most 4095 bytes
// The elements command 7 stores for a file image (its line end appended),
// and the count command 8 stores. Both read any bytes without overflow.
void Csv_ReadFields(const uint8_t* data, size_t size, std::vector<std::string>* out);
int64_t Csv_CountFields(const uint8_t* data, size_t size);

// Command 78.
int Cmd_RegRead();
constexpr size_t REG_VALUE_SIZE = 1024;
// Splits a key path (after '/' became '\') at its root name: the root's
// number with the subkey, or -1 when no root name matches.
int Reg_SplitKeyPath(const char* path, const char** subkey);
