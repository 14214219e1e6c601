#include "platform/text/plat_text.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

// iconv descriptors carry state; one per direction, used under a lock.
struct Converter {
  const char* to;
  const char* from;
  bool fromSjis;
  iconv_t cd = (iconv_t)-1;
  std::mutex lock;
};
static Converter s_toUtf8{"UTF-8", "CP932", true, (iconv_t)-1, {}};
static Converter s_toSjis{"CP932", "UTF-8", false, (iconv_t)-1, {}};

static bool IsSjisTrail(uint8_t c) { return c >= 0x40 && c <= 0xfc && c != 0x7f; }

// Bytes that make up the character which did not convert, so it becomes one
// '?' rather than one per byte (and a trail byte is never read as a character
// of its own: it could be a '\' or a letter).
static size_t BadCharLength(bool fromSjis, const char* s, size_t left) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
  if (fromSjis) return (left >= 2 && Plat_IsSjisLead(p[0]) && IsSjisTrail(p[1])) ? 2 : 1;
  size_t n = p[0] >= 0xf0 && p[0] <= 0xf4 ? 4 : p[0] >= 0xe0 ? 3 : p[0] >= 0xc2 && p[0] < 0xe0 ? 2 : 1;
  if (n > left) n = left;  // cut off at the end: the stub is one character
  for (size_t i = 1; i < n; i++)
    if ((p[i] & 0xc0) != 0x80) return 1;
  return n;
}

// Converts `in`; each character that does not convert becomes '?' (lenient)
// or fails the whole call (strict).
static bool Convert(Converter& c, std::string_view in, std::string* out, bool strict) {
  std::lock_guard<std::mutex> g(c.lock);
  out->clear();
  if (c.cd == (iconv_t)-1) {
    c.cd = iconv_open(c.to, c.from);
    if (c.cd == (iconv_t)-1) return false;
  }
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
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
    // EILSEQ, or EINVAL for a character cut off at the end.
    ok = false;
    if (strict) return false;
    out->push_back('?');
    size_t skip = BadCharLength(c.fromSjis, src, left);
    src += skip;
    left -= skip;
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

static int FoldAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int Plat_SjisCompareNoCase(std::string_view a, std::string_view b, size_t limit) {
  for (size_t i = 0; i < limit; i++) {
    int ca = i < a.size() ? uint8_t(a[i]) : 0, cb = i < b.size() ? uint8_t(b[i]) : 0;
    if (ca == cb && ca != 0 && Plat_IsSjisLead(uint8_t(ca))) {
      // Same lead byte: the trail byte belongs to the character, not a letter.
      if (++i >= limit) return 0;
      int ta = i < a.size() ? uint8_t(a[i]) : 0, tb = i < b.size() ? uint8_t(b[i]) : 0;
      if (ta != tb) return ta - tb;
      if (ta == 0) return 0;
      continue;
    }
    ca = FoldAscii(uint8_t(ca));
    cb = FoldAscii(uint8_t(cb));
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

void Plat_SjisLowerAscii(char* s, size_t length) {
  for (size_t i = 0; i < length; i++) {
    uint8_t c = uint8_t(s[i]);
    if (Plat_IsSjisLead(c) && i + 1 < length) {
      i++;
      continue;
    }
    s[i] = char(FoldAscii(c));
  }
}
