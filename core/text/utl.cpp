/*
 * Keeps millisecond totals wider than the 32-bit tick count, builds the program's version text,
 * classifies the Windows version, splices bytes in a memory block and sums data into a check
 * value. The totals rest on the 64-bit additions here, which work on two 32-bit halves. The
 * Windows version is worked out on the first request and kept in one shared state, from which the
 * yes-or-no questions about the system are answered. Displayed wording comes from the program's
 * string table.
 */
#include "core/text/utl.h"

#include <cstring>

#include "core/text/pf.h"
#include "core/text/strl.h"
#include "win/kernel/sysinfo.h"
#include "win/kernel/time.h"

// Zeroed, it counts correctly even without a start call: the first utl_ms_total adds the whole
// tick count, the value utl_ms_total_start would have stored.
MsTotal utl_program_ms{};

namespace {

// Texts of the string table.
constexpr int kVersionFormat = 2;  // "%s (%s)%s"
// Joined in this order, not by number, to form the version.
constexpr int kVersionParts[] = {3, 4, 1, 5, 6};
constexpr int kSuffixSingleByte = 8;
constexpr int kSuffixDoubleByte = 9;  // " (2-byte)"
constexpr int kAppTypeBase = 7808;    // + 1: "16-bit"
constexpr int kWindows3Text = 7816;
constexpr int kWindows95Text = 7817;
constexpr int kWindowsNtText = 7818;

constexpr int64_t kMaxInPlace = 0xFFE0;

}  // namespace

void utl_ms_total_start(MsTotal* total) {
  if (!total) return;
  uint32_t now = win::GetTickCount();
  total->last_tick = now;
  total->total = U64{0, now};
}

void utl_ms_total(MsTotal* total, U64* out) {
  if (!total) return;
  uint32_t now = win::GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
  // 0x20. Calls must therefore come less than 2^32 ms (about 49 days) apart.
  const U64 delta{0, now - total->last_tick};
  total->last_tick = now;
  u64_add_to(&total->total, &delta);
  if (out) *out = total->total;
}

int16_t u64_le(const U64* a, const U64* b) {
  if (a->high != b->high) return a->high < b->high ? 1 : 0;
  return a->low <= b->low ? 1 : 0;
}

void u64_add(const U64* a, const U64* b, U64* out) {
  uint32_t low = a->low + b->low;
  // A wrapped sum is smaller than either operand: 0xFFFFFFFF + 2 gives 1, so 1 is carried. Out may
  // be a or b, since it is written only after both are read.
  uint32_t carry = low < a->low ? 1 : 0;
  *out = U64{a->high + b->high + carry, low};
}

void u64_add_to(U64* a, const U64* b) { u64_add(a, b, a); }

void utl_version_text(char* out, int size, int16_t) {
  if (!out || size < 1) return;
  out[0] = '\0';
  char version[64] = {};
  for (int id : kVersionParts) {
    int used = static_cast<int>(std::strlen(version));
    strl_load_string(version + used, static_cast<int>(sizeof version) - used, id, 0);
  }
  char platform[32];
  char suffix[32];
  char format[32];
  strl_load_string(platform, sizeof platform, kAppTypeBase, 1);
  strl_load_string(suffix, sizeof suffix,
                   strl_is_dbcs_system() ? kSuffixDoubleByte : kSuffixSingleByte, 0);
  strl_load_string(format, sizeof format, kVersionFormat, 0);
  if (!version[0] || !platform[0] || !format[0]) return;
  pf_sprintf(out, size, format, static_cast<const char*>(version),
             static_cast<const char*>(platform), static_cast<const char*>(suffix));
}

void cfg_version_text(char* out, int size) { utl_version_text(out, size, 1); }

void utl_windows_version_fill(WindowsVersion* out, win::DWORD version, win::DWORD win_flags) {
  if (!out) return;
  *out = WindowsVersion{};
  out->major = win::LOBYTE(win::LOWORD(version));
  out->minor = win::HIBYTE(win::LOWORD(version));
  // A minor version in tens loses its zero, so 3.10 is shown as 3.1, while 11 and 95 stay as they
  // are.
  if (out->minor % 10 == 0) out->minor /= 10;
  int text_id;
  // The NT flag is tested first, because NT 4 would otherwise pass the version test for Windows
  // 95.
  if (win_flags & win::WF_WINNT) {
    out->windows_nt = 1;
    text_id = kWindowsNtText;
  } else if (out->major != 3 || out->minor > 11) {
    out->windows95 = 1;
    text_id = kWindows95Text;
  } else {
    out->windows3 = 1;
    text_id = kWindows3Text;
  }
  char format[64];
  strl_load_string(format, sizeof format, text_id, 0);
  out->text_length =
      static_cast<int16_t>(pf_sprintf(out->text, sizeof out->text, format, out->major, out->minor));
}

namespace {
struct VersionState {
  WindowsVersion version;
  bool made = false;
};
VersionState version_state;
}  // namespace

const WindowsVersion* utl_windows_version() {
  VersionState& v = version_state;
  if (!v.made) {
    utl_windows_version_fill(&v.version, win::GetVersion(), win::GetWinFlags());
    v.made = true;
  }
  return &v.version;
}

// The next request refills the same object, so pointers handed out earlier then show the new
// values.
void utl_windows_version_forget() { version_state.made = false; }

int16_t utl_is_nt() { return utl_windows_version()->windows_nt; }

int16_t utl_new_look() {
  const WindowsVersion* v = utl_windows_version();
  return v->windows95 || (v->windows_nt && v->major > 3) ? 1 : 0;
}

int16_t utl_new_ui_mode() { return 0; }

// Replaces remove bytes at offset by insert bytes and answers the offset just past them, or -1.
// With used 10, offset 4, remove 2 and insert 5, the 4 tail bytes move from 6 to 9 and the answer
// is 9. A used of -1 means the whole block; a null source inserts zeros.
int32_t utl_splice_bytes(MemBlockRef block, int32_t used, int32_t offset, int32_t remove,
                         const void* source, int32_t insert) {
  // A bare handle is no address to move bytes at.
  if (reinterpret_cast<uintptr_t>(block) < 0x10000) return -1;
  // Offsets count from the block's first byte: a pointer into its middle
  // would move and resize bytes past its end.
  int32_t size = mem_size(block);
  if (mem_size_from(block) != size) return -1;
  if (used == -1) used = size;
  if (used < 0 || used > size || offset < 0 || remove < 0 || insert < 0) return -1;
  if (offset > used) offset = used;
  // Bytes beyond the used ones are not there to remove.
  if (remove > used - offset) remove = used - offset;
  int64_t new_size = int64_t{used} - remove + insert;
  // Refused before anything moves: a block resized in place holds at most
  // kMaxInPlace bytes.
  if (insert != remove && new_size > kMaxInPlace) return -1;
  int32_t tail = used - offset - remove;
  // Growing comes before the move, to make room for the tail; shrinking waits until the tail has
  // moved down, or it would be cut off.
  if (insert > remove && !mem_resize_in_place(block, static_cast<int32_t>(new_size), 0)) return -1;
  mem_move(block + offset + insert, block + offset + remove, tail);
  if (source) {
    mem_move(block + offset, source, insert);
  } else {
    mem_fill(block + offset, 0, insert);
  }
  if (insert < remove && !mem_resize_in_place(block, static_cast<int32_t>(new_size), 0)) return -1;
  return offset + insert;
}

uint32_t utl_checksum(const void* data, int32_t length) {
  auto value = static_cast<uint32_t>(length);
  const auto* p = static_cast<const uint8_t*>(data);
  // The last 1 to 4 bytes count only through the length: 9 bytes add two words and leave one byte
  // out. Null data gives the length alone.
  for (int32_t remaining = p ? length : 0; remaining > 4; remaining -= 4, p += 4) {
    value += uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    value |= static_cast<uint16_t>(remaining);
  }
  return value;
}
