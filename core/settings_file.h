// What the engine and the configuration tool share: the settings-file layout
// (32 little-endian u32 words, 128 bytes, word n at byte offset 4n) and the
// name of a program folder, from which both build the folder mutex name.
// Header-only and free of engine dependencies (only the platform's text
// conversion), so the tool can use it without linking the engine.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/plat_text.h"

constexpr int SETTINGS_WORD_COUNT = 32;
constexpr size_t SETTINGS_FILE_SIZE = 4 * SETTINGS_WORD_COUNT;

struct SettingsFile {
  uint32_t words[SETTINGS_WORD_COUNT];
};

// Decodes the first 128 bytes of `data`; words past the end of a shorter
// buffer are 0.
inline void SettingsFile_Decode(const uint8_t* data, size_t size, SettingsFile* out) {
  uint8_t bytes[SETTINGS_FILE_SIZE] = {};
  if (size > SETTINGS_FILE_SIZE) size = SETTINGS_FILE_SIZE;
  if (size) memcpy(bytes, data, size);
  for (int i = 0; i < SETTINGS_WORD_COUNT; i++) {
    const uint8_t* p = bytes + 4 * i;
    out->words[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                    uint32_t(p[3]) << 24;
  }
}

inline void SettingsFile_Encode(const SettingsFile& in, uint8_t out[SETTINGS_FILE_SIZE]) {
  for (int i = 0; i < SETTINGS_WORD_COUNT; i++) {
    uint32_t w = in.words[i];
    out[4 * i] = uint8_t(w);
    out[4 * i + 1] = uint8_t(w >> 8);
    out[4 * i + 2] = uint8_t(w >> 16);
    out[4 * i + 3] = uint8_t(w >> 24);
  }
}

// The path of `name` inside `folder` (a real UTF-8 folder ending in '/'):
// the exact spelling when it exists, else an entry that differs only in ASCII
// letter case (settings files copied from Windows come in any case), else the
// exact spelling, for creating it.
inline std::string SettingsFile_PathInFolder(const char* folder, const char* name) {
  std::string exact = std::string(folder) + name;
  if (access(exact.c_str(), F_OK) == 0) return exact;
  std::string found;
  if (DIR* d = opendir(folder[0] ? folder : ".")) {
    while (dirent* e = readdir(d)) {
      // Sorted choice, so two spellings of one name always give the same file.
      if (Plat_SjisCompareNoCase(e->d_name, name) == 0 && (found.empty() || found > e->d_name))
        found = e->d_name;
    }
    closedir(d);
  }
  return found.empty() ? exact : std::string(folder) + found;
}

// Opens a settings file only when it is a regular file, and without waiting:
// a pipe or a device under the file's name would otherwise hold the program
// (and the folder lock it holds) in open() for ever. -1 with errno set, and
// *notRegular when something else carries the name.
inline int SettingsFile_OpenRegular(const char* realPath, int flags, bool* notRegular) {
  *notRegular = false;
  int fd = open(realPath, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *notRegular = true;
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Reads up to `size` bytes from the start of an open file; the count read.
inline size_t SettingsFile_ReadBytes(int fd, uint8_t* bytes, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got;
}

// Reads a settings file: false when it cannot be opened (or is no regular
// file). An opened file that is short or fails while reading leaves the
// missing words 0; only the first 128 bytes of a longer file are read.
inline bool SettingsFile_Read(const char* realPath, SettingsFile* out) {
  bool notRegular = false;
  int fd = SettingsFile_OpenRegular(realPath, O_RDONLY, &notRegular);
  if (fd < 0) return false;
  uint8_t bytes[SETTINGS_FILE_SIZE] = {};
  size_t got = SettingsFile_ReadBytes(fd, bytes, sizeof bytes);
  close(fd);
  SettingsFile_Decode(bytes, got, out);
  return true;
}

// Writes the 128 bytes at the start of the file, creating it when missing and
// leaving anything past byte 128 in place. False when the file cannot be
// opened or any byte cannot be written.
inline bool SettingsFile_Write(const char* realPath, const SettingsFile& in) {
  uint8_t bytes[SETTINGS_FILE_SIZE];
  SettingsFile_Encode(in, bytes);
  int fd = open(realPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < sizeof bytes) {
    ssize_t n = write(fd, bytes + done, sizeof bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

// Longest folder name (without its NUL) that fits the engine's 288-byte
// path buffers.
constexpr size_t SETTINGS_FOLDER_NAME_MAX = 287;

// Offset of the last character of s, or npos when s is empty. Double-byte
// characters count as one; a lead byte at the very end stands alone.
inline size_t SettingsFile_LastChar(const std::string& s) {
  size_t i = 0, last = std::string::npos;
  while (i < s.size()) {
    last = i;
    i += (Plat_IsSjisLead(uint8_t(s[i])) && i + 1 < s.size()) ? 2 : 1;
  }
  return last;
}

// The name of a program folder: the real folder (UTF-8, '/') in Shift-JIS,
// ASCII letters lower-cased, every '/' turned into a backslash, ending in exactly one
// backslash. A name that does not fit is cut at a character boundary and keeps
// its final backslash. Trail bytes of double-byte characters are never changed.
inline std::string SettingsFile_FolderName(const std::string& realFolder) {
  std::string s = Plat_Utf8ToSjis(realFolder);
  size_t keep = 0;
  for (size_t i = 0; i < s.size();) {
    size_t step = (Plat_IsSjisLead(uint8_t(s[i])) && i + 1 < s.size()) ? 2 : 1;
    if (step == 1) {
      if (s[i] >= 'A' && s[i] <= 'Z') s[i] = char(s[i] + 32);
      if (s[i] == '/') s[i] = '\\';
    }
    if (i + step <= SETTINGS_FOLDER_NAME_MAX - 1) keep = i + step;
    i += step;
  }
  s.resize(keep);
  for (size_t last = SettingsFile_LastChar(s); last != std::string::npos && last + 1 == s.size() &&
                                              s[last] == '\\';
       last = SettingsFile_LastChar(s))
    s.pop_back();
  return s + '\\';
}

// A name with every single-byte backslash turned into ':' (the mutex form).
inline std::string SettingsFile_ColonForm(std::string name) {
  for (size_t i = 0; i < name.size(); i++) {
    if (Plat_IsSjisLead(uint8_t(name[i])) && i + 1 < name.size()) i++;
    else if (name[i] == '\\') name[i] = ':';
  }
  return name;
}
