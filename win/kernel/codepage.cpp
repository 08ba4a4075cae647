/*
 * Changes case in Windows-1252 and converts its text to and from UTF-8. Case mapping works byte by
 * byte, and the string forms are built on the single-byte ones. Both conversions share one table
 * for 0x80 to 0x9F: cp1252_to_utf8 indexes it by byte, while utf8_to_cp1252 searches it for the
 * code point. Outside that range byte and code point are equal.
 */
#include "win/kernel/codepage.h"

namespace win {
namespace {

// Unicode of 0x80-0x9F in Windows-1252; 0 marks the five undefined bytes.
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t to_unicode(uint8_t c) {
  if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80] ? kHigh[c - 0x80] : c;
  return c;
}

// Three bytes are enough, as the highest code point to_unicode yields is 0x2122. The euro sign,
// 0x20AC, becomes E2 82 AC.
void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

uint8_t cp1252_upper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  // 0xF7 is the division sign, not a letter. 0xDF, the sharp s, has no capital here and stays, and
  // 0xFF is mapped below because subtracting 0x20 would give 0xDF.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return c;
  }
}

uint8_t cp1252_lower(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<uint8_t>(c + 0x20);
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

char cp1252_upper(char c) { return static_cast<char>(cp1252_upper(static_cast<uint8_t>(c))); }

std::string cp1252_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = cp1252_upper(c);
  return out;
}

bool cp1252_same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (cp1252_upper(a[i]) != cp1252_upper(b[i])) return false;
  return true;
}

std::string cp1252_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) put_utf8(out, to_unicode(static_cast<uint8_t>(ch)));
  return out;
}

bool utf8_to_cp1252(std::string_view utf8, std::string& out) {
  // The input must not view this string, which is emptied before reading starts.
  out.clear();
  bool exact = true;
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    uint32_t cp = 0;
    // The lead byte's high bits give the length; 0 means a stray continuation byte or an invalid
    // lead.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > utf8.size()) {
      out += '?';
      exact = false;
      ++i;
      continue;
    }
    cp = len == 1 ? b : b & (0x7F >> len);
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      uint8_t cont = static_cast<uint8_t>(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cont & 0x3F);
    }
    // Overlong forms and surrogates are not text: "\xC0\xAF" must not turn
    // into a '/' inside a file name.
    static constexpr uint32_t kMinOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMinOfLength[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    // A bad sequence loses only its first byte, so reading can resume at a valid character inside
    // it; C0 AF gives two question marks.
    i += ok ? len : 1;
    if (!ok) {
      out += '?';
      exact = false;
      continue;
    }
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    int found = -1;
    // An undefined slot matches the control of its own number: U+0081 gives 0x81, but U+0080 finds
    // nothing because that slot holds the euro sign.
    for (int k = 0; k < 32; ++k)
      if ((kHigh[k] != 0 && kHigh[k] == cp) || (kHigh[k] == 0 && cp == 0x80u + k)) found = k;
    if (found >= 0) {
      out += static_cast<char>(0x80 + found);
    } else {
      out += '?';
      exact = false;
    }
  }
  return exact;
}

}  // namespace win
