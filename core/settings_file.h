// The settings-file layout shared by the engine and the configuration tool:
// 32 little-endian u32 words, 128 bytes, word n at byte offset 4n. Header-only
// and free of engine dependencies, so the tool can use it without linking the
// engine.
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
#include <unistd.h>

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
      if (strcasecmp(e->d_name, name) == 0 && (found.empty() || found > e->d_name))
        found = e->d_name;
    }
    closedir(d);
  }
  return found.empty() ? exact : std::string(folder) + found;
}

// Reads a settings file: false when it cannot be opened. An opened file that
// is short or fails while reading leaves the missing words 0; only the first
// 128 bytes of a longer file are read.
inline bool SettingsFile_Read(const char* realPath, SettingsFile* out) {
  FILE* f = fopen(realPath, "rb");
  if (!f) return false;
  uint8_t bytes[SETTINGS_FILE_SIZE] = {};
  size_t got = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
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
