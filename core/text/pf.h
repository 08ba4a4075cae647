// The program's own formatter: error and alert texts with positional
// arguments, diagnostic lines, kilobyte counts, far pointers and plug-in
// values, written into a caller's buffer and never beyond it.
//
// Directives: "%", then optionally "#", "0", digits, then optionally "$"
// followed again by an optional "0" and digits, then optionally "l" or "L",
// then the conversion character. Digits before "$" are an argument position
// (1-based, in 4-byte slots), the digits after it the width; without "$" the
// digits are the width.
//
//   d D    signed decimal: "-", then the width filling, then the digits
//   u V    unsigned decimal
//   x X    hexadecimal, upper-case digits; "#" prints "0x" first
//   c C    the low byte as one character
//   s S P  text (4-byte pointer); a null pointer prints "<null>"
//   p      4-byte far pointer as SSSS:OOOO, segment first
//   k K    4-byte count in kilobytes rounded up; "#" appends "K"
//   v      the text of a PluxValue (4-byte pointer), "<null>" for null
//   %      "%"
// Any other character makes the "%" plain text, and what follows it is read
// as text again. Only d, u, x and their upper-case forms are filled to the
// width ("0" with the "0" flag, else blanks; sign, "0x" and "K" not counted).
//
// Integers are 2 bytes wide unless "l" or "L" is given. A format beginning
// with "%$" makes every integer 4 bytes wide and takes each directive without
// a position from the second slot; the "%$" is not printed.
//
// Arguments lie in a packed list as the caller pushed them: int16_t and
// uint16_t take 2 bytes, int32_t, uint32_t and pointers 4 bytes (an int is an
// int32_t here; pass int16_t to a plain "%d"). A directive reads its width of
// bytes at the current position and moves past them. A pointer is seen as
// its low 32 bits where bytes are read, and a text or value pointer is found
// only where it was pushed; bytes read outside the list are 0.
#pragma once
#include <array>
#include <cstdint>
#include <span>

class PfArg {
 public:
  constexpr PfArg(int16_t value) : bits_(static_cast<uint16_t>(value)), width_(2) {}
  constexpr PfArg(uint16_t value) : bits_(value), width_(2) {}
  constexpr PfArg(int32_t value) : bits_(static_cast<uint32_t>(value)), width_(4) {}
  constexpr PfArg(uint32_t value) : bits_(value), width_(4) {}
  PfArg(const void* pointer)
      : bits_(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer))),
        width_(4),
        pointer_(pointer),
        is_pointer_(true) {}

  uint32_t bits() const { return bits_; }
  int width() const { return width_; }
  const void* pointer() const { return pointer_; }
  bool is_pointer() const { return is_pointer_; }

 private:
  uint32_t bits_;
  int width_;
  const void* pointer_ = nullptr;
  bool is_pointer_ = false;
};

using PfArgList = std::span<const PfArg>;

// Writes at most size - 1 characters and a NUL after the last one (further
// output is dropped); answers the characters written. A size below 1 writes
// nothing and answers 0.
int pf_vsprintf(char* buffer, int size, const char* format, PfArgList args);

template <typename... Args>
int pf_sprintf(char* buffer, int size, const char* format, const Args&... args) {
  const std::array<PfArg, sizeof...(Args)> list{PfArg(args)...};
  return pf_vsprintf(buffer, size, format, list);
}
