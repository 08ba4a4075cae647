// Record files: [owner's header][74-byte store header][record data][directory].
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "tools/piecekit/piecekit.h"

namespace pk {

// Builds binary records field by field in a growing byte buffer and packs finished records into
// one file image. The multi-byte appends first grow the buffer, then let put_w and put_l fill it,
// so the byte order is settled there for both. write_record_file lays down a zeroed header, the
// data and the directory in that sequence, noting offsets as the buffer grows, and patches the
// header last because its sizes are not known sooner.
Fields& Fields::u8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

Fields& Fields::w(uint16_t v) {
  size_t at = bytes_.size();
  bytes_.resize(at + 2);
  put_w(at, v);
  return *this;
}

Fields& Fields::l(uint32_t v) {
  size_t at = bytes_.size();
  bytes_.resize(at + 4);
  put_l(at, v);
  return *this;
}

Fields& Fields::real(double v) {
  uint8_t b[8];
  std::memcpy(b, &v, 8);  // the host is little-endian, as the player's platform
  if (order_ == Order::big) std::reverse(b, b + 8);
  bytes_.insert(bytes_.end(), b, b + 8);
  return *this;
}

Fields& Fields::raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Fields& Fields::zeros(size_t n) {
  bytes_.resize(bytes_.size() + n);
  return *this;
}

namespace {

// The first field takes the lowest bits in little order and the highest in big order. For 16 bits,
// {3, 5} then {13, 1} gives 5 | 1 << 3 = 0x000D in little order and 5 << 13 | 1 = 0xA001 in big.
// In big order the widths must not add up to more than `bits`, or the shift goes negative.
uint32_t pack(std::initializer_list<std::pair<int, uint32_t>> fields, int bits, Order order) {
  uint32_t v = 0;
  int at = order == Order::little ? 0 : bits;
  for (auto [width, value] : fields) {
    // Shifting a 32-bit value by 32 is undefined, so a full-width field gets its mask directly.
    uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    if (order == Order::little) {
      v |= (value & mask) << at;
      at += width;
    } else {
      at -= width;
      v |= (value & mask) << at;
    }
  }
  return v;
}

}  // namespace

Fields& Fields::bits16(std::initializer_list<std::pair<int, uint32_t>> fields) {
  return w(static_cast<uint16_t>(pack(fields, 16, order_)));
}

Fields& Fields::bits32(std::initializer_list<std::pair<int, uint32_t>> fields) {
  return l(pack(fields, 32, order_));
}

// The length word counts the data without the pad byte: three bytes of data give length 3 but take
// 8 bytes in all, so items keep an even size.
Fields& Fields::item(uint16_t tag, const Bytes& data) {
  w(tag).w(static_cast<uint16_t>(data.size())).raw(data);
  if (data.size() & 1) u8(0);
  return *this;
}

Fields& Fields::pad_to(size_t offset) {
  if (bytes_.size() < offset) bytes_.resize(offset);
  return *this;
}

// Overwrites bytes that are already there and never grows the buffer, so at + 1 must lie inside
// it.
void Fields::put_w(size_t at, uint16_t v) {
  if (order_ == Order::little) {
    bytes_[at] = static_cast<uint8_t>(v);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
  } else {
    bytes_[at] = static_cast<uint8_t>(v >> 8);
    bytes_[at + 1] = static_cast<uint8_t>(v);
  }
}

void Fields::put_l(size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) {
    int shift = order_ == Order::little ? 8 * k : 8 * (3 - k);
    bytes_[at + k] = static_cast<uint8_t>(v >> shift);
  }
}

Bytes deflate_bytes(const Bytes& bytes) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(length);
  if (compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    // Even empty input deflates to a few bytes, so an empty result can only mean failure.
    return {};
  }
  out.resize(length);
  return out;
}

namespace {

constexpr int32_t kHeaderSize = 74;

bool converted_kind(int16_t type) {
  return (type >= 1 && type <= 42) || (type >= 50 && type <= 62) || type == -2 || type == -3;
}

}  // namespace

Layout write_record_file(const FileOptions& options, const std::vector<Record>& records) {
  const bool old = options.version < 5;
  // Old directories are written in this platform's order only.
  const Order order = old ? Order::little : options.order;
  const int32_t data_offset = static_cast<int32_t>(options.owner_header.size());
  Layout out;
  out.header_at = data_offset;
  // Must equal what the directory loop writes for one entry, since the spare entries are sized by
  // it: 2+4+4 = 10 for version 2, 2+2+4+4+4 = 16 for the other old ones.
  out.dir_entry_size = options.version == 2 ? 10 : old ? 16 : 30;

  Fields f(order);
  f.raw(options.owner_header).zeros(kHeaderSize);
  struct Placed {
    const Record* record;
    int32_t offset, stored, size, method;
  };
  std::vector<Placed> placed;
  for (const Record& r : records) {
    Bytes stored = r.compress ? deflate_bytes(r.data) : r.data;
    int32_t at = stored.empty() ? 0 : static_cast<int32_t>(f.size());
    f.raw(stored);
    placed.push_back({&r, at, static_cast<int32_t>(stored.size()),
                      static_cast<int32_t>(r.data.size()), r.compress ? 2 : 1});
    // Filled in the caller's order, not the directory's, so index i here is records[i].
    out.record_at.push_back(at);
    out.stored_size.push_back(static_cast<int32_t>(stored.size()));
  }
  std::vector<Placed> sorted = placed;
  // Stable, so records sharing a number keep the caller's order in the directory.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Placed& a, const Placed& b) {
    return a.record->number < b.record->number;
  });

  const int32_t data_end = static_cast<int32_t>(f.size());
  out.dir_at = data_end;
  for (const Placed& p : sorted) {
    if (options.version == 2) {
      // Counted from the store header plus 32: with a 100-byte owner header, data at 174 is stored
      // as 106.
      f.w(static_cast<uint16_t>(p.record->number))
          .l(static_cast<uint32_t>(p.offset - data_offset + 32))
          .l(static_cast<uint32_t>(p.stored));
    } else if (old) {
      f.w(static_cast<uint16_t>(p.record->number)).w(0).zeros(4).l(p.offset).l(p.stored);
    } else {
      int16_t type = p.record->type;
      f.l(static_cast<uint32_t>(static_cast<int32_t>(p.record->number)))
          .w(static_cast<uint16_t>(type))
          .w(converted_kind(type) ? options.type_swap_flags : 1)
          .l(p.stored)
          .l(p.size)
          .w(static_cast<uint16_t>(p.method))
          .u8(order == Order::little ? 1 : 2)
          .u8(0)
          .l(0)
          .l(p.offset)
          .w(0);
    }
  }
  // Spare entries are zeros that count in the directory size but not in the record count.
  f.zeros(static_cast<size_t>(options.spare_entries) * out.dir_entry_size);
  const int32_t dir_size = static_cast<int32_t>(f.size()) - data_end;
  const int32_t end = static_cast<int32_t>(f.size());
  // What remains is the record data alone: end 734, directory 60, owner header 100 and store
  // header 74 leave 500.
  const int32_t area = end - dir_size - data_offset - kHeaderSize;

  size_t h = data_offset;
  f.put_l(h + 0, static_cast<uint32_t>(options.version));
  f.put_l(h + 4, end);
  f.put_l(h + 8, area);
  f.put_l(h + 12, dir_size);
  f.put_l(h + 16, static_cast<uint32_t>(records.size()));
  f.put_l(h + 20, data_end);
  f.put_l(h + 24, 0);
  f.put_l(h + 28, area);
  f.put_w(h + 54, options.indexed ? 1 : 0);
  Bytes bytes = f.bytes();
  bytes[h + 56] = order == Order::little ? 1 : 2;
  out.bytes = std::move(bytes);
  return out;
}

bool save(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in its fail state, so this one test covers the open as well as
  // the write.
  return static_cast<bool>(file);
}

}  // namespace pk
