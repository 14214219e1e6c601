// Writes the demo game's sounds: a looped tune in Ogg Vorbis and a short
// chime in WAV, both synthesised here.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/ogg_writer.h"

static bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs before ok is looked at, so the file is closed after a short write too, and a
  // failed last flush counts as an error.
  return fclose(f) == 0 && ok;
}

static void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(x >> (8 * i)));
}
static void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

static std::vector<uint8_t> Chime() {
  const int rate = 22050, n = rate * 6 / 10;
  std::vector<uint8_t> d;
  for (int i = 0; i < n; i++) {
    double t = double(i) / rate, env = std::exp(-6.0 * t);
    double s = env * (0.5 * std::sin(2 * M_PI * 880 * t) + 0.25 * std::sin(2 * M_PI * 1320 * t));
    // The two sines add up to at most 0.75, so the peak stays within 15000 and fits 16 bits.
    Put16(d, uint16_t(int16_t(s * 20000)));
  }
  std::vector<uint8_t> w;
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  // 13230 samples make 26460 data bytes, so this is 26496: the size counts what follows it, 36
  // header bytes and the samples.
  Put32(w, uint32_t(36 + d.size()));
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(w, 16);
  Put16(w, 1);
  Put16(w, 1);
  Put32(w, rate);
  Put32(w, rate * 2);
  Put16(w, 2);
  Put16(w, 16);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  Put32(w, uint32_t(d.size()));
  w.insert(w.end(), d.begin(), d.end());
  return w;
}

static std::vector<uint8_t> Tune() {
  const int rate = 44100;
  const double notes[] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 293.66, 349.23};
  const double beat = 0.5;
  std::vector<float> pcm;
  for (double f : notes)
    for (int i = 0; i < int(rate * beat); i++) {
      // The first factor climbs from 0 to 1 in 25 ms, so that a note starts without a click before
      // it decays.
      double t = double(i) / rate, env = std::min(1.0, t * 40) * std::exp(-2.5 * t);
      float s = float(0.3 * env * std::sin(2 * M_PI * f * t));
      pcm.push_back(s);
      // Right channel: half a tone a fifth higher (1.5 times f), half the left sample. The left is
      // pushed first because the samples are interleaved.
      pcm.push_back(float(0.3 * env * std::sin(2 * M_PI * f * 1.5 * t)) * 0.5f + s * 0.5f);
    }
  return OggW_EncodeVorbis(2, rate, pcm, 0.3f, 7);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zt_demo_sounds <folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  std::vector<uint8_t> tune = Tune();
  if (tune.empty() || !WriteFile(dir + "/tune.ogg", tune) || !WriteFile(dir + "/chime.wav", Chime())) {
    fprintf(stderr, "zt_demo_sounds: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
