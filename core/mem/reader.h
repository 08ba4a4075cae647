// A bounded reader of stored bytes: a position inside a span that can never
// pass its end. A read past the end answers 0 and sets the failed flag, which
// stays set, so a parser reads a whole layout and checks once; a sub-reader
// cuts out a record's declared length, so its fields cannot reach the next.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/mem/bytes.h"

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  size_t size() const { return size_; }
  size_t position() const { return at_; }
  size_t left() const { return size_ - at_; }
  bool failed() const { return failed_; }
  // The bytes at the position, null when none are left.
  const uint8_t* here() const { return at_ < size_ ? data_ + at_ : nullptr; }

  uint8_t u8() {
    const uint8_t* p;
    return take(1, &p) ? p[0] : 0;
  }
  uint16_t le16() {
    const uint8_t* p;
    return take(2, &p) ? le16_get(p) : 0;
  }
  uint32_t le32() {
    const uint8_t* p;
    return take(4, &p) ? le32_get(p) : 0;
  }
  uint16_t be16() {
    const uint8_t* p;
    return take(2, &p) ? be16_get(p) : 0;
  }
  uint32_t be32() {
    const uint8_t* p;
    return take(4, &p) ? be32_get(p) : 0;
  }
  // Copies n bytes out: false (out untouched) when fewer are left.
  bool bytes(void* out, size_t n) {
    const uint8_t* p;
    if (!take(n, &p)) return false;
    if (n) std::memcpy(out, p, n);
    return true;
  }
  bool skip(size_t n) {
    const uint8_t* p;
    return take(n, &p);
  }
  // Moves to an offset from the start: false past the end.
  bool seek(size_t offset) {
    if (offset > size_) return fail();
    at_ = offset;
    return true;
  }
  // The next n bytes as a reader of their own; this one moves past them. An
  // empty, failed reader (and this one failed) when fewer are left.
  ByteReader sub(size_t n) {
    const uint8_t* p;
    if (!take(n, &p)) {
      ByteReader none;
      none.failed_ = true;
      return none;
    }
    return ByteReader(p, n);
  }

 private:
  bool take(size_t n, const uint8_t** p) {
    if (failed_ || n > size_ - at_) return fail();
    *p = data_ + at_;
    at_ += n;
    return true;
  }
  bool fail() {
    failed_ = true;
    return false;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
  bool failed_ = false;
};
