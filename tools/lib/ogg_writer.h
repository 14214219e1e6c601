// Ogg Vorbis encoding for the programs that write sound files: test
// fixtures and the demo game's music.
#pragma once

#include <cstdint>
#include <vector>

// Encodes interleaved float samples in -1..1 at the given VBR quality into
// one logical Ogg stream with the given serial number. Empty when the
// encoder refuses the format.
std::vector<uint8_t> OggW_EncodeVorbis(int channels, int rate, const std::vector<float>& pcm, float quality,
                                       int serial);
