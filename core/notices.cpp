// The library notices of "/info": which libraries this process loaded, and
// their notices in the words each licence asks for.
#include "core/notices.h"

#include <cstring>
#include <link.h>

#include "core/app.h"
#include "core/err.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_av.h"
#include "platform/library/plat_library.h"
#include "platform/library/plat_theora.h"

namespace {

struct NoticeText {
  const char* name;
  const char* text;
  size_t length;
};
#include "zt_notice_texts.inc"

// A library, the shared objects that stand for it (file-name prefixes) and
// its notice. The Ogg Vorbis libraries, libpng and zlib come first.
struct NoticeLibrary {
  const char* notice;
  const char* objects[6];
  bool lgpl;   // its notice points at the GNU LGPL text shown at the end
};
constexpr NoticeLibrary NOTICE_LIBRARIES[] = {
    {"libogg", {"libogg.so"}, false},
    {"libvorbis", {"libvorbis.so", "libvorbisfile.so", "libvorbisenc.so"}, false},
    {"libpng", {"libpng16.so", "libpng.so"}, false},
    {"zlib", {"libz.so"}, false},
    {"libtheora", {"libtheora.so", "libtheoradec.so", "libtheoraenc.so"}, false},
    {"libjpeg-turbo", {"libjpeg.so", "libturbojpeg.so"}, false},
    {"libwebp", {"libwebp.so", "libwebpdemux.so", "libwebpmux.so", "libsharpyuv.so"}, false},
    {"snappy", {"libsnappy.so"}, false},
    {"sdl2", {"libSDL2-2.0.so", "libSDL2.so"}, false},
    {"freetype", {"libfreetype.so"}, false},
    {"fontconfig", {"libfontconfig.so"}, false},
    {"gtk", {"libgtk-3.so", "libgdk-3.so"}, true},
    {"ffmpeg", {"libavcodec.so", "libavformat.so", "libavutil.so", "libswscale.so", "libswresample.so"}, true},
};

const char NOTICE_HEADING[] =
    "This program uses the libraries below. Each one's notice follows, as its licence asks.\n";
const char NOTICE_RULE[] = "\n========================================================================\n\n";

// "終了(X)" and "編集(E)", the error dialog's buttons.
const char EXIT_LABEL[] = "\x8fI\x97\xb9(&X)";
const char EDIT_LABEL[] = "\x95\xd2\x8fW(&E)";

bool StartsWith(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

bool Loaded(const NoticeLibrary& lib, const std::vector<std::string>& objects) {
  for (const std::string& path : objects) {
    size_t slash = path.rfind('/');
    const char* base = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    for (const char* prefix : lib.objects)
      if (prefix && StartsWith(base, prefix)) return true;
  }
  return false;
}

int CollectObject(dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_name && info->dlpi_name[0])
    static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
  return 0;
}

}  // namespace

const char* App_NoticeText(const char* name) {
  for (const NoticeText& t : NOTICE_TEXTS)
    if (strcmp(t.name, name) == 0) return t.text;
  return nullptr;
}

std::vector<std::string> App_LoadedObjects() {
  std::vector<std::string> objects;
  dl_iterate_phdr(CollectObject, &objects);
  return objects;
}

std::string App_LibraryNoticesFor(const std::vector<std::string>& loadedObjects) {
  std::string text = NOTICE_HEADING;
  bool lgpl = false;
  for (const NoticeLibrary& lib : NOTICE_LIBRARIES) {
    if (!Loaded(lib, loadedObjects)) continue;
    const char* notice = App_NoticeText(lib.notice);
    if (!notice) continue;
    text += NOTICE_RULE;
    text += notice;
    lgpl = lgpl || lib.lgpl;
  }
  if (lgpl) {
    text += NOTICE_RULE;
    if (const char* l = App_NoticeText("lgpl-2.1")) text += l;
  }
  return text;
}

void App_ShowLibraryNotices() {
  // A fatal report: the run ends whatever the dialog does.
  g_quitRequested = 1;
  g_errorDialogTitle = "License Information";
  if (g_errorDialogShown.exchange(1)) return;
  // Too long for the report buffers: the dialog takes the whole text.
  static std::string text;
  // The movie libraries and the desktop's dialog libraries are loaded at
  // their first use; their notices belong here whether or not a movie has
  // played or a dialog been shown yet.
  Plat_AvLoad();
  Plat_TheoraLoad();
  Plat_LoadDesktopLibraries();
  text = App_LibraryNoticesFor(App_LoadedObjects());
  PlatErrorDialog d{g_mainWindow,
                    g_errorDialogTitle,
                    text.c_str(),
                    EDIT_LABEL,
                    EXIT_LABEL,
                    PLAT_EDIT_ABSENT,
                    nullptr,
                    nullptr};
  Plat_ShowErrorDialog(&d);
}
