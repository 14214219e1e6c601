// The text record: the text style of slot 0 mirrored (commands 26 and 27 of
// graphics/text_style.h set it) and the message text buffers, which the
// interpreter's text commands fill and clear and system variables 122 and
// 123 read and write.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t TXT_BUFFER_SIZE = 8192;

struct TextRecord {
  int32_t size;
  int32_t lineHeight;
  uint32_t colour1;
  uint32_t colour2;       // 0xFFFFFFFF: the same as colour1
  uint8_t gradientMode;
  uint8_t direction;
  uint8_t bold;
  uint8_t blendFlag;
  uint8_t smoothing;
  uint8_t resetPending;
  char* textBuffer1;      // message text, TXT_BUFFER_SIZE bytes
  char* textBuffer2;      // one kind byte per character, '1' or '2'
  uint32_t counters[4];   // [0] text length in bytes, [1] characters
};

extern TextRecord* g_textRecord;

// Allocates the record and its buffers with the defaults and resets it: 0,
// or 1 after a report when an allocation fails. Calling it again keeps the
// existing record.
int Txt_InitRecord();
// Frees the record (tests, shutdown).
void Txt_FreeRecord();
// With resetPending set: clears it, the counters and both buffers.
void Txt_ResetRecord();

// Makes system variables 122 and 123 read and write the record's two
// buffers (start-up).
void Txt_InstallSysVarBuffers();
