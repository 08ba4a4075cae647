/*
 * Formats text in one pass over the format string. Plain characters are copied, and each "%" is
 * read by parse into a Directive, whose conversion then picks how many argument bytes ArgReader
 * fetches and how they are printed. The arguments carry no link to their directives: a running
 * byte position joins the two, so a directive of the wrong width shifts all the unpositioned ones
 * after it. Output goes through one object that counts the room left and drops what does not fit.
 */
#include "core/text/pf.h"

#include <algorithm>
#include <cstring>

#include "core/text/strl.h"
#include "ext/services.h"
#include "win/kernel/ansi.h"

namespace {

// The argument list as the packed bytes the caller pushed.
class ArgReader {
 public:
  // Holds only a view of the list; the arguments must outlive the reader.
  explicit ArgReader(PfArgList args) : args_(args) {}

  // Puts the bytes together lowest first, across argument borders if need be: int16_t 1 followed
  // by int16_t 2, read 4 bytes wide, gives 0x00020001.
  uint32_t bytes(int32_t position, int width) const {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(byte(position + i)) << (8 * i);
    return value;
  }

  // A pointer can be followed only where it was pushed; anything else read
  // as one is no pointer at all.
  const void* pointer(int32_t position) const {
    // Only an exact hit on the start of an argument counts. A pointer pushed after one int16_t
    // starts at 2, so asking at 0 or 4 does not find it.
    int32_t offset = 0;
    for (const PfArg& arg : args_) {
      if (offset == position) return arg.is_pointer() ? arg.pointer() : nullptr;
      if (offset > position) break;
      offset += arg.width();
    }
    return nullptr;
  }

 private:
  uint8_t byte(int32_t position) const {
    // A position of 0 before "$" leads to byte -4, which reads as zeros.
    if (position < 0) return 0;
    int32_t offset = 0;
    for (const PfArg& arg : args_) {
      // Earlier arguments were passed over already, so position - offset lies between 0 and 3 and
      // the shift stays below 32 bits.
      if (position < offset + arg.width())
        return static_cast<uint8_t>(arg.bits() >> (8 * (position - offset)));
      offset += arg.width();
    }
    return 0;
  }

  PfArgList args_;
};

// Writes into the caller's buffer. The sum of written_ and room_ stays what it was at the start,
// which keeps the place for the NUL free.
class Output {
 public:
  Output(char* buffer, int room) : buffer_(buffer), room_(room) {}

  void put(char c) {
    if (room_ <= 0) return;
    buffer_[written_++] = c;
    --room_;
  }
  void put(const char* text) {
    while (*text && room_ > 0) put(*text++);
  }
  void repeat(char c, int count) {
    // A count of zero or less prints nothing, which is how a number longer than its width comes
    // out unfilled.
    for (int i = 0; i < count && room_ > 0; ++i) put(c);
  }
  // The plug-in value printer writes straight into the room that is left.
  void put_value(const PluxValue* value) {
    // The printer takes its room as a 16-bit number, so a larger rest is offered as 32767.
    int16_t room = static_cast<int16_t>(std::min(room_, 0x7FFF));
    int n = nexovalue_to_text(room, buffer_ + written_, value);
    // Whatever length comes back, written_ must not leave the room offered, or later writes would
    // land outside the buffer.
    n = std::clamp(n, 0, static_cast<int>(room));
    written_ += n;
    room_ -= n;
  }
  int finish() {
    // This index is always inside the buffer, since the room given at the start was size - 1.
    buffer_[written_] = '\0';
    return written_;
  }

 private:
  char* buffer_;
  int room_;
  int written_ = 0;
};

bool is_digit(const char* p) {
  // Full-width digits have a class of their own and so end a number here.
  if (strl_is_dbcs_system()) return strl_char_class(p) == STRL_CLASS_DIGIT;
  return *p >= '0' && *p <= '9';
}

// Digits of a value, most significant first, in `out` (at least 11 bytes).
int digits_of(uint32_t value, uint32_t base, char* out) {
  char reversed[12];
  int n = 0;
  // The body runs at least once, so that zero prints as "0". The largest 32-bit value has 10
  // decimal digits.
  do {
    reversed[n++] = "0123456789ABCDEF"[value % base];
    value /= base;
  } while (value);
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  out[n] = '\0';
  return n;
}

// One directive as written. Width may be negative, which means no filling, and position counts
// from 1 and matters only with positional set.
struct Directive {
  bool alternate = false;
  bool zero = false;
  int width = 0;
  bool positional = false;
  uint16_t position = 0;
  bool wide = false;
  char conversion = 0;
};

// Reads one directive after its "%"; answers the conversion character's
// place. Numbers wrap at 16 bits as the original's did.
const char* parse(const char* d, Directive& out) {
  if (*d == '#') {
    out.alternate = true;
    ++d;
  }
  if (*d == '0') {
    out.zero = true;
    ++d;
  }
  uint16_t number = 0;
  // The wrap makes 65541 read as 5.
  for (; is_digit(d); ++d) number = static_cast<uint16_t>(number * 10 + (*d - '0'));
  // The digits so far were a position, so the zero flag and the number start afresh: "%2$05d" is
  // argument 2, zero filled, width 5.
  if (*d == '$') {
    ++d;
    out.positional = true;
    out.position = number;
    out.zero = false;
    if (*d == '0') {
      out.zero = true;
      ++d;
    }
    number = 0;
    for (; is_digit(d); ++d) number = static_cast<uint16_t>(number * 10 + (*d - '0'));
  }
  // Going through int16_t turns 40000 into a negative width.
  out.width = static_cast<int16_t>(number);
  if (*d == 'l' || *d == 'L') {
    out.wide = true;
    ++d;
  }
  // This is the NUL when the format ends inside a directive; the caller has to check for it.
  out.conversion = *d;
  return d;
}

void put_number(Output& out, const Directive& d, const char* prefix, uint32_t magnitude,
                uint32_t base) {
  char digits[12];
  // Only the digits count against the width, and the prefix goes before the filling: -5 with
  // "%05d" prints "-00005".
  int n = digits_of(magnitude, base, digits);
  out.put(prefix);
  out.repeat(d.zero ? '0' : ' ', d.width - n);
  out.put(digits);
}

}  // namespace

int pf_vsprintf(char* buffer, int size, const char* format, PfArgList args) {
  if (!buffer || size < 1) return 0;
  // The last byte is held back for the NUL that finish writes.
  Output out(buffer, size - 1);
  ArgReader reader(args);
  int32_t position = 0;
  const char* f = format ? format : "";
  bool four_byte_mode = f[0] == '%' && f[1] == '$';
  if (four_byte_mode) f += 2;

  while (*f) {
    // Set again on each round, so every unpositioned directive reads the second slot instead of
    // moving on through the list.
    if (four_byte_mode) position = 4;
    if (*f != '%') {
      // A double-byte character is copied whole, so its second byte is not examined as format
      // text.
      const char* next = strl_is_dbcs_system() ? win::AnsiNext(f) : f + 1;
      while (f < next) out.put(*f++);
      continue;
    }
    Directive d;
    const char* conversion = parse(f + 1, d);
    // strchr also finds the NUL that ends the set, so a format ending after "%" needs the second
    // test. Only the "%" is passed over here: "%5z" prints as it stands.
    if (!std::strchr("dDuVxXcCsSPpkKv%", d.conversion) || !d.conversion) {
      out.put('%');
      ++f;
      continue;
    }
    f = conversion + 1;
    // Positions count 4-byte slots, so "%3$s" reads at byte 8. Unpositioned directives after it go
    // on from there, unless the format began with "%$".
    if (d.positional) position = (static_cast<int32_t>(d.position) - 1) * 4;
    int width = (d.wide || four_byte_mode) ? 4 : 2;
    auto integer = [&] {
      uint32_t v = reader.bytes(position, width);
      position += width;
      return v;
    };
    auto pointer = [&] {
      const void* p = reader.pointer(position);
      position += 4;
      return p;
    };

    switch (d.conversion) {
      case 'd':
      case 'D': {
        uint32_t v = integer();
        bool negative = width == 2 ? (v & 0x8000) != 0 : (v & 0x80000000u) != 0;
        // Subtracting unsigned gives the magnitude without negating a signed minimum: 0xFFFE at
        // width 2 becomes 2, and 0x8000 becomes 32768.
        uint32_t magnitude = negative ? (width == 2 ? 0x10000u - v : 0u - v) : v;
        put_number(out, d, negative ? "-" : "", magnitude, 10);
        break;
      }
      case 'u':
      case 'V':
        put_number(out, d, "", integer(), 10);
        break;
      case 'x':
      case 'X':
        put_number(out, d, d.alternate ? "0x" : "", integer(), 16);
        break;
      case 'c':
      case 'C':
        // The whole integer is consumed although only its low byte prints.
        out.put(static_cast<char>(integer() & 0xFF));
        break;
      case 's':
      case 'S':
      case 'P': {
        const void* text = pointer();
        out.put(text ? static_cast<const char*>(text) : "<null>");
        break;
      }
      case 'p': {
        char digits[12];
        uint32_t v = reader.bytes(position, 4);
        position += 4;
        // The added 0x10000 forces a fifth digit, which keeps leading zeros: 0x0012 becomes
        // "10012" and prints from its second digit as "0012".
        digits_of(0x10000u | (v >> 16), 16, digits);
        out.put(digits + 1);
        out.put(':');
        digits_of(0x10000u | (v & 0xFFFF), 16, digits);
        out.put(digits + 1);
        break;
      }
      case 'k':
      case 'K': {
        // Rounded up without the sum that would overflow near 4 GB.
        uint32_t v = reader.bytes(position, 4);
        position += 4;
        char digits[12];
        // A started kilobyte counts as one: 1024 prints 1 and 1025 prints 2.
        digits_of(v / 1024 + (v % 1024 != 0), 10, digits);
        out.put(digits);
        if (d.alternate) out.put('K');
        break;
      }
      case 'v': {
        const void* value = pointer();
        if (value)
          out.put_value(static_cast<const PluxValue*>(value));
        else
          out.put("<null>");
        break;
      }
      case '%':
        out.put('%');
        break;
    }
  }
  return out.finish();
}
