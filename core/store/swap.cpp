/*
 * Reverses stored fields in place, from single words up to structures, bit fields, length-prefixed
 * tables, item chains and hash tables. Structures go through a small interpreter that walks a
 * byte-code descriptor and the data side by side, while tables and chains read their own counts
 * and check them against a size before converting the part those counts describe. The conditional
 * functions share two process-wide settings, the switch and the direction, so these must be set
 * before a conversion and stay unchanged until it ends. A refusal is kept in one shared slot,
 * which the next one overwrites, so it has to be fetched before another conversion starts.
 */
#include "core/store/swap.h"

#include <algorithm>
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/htab.h"
#include "core/mem/mem.h"

namespace {

int16_t active = 0;
// Only the bit-field functions consult this. Tables and chains take the direction as an argument,
// so a caller has to keep the two in agreement, as swap_record does.
int16_t direction_flag = 0;

// Working byte by byte, this needs no alignment, which matters because items in a chain start at
// any even offset.
void reverse(uint8_t* p, int n) { std::reverse(p, p + n); }

// Shifting a 32-bit value by 32 is undefined in C++, so the full width is answered apart. It
// occurs when a run consists of one field of 32 bits.
uint32_t low_mask(int w) { return w >= 32 ? 0xFFFFFFFFu : (1u << w) - 1; }

// Reads the widths of a bit-field run (at most `bits` of them, each at
// least 1); the position after it, null for a run with a width of 0.
const uint8_t* read_run(const uint8_t* desc, uint8_t code, int bits, int* widths, int* count) {
  // The run ends as soon as the widths fill the word, so two bit-field words in a row with the
  // same code are told apart: four pairs of width 8 under SWAP_BITS16 make two words. A width too
  // large for the rest is cut down, so 9 and 9 become 9 and 7. Since each width is at least 1, an
  // array of `bits` entries is enough.
  int sum = 0;
  *count = 0;
  while (desc && *desc == code && sum < bits && *count < bits) {
    if (desc[1] == 0) return nullptr;
    int w = std::min<int>(desc[1], bits - sum);
    widths[(*count)++] = w;
    sum += w;
    desc += 2;
  }
  return desc;
}

// Big-endian layouts place the first declared field in the top bits, little-endian ones in the
// bottom bits, so the fields change places as well as the bytes. With widths 4 and 12, going to
// native turns 0xABCD into 0xBCDA: the 0xA moves from the top to the bottom and 0xBCD moves above
// it. The other direction undoes this. Bits that a short run does not cover come out as 0.
uint32_t repack(uint32_t v, int bits, const int* widths, int count, bool to_native) {
  uint32_t out = 0;
  int from = to_native ? bits : 0, to = to_native ? 0 : bits;
  for (int i = 0; i < count; ++i) {
    int w = widths[i];
    if (to_native) {
      from -= w;
      out |= ((v >> from) & low_mask(w)) << to;
      to += w;
    } else {
      to -= w;
      out |= ((v >> from) & low_mask(w)) << to;
      from += w;
    }
  }
  return out;
}

// The interpreter over [data, end) (no bound for a null end): the position
// after the structure, null when it would pass `end`. Without `apply` it only
// measures.
uint8_t* interpret(const uint8_t* desc, uint8_t* data, const uint8_t* end, bool apply) {
  uint8_t* p = data;
  auto room = [&](int32_t n) { return !end || (p <= end && end - p >= n); };
  while (desc) {
    uint8_t code = *desc;
    switch (code) {
      case SWAP_END:
        return p;
      case SWAP_SKIP:
        if (!room(desc[1])) return nullptr;
        p += desc[1];
        desc += 2;
        break;
      case SWAP_WORD:
        if (!room(2)) return nullptr;
        if (apply) swap_word(p);
        p += 2;
        ++desc;
        break;
      case SWAP_LONG_PAIR:
        if (!room(8)) return nullptr;
        if (apply) swap_longs(p, 2);
        p += 8;
        ++desc;
        break;
      case SWAP_LONG:
        if (!room(4)) return nullptr;
        if (apply) swap_long(p);
        p += 4;
        ++desc;
        break;
      case SWAP_REAL:
        if (!room(8)) return nullptr;
        // swap_real does not look at the switch itself, unlike the other primitives used here, so
        // it is tested at the call.
        if (apply && active) swap_real(p);
        p += 8;
        ++desc;
        break;
      case SWAP_BITS16:
        if (!room(2)) return nullptr;
        if (apply) {
          // The descriptor still advances while conversion is off, because swap_bits16 returns the
          // position after the run in that case too.
          desc = swap_bits16(p, desc);
        } else {
          int widths[16], n;
          desc = read_run(desc, SWAP_BITS16, 16, widths, &n);
        }
        if (!desc) return nullptr;
        p += 2;
        break;
      case SWAP_BITS32:
        if (!room(4)) return nullptr;
        if (apply) {
          desc = swap_bits32(p, desc);
        } else {
          int widths[32], n;
          desc = read_run(desc, SWAP_BITS32, 32, widths, &n);
        }
        if (!desc) return nullptr;
        p += 4;
        break;
      // An unknown code ends the structure just as SWAP_END does, and swap_desc_size stops at the
      // same point, so measured and converted lengths agree.
      default:
        return p;
    }
  }
  return p;
}

}  // namespace

void swap_set_active(int16_t on) { active = on ? 1 : 0; }
int16_t swap_is_active() { return active; }
void swap_set_direction(int16_t to_native) { direction_flag = to_native ? 1 : 0; }
int16_t swap_get_direction() { return direction_flag; }

uint16_t swap_word(uint8_t* p) {
  if (!active || !p) return 0;
  reverse(p, 2);
  return le16_get(p);
}

uint32_t swap_long(uint8_t* p) {
  if (!active || !p) return 0;
  reverse(p, 4);
  return le32_get(p);
}

void swap_words(uint8_t* p, int32_t n) {
  if (active && p) swap_bytes16_n(p, n);
}

void swap_longs(uint8_t* p, int32_t n) {
  if (active && p) swap_bytes32_n(p, n);
}

// The value is read in the order it has now, repacked, and stored in the order it is going to, so
// no separate byte reversal is needed. Doing one as well would turn the bytes back.
const uint8_t* swap_bits16(uint8_t* p, const uint8_t* desc) {
  int widths[16], n;
  const uint8_t* after = read_run(desc, SWAP_BITS16, 16, widths, &n);
  if (!active || !p || !after) return after;
  bool to_native = direction_flag != 0;
  uint32_t v = to_native ? be16_get(p) : le16_get(p);
  if (v == 0) return after;
  uint32_t out = repack(v, 16, widths, n, to_native);
  if (to_native) {
    le16_put(p, static_cast<uint16_t>(out));
  } else {
    be16_put(p, static_cast<uint16_t>(out));
  }
  return after;
}

const uint8_t* swap_bits32(uint8_t* p, const uint8_t* desc) {
  int widths[32], n;
  const uint8_t* after = read_run(desc, SWAP_BITS32, 32, widths, &n);
  if (!active || !p || !after) return after;
  bool to_native = direction_flag != 0;
  uint32_t v = to_native ? be32_get(p) : le32_get(p);
  if (v == 0) return after;
  uint32_t out = repack(v, 32, widths, n, to_native);
  if (to_native) {
    le32_put(p, out);
  } else {
    be32_put(p, out);
  }
  return after;
}

// With no bound, the caller must know that the structure fits. A run with a width of 0 stops the
// walk after the fields before it have already been converted.
uint8_t* swap_by_desc(const uint8_t* desc, uint8_t* data) {
  return interpret(desc, data, nullptr, true);
}

uint8_t* swap_struct(uint8_t* data, const uint8_t* desc) { return swap_by_desc(desc, data); }

// Each element starts where the previous one ended, so the descriptor has to cover any padding
// between elements with SWAP_SKIP.
void swap_struct_array(uint8_t* data, const uint8_t* desc, int32_t count) {
  for (int32_t i = 0; i < count && data; ++i) data = swap_struct(data, desc);
}

// The first pass only measures and the second converts, so a structure that does not fit is left
// untouched rather than half converted.
uint8_t* swap_struct_within(uint8_t* data, const uint8_t* end, const uint8_t* desc) {
  if (!data || !end || !interpret(desc, data, end, false)) return nullptr;
  return interpret(desc, data, end, true);
}

// A descriptor of one word and three longs gives 2 + 3 * 4 = 14. The sum is kept in 64 bits, and a
// total above INT32_MAX also answers -1.
int32_t swap_desc_size(const uint8_t* desc) {
  int64_t n = 0;
  int widths[32], count;
  while (desc && n <= INT32_MAX) {
    switch (*desc) {
      case SWAP_SKIP:
        n += desc[1];
        desc += 2;
        break;
      case SWAP_WORD:
        n += 2;
        ++desc;
        break;
      case SWAP_LONG:
        n += 4;
        ++desc;
        break;
      case SWAP_LONG_PAIR:
      case SWAP_REAL:
        n += 8;
        ++desc;
        break;
      case SWAP_BITS16:
      case SWAP_BITS32: {
        // The two bit-field codes equal the width of their word in bits, so the code serves as the
        // limit of the run and, divided by 8, as its size in bytes.
        const int bits = *desc;
        desc = read_run(desc, *desc, bits, widths, &count);
        if (!desc) return -1;
        n += bits / 8;
        break;
      }
      default:  // SWAP_END and the codes that stop the interpreter
        return static_cast<int32_t>(n);
    }
  }
  return n <= INT32_MAX ? static_cast<int32_t>(n) : -1;
}

namespace {

// A field of the table in the order it will have once converted to native:
// read before conversion when going to native, as it stands otherwise (and
// always as it stands while conversion is off, since nothing changes).
uint32_t read16(const uint8_t* p, int16_t direction) {
  return direction && active ? be16_get(p) : le16_get(p);
}

uint32_t read32(const uint8_t* p, int16_t direction) {
  return direction && active ? be32_get(p) : le32_get(p);
}

}  // namespace

namespace {

// The last refusal of a converter, for the record store's damage line.
struct Refusal {
  const void* at = nullptr;
  // Only the pointer is kept, so the text must outlive the refusal; the callers here pass string
  // literals.
  const char* reason = nullptr;
};
Refusal refusal;

}  // namespace

int16_t swap_refused(const void* at, const char* reason) {
  refusal = {at, reason};
  return ERR_FILE_DAMAGED;
}

// The address is only compared with the record's range and never read through, so a refusal noted
// in a block since released does no harm here.
const char* swap_refusal(const uint8_t* data, int32_t size, int32_t* offset) {
  const auto* at = static_cast<const uint8_t*>(refusal.at);
  *offset = at && data && at >= data && at < data + size ? static_cast<int32_t>(at - data) : 0;
  return refusal.reason;
}

int16_t swap_word_table(uint8_t* p, int16_t direction, int32_t size) {
  if (!p || size < 2) return swap_refused(p, "a table's count passes the record");
  // The length has to be read before the table is converted. It counts its own word: a length of 6
  // means three words, the first being the length itself.
  uint32_t n = read16(p, direction) / 2;
  if (n * 2 > static_cast<uint32_t>(size))
    return swap_refused(p, "a table's count passes the record");
  swap_words(p, static_cast<int32_t>(n));
  return ERR_NONE;
}

int16_t swap_long_table(uint8_t* p, int16_t direction, int32_t size) {
  if (!p || size < 4) return swap_refused(p, "a table's count passes the record");
  uint32_t n = read32(p, direction) / 4;
  if (n > static_cast<uint32_t>(size) / 4)
    return swap_refused(p, "a table's count passes the record");
  swap_longs(p, static_cast<int32_t>(n));
  return ERR_NONE;
}

int16_t swap_counted_words(uint8_t* p, int16_t direction, int32_t size) {
  if (!p || size < 2) return swap_refused(p, "a table's count passes the record");
  // This count leaves out its own word, so a count of 3 needs 2 + 6 = 8 bytes and converts four
  // words.
  uint32_t n = read16(p, direction);
  if (2 + n * 2 > static_cast<uint32_t>(size))
    return swap_refused(p, "a table's count passes the record");
  swap_words(p, static_cast<int32_t>(n + 1));
  return ERR_NONE;
}

int16_t swap_counted_longs(uint8_t* p, int16_t direction, int32_t size) {
  if (!p || size < 4) return swap_refused(p, "a table's count passes the record");
  uint32_t n = read16(p, direction);
  if (4 + n * 4 > static_cast<uint32_t>(size))
    return swap_refused(p, "a table's count passes the record");
  // The two bytes between the count and the longs are left as they are. A count of 3 needs 4 + 12
  // = 16 bytes.
  swap_word(p);
  swap_longs(p + 4, static_cast<int32_t>(n));
  return ERR_NONE;
}

int16_t swap_item_chain(uint8_t* chain, int16_t direction, SwapItemVisitor visitor, void* context,
                        int32_t size) {
  if (!chain || size <= 0) return ERR_NONE;
  int32_t at = 0;
  while (at < size) {
    if (size - at < 2) return swap_refused(chain + at, "an item's tag passes the chain");
    uint8_t* item = chain + at;
    uint16_t tag = static_cast<uint16_t>(read16(item, direction));
    // Tag 0 reads the same in both orders and needs no conversion. It is tested before the length,
    // so a chain may end with just these two bytes.
    if (tag == 0) return ERR_NONE;
    if (size - at < 4) return swap_refused(item, "an item's length passes the chain");
    uint16_t length = static_cast<uint16_t>(read16(item + 2, direction));
    // Items start at even distances from the chain's start: an item at 0 with length 5 takes 4 + 5
    // + 1 bytes, and the next one is at 10. The sum is 64-bit so that it cannot overflow near the
    // largest size.
    int64_t next = int64_t{at} + 4 + length + (length & 1);
    // The item, with the pad byte of an odd length, must lie inside the
    // chain before any of it is converted.
    if (next > size) return swap_refused(item, "an item passes the end of the chain");
    // Tag and length were read beforehand, so the visitor gets usable values in both directions,
    // even when the stored header has just become big-endian. If the visitor or a later item
    // fails, the items already converted stay converted.
    swap_words(item, 2);
    if (visitor) {
      if (int16_t rc = visitor(tag, item + 4, length, direction, context)) return rc;
    }
    at = static_cast<int32_t>(next);
  }
  return ERR_NONE;
}

int16_t swap_item_chain_block(uint8_t* chain, int16_t direction, SwapItemVisitor visitor,
                              void* context) {
  return swap_item_chain(chain, direction, visitor, context, mem_size_from(chain));
}

void swap_real(uint8_t* p) {
  if (p) reverse(p, 8);
}

uint16_t swap_bytes16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

uint32_t swap_bytes32(uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

void swap_bytes16_n(uint8_t* p, int32_t n) {
  for (int32_t i = 0; p && i < n; ++i) reverse(p + 2 * i, 2);
}

void swap_bytes32_n(uint8_t* p, int32_t n) {
  for (int32_t i = 0; p && i < n; ++i) reverse(p + 4 * i, 4);
}

// The magic decides here, not the switch or the direction, and conversion goes only towards this
// machine's order. A second call finds the native magic and changes nothing.
int16_t swap_htab_block(uint8_t* block, int32_t size) {
  if (!block || size < HTAB_HEADER_SIZE)
    return swap_refused(block, "the hash table's header does not fit it");
  if (le32_get(block) == HTAB_MAGIC) return ERR_NONE;
  if (be32_get(block) != HTAB_MAGIC)
    return swap_refused(block, "the hash table's header does not fit it");
  uint32_t capacity = be32_get(block + 8);
  uint32_t value_size = be32_get(block + 20);
  // This limit keeps the 32-bit slot size below from wrapping, and with it the 64-bit product with
  // the capacity.
  if (value_size > 0xFFFF) return swap_refused(block, "the hash table's header does not fit it");
  uint64_t needed = HTAB_HEADER_SIZE + uint64_t{capacity} * (value_size + HTAB_SLOT_OVERHEAD);
  if (needed > static_cast<uint64_t>(size))
    return swap_refused(block, "the hash table's header does not fit it");
  // Capacity and value size were read in big-endian order above, since these six longs include
  // both of them.
  swap_bytes32_n(block, 6);
  for (uint32_t i = 0; i < capacity; ++i) {
    uint8_t* slot = block + HTAB_HEADER_SIZE + i * (value_size + HTAB_SLOT_OVERHEAD);
    // The slot's first two bytes stay as they are; the three longs after them take bytes 2 to 13.
    // Slots are converted whether or not they hold an entry.
    swap_bytes32_n(slot + 2, 3);
    // Values of 2 and 4 bytes are numbers; longer ones are the owner's
    // records, whose layout the table does not know.
    if (value_size == 2) swap_bytes16_n(slot + HTAB_SLOT_OVERHEAD, 1);
    if (value_size == 4) swap_bytes32_n(slot + HTAB_SLOT_OVERHEAD, 1);
  }
  return ERR_NONE;
}
