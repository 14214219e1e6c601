// Writes small movies for tests, benchmarks and fixtures with the encoders of
// the FFmpeg libraries and libtheora: frames of solid colours (or a moving
// pattern, for benchmarks), optionally with a tone as sound.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MovieSpec {
  int width = 32;
  int height = 16;
  int fps = 25;
  std::vector<uint32_t> colours;   // one per frame, 0xRRGGBB
  bool sound = false;              // a 440 Hz tone as long as the pictures
  bool pattern = false;            // a moving gradient over each colour
};

// An MPEG-1 program stream (MPEG-1 video, MPEG-1 layer II sound). False
// with a message when this build has no encoder for it.
bool MovieWriter_Mpeg1(const std::string& path, const MovieSpec& spec, std::string* error);
// An Ogg Theora movie in memory (Vorbis sound when spec.sound); empty with a
// message when this build has no encoder.
std::vector<uint8_t> MovieWriter_Theora(const MovieSpec& spec, std::string* error);
// The BT.601 limited-range Y'CbCr of an RGB colour, as the encoders get it.
void MovieWriter_Ycbcr(uint32_t rgb, uint8_t* y, uint8_t* cb, uint8_t* cr);
