// A game built as a screen saver: the options a screen-saver host passes on
// the command line, and the small preview it embeds in a window of its own.
#pragma once
#include <cstdint>
#include <vector>

struct PlatWindow;

constexpr int SAVER_INFO_HEADER_SIZE = 40;
constexpr int SAVER_FILE_HEADER_SIZE = 14;
constexpr int SAVER_PIXELS_OFFSET = SAVER_FILE_HEADER_SIZE + SAVER_INFO_HEADER_SIZE;   // 54

struct SaverPreview {
  uint64_t parent;          // the host's window (from the command line)
  PlatWindow* window;       // the preview inside it
  uint8_t previewing;
  uint8_t header[SAVER_INFO_HEADER_SIZE];   // the bitmap's info header as stored
  int32_t width, height;
  int64_t stride;           // bytes per stored row: 3 * width rounded up to 4
  std::vector<uint8_t> pixels;        // the stored 24-bit rows (bottom row first)
  std::vector<const uint8_t*> rows;   // rows[y]: picture row y, top row first
};
extern SaverPreview g_saverPreview;

// What the command line asks of a screen-saver build.
enum SaverAction : int {
  SAVER_RUN = 0,       // run the engine as the screen saver
  SAVER_PREVIEW = 1,   // the preview in the host's window `parent`
  SAVER_EXIT = 2,      // end at once (password change)
  SAVER_ABOUT = 3,     // the version box, then end
};
// args[0..count-1] are the arguments after the program name.
SaverAction Wnd_SaverParseCommandLine(int count, const char* const* args, uint64_t* parent);
// A window id as a host writes it: decimal, or hexadecimal after 0x; 0 for
// anything else.
uint64_t Wnd_SaverParseWindowId(const char* text);

// 0: go on and start the engine; -1: the command line was handled, end.
int Wnd_SaverHandleCommandLine();
// 0 when the preview window exists.
int Wnd_SaverCreatePreview();
intptr_t Wnd_SaverPreviewProc(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// The preview bitmap of the appended block, checked: a complete 24-bit
// bottom-up image whose rows lie inside it. False (with the reason) for a
// block that cannot be read or an image that does not pass.
bool Wnd_SaverLoadPreviewBitmap(std::vector<uint8_t>* bmp, const char** reason);
// Checks a bitmap file image and fills the preview's header, sizes, pixel
// copy and rows from it; false (with the reason) leaves them empty.
bool Wnd_SaverTakeBitmap(const uint8_t* bmp, uint64_t size, const char** reason);
void Wnd_SaverFreeBuffers();
