#include "platform/plat_text.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

// iconv descriptors carry state; one per direction, used under a lock.
struct Converter {
  const char* to;
  const char* from;
  iconv_t cd = (iconv_t)-1;
  std::mutex lock;
};
static Converter s_toUtf8{"UTF-8", "CP932", (iconv_t)-1, {}};
static Converter s_toSjis{"CP932", "UTF-8", (iconv_t)-1, {}};

// Converts `in`; each byte sequence that does not convert becomes '?' (lenient)
// or fails the whole call (strict).
static bool Convert(Converter& c, std::string_view in, std::string* out, bool strict) {
  std::lock_guard<std::mutex> g(c.lock);
  if (c.cd == (iconv_t)-1) {
    c.cd = iconv_open(c.to, c.from);
    if (c.cd == (iconv_t)-1) return false;
  }
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  out->clear();
  char buf[256];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  bool ok = true;
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(c.cd, &src, &left, &dst, &room);
    out->append(buf, size_t(dst - buf));
    if (r != (size_t)-1) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated sequence): skip one byte.
    ok = false;
    if (strict) return false;
    out->push_back('?');
    src++;
    left--;
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  }
  return ok;
}

std::string Plat_SjisToUtf8(std::string_view sjis) {
  std::string out;
  Convert(s_toUtf8, sjis, &out, false);
  return out;
}
std::string Plat_Utf8ToSjis(std::string_view utf8) {
  std::string out;
  Convert(s_toSjis, utf8, &out, false);
  return out;
}
bool Plat_SjisToUtf8Strict(std::string_view sjis, std::string* out) {
  return Convert(s_toUtf8, sjis, out, true);
}
bool Plat_Utf8ToSjisStrict(std::string_view utf8, std::string* out) {
  return Convert(s_toSjis, utf8, out, true);
}
