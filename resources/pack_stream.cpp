// Open packs as streams relative to their base, and the module's reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "core/str.h"
#include "resources/pack.h"

// Opens a file read-only and reads a window of it, adding the stream's base to each position to
// get the file offset. Opening closes what the stream held, picks the path and base, and attaches
// a shared PackFile that owns the descriptor. The typed reads go through one bounded read using
// pread, so streams sharing a descriptor keep separate positions. Apart from that, reports are
// remembered here before they go to the error module.
PackFile::~PackFile() {
  if (fd >= 0) close(fd);
}

// Outside single-file mode the caller's path stands and the base is 0. In single-file mode the two
// offsets add up: 1000 and 24 give base 1024.
bool Pack_StreamTarget(const char** path, uint64_t* base) {
  *base = 0;
  if (g_singleFile) {
    // The pack sits inside the engine file; the real path keeps its case.
    *path = g_exePathReal;
    if (g_embeddedPackOffset < 0) return false;
    *base = uint64_t(g_appendedOffset) + uint64_t(g_embeddedPackOffset);
  }
  return *path && (*path)[0];
}

bool Pack_AttachFile(PackStream* s, std::shared_ptr<const PackFile> file, uint64_t fileSize, uint64_t base) {
  // A base equal to the file size is accepted and gives an empty stream.
  if (fileSize < base) return false;
  // Read before the move below, which leaves `file` null.
  s->fd = file->fd;
  s->open = 1;
  s->base = base;
  s->size = fileSize - base;
  s->pos = 0;
  s->file = std::move(file);
  return true;
}

int Pack_Open(PackStream* s, const char* path) {
  Pack_Close(s);
  uint64_t base = 0;
  if (!Pack_StreamTarget(&path, &base)) return -1;
  // Owns the descriptor from here on, so the early returns below close it.
  auto file = std::make_shared<PackFile>();
  file->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) return -1;
  struct stat st;
  if (fstat(file->fd, &st) != 0 || st.st_size < 0) return -1;
  file->device = uint64_t(st.st_dev);
  file->inode = uint64_t(st.st_ino);
  return Pack_AttachFile(s, std::move(file), uint64_t(st.st_size), base) ? 0 : -1;
}

bool Pack_Seek(PackStream* s, uint64_t offset) {
  if (!s->open || offset > s->size) return false;
  s->pos = offset;
  return true;
}

uint64_t Pack_Tell(PackStream* s) { return s->open ? s->pos : 0; }

bool Pack_ReadBytes(PackStream* s, void* buffer, size_t n) {
  if (!s->open) return false;
  if (n == 0) return true;
  // Subtracting avoids overflow: at position 90 of 100, a read of 20 exceeds the 10 left and fails
  // whole.
  if (s->pos > s->size || n > s->size - s->pos) return false;
  uint8_t* to = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(s->fd, to + got, n - got, off_t(s->base + s->pos + got));
    if (r < 0 && errno == EINTR) continue;
    // Zero means the file ended early. The position stays put, though the buffer may be partly
    // filled.
    if (r <= 0) return false;
    got += size_t(r);
  }
  s->pos += n;
  return true;
}

bool Pack_ReadU8(PackStream* s, uint8_t* v) { return Pack_ReadBytes(s, v, 1); }

bool Pack_ReadU32(PackStream* s, uint32_t* v) {
  uint8_t b[4];
  if (!Pack_ReadBytes(s, b, 4)) return false;
  *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool Pack_ReadU64(PackStream* s, uint64_t* v) {
  uint32_t lo, hi;
  // Low word first. If only the second read fails, the stream has still moved on 4 bytes.
  if (!Pack_ReadU32(s, &lo) || !Pack_ReadU32(s, &hi)) return false;
  *v = uint64_t(hi) << 32 | lo;
  return true;
}

void Pack_Close(PackStream* s) {
  // The descriptor closes with the last stream that holds its file.
  s->file.reset();
  s->fd = -1;
  s->open = 0;
  s->base = s->size = s->pos = 0;
}

// ---- reports ----

static PackReport s_lastReport;

const PackReport& Pack_LastReport() { return s_lastReport; }
void Pack_ClearLastReport() { memset(&s_lastReport, 0, sizeof s_lastReport); }

static void Remember(uint32_t code, uint8_t fatal, const char* arg) {
  s_lastReport.code = code;
  s_lastReport.fatal = fatal;
  Str_Copy(s_lastReport.arg, sizeof s_lastReport.arg, arg ? arg : "");
}

// The second argument is passed on but not remembered; without a first one, an empty string takes
// its place.
void Pack_Report(uint32_t code, uint8_t fatal, const char* arg, const char* arg2) {
  Remember(code, fatal, arg);
  const char* a = arg ? arg : "";
  if (arg2)
    Err_ReportFmt(code, fatal, a, static_cast<const char*>(arg2));
  else if (arg)
    Err_ReportFmt(code, fatal, a);
  else
    Err_Report(code, fatal);
}

void Pack_ReportValue(uint32_t code, int value) {
  Remember(code, 1, nullptr);
  Err_ReportFmt(code, 1, value);
}
