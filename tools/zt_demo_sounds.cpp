// Writes the demo game's sounds: a looped tune in Ogg Vorbis and a short
// chime in WAV, both synthesised here.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

static bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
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
    Put16(d, uint16_t(int16_t(s * 20000)));
  }
  std::vector<uint8_t> w;
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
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
      double t = double(i) / rate, env = std::min(1.0, t * 40) * std::exp(-2.5 * t);
      float s = float(0.3 * env * std::sin(2 * M_PI * f * t));
      pcm.push_back(s);
      pcm.push_back(float(0.3 * env * std::sin(2 * M_PI * f * 1.5 * t)) * 0.5f + s * 0.5f);
    }
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, rate, 0.3f) != 0) return out;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  ogg_packet h0, h1, h2;
  vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
  ogg_stream_packetin(&os, &h0);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  ogg_page og;
  auto emit = [&] {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  };
  while (ogg_stream_flush(&os, &og)) emit();
  size_t frames = pcm.size() / 2, at = 0;
  for (;;) {
    size_t n = std::min<size_t>(1024, frames - at);
    if (n) {
      float** b = vorbis_analysis_buffer(&vd, int(n));
      for (size_t i = 0; i < n; i++) {
        b[0][i] = pcm[(at + i) * 2];
        b[1][i] = pcm[(at + i) * 2 + 1];
      }
    }
    vorbis_analysis_wrote(&vd, int(n));
    at += n;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) emit();
      }
    }
    if (n == 0) break;
  }
  while (ogg_stream_flush(&os, &og)) emit();
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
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
