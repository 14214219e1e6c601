// The Theora decoder library, loaded at the first Theora movie rather than
// with the program: it and what it pulls in (its debugging output links a
// drawing library with the X client libraries under it) are a good part of
// start-up for a game that may play no such movie. The adapter includes
// this header instead of the decoder's and calls it as usual; each name
// below is a slot of `g_theora`, filled by `Plat_TheoraLoad`.
#pragma once

// Loads the library once and fills every slot; false (and the slots left
// empty) when it or a function is missing, or the program was built without
// it, so a Theora movie fails to open as it would without the library. Safe
// from any thread.
bool Plat_TheoraLoad();

#if ZT_HAVE_THEORA
#include <theora/theoradec.h>

// Every function used, with the library that exports it.
#define ZT_THEORA_FUNCTIONS(X) \
  X(theoradec, th_comment_clear) \
  X(theoradec, th_comment_init) \
  X(theoradec, th_decode_alloc) \
  X(theoradec, th_decode_free) \
  X(theoradec, th_decode_headerin) \
  X(theoradec, th_decode_packetin) \
  X(theoradec, th_decode_ycbcr_out) \
  X(theoradec, th_info_clear) \
  X(theoradec, th_info_init) \
  X(theoradec, th_setup_free)

struct PlatTheoraApi {
#define ZT_THEORA_SLOT(lib, name) decltype(&::name) name;
  ZT_THEORA_FUNCTIONS(ZT_THEORA_SLOT)
#undef ZT_THEORA_SLOT
};
extern PlatTheoraApi g_theora;

#ifndef ZT_THEORA_LOADER
#define th_comment_clear (g_theora.th_comment_clear)
#define th_comment_init (g_theora.th_comment_init)
#define th_decode_alloc (g_theora.th_decode_alloc)
#define th_decode_free (g_theora.th_decode_free)
#define th_decode_headerin (g_theora.th_decode_headerin)
#define th_decode_packetin (g_theora.th_decode_packetin)
#define th_decode_ycbcr_out (g_theora.th_decode_ycbcr_out)
#define th_info_clear (g_theora.th_info_clear)
#define th_info_init (g_theora.th_info_init)
#define th_setup_free (g_theora.th_setup_free)
#endif
#endif  // ZT_HAVE_THEORA
