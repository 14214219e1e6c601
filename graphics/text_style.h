// The scripts' text-style commands 26 and 27, on the text record of
// script/text_record.h.
#pragma once
#include <cstdint>

#include "script/text_record.h"

constexpr uint32_t TXT_ERR_FONT_ABOVE = 101240;

int Cmd_TextStyle();
int Cmd_TextInfo();
