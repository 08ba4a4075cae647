// Stored objects: objects that can be written into piece data and read back
// from it. This is the base as far as the path text
// (core/files/fsp_class.h) needs it; the file references and their lists (a
// later module) derive from it too and complete it.
#pragma once
#include <cstdint>

class StoredObject {
 public:
  // A new copy, or null when the class cannot copy itself.
  virtual StoredObject* clone() const = 0;
  // Bytes of the stored form (the default form).
  virtual int32_t stored_size() const = 0;
  // Sets the object from its stored form of `size` bytes: 0 or an error.
  virtual int16_t read(const void* data, int32_t size) = 0;
  // Bytes of the stored form in the given mode.
  virtual int32_t stored_size(int16_t mode) const = 0;
  // Writes the stored form (stored_size(mode) bytes): 0 or an error.
  virtual int16_t write(void* destination, int16_t mode) const = 0;
  // Sets the object from the older stored form (class-specific).
  virtual int16_t read_older(const void* data, int32_t size) = 0;

 protected:
  StoredObject() = default;
  StoredObject(const StoredObject&) = default;
  StoredObject& operator=(const StoredObject&) = default;
  ~StoredObject() = default;
};
