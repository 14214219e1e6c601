// Error reports: message lookup, the location prefix, checked formatting of
// message texts, the quit flag and the one error dialog of a run.
#include "core/err.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "core/str.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/process/plat_process.h"
#include "platform/text/plat_text.h"

// The last report's prefix and message before formatting; g_errorText holds the finished text.
// Both are shared buffers, written under s_lock and overwritten by later reports.
char g_errorTemplate[ERR_TEXT_SIZE];
char g_errorText[ERR_TEXT_SIZE];
// The pointer the location hook gave, not a copy; null when the last report had no location.
const char* g_errorScript = nullptr;
int32_t g_errorLine = 1;
std::atomic<uint8_t> g_errorDialogShown{0};
const char* g_errorDialogTitle = "ZANTRA Debug Info.";
const char* g_errorDialogText = nullptr;
uint32_t g_errCodes[ERR_MAX_RECORDS];
const char* g_errTexts[ERR_MAX_RECORDS];
uint32_t g_errCount = 0;
uint8_t g_cfgDebugTools = 0;

// Texts are Shift-JIS.
static const char ERR_INTERNAL_TEXT[] =
    "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83G\x83\x89\x81[\x95\xb6\x8e\x9a\x97\xf1\x82\xcc\x8ew"
    "\x92\xe8\x83~\x83X\x82\xc5\x82\xb7\x81" "B\n\x83V\x83X\x83" "e\x83\x80\x8aJ\x94\xad\x8e\xd2\x82"
    "\xdc\x82\xc5\x82\xa8\x96\xe2\x82\xa2\x8d\x87\x82\xed\x82\xb9\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";
static const char ERR_LOCATION_PREFIX[] =
    "[\x91\xce\x8f\xdb\x83t\x83@\x83" "C\x83\x8b]\n%s\n\n[\x8f\xea\x8f\x8a]\n%d \x8ds\x96\xda\n\n"
    "[\x93\xe0\x97" "e]\n\n";
static const char ERR_EDIT_LABEL[] = "\x95\xd2\x8fW(&E)";
static const char ERR_EXIT_LABEL[] = "\x8fI\x97\xb9(&X)";

// Shown for "/info": the notices of the libraries this engine links. It must
// fit the 1024-byte report buffers whole (a test checks it).
static const char ERR_LIBRARY_NOTICES[] =
    "Libraries used:\n"
    "\n"
    "zlib: (C) 1995-2022 Jean-loup Gailly, Mark Adler. zlib License. https://zlib.net/\n"
    "libpng: (C) 1995-2022 The PNG Reference Library Authors. libpng License. "
    "http://www.libpng.org/\n"
    "libjpeg-turbo: based in part on the work of the Independent JPEG Group; "
    "(C) 2009-2022 D. R. Commander. IJG License, BSD-3-Clause. https://libjpeg-turbo.org/\n"
    "snappy: (C) 2011 Google Inc. BSD-3-Clause. https://github.com/google/snappy\n"
    "libwebp: (C) 2010 Google Inc. BSD-3-Clause. https://developers.google.com/speed/webp/\n"
    "libogg, libvorbis, libtheora: (C) 1994-2020 Xiph.Org Foundation. BSD-3-Clause. "
    "https://xiph.org/\n"
    "SDL2: (C) 1997-2022 Sam Lantinga. zlib License. https://libsdl.org/\n"
    "FreeType: portions (C) 1996-2022 The FreeType Project. FreeType License. "
    "https://freetype.org/\n"
    "fontconfig: (C) 2001,2003 Keith Packard. MIT License. "
    "https://www.freedesktop.org/wiki/Software/fontconfig/\n"
    "GTK: (C) The GTK Team. LGPL-2.1-or-later. https://gtk.org/\n"
    "FFmpeg: (C) the FFmpeg developers. LGPL-2.1-or-later. https://ffmpeg.org/";
static_assert(sizeof ERR_LIBRARY_NOTICES <= ERR_TEXT_SIZE);

// Codes whose texts win over the error-message file.
struct BuiltInText {
  uint32_t code;
  const char* text;
};
// A report must pass arguments that fit the conversions of its text, in order: 104100 takes two
// strings, 104130 one integer and 104110 none. On a mismatch Err_ReportArgs shows the raw text
// with its % signs.
static const BuiltInText ERR_BUILT_IN[] = {
    {100000, ERR_LIBRARY_NOTICES},
    {100010, "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xc5\x82\xb7\x81" "B"},
    {104010, "[%s]\x83t\x83@\x83" "C\x83\x8b\x82\xf0\n\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9"
             "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B"},
    {104030, "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xcc\x82\xbd\x82\xdf[%s]\x83t\x83@\x83" "C\x83"
             "\x8b\x82\xf0\n\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82"
             "\xbd\x81" "B"},
    {104060, "[%s]\x83t\x83@\x83" "C\x83\x8b\x82\xaa\n\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1"
             "\x81" "B"},
    {104100, "\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8b\x92\x86\x82\xc9\x94j\x91\xb9\x83t\x83@\x83"
             "C\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb5\x82\xbd\x81"
             "B\n\nPacFile = %s\nFile = %s"},
    {104110, "\x83t\x83H\x83\x8b\x83_\x82\xcc\x90\x94\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82\xb7"
             "\x81" "B"},
    {104111, "\x83t\x83H\x83\x8b\x83_\x82\xcc\x8aK\x91w\x82\xaa\x90[\x82\xb7\x82\xac\x82\xdc\x82\xb7"
             "\x81" "B"},
    {104120, "\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8b\x8e" "d\x97l\x82\xaa\x8c\xbb\x8d\xdd\x82\xcc"
             "\x8e" "d\x97l\x82\xc6\x88\xea\x92v\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B\n\n[%s]"},
    {104130, "\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x93\xaf\x8e\x9e\x82\xc9\x88\xb5\x82"
             "\xa6\x82\xe9\x82\xcc\x82\xcd %d \x8c\xc2\x82\xdc\x82\xc5\x82\xc5\x82\xb7\x81" "B"},
    {104140, "\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8b\x93\xe0\x82\xc9\x8a\xdc\x82\xdc\x82\xea\x82"
             "\xe9\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x81" "A\x8d\x87\x8cv %d \x8c\xc2\x82\xf0\x92\xb4\x82"
             "\xa6\x82\xdc\x82\xb5\x82\xbd\x81" "B"},
    {104150, "\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8b\x93\xe0\x82\xcc\x83t\x83@\x83" "C\x83\x8b\n"
             "[%s]\x82\xaa\n\x8f" "d\x95\xa1\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81" "B"},
    {106010, "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xc9\x82\xe6\x82\xe8\n[%s]\x83t\x83@\x83" "C\x83"
             "\x8b\x82\xf0\x93W\x8aJ\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B"},
    {900040, "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83o\x83" "b\x83t\x83@\x95s\x91\xab\x82\xc9\x82"
             "\xe6\x82\xe8\n[%s]\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x93W\x8aJ\x8fo\x97\x88\x82\xdc\x82\xb9"
             "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B"},
    {901040, "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83p\x83" "b\x83N\x83t\x83@\x83" "C\x83\x8b[%s]"
             "\x82\xaa\n\x83I\x81[\x83v\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
             "\x82\xbd\x81" "B"},
};

// Guards the report texts, the message table and the location of the last
// report. Never held while a dialog is open or the location hook runs.
static std::mutex s_lock;
static std::atomic<ErrLocationHook> s_locationHook{nullptr};
// Every loaded message-file image; the texts point into them.
static std::vector<std::unique_ptr<uint8_t[]>> s_messageBuffers;
// The dialog's own copies, written once by the report that opens it, so
// later reports from other threads cannot change what it shows or edits.
static char s_dialogText[ERR_TEXT_SIZE];
static char s_dialogScript[PATH_BUF];
static int32_t s_dialogLine;

// Passing null removes the hook; reports then carry no location.
void Err_SetLocationHook(ErrLocationHook hook) { s_locationHook.store(hook); }

// ---- message table ----

static void ClearTableLocked() {
  // Runs under s_lock except for the one call during static initialisation. Unused slots name ""
  // rather than null, so code that reads g_errTexts directly gets a string.
  for (int i = 0; i < ERR_MAX_RECORDS; i++) {
    g_errCodes[i] = 0;
    g_errTexts[i] = "";
  }
  g_errCount = 0;
}

// Every text slot names the empty string until a file is read.
static const bool s_tableReady = [] {
  ClearTableLocked();
  return true;
}();

// Built-in texts are searched first, so a message file cannot replace them. Among loaded records
// the first with the code wins, and an unknown code gives the internal-error text, so the result
// is never null.
static const char* MessageLocked(uint32_t code) {
  for (const BuiltInText& b : ERR_BUILT_IN)
    if (b.code == code) return b.text;
  uint32_t n = g_errCount < uint32_t(ERR_MAX_RECORDS) ? g_errCount : uint32_t(ERR_MAX_RECORDS);
  for (uint32_t i = 0; i < n; i++)
    if (g_errCodes[i] == code && g_errTexts[i]) return g_errTexts[i];
  return ERR_INTERNAL_TEXT;
}

// The pointer stays good after the lock is released: built-in texts are static, and loading
// another file keeps the old image in s_messageBuffers.
const char* Err_MessageForCode(uint32_t code) {
  std::lock_guard<std::mutex> g(s_lock);
  return MessageLocked(code);
}

// Reads little-endian bytes one at a time, so the position needs no alignment and the host's byte
// order does not matter.
static uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A file is a 16-byte header, with the record count at offset 8, followed by records of a 4-byte
// code and a NUL-terminated text. Parsing works on a private copy and local arrays, and only the
// end of it takes the lock and swaps the table. A null or too short buffer leaves the old table; a
// file cut short still replaces it with the records read so far.
bool Err_LoadMessageFile(const uint8_t* data, uint32_t size) {
  constexpr uint32_t HEADER = 16;
  if (!data || size < HEADER) return false;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  memcpy(copy.get(), data, size);
  const uint8_t* buf = copy.get();
  uint32_t count = ReadU32(buf + 8);
  uint32_t codes[ERR_MAX_RECORDS];
  const char* texts[ERR_MAX_RECORDS];
  uint32_t used = 0;
  uint32_t pos = HEADER;
  while (used < count && used < uint32_t(ERR_MAX_RECORDS)) {
    // pos never passes size, so the subtraction cannot wrap: it starts at 16, which the size check
    // allows, and then moves to just after a NUL found inside the buffer.
    if (size - pos < 4) break;
    uint32_t code = ReadU32(buf + pos);
    const uint8_t* text = buf + pos + 4;
    const void* nul = memchr(text, 0, size - pos - 4);
    if (!nul) break;  // a text cut off by the end of the file is not used
    codes[used] = code;
    texts[used] = reinterpret_cast<const char*>(text);
    used++;
    // Records are packed without padding: one at 16 with the text "abc" has its code at 16 to 19,
    // its text at 20 to 23, and the next starts at 24.
    pos = uint32_t(static_cast<const uint8_t*>(nul) - buf) + 1;
  }
  if (used < count)
    Log_Trace(0, "zte: %u of %u records used", unsigned(used), unsigned(count));
  std::lock_guard<std::mutex> g(s_lock);
  ClearTableLocked();
  for (uint32_t i = 0; i < used; i++) {
    g_errCodes[i] = codes[i];
    g_errTexts[i] = texts[i];
  }
  g_errCount = used;
  // The texts point into this block. Moving the unique_ptr does not move the bytes, and growth of
  // the vector leaves them in place.
  s_messageBuffers.push_back(std::move(copy));
  return true;
}

// ---- checked formatting ----

namespace {
// One parsed conversion. spec carries no h, single l or I32: narrowing is done on the value in
// AppendConversion, and only ll goes back in.
struct Conversion {
  // The longest case is '%', 7 flags, 3 width digits, '.', 3 precision digits, "ll" and the
  // letter: 18 characters, 19 with the NUL.
  char spec[24];     // a sanitized single-conversion format for snprintf
  char conv;         // conversion letter
  bool wide;         // ll / I64: the integer keeps 64 bits
  int shortness;     // 1 h, 2 hh
};
}  // namespace

// Parses the conversion after the '%' at text[*pos]; advances *pos past it.
// False for anything not accepted.
static bool ParseConversion(const char* text, size_t* pos, Conversion* c) {
  // Message texts may come from a loaded file, so only forms that snprintf can run with one known
  // argument are let through. "%05I64d" becomes "%05lld" with wide set; "%hd" becomes "%d" with
  // shortness 1; "%*d" and "%1$s" are refused.
  size_t i = *pos + 1;
  std::string spec = "%";
  bool hash = false, zeroFlag = false;
  while (text[i] && strchr("-+ #0", text[i])) {
    hash |= text[i] == '#';
    zeroFlag |= text[i] == '0';
    spec += text[i++];
    if (spec.size() > 8) return false;
  }
  int digits = 0;
  while (text[i] >= '0' && text[i] <= '9') {
    spec += text[i++];
    if (++digits > 3) return false;  // widths up to 999
  }
  // '*' would take a width from an argument and '$' would pick one by position; arguments here are
  // matched strictly one by one.
  if (text[i] == '$' || text[i] == '*') return false;
  bool precision = text[i] == '.';
  if (precision) {
    spec += text[i++];
    digits = 0;
    while (text[i] >= '0' && text[i] <= '9') {
      spec += text[i++];
      if (++digits > 3) return false;
    }
    if (text[i] == '*' || text[i] == '$') return false;
  }
  c->wide = false;
  c->shortness = 0;
  bool longMod = false;
  if (text[i] == 'h') {
    i++;
    c->shortness = 1;
    if (text[i] == 'h') {
      i++;
      c->shortness = 2;
    }
  } else if (text[i] == 'l') {
    i++;
    longMod = true;
    if (text[i] == 'l') {
      i++;
      c->wide = true;
    }
  } else if (text[i] == 'I' && text[i + 1] == '6' && text[i + 2] == '4') {
    i += 3;
    c->wide = true;
  } else if (text[i] == 'I' && text[i + 1] == '3' && text[i + 2] == '2') {
    i += 3;
  }
  char conv = text[i];
  // The test for the end of the text must come first, as strchr finds the terminating NUL as well.
  if (!conv || !strchr("diuxXocsfFeEgGaA", conv)) return false;
  bool integer = strchr("diuxXoc", conv) != nullptr;
  if (!integer && (c->wide || c->shortness)) return false;  // "%lf" is a plain double
  if (conv == 'c' && (c->wide || c->shortness || longMod)) return false;
  if (conv == 's' && longMod) return false;  // wide strings
  // Flags and precisions whose meaning C leaves undefined for the conversion.
  if (hash && !strchr("oxXfFeEgGaA", conv)) return false;
  if (zeroFlag && (conv == 's' || conv == 'c')) return false;
  if (precision && conv == 'c') return false;
  if (c->wide) spec += "ll";
  spec += conv;
  c->conv = conv;
  snprintf(c->spec, sizeof c->spec, "%s", spec.c_str());
  *pos = i + 1;
  return true;
}

static ErrArgKind KindOf(char conv) {
  if (strchr("diuxXoc", conv)) return ERR_ARG_INT;
  if (conv == 's') return ERR_ARG_STR;
  return ERR_ARG_DOUBLE;
}

static void AppendConversion(std::string* out, const Conversion& c, const ErrArg& a) {
  // Enough for any number: "%.999f" of the largest double takes 309 digits, a point, 999 digits
  // and perhaps a sign, 1310 characters in all. Only strings can be longer.
  char small[2048];
  int n = 0;
  bool isUnsigned = strchr("uxXo", c.conv) != nullptr;
  if (c.conv == 's') {
    n = snprintf(small, sizeof small, c.spec, a.s ? a.s : "(null)");
  } else if (c.conv == 'c') {
    n = snprintf(small, sizeof small, c.spec, int(uint8_t(a.i)));
  } else if (KindOf(c.conv) == ERR_ARG_DOUBLE) {
    n = snprintf(small, sizeof small, c.spec, a.d);
  } else if (c.wide) {
    if (isUnsigned)
      n = snprintf(small, sizeof small, c.spec, (unsigned long long)(a.i));
    else
      n = snprintf(small, sizeof small, c.spec, (long long)(a.i));
  } else {
    // The value as the conversion reads it, the way a 32-bit printf reads an
    // int argument.
    int64_t v = a.i;
    // "%hd" of 65535 gives -1 and "%hhu" of 300 gives 44; the cast does this, as spec no longer
    // carries the h.
    if (c.shortness == 1) v = isUnsigned ? int64_t(uint16_t(v)) : int64_t(int16_t(v));
    if (c.shortness == 2) v = isUnsigned ? int64_t(uint8_t(v)) : int64_t(int8_t(v));
    if (isUnsigned)
      n = snprintf(small, sizeof small, c.spec, unsigned(uint32_t(v)));
    else
      n = snprintf(small, sizeof small, c.spec, int(int32_t(v)));
  }
  if (n < 0) return;
  if (c.conv == 's' && n >= int(sizeof small)) {
    // A long string: format it again at full length.
    std::string big(size_t(n) + 1, '\0');
    snprintf(big.data(), big.size(), c.spec, a.s ? a.s : "(null)");
    out->append(big.data(), size_t(n));
    return;
  }
  out->append(small, size_t(n) < sizeof small ? size_t(n) : sizeof small - 1);
}

// Walks the text once and uses the arguments in order; arguments left over are ignored. On false,
// out holds a partly built text that callers must discard.
static bool FormatToString(std::string* out, const char* text, const ErrArg* args, int count) {
  out->clear();
  int next = 0;
  size_t i = 0;
  while (text[i]) {
    uint8_t ch = uint8_t(text[i]);
    // A two-byte Shift-JIS character is copied whole, so its second byte is never read as a
    // character of its own.
    if (Str_IsLead(ch) && text[i + 1]) {
      out->append(text + i, 2);
      i += 2;
      continue;
    }
    if (ch != '%') {
      out->push_back(char(ch));
      i++;
      continue;
    }
    if (text[i + 1] == '%') {
      out->push_back('%');
      i += 2;
      continue;
    }
    Conversion c;
    if (!ParseConversion(text, &i, &c)) return false;
    // Keeps snprintf from reading a value of the wrong type: a missing argument or one of another
    // kind ends the formatting.
    if (next >= count || !args || args[next].kind != KindOf(c.conv)) return false;
    AppendConversion(out, c, args[next]);
    next++;
  }
  return true;
}

// On failure the caller gets the raw text, conversions and all, so there is still something to
// show. False means that, or that there was no buffer to write to.
bool Err_FormatChecked(char* out, int size, const char* text, const ErrArg* args, int count) {
  if (!out || size <= 0) return false;
  if (!text) text = "";
  std::string s;
  bool ok = FormatToString(&s, text, args, count);
  Str_Copy(out, size_t(size), ok ? s.c_str() : text);
  return ok;
}

// ---- reports ----

struct Location {
  const char* script;
  int32_t line;
};

static Location CurrentLocation() {
  Location loc{nullptr, 1};
  if (ErrLocationHook hook = s_locationHook.load()) {
    const char* name = nullptr;
    int32_t line = 1;
    if (hook(&name, &line) && name) loc = {name, line};
  }
  return loc;
}

// Steps 1 to 4 of a report: the location, the template and the quit flag.
// Gives the location prefix ("" without a location) and the message.
static void BuildTemplateLocked(uint32_t code, uint8_t fatal, const Location* loc, std::string* prefix,
                                const char** message) {
  // Cleared first so a report without a location does not keep the script of the one before.
  g_errorScript = nullptr;
  g_errorLine = 1;
  *message = MessageLocked(code);
  prefix->clear();
  if (loc && loc->script) {
    // Built from our own format: a '%' in the script name is copied as it
    // stands and never reaches the message formatting.
    int n = snprintf(nullptr, 0, ERR_LOCATION_PREFIX, loc->script, int(loc->line));
    if (n > 0) {
      prefix->assign(size_t(n) + 1, '\0');
      snprintf(prefix->data(), prefix->size(), ERR_LOCATION_PREFIX, loc->script, int(loc->line));
      prefix->resize(size_t(n));
    }
    g_errorScript = loc->script;
    g_errorLine = loc->line;
  }
  std::string full = *prefix + *message;
  Str_Copy(g_errorTemplate, sizeof g_errorTemplate, full.c_str());
  // The flag is only a request: the report carries on after it.
  if (fatal) g_quitRequested = 1;
}

// Returns the shared buffer, which the next report rewrites, so use or copy the text before that.
const char* Err_BuildText(uint32_t code, uint8_t fatal) {
  std::string prefix;
  const char* message;
  std::lock_guard<std::mutex> g(s_lock);
  BuildTemplateLocked(code, fatal, nullptr, &prefix, &message);
  return g_errorTemplate;
}

const char* Err_BuildTextWithLocation(uint32_t code, uint8_t fatal) {
  Location loc = CurrentLocation();
  std::string prefix;
  const char* message;
  std::lock_guard<std::mutex> g(s_lock);
  BuildTemplateLocked(code, fatal, &loc, &prefix, &message);
  return g_errorTemplate;
}

static void ShowDialogFor(const char* text, const char* script, int32_t line);

// The text is finished under s_lock and copied to the stack, then the dialog opens with the lock
// released, so other threads can go on reporting while it waits. Without args the message is shown
// as it stands and its conversions are not replaced.
void Err_ReportArgs(uint32_t code, uint8_t fatal, uint8_t located, const ErrArg* args, int count) {
  Location loc{nullptr, 1};
  if (located) loc = CurrentLocation();
  char text[ERR_TEXT_SIZE];
  {
    std::lock_guard<std::mutex> g(s_lock);
    std::string prefix;
    const char* message;
    BuildTemplateLocked(code, fatal, located ? &loc : nullptr, &prefix, &message);
    if (args) {
      std::string body;
      if (!FormatToString(&body, message, args, count)) body = message;
      std::string full = prefix + body;
      Str_Copy(g_errorText, sizeof g_errorText, full.c_str());
    } else {
      Str_Copy(g_errorText, sizeof g_errorText, g_errorTemplate);
    }
    memcpy(text, g_errorText, sizeof text);
  }
  ShowDialogFor(text, loc.script, loc.line);
}

// ---- the error dialog ----

// Editors the Edit button knows, by program file name (compared without
// letter case, with or without ".exe"), and the arguments they take: in a
// pattern '@' stands for the script path and '#' for the line. Each pattern
// is one argument; nothing passes through a shell.
struct EditorRow {
  // Unused entries are null. A row may fill all three args, as the EmEditor.exe row does, so
  // readers must stop at three as well as at null.
  const char* names[3];
  const char* args[3];
};
static const EditorRow ERR_EDITORS[] = {
    {{"apsaly.exe"}, {"/j#", "@"}},
    {{"EmEditor.exe"}, {"@", "/l", "#"}},
    {{"Ginnie.exe", "GinnieFE.exe", "Jcref.exe"}, {"@", "/r#"}},
    {{"JmEdit2.exe"}, {"@/#"}},
    {{"K2Editor.exe", "WZEDITOR.exe"}, {"@", "/j#"}},
    {{"MIW.exe"}, {"@+#"}},
    {{"oseditor2.exe"}, {"/j#", "@"}},
    {{"otbedit.exe"}, {"@", "/r#"}},
    {{"QXW32.exe"}, {"-J#", "@"}},
    {{"tepa.exe", "hidemaru.exe"}, {"/j#", "@"}},
    {{"TeraPad.exe"}, {"/jl=#", "@"}},
    {{"whinny.exe"}, {"@/#"}},
    {{"sakura.exe"}, {"@", "-Y=#"}},
};
static const char* const ERR_EDITOR_DEFAULT_ARGS[3] = {"@"};

// With the table name "sakura.exe", the base "sakura" has 6 letters, 10 - 4, and is compared with
// the name cut before ".exe".
static bool EditorNameMatches(const char* tableName, const std::string& base) {
  if (Str_CompareNoCase(tableName, base.c_str()) == 0) return true;
  size_t n = strlen(tableName);
  if (n > 4 && Str_CompareNoCase(tableName + n - 4, ".exe") == 0 && base.size() == n - 4) {
    std::string stem(tableName, n - 4);
    return Str_CompareNoCase(stem.c_str(), base.c_str()) == 0;
  }
  return false;
}

// The first matching row wins; a program not in the table gets the script path alone.
static const char* const* EditorArguments(const std::string& base) {
  for (const EditorRow& row : ERR_EDITORS)
    for (const char* name : row.names)
      if (name && EditorNameMatches(name, base)) return row.args;
  return ERR_EDITOR_DEFAULT_ARGS;
}

// The Edit button: opens the script of the report in the program the desktop
// associates with it, at the reported line where the program is known.
static void EditScript(void*) {
  // Empty when the report had no script.
  if (!s_dialogScript[0]) return;
  char rel[PATH_BUF];
  Str_Copy(rel, sizeof rel, s_dialogScript);
  Str_ReplaceChar(rel, '\\', '/');
  std::string path = g_exeFolderReal;
  if (!path.empty() && path.back() != '/') path += '/';
  path += Plat_SjisToUtf8(rel);
  std::string program = Plat_FindAssociatedProgram(path.c_str());
  if (program.empty()) return;
  size_t slash = program.rfind('/');
  std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
  std::string line = std::to_string(s_dialogLine);
  std::vector<std::string> args{program};
  const char* const* patterns = EditorArguments(base);
  for (int k = 0; k < 3 && patterns[k]; k++) {
    std::string arg;
    for (const char* p = patterns[k]; *p; p++) {
      if (*p == '@')
        arg += path;
      else if (*p == '#')
        arg += line;
      else
        arg += *p;
    }
    args.push_back(arg);
  }
  // Filled only after args is complete: growing args would move its strings and leave these
  // pointers stale. The list ends with a null.
  std::vector<const char*> argv;
  for (const std::string& s : args) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  Plat_Spawn(program.c_str(), argv.data(), false);
}

static void ShowDialogFor(const char* text, const char* script, int32_t line) {
  // The exchange lets just one caller through, even when threads report at the same moment; later
  // reports return here without a dialog. The copies below therefore have a single writer.
  if (g_errorDialogShown.exchange(1)) return;
  Str_Copy(s_dialogText, sizeof s_dialogText, text);
  Str_Copy(s_dialogScript, sizeof s_dialogScript, script ? script : "");
  s_dialogLine = line;
  g_errorDialogText = s_dialogText;
  PlatEditState state = PLAT_EDIT_ABSENT;
  // Without the debug tools there is no Edit button; with them it is there, but disabled when the
  // report has no script.
  if (g_cfgDebugTools == 1) state = script ? PLAT_EDIT_ENABLED : PLAT_EDIT_DISABLED;
  PlatErrorDialog d{g_mainWindow,
                    g_errorDialogTitle,
                    s_dialogText,
                    ERR_EDIT_LABEL,
                    ERR_EXIT_LABEL,
                    state,
                    EditScript,
                    nullptr};
  Plat_ShowErrorDialog(&d);
}

// text may be g_errorText itself, which another report can rewrite, so it is copied under the
// lock. The script and line are those of the last report built.
void Err_ShowDialog(const char* text) {
  char copy[ERR_TEXT_SIZE];
  const char* script;
  int32_t line;
  {
    std::lock_guard<std::mutex> g(s_lock);
    Str_Copy(copy, sizeof copy, text ? text : "");
    script = g_errorScript;
    line = g_errorLine;
  }
  ShowDialogFor(copy, script, line);
}

// ---- message boxes ----

int Err_ShowBox(const char* caption, const char* format, ...) {
  // The first pass measures and the second writes through the copy, as a va_list cannot be used
  // twice. Unlike message texts, the format is not checked here, so it must come from the program
  // itself. The box shows at most what fits ERR_TEXT_SIZE.
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string full(size_t(n > 0 ? n : 0) + 1, '\0');
  if (n > 0) vsnprintf(full.data(), full.size(), format, again);
  va_end(again);
  char text[ERR_TEXT_SIZE];
  Str_Copy(text, sizeof text, full.c_str());
  return Plat_MessageBox(nullptr, text, caption ? caption : "", PLAT_MB_SYSTEMMODAL);
}

void Err_ResetForTest() {
  // The table is cleared before the images are freed, so no slot points into freed memory. Texts
  // obtained earlier from a loaded file become invalid. The location hook and g_quitRequested stay
  // as they are.
  std::lock_guard<std::mutex> g(s_lock);
  ClearTableLocked();
  s_messageBuffers.clear();
  g_errorTemplate[0] = 0;
  g_errorText[0] = 0;
  g_errorScript = nullptr;
  g_errorLine = 1;
  g_errorDialogShown = 0;
  g_errorDialogText = nullptr;
  g_errorDialogTitle = "ZANTRA Debug Info.";
  s_dialogText[0] = 0;
  s_dialogScript[0] = 0;
  s_dialogLine = 1;
}
