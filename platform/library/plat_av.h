// The movie and sound-conversion libraries, loaded at their first use
// rather than with the program: they and what they depend on are most of the
// program's start-up, and a game that plays no movie and no compressed WAV
// never needs them. The code that uses them includes this header instead of
// theirs and calls them as usual; each name below is a slot of `g_av`,
// filled by `Plat_AvLoad`, which every entry point calls first.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Every function used, with the library that exports it.
#define ZT_AV_FUNCTIONS(X) \
  X(avutil, av_channel_layout_check) \
  X(avutil, av_channel_layout_copy) \
  X(avutil, av_channel_layout_default) \
  X(avutil, av_channel_layout_uninit) \
  X(avutil, av_frame_alloc) \
  X(avutil, av_frame_clone) \
  X(avutil, av_frame_free) \
  X(avutil, av_frame_unref) \
  X(avutil, av_free) \
  X(avutil, av_freep) \
  X(avutil, av_get_packed_sample_fmt) \
  X(avutil, av_log_set_level) \
  X(avutil, av_malloc) \
  X(avutil, av_mallocz) \
  X(avutil, av_sample_fmt_is_planar) \
  X(swresample, swr_alloc_set_opts2) \
  X(swresample, swr_convert) \
  X(swresample, swr_free) \
  X(swresample, swr_get_out_samples) \
  X(swresample, swr_init) \
  X(swscale, sws_freeContext) \
  X(swscale, sws_getCachedContext) \
  X(swscale, sws_scale) \
  X(avcodec, av_packet_alloc) \
  X(avcodec, av_packet_free) \
  X(avcodec, av_packet_unref) \
  X(avcodec, av_parser_close) \
  X(avcodec, av_parser_init) \
  X(avcodec, av_parser_parse2) \
  X(avcodec, avcodec_alloc_context3) \
  X(avcodec, avcodec_find_decoder) \
  X(avcodec, avcodec_free_context) \
  X(avcodec, avcodec_open2) \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_receive_frame) \
  X(avcodec, avcodec_send_packet) \
  X(avformat, av_find_best_stream) \
  X(avformat, av_read_frame) \
  X(avformat, avformat_alloc_context) \
  X(avformat, avformat_close_input) \
  X(avformat, avformat_find_stream_info) \
  X(avformat, avformat_open_input) \
  X(avformat, avio_alloc_context) \
  X(avformat, avio_context_free)

struct PlatAvApi {
#define ZT_AV_SLOT(lib, name) decltype(&::name) name;
  ZT_AV_FUNCTIONS(ZT_AV_SLOT)
#undef ZT_AV_SLOT
};
extern PlatAvApi g_av;

// Loads the libraries once and fills every slot; false (and the slots left
// empty) when a library or a function is missing, so callers fail as a
// missing player or codec would. Safe from any thread.
bool Plat_AvLoad();

#ifndef ZT_AV_LOADER
#define av_channel_layout_check (g_av.av_channel_layout_check)
#define av_channel_layout_copy (g_av.av_channel_layout_copy)
#define av_channel_layout_default (g_av.av_channel_layout_default)
#define av_channel_layout_uninit (g_av.av_channel_layout_uninit)
#define av_frame_alloc (g_av.av_frame_alloc)
#define av_frame_clone (g_av.av_frame_clone)
#define av_frame_free (g_av.av_frame_free)
#define av_frame_unref (g_av.av_frame_unref)
#define av_free (g_av.av_free)
#define av_freep (g_av.av_freep)
#define av_get_packed_sample_fmt (g_av.av_get_packed_sample_fmt)
#define av_log_set_level (g_av.av_log_set_level)
#define av_malloc (g_av.av_malloc)
#define av_mallocz (g_av.av_mallocz)
#define av_sample_fmt_is_planar (g_av.av_sample_fmt_is_planar)
#define swr_alloc_set_opts2 (g_av.swr_alloc_set_opts2)
#define swr_convert (g_av.swr_convert)
#define swr_free (g_av.swr_free)
#define swr_get_out_samples (g_av.swr_get_out_samples)
#define swr_init (g_av.swr_init)
#define sws_freeContext (g_av.sws_freeContext)
#define sws_getCachedContext (g_av.sws_getCachedContext)
#define sws_scale (g_av.sws_scale)
#define av_packet_alloc (g_av.av_packet_alloc)
#define av_packet_free (g_av.av_packet_free)
#define av_packet_unref (g_av.av_packet_unref)
#define av_parser_close (g_av.av_parser_close)
#define av_parser_init (g_av.av_parser_init)
#define av_parser_parse2 (g_av.av_parser_parse2)
#define avcodec_alloc_context3 (g_av.avcodec_alloc_context3)
#define avcodec_find_decoder (g_av.avcodec_find_decoder)
#define avcodec_free_context (g_av.avcodec_free_context)
#define avcodec_open2 (g_av.avcodec_open2)
#define avcodec_parameters_to_context (g_av.avcodec_parameters_to_context)
#define avcodec_receive_frame (g_av.avcodec_receive_frame)
#define avcodec_send_packet (g_av.avcodec_send_packet)
#define av_find_best_stream (g_av.av_find_best_stream)
#define av_read_frame (g_av.av_read_frame)
#define avformat_alloc_context (g_av.avformat_alloc_context)
#define avformat_close_input (g_av.avformat_close_input)
#define avformat_find_stream_info (g_av.avformat_find_stream_info)
#define avformat_open_input (g_av.avformat_open_input)
#define avio_alloc_context (g_av.avio_alloc_context)
#define avio_context_free (g_av.avio_context_free)
#endif
