/*
 * Locates, writes and checks the header that stands before a record store. The store enters
 * through ver_header_callback, which turns the mode into a header position, hands back where the
 * data begins and, when there is a handle, passes the work to ver_header_io. A read goes through
 * ver_compare to judge the stored level, and a refused kind tag gets a second look under its
 * sibling tag. Nothing is kept between calls.
 */
#include "core/store/ver.h"

#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/store/rm.h"
#include "core/store/swap.h"
#include "core/text/strl.h"
#include "core/text/syserr.h"
#include "win/kernel/resource.h"

namespace {

constexpr int32_t kMzProbe = 64;
constexpr int32_t kMzOffsetAt = 0x20;
constexpr int16_t kVersionString = 3;
constexpr int16_t kVersionLine = 582;

// The Macintosh form of an "A" tag is the same kind written by this
// platform's tools: "ACRS" and "WCRS" and their siblings.
uint32_t ver_windows_form(uint32_t tag) {
  static const uint32_t pairs[][2] = {{ver_tag("ACRS"), ver_tag("WCRS")},
                                      {ver_tag("ALIB"), ver_tag("WLIB")},
                                      {ver_tag("AMOD"), ver_tag("WMOD")},
                                      {ver_tag("ACLP"), ver_tag("WCLP")}};
  for (const auto& p : pairs)
    if (p[0] == tag) return p[1];
  // Zero means no sibling, so the callback makes no second read.
  return 0;
}

}  // namespace

int32_t ver_find_appended(const FileSpecRoot* spec, FileHandle handle) {
  FileHandle h = handle;
  if (!h) {
    if (!spec) return 0;
    h = fs_open(spec, FS_OPEN_READ);
    if (!h) return 0;
  }
  uint8_t probe[kMzProbe] = {};
  int32_t got = fs_read(h, probe, kMzProbe, 0, 0);
  // Only a handle opened here is closed; the caller's stays open.
  if (!handle) fs_close(h);
  if (got != kMzProbe || probe[0] != 'M' || probe[1] != 'Z') return 0;
  // An offset with the top bit set turns negative here and counts as none, like zero.
  int32_t at = static_cast<int32_t>(le32_get(probe + kMzOffsetAt));
  return at > 0 ? at : 0;
}

int32_t ver_program() {
  // The version lives in the string table; without it the program is not
  // whole.
  char text[16] = {};
  if (strl_load_string(text, sizeof text, 0, kVersionString) <= 0)
    syserr_internal("%s, %d", "version", kVersionLine);
  // The loaded text only proves the resource is present; the number comes from the constant.
  return VER_WRITER;
}

// Negative levels grow newer downwards. With b and c both -7, a stored -5 is too old, -7 passes
// and -8 is too new.
int16_t ver_compare(int32_t a, int32_t b, int32_t c) {
  if (a >= 0) {
    if (b < 0 || a < b) return ERR_FORMAT_TOO_OLD;
    return a == b ? ERR_NONE : ERR_FILE_DAMAGED;
  }
  if (a > b) return ERR_FORMAT_TOO_OLD;
  return a >= c ? ERR_NONE : ERR_FORMAT_TOO_NEW;
}

void ver_swap_header(uint8_t header[VER_HEADER_SIZE]) { swap_bytes32_n(header + 8, 2); }

int16_t ver_header_io(int16_t write, FileHandle handle, int32_t position, uint32_t* kind_tag,
                      int32_t program_level, int32_t* level, int32_t* writer) {
  uint8_t h[VER_HEADER_SIZE] = {};
  if (write) {
    // The wildcard kind leaves the file untouched yet reports success.
    if (*kind_tag == VER_TAG_ANY) return ERR_NONE;
    le32_put(h, *kind_tag);
    le32_put(h + 4, ~*kind_tag);
    // A null pointer or a zero value selects the default, here and for the level below.
    le32_put(h + 8, static_cast<uint32_t>(writer && *writer ? *writer : VER_WRITER));
    le32_put(h + 12, static_cast<uint32_t>(level && *level ? *level : program_level));
    fs_set_error(0);
    if (fs_write(handle, h, VER_HEADER_SIZE, 0, position) != VER_HEADER_SIZE) return FS_ERR_FULL;
    return ERR_NONE;
  }
  if (fs_read(handle, h, VER_HEADER_SIZE, 0, position) != VER_HEADER_SIZE) return ERR_FILE_DAMAGED;
  uint32_t tag = le32_get(h), check = le32_get(h + 4);
  // A tag plus its complement is always all ones, whatever the letters.
  if (tag + check != 0xFFFFFFFFu)
    return std::memcmp(h, "Copyrigh", 8) == 0 ? ERR_PGM_NOT_CONVERTED : ERR_FILE_DAMAGED;
  if (*kind_tag != VER_TAG_ANY) {
    if (tag != *kind_tag) return ERR_WRONG_FILE_TYPE;
    int16_t rc = ver_compare(static_cast<int32_t>(le32_get(h + 12)), program_level, program_level);
    if (rc == ERR_FORMAT_TOO_NEW) {
      // A header written in the other byte order.
      ver_swap_header(h);
      int16_t again =
          ver_compare(static_cast<int32_t>(le32_get(h + 12)), program_level, program_level);
      rc = again == ERR_NONE || again == ERR_FORMAT_TOO_OLD ? again : ERR_FORMAT_TOO_NEW;
    }
    // Leaving here keeps the caller's tag, level and writer unchanged.
    if (rc) return rc;
  }
  *kind_tag = tag;
  if (level) *level = static_cast<int32_t>(le32_get(h + 12));
  if (writer) *writer = static_cast<int32_t>(le32_get(h + 8));
  return ERR_NONE;
}

int16_t ver_header_callback(int16_t mode, FileHandle handle, int32_t* data_offset,
                            uint32_t kind_tag, uint32_t* level) {
  // Positions come from the file: reckoned in 64 bits, and a store that
  // would begin beyond a 32-bit offset is damaged.
  int64_t position = 0;
  // Mode 2 puts the header at the end of the file, and mode 1 puts it 32 bytes before the given
  // data offset. Otherwise an appended piece is looked for, and position 0 serves when there is
  // none.
  if (mode == 2) {
    if (handle) {
      position = fs_get_length(handle);
      if (position < 0) return fs_get_error() ? fs_get_error() : FS_ERR_BAD_SEEK;
    }
  } else if (mode == 1) {
    position = int64_t{*data_offset} - VER_DATA_AFTER_HEADER;
  } else if (handle) {
    position = ver_find_appended(nullptr, handle);
  }
  if (position < 0 || position + VER_DATA_AFTER_HEADER > INT32_MAX) return ERR_FILE_DAMAGED;
  *data_offset = static_cast<int32_t>(position + VER_DATA_AFTER_HEADER);
  // Without a handle the call only reckons the data offset.
  if (!handle) return ERR_NONE;
  int32_t stored = static_cast<int32_t>(level ? *level : 0);
  uint32_t tag = kind_tag;
  if (mode != 0) {
    int32_t writer = ver_program();
    return ver_header_io(1, handle, static_cast<int32_t>(position), &tag, VER_LEVEL, &stored,
                         &writer);
  }
  int16_t rc = ver_header_io(0, handle, static_cast<int32_t>(position), &tag, VER_LEVEL, &stored);
  if (rc == ERR_WRONG_FILE_TYPE) {
    if (uint32_t other = ver_windows_form(kind_tag)) {
      tag = other;
      int16_t again =
          ver_header_io(0, handle, static_cast<int32_t>(position), &tag, VER_LEVEL, &stored);
      // Only "too old" replaces the first answer. A sibling file that reads without error is still
      // reported as the wrong type.
      if (again == ERR_FORMAT_TOO_OLD) rc = again;
    }
  }
  if (!rc && level) *level = static_cast<uint32_t>(stored);
  return rc;
}
