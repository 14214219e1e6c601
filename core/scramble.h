// The program's own scrambling of pack entry names and compiled script files.
// Everything is derived at start-up from the CRC-32 of one built-in text, so
// the engine and the tools that write packs and scripts share one definition.
#pragma once
#include <cstdint>

extern const char SCRAMBLE_SEED_TEXT[];
// Stored length byte -> name length.
extern uint8_t g_nameLengthPerm[256];
// Name length -> stored length byte (the writers' direction).
extern uint8_t g_nameLengthPermInverse[256];
// Each stored name byte is ~(name byte) ^ g_nameConstant.
extern uint8_t g_nameConstant;
// Byte i of a script section is XORed with g_scriptKey[i % 4].
extern uint8_t g_scriptKey[4];

int App_BuildUnscrambleTables();   // always 0; safe to call more than once
