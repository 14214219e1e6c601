// Writes a small movie of solid colour frames (e.g. for a game folder):
//   zt_movie mpeg1|theora <out> <width>x<height> <frames> [fps] [--sound]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/lib/movie_writer.h"

// Turns the command line into a MovieSpec holding one colour per frame, then passes it to the
// chosen writer. The MPEG-1 writer receives the output path, while the Theora writer returns bytes
// that are saved here. Bad arguments exit with 2, failed output with 1.
int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: zt_movie mpeg1|theora <out> <width>x<height> <frames> [fps] [--sound]\n");
    return 2;
  }
  MovieSpec s;
  if (sscanf(argv[3], "%dx%d", &s.width, &s.height) != 2 || s.width < 1 || s.height < 1 || s.width > 4095 ||
      s.height > 4095) {
    fprintf(stderr, "zt_movie: bad size %s\n", argv[3]);
    return 2;
  }
  int frames = atoi(argv[4]);
  if (frames < 1 || frames > 100000) {
    fprintf(stderr, "zt_movie: bad frame count %s\n", argv[4]);
    return 2;
  }
  for (int i = 5; i < argc; i++) {
    if (strcmp(argv[i], "--sound") == 0) s.sound = true;
    else s.fps = atoi(argv[i]);
  }
  // Text that atoi reads as 0 also ends up at 25. This must come before the colour loop, which
  // divides by fps.
  if (s.fps < 1 || s.fps > 60) s.fps = 25;
  static const uint32_t palette[] = {0xd04040, 0x40d040, 0x4040d0, 0xe0e0e0, 0x202020, 0xd0d040, 0x40d0d0, 0xd040d0};
  // Each colour lasts one second: at 25 fps, frames 0 to 24 take the first entry, and frame 200
  // wraps back to it.
  for (int i = 0; i < frames; i++) s.colours.push_back(palette[(i / s.fps) % 8]);
  std::string error;
  if (strcmp(argv[1], "mpeg1") == 0) {
    if (!MovieWriter_Mpeg1(argv[2], s, &error)) {
      fprintf(stderr, "zt_movie: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (strcmp(argv[1], "theora") == 0) {
    std::vector<uint8_t> bytes = MovieWriter_Theora(s, &error);
    // An empty result skips fopen, so a failed encode does not truncate an existing file.
    FILE* f = bytes.empty() ? nullptr : fopen(argv[2], "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      fprintf(stderr, "zt_movie: %s\n", error.empty() ? "cannot write the file" : error.c_str());
      if (f) fclose(f);
      return 1;
    }
    fclose(f);
    return 0;
  }
  fprintf(stderr, "zt_movie: unknown kind %s\n", argv[1]);
  return 2;
}
