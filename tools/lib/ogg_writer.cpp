/*
 * Encodes interleaved float samples as a complete Ogg Vorbis stream in memory. The samples pass
 * through the Vorbis analysis in small blocks, the resulting packets go into an Ogg stream, and
 * finished pages are appended to the output. Settings the encoder rejects give an empty result.
 */
#include "tools/lib/ogg_writer.h"

#include <algorithm>

#include <vorbis/vorbisenc.h>

std::vector<uint8_t> OggW_EncodeVorbis(int channels, int rate, const std::vector<float>& pcm, float quality,
                                       int serial) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Channels are tested first, and the later division by them relies on it.
  if (channels <= 0 || vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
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
  // The headers end a page of their own, as decoders expect.
  while (ogg_stream_flush(&os, &og)) emit();
  // The division drops an incomplete last frame: 11 samples in 2 channels count as 5 frames.
  size_t frames = pcm.size() / size_t(channels), at = 0;
  // 2500 frames are written as 1024, 1024, 452 and 0. Empty input goes straight to the write of 0.
  for (;;) {
    // A write of 0 frames marks the end of the stream.
    size_t n = std::min<size_t>(1024, frames - at);
    if (n) {
      float** buf = vorbis_analysis_buffer(&vd, int(n));
      // The input interleaves the channels, while libvorbis wants a separate array for each.
      for (size_t i = 0; i < n; i++)
        for (int c = 0; c < channels; c++) buf[c][i] = pcm[(at + i) * size_t(channels) + size_t(c)];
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
    // Tested only after the drain above, because the closing write releases the last blocks.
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
