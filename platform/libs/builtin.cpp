#include "platform/libs/builtin_libs.h"
#include "platform/movie/plat_movie_theora.h"

// The libraries the program folder would hold, as built-in adapters.
const PlatBuiltinLibrary* Plat_BuiltinLibraries(int* count) {
  static const PlatBuiltinLibrary s_list[] = {Lib_ZtZlb(), Lib_ZtSnp(), Lib_ZtPng(), Lib_ZtWbp(), Lib_Vazar(),
#if ZT_HAVE_THEORA
                                                    Lib_Theora(),
#endif
  };
  *count = int(sizeof s_list / sizeof s_list[0]);
  return s_list;
}
