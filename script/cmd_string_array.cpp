// Command 102: conversion between numbers and text, extraction and removal
// of characters, width and case conversion of text, and resizing,
// insertion, deletion and re-initialisation of arrays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "script/args.h"
#include "script/cmd_var.h"
#include "script/var.h"

namespace {

constexpr size_t TEXT_SIZE = 4096;   // results of the width conversions hold at most 4095 bytes

const char BOX_RESIZE_NOT_1D[] =
    "\x94\x7a\x97\xf1\x83\x54\x83\x43\x83\x59\x82\xf0\x95\xcf\x8d\x58\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x82\xaa\x81\x41\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82\x50\x8e\x9f\x8c\xb3"
    "\x94\x7a\x97\xf1\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
const char BOX_BAD_SIZE[] =
    "\x95\xcf\x8d\x58\x8c\xe3\x82\xcc\x94\x7a\x97\xf1\x83\x54\x83\x43\x83\x59\x82\xaa\x95\x73\x90\xb3\x82\xc5"
    "\x82\xb7\x81\x42";
const char BOX_INSERT_NOT_1D[] =
    "\x94\x7a\x97\xf1\x91\x7d\x93\xfc\x8f\x88\x97\x9d\x82\xf0\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xdc"
    "\x82\xb5\x82\xbd\x82\xaa\x81\x41\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82\x50\x8e\x9f\x8c\xb3\x94\x7a"
    "\x97\xf1\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
const char BOX_DELETE_NOT_1D[] =
    "\x94\x7a\x97\xf1\x8d\xed\x8f\x9c\x8f\x88\x97\x9d\x82\xf0\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xdc"
    "\x82\xb5\x82\xbd\x82\xaa\x81\x41\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82\x50\x8e\x9f\x8c\xb3\x94\x7a"
    "\x97\xf1\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";

// Full-width forms of printable ASCII 0x20..0x7E. JIS X 0208 has no
// straight quotes: '"' and '\'' take the closing quotation marks.
constexpr uint16_t FULL_ASCII[95] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  // sp ! " # $ % & '
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // ( ) * + , - . /
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 0..7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 8 9 : ; < = > ?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // @ A..G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // H..O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // P..W
    0x8277, 0x8278, 0x8279, 0x816D, 0x815F, 0x816E, 0x814F, 0x8151,  // X Y Z [ \ ] ^ _
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // ` a..g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // h..o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // p..w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160,          // x y z { | } ~
};

// Full-width forms of the half-width katakana 0xA1..0xDF (one character
// each: a voiced-sound mark stays a separate character).
constexpr uint16_t FULL_KANA[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342,  // A1..A8
    0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, 0x815B,  // A9..B0
    0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E,  // B1..B8
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E,  // B9..C0
    0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C,  // C1..C8
    0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E,  // C9..D0
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A,  // D1..D8
    0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,          // D9..DF
};

uint16_t FullOf(uint8_t c) {
  if (c >= 0x20 && c <= 0x7E) return FULL_ASCII[c - 0x20];
  if (c >= 0xA1 && c <= 0xDF) return FULL_KANA[c - 0xA1];
  return 0;
}

// The single byte whose full-width form is code, or 0. The extension-area
// straight quotes map back too.
uint8_t HalfOf(uint16_t code) {
  if (code == 0xFA57) return '"';
  if (code == 0xFA56) return '\'';
  for (int c = 0x20; c <= 0xDF; c++) {
    if (FullOf(uint8_t(c)) == code) return uint8_t(c);
  }
  return 0;
}

// Case pairs of double-byte characters: [upperFirst, upperLast] maps to
// lowerFirst + offset. Full-width Latin, Greek and Cyrillic (whose lower
// half skips 0x847F).
struct CasePair {
  uint16_t upperFirst, upperLast, lowerFirst;
};
constexpr CasePair CASE_PAIRS[] = {
    {0x8260, 0x8279, 0x8281},
    {0x839F, 0x83B6, 0x83BF},
    {0x8440, 0x844E, 0x8470},
    {0x844F, 0x8460, 0x8480},
};

uint16_t UpperOf(uint16_t code) {
  for (const auto& p : CASE_PAIRS) {
    uint16_t lowerLast = uint16_t(p.lowerFirst + (p.upperLast - p.upperFirst));
    if (code >= p.lowerFirst && code <= lowerLast) return uint16_t(p.upperFirst + (code - p.lowerFirst));
  }
  return code;
}
uint16_t LowerOf(uint16_t code) {
  for (const auto& p : CASE_PAIRS) {
    if (code >= p.upperFirst && code <= p.upperLast) return uint16_t(p.lowerFirst + (code - p.upperFirst));
  }
  return code;
}

size_t CharLength(const std::string& s, size_t at) {
  return at + 1 < s.size() && Str_IsLead(uint8_t(s[at])) ? 2 : 1;
}

// The text of a string element ("" outside the variable).
std::string ElementText(uint32_t id, int64_t index) {
  const char* s = Var_ElemGetString(id, index);
  return s ? std::string(s) : std::string();
}

int Fail(uint32_t code) {
  Var_Report(code);
  return -1;
}

// Bytes [begin, end) of the start-th character (counted from 1; 0 and 1
// both the first) and count characters; -1 after reporting startCode or
// countCode when they run beyond the text.
int FindRange(const std::string& text, int64_t start, int64_t count, uint32_t startCode, uint32_t countCode,
              size_t* begin, size_t* end) {
  size_t length = text.size();
  size_t b = 0;
  for (int64_t step = 1; step < start; step++) {
    b += CharLength(text, b);
    if (b >= length) return Fail(startCode);
  }
  size_t e = b;
  for (int64_t step = 0; step < count; step++) {
    if (e >= length) return Fail(countCode);
    e += CharLength(text, e);
  }
  *begin = b;
  *end = e < length ? e : length;
  return 0;
}

bool Given(uint32_t p) { return g_argSlot[p] != 0; }
int64_t IntArg(uint32_t p) { return Given(p) ? g_argInt[g_argSlot[p]] : 0; }

int ShowBox(const char* text) {
  Err_ShowBox("", "%s", text);
  return -1;
}

// Conversion between a number and its text; the destination must be of
// the other kind.
int Convert(uint32_t src, int64_t si, uint32_t dst, int64_t di) {
  const VarRecord* s = Var_Record(src);
  const VarRecord* d = Var_Record(dst);
  uint8_t st = s ? s->type : 0, dt = d ? d->type : 0;
  bool sNumeric = st == VAR_TYPE_INT || st == VAR_TYPE_FLOAT;
  bool dNumeric = dt == VAR_TYPE_INT || dt == VAR_TYPE_FLOAT;
  if ((sNumeric && dNumeric) || st == dt) return Fail(CMD_VAR_ERR_CONVERT_TYPES);
  char buf[512];
  if (st == VAR_TYPE_INT) {
    snprintf(buf, sizeof buf, "%lld", (long long)Var_GetInt(src, si));
    Var_SetString(dst, di, buf);
    return 0;
  }
  if (st == VAR_TYPE_FLOAT) {
    snprintf(buf, sizeof buf, "%f", Var_GetFloat(src, si));
    Var_SetString(dst, di, buf);
    return 0;
  }
  std::string text = ElementText(src, si);
  size_t len = text.size();
  if (len >= 2 && text[0] == '0' && text[1] == 'x') {
    // Hexadecimal: digits up to the first other byte, at most 16.
    uint64_t v = 0;
    size_t digits = 0;
    for (size_t k = 2; k < len; k++, digits++) {
      char c = text[k];
      int h = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (h < 0) break;
      if (digits < 16) v = v << 4 | uint64_t(h);
    }
    if (digits == 0 || digits > 16) return -1;   // unreadable: no report
    Var_SetNumber(dst, di, int64_t(v));
    return 0;
  }
  bool fraction = false;
  for (char c : text) {
    if (c == '.') fraction = true;
    else if (c != '-' && (c < '0' || c > '9')) return Fail(CMD_VAR_ERR_NOT_NUMBER);
  }
  if (fraction) {
    Var_SetDouble(dst, di, strtod(text.c_str(), nullptr));
    return 0;
  }
  // Digits after an optional minus up to the first other byte; saturating.
  size_t i = 0;
  bool negative = i < len && text[i] == '-';
  if (negative) i++;
  uint64_t v = 0;
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; i < len && text[i] >= '0' && text[i] <= '9'; i++) {
    uint64_t digit = uint64_t(text[i] - '0');
    if (v > (limit - digit) / 10) {
      v = limit;
      break;
    }
    v = v * 10 + digit;
  }
  int64_t value = negative ? (v == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(v)) : int64_t(v);
  Var_SetNumber(dst, di, value);
  return 0;
}

// Appends one character (1 or 2 bytes) when the result stays within limit
// bytes; false when it does not fit.
bool Put(std::string& out, uint16_t code, bool twoBytes, size_t limit) {
  size_t need = twoBytes ? 2 : 1;
  if (out.size() + need > limit) return false;
  if (twoBytes) out.push_back(char(code >> 8));
  out.push_back(char(code & 0xFF));
  return true;
}

// Width and case conversions: every character of text through the
// conversion of parameter kind. The width conversions build their result in
// a 4096-byte buffer: it ends before the first character that does not fit.
std::string MapText(const std::string& text, int kind) {
  size_t limit = kind == 11 || kind == 12 ? TEXT_SIZE - 1 : SIZE_MAX;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLength(text, i);
    if (kind == 7 || kind == 9) {   // ASCII letters only: built in place, never longer
      if (n == 1) {
        char c = text[i];
        if (kind == 7 && c >= 'a' && c <= 'z') c = char(c - 32);
        if (kind == 9 && c >= 'A' && c <= 'Z') c = char(c + 32);
        out.push_back(c);
      } else {
        out.append(text, i, 2);
      }
      i += n;
      continue;
    }
    bool fits;
    if (n == 1) {
      uint8_t c = uint8_t(text[i]);
      if (kind == 11 && FullOf(c)) fits = Put(out, FullOf(c), true, limit);
      else if (kind == 8 && c >= 'a' && c <= 'z') fits = Put(out, uint8_t(c - 32), false, limit);
      else if (kind == 10 && c >= 'A' && c <= 'Z') fits = Put(out, uint8_t(c + 32), false, limit);
      else fits = Put(out, c, false, limit);
    } else {
      uint16_t code = uint16_t(uint8_t(text[i]) << 8 | uint8_t(text[i + 1]));
      uint8_t half = kind == 12 ? HalfOf(code) : 0;
      if (half) fits = Put(out, half, false, limit);
      else if (kind == 8) fits = Put(out, UpperOf(code), true, limit);
      else if (kind == 10) fits = Put(out, LowerOf(code), true, limit);
      else fits = Put(out, code, true, limit);
    }
    if (!fits) break;
    i += n;
  }
  return out;
}

// Element i of a one-dimensional variable := element j (or cleared when j
// is -1).
void CopyElement(uint32_t id, uint8_t type, int64_t i, int64_t j) {
  switch (type) {
    case VAR_TYPE_INT: Var_SetNumber(id, i, j < 0 ? 0 : Var_GetInt(id, j)); break;
    case VAR_TYPE_FLOAT: Var_SetDouble(id, i, j < 0 ? 0.0 : Var_GetFloat(id, j)); break;
    case VAR_TYPE_STRING: {
      std::string text = j < 0 ? std::string() : ElementText(id, j);
      Var_SetString(id, i, text.c_str());
      break;
    }
    default: break;
  }
}

int Resize(uint32_t id) {
  VarRecord* r = Var_Record(id);
  if (!r || r->dims != 1) return ShowBox(BOX_RESIZE_NOT_1D);
  uint8_t n = g_argSlot[13];
  int64_t size = Vm_ApplyAssignOp(g_argOp[n], int64_t(r->sizes[0]), g_argInt[n]);
  if (size < 1) return ShowBox(BOX_BAD_SIZE);
  if (size != int64_t(r->sizes[0]) && Var_Resize1D(id, size) != 0) return -1;
  return 0;
}

int Insert(uint32_t id) {
  VarRecord* r = Var_Record(id);
  if (!r || r->dims != 1) return ShowBox(BOX_INSERT_NOT_1D);
  int64_t p = IntArg(14);
  int64_t n = r->count;
  if (p < 0) return 0;   // a position before the array inserts nothing
  if (p < n - 1) {
    for (int64_t i = n - 1; i > p; i--) CopyElement(id, r->type, i, i - 1);
    CopyElement(id, r->type, p, -1);
  } else {
    CopyElement(id, r->type, n - 1, -1);
  }
  return 0;
}

int Delete(uint32_t id) {
  VarRecord* r = Var_Record(id);
  if (!r || r->dims != 1) return ShowBox(BOX_DELETE_NOT_1D);
  int64_t p = int32_t(uint32_t(uint64_t(IntArg(15))));
  int64_t n = r->count;
  if (p < 0) return 0;   // a position before the array deletes nothing
  if (p < n - 1) {
    for (int64_t i = p; i < n - 1; i++) CopyElement(id, r->type, i, i + 1);
    CopyElement(id, r->type, n - 1, -1);
  } else {
    CopyElement(id, r->type, p, -1);
  }
  return 0;
}

bool IsString(uint32_t id) {
  const VarRecord* r = Var_Record(id);
  return r && r->type == VAR_TYPE_STRING;
}

}  // namespace

int Cmd_StringArrayOps() {
  if (Vm_FetchArgs(102) != 0) return -1;
  uint8_t s0 = g_argSlot[0], s1 = g_argSlot[1];
  uint32_t src = s0 ? g_argVarId[s0] : 0;
  int64_t si = s0 ? g_argVarIndex[s0] : 0;
  uint32_t dst = s1 ? g_argVarId[s1] : src;
  int64_t di = s1 ? g_argVarIndex[s1] : si;

  bool stringOp = Given(2) || Given(3);
  for (uint32_t p = 7; p <= 12; p++) stringOp = stringOp || Given(p);
  if (!Given(6) && stringOp && (!IsString(src) || (s1 && !IsString(dst)))) return Fail(CMD_VAR_ERR_NOT_STRING);

  if (Given(6)) return Convert(src, si, dst, di);
  if (Given(3) || Given(2)) {
    bool extract = Given(3);
    std::string text = ElementText(src, si);
    size_t begin, end;
    if (FindRange(text, IntArg(4), IntArg(5), extract ? CMD_VAR_ERR_EXTRACT_START : CMD_VAR_ERR_REMOVE_START,
                  extract ? CMD_VAR_ERR_EXTRACT_COUNT : CMD_VAR_ERR_REMOVE_COUNT, &begin, &end) != 0) {
      return -1;
    }
    std::string out = extract ? text.substr(begin, end - begin) : text.substr(0, begin) + text.substr(end);
    Var_ElemSetStringChecked(dst, di, out.data(), out.size());
    return 0;
  }
  for (int kind : {11, 12, 7, 8, 9, 10}) {
    if (!Given(uint32_t(kind))) continue;
    std::string out = MapText(ElementText(src, si), kind);
    Var_ElemSetStringChecked(dst, di, out.data(), out.size());
  }
  if (Given(13) && Resize(src) != 0) return -1;
  if (Given(14) && Insert(src) != 0) return -1;
  if (Given(15) && Delete(src) != 0) return -1;
  if (Given(16)) {
    uint32_t masks[3] = {0, 0, 0};
    for (uint32_t p = 17; p <= 28; p++) {
      if (Given(p)) masks[(p - 17) / 4] |= 1u << ((p - 17) % 4);
    }
    Var_ReinitByMask(-1, masks[0], masks[1], masks[2]);
  }
  return 0;
}
