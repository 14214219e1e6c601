// The text record: the text style of slot 0 mirrored and the message text
// buffers, and those two buffers as system variables 122 and 123.
#include "script/text_record.h"

#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "script/sysvar.h"

TextRecord* g_textRecord = nullptr;

namespace {

constexpr uint32_t ERR_ALLOC = 100010;

void SetDefaults(TextRecord* r) {
  r->size = 20;
  r->lineHeight = 20;
  r->colour1 = 0xFFFFFF;
  r->colour2 = 0xFFFFFFFF;
  r->gradientMode = 1;
  r->direction = 0;
  r->bold = 0;
  r->blendFlag = 0;
  r->smoothing = 1;
  r->resetPending = 1;
}

}  // namespace

int Txt_InitRecord() {
  if (g_textRecord) return 0;
  TextRecord* r = static_cast<TextRecord*>(calloc(1, sizeof(TextRecord)));
  char* b1 = static_cast<char*>(calloc(1, TXT_BUFFER_SIZE));
  char* b2 = static_cast<char*>(calloc(1, TXT_BUFFER_SIZE));
  if (!r || !b1 || !b2) {
    free(r);
    free(b1);
    free(b2);
    Err_Report(ERR_ALLOC, 1);
    return 1;
  }
  r->textBuffer1 = b1;
  r->textBuffer2 = b2;
  SetDefaults(r);
  g_textRecord = r;
  Txt_ResetRecord();
  return 0;
}

void Txt_FreeRecord() {
  if (!g_textRecord) return;
  free(g_textRecord->textBuffer1);
  free(g_textRecord->textBuffer2);
  free(g_textRecord);
  g_textRecord = nullptr;
}

void Txt_ResetRecord() {
  TextRecord* r = g_textRecord;
  if (!r || !r->resetPending) return;
  r->resetPending = 0;
  memset(r->counters, 0, sizeof r->counters);
  memset(r->textBuffer1, 0, TXT_BUFFER_SIZE);
  memset(r->textBuffer2, 0, TXT_BUFFER_SIZE);
}

// ---- the two buffers as system variables 122 and 123 ----

static char* TextBufferOf(int which) {
  if (!g_textRecord) return nullptr;
  return which == 0 ? g_textRecord->textBuffer1 : which == 1 ? g_textRecord->textBuffer2 : nullptr;
}

static const char* ReadTextBuffer(int which) {
  const char* b = TextBufferOf(which);
  return b ? b : "";
}

// A script's text replaces the buffer's contents, cut to fit with its NUL.
static void WriteTextBuffer(int which, const char* text, uint32_t length) {
  char* b = TextBufferOf(which);
  if (!b) return;
  const size_t n = length < TXT_BUFFER_SIZE - 1 ? length : TXT_BUFFER_SIZE - 1;
  if (n) memcpy(b, text, n);
  b[n] = 0;
}

void Txt_InstallSysVarBuffers() {
  static const SysVarTextBuffers buffers = {ReadTextBuffer, WriteTextBuffer};
  SysVar_SetTextBuffers(&buffers);
}
