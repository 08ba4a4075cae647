// Cross-platform file references (core/files/xfsp.h).
#include "core/files/xfsp.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/text/strl.h"
#include "engine/services.h"
#include "expr/services.h"

namespace {

// The work buffer of a path taken from an icon property, and of the quoted
// literal that stores one.
constexpr int32_t kPropertyPathSize = 144;
constexpr int32_t kLiteralSize = 410;
// An icon property's item that goes when a new file is stored in it.
constexpr int16_t kDroppedItemOffset = 2000;

void empty(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}

// Lets the writers of display text pass on their buffer unchecked: a null buffer or a size below 1
// writes nothing.
void put_text(char* buffer, int32_t size, const std::string& text) {
  if (!buffer || size < 1) return;
  fsp_copy_part(buffer, size, text.c_str(), static_cast<int32_t>(text.size()));
}

int32_t char_size(const char* p) { return strl_is_single_byte(p) ? 1 : 2; }

// Every single-byte character of `from` (':' and '/' when `slash`, else
// only `from`) at byte `start` and after becomes `to`; the second bytes of
// double-byte characters are left alone.
void replace_from(std::string* text, size_t start, char from, char to, bool slash) {
  // The walk begins at byte 0 even when start is later, because only from the beginning can it
  // tell a character's first byte from its second.
  for (size_t i = 0; i < text->size();) {
    const char* p = text->c_str() + i;
    const int32_t n = char_size(p);
    // One byte replaces one byte, so the text keeps its length and the walk stays in step.
    if (n == 1 && i >= start && (*p == from || (slash && *p == '/'))) (*text)[i] = to;
    i += static_cast<size_t>(n);
  }
}

// Whether the text holds the single-byte character at byte `start` or after.
bool holds_from(const std::string& text, size_t start, char c) {
  // Walks from the beginning for the same reason as replace_from.
  for (size_t i = 0; i < text.size();) {
    const char* p = text.c_str() + i;
    const int32_t n = char_size(p);
    if (n == 1 && i >= start && *p == c) return true;
    i += static_cast<size_t>(n);
  }
  return false;
}

std::string text_of(const PathText& pt) { return pt_text(&pt); }

// The stored form of a text with its NUL, for readers that were handed
// bytes that may hold none (the text is then the bytes given).
std::string bytes_text(const uint8_t* data, int32_t size) {
  // The bytes "AB", NUL, "C" give "AB"; the three bytes "ABC" without a NUL give "ABC" and nothing
  // after them is read.
  const void* nul = std::memchr(data, 0, static_cast<size_t>(size));
  const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data)
                            : static_cast<size_t>(size);
  return std::string(reinterpret_cast<const char*>(data), length);
}

int16_t set_text(PathText* pt, const std::string& text) { return pt_set(text.c_str(), pt); }

// A new reference of the kind with the text as its (first) path; null on no
// memory.
FileRef* ref_with_path(int16_t kind, const std::string& text) {
  // The owner deletes the reference if the text cannot be set; release hands it to the caller only
  // when it is complete.
  FileRefOwner ref{xfsp_ref_new(kind)};
  if (!ref || set_text(&ref->path, text) != ERR_NONE) return nullptr;
  return ref.release();
}

// A copy of the reference through its stored form; a Macintosh reference
// with a path stores none of its other fields, which are copied as well.
FileRef* clone_ref(const FileRef& ref) {
  FileRefOwner copy{xfsp_ref_new(ref.kind())};
  if (!copy) return nullptr;
  // The extra byte keeps the buffer from being empty: a foreign reference without data has a
  // stored size of 0, and write refuses a null destination.
  std::vector<uint8_t> bytes(static_cast<size_t>(ref.stored_size(0)) + 1);
  if (ref.write(bytes.data(), 0) != ERR_NONE ||
      copy->read(bytes.data(), ref.stored_size(0)) != ERR_NONE)
    return nullptr;
  if (ref.kind() == XREF_MACINTOSH) {
    const auto& from = static_cast<const MacFileRef&>(ref);
    auto& to = static_cast<MacFileRef&>(*copy);
    to.volume = from.volume;
    to.parent = from.parent;
    std::memcpy(to.name, from.name, sizeof to.name);
    to.value = from.value;
  }
  return copy.release();
}

// The icon property's value as text; false when it cannot be evaluated.
bool property_text(const NodeFileRef* ref, std::string* out) {
  if (!ref) return false;
  // The block belongs to this function, so its text is copied into the string before it is freed.
  MemBlockRef block = ev_attr_text(ref->node, ref->property);
  if (!block) return false;
  *out = reinterpret_cast<const char*>(block);
  mem_free(block);
  return true;
}

}  // namespace

// --- References: what every kind shares --------------------------------------------------

StoredObject* FileRef::clone() const { return clone_ref(*this); }

int16_t FileRef::reserved() const { return 0; }

// An unknown kind gives a foreign reference, which keeps the bytes as they are. Null therefore
// means no memory, not a bad kind.
FileRef* xfsp_ref_new(int16_t kind) {
  switch (kind) {
    case XREF_WINDOWS:
      return new (std::nothrow) WindowsFileRef;
    case XREF_PATH_PAIR:
      return new (std::nothrow) PathPairFileRef;
    case XREF_MACINTOSH:
      return new (std::nothrow) MacFileRef;
    case XREF_INTERNET:
      return new (std::nothrow) InternetFileRef;
    default:
      return new (std::nothrow) ForeignFileRef;
  }
}

// A null path makes a reference with an empty text, so null comes back only on failure.
FileRef* xfsp_ref_path_new(const PathText* path) {
  return ref_with_path(XREF_WINDOWS, path ? text_of(*path) : std::string());
}

FileRef* xfsp_ref_url_new(const PathText* url) {
  return ref_with_path(XREF_INTERNET, url ? text_of(*url) : std::string());
}

// Converts from a Windows reference only. The other kinds have a to_kind of their own, which
// xfsp_list_resolve calls directly.
FileRef* xfsp_ref_to_kind(int16_t kind, const FileRef* ref) {
  return ref && ref->kind() == XREF_WINDOWS ? ref->to_kind(kind) : nullptr;
}

// "C:\ART\A.BMP" loses its 'C', then the leading ":\", and the rest becomes "ART:A.BMP". The share
// "\\SRV\X" becomes "SRV:X" by the same steps.
FileRef* xfsp_ref_mac_from_path(const char* path) {
  std::string text;
  if (path) {
    const size_t limit = static_cast<size_t>(XREF_MAC_PATH_MAX);
    for (const char* p = path; *p;) {
      const int32_t n = char_size(p);
      // Stops before a character that would pass the limit, so a double-byte character is not
      // halved. The drive still counts towards the limit, as it is removed later.
      if (text.size() + static_cast<size_t>(n) > limit) break;
      text.append(p, static_cast<size_t>(n));
      p += n;
    }
  }
  // A drive ("C:") or a share ("\\server") gives up its first character
  // (a single-byte one: a double-byte first character's trail byte is no
  // separator); the separators before the first folder go.
  if (text.size() > 1 && char_size(text.c_str()) == 1 &&
      (text[1] == '\\' || text[1] == '/' || text[1] == ':'))
    text.erase(0, 1);
  size_t lead = 0;
  while (lead < text.size() && (text[lead] == '\\' || text[lead] == '/' || text[lead] == ':'))
    ++lead;
  text.erase(0, lead);
  replace_from(&text, 0, '\\', ':', true);
  return ref_with_path(XREF_MACINTOSH, text);
}

void xfsp_ref_delete(FileRef* ref) { delete ref; }

// --- Kind 0: a Windows path ---------------------------------------------------------------

int32_t WindowsFileRef::stored_size(int16_t) const { return path.stored_size(); }
int16_t WindowsFileRef::read(const void* data, int32_t size) { return path.read(data, size); }
int16_t WindowsFileRef::write(void* destination, int16_t mode) const {
  return path.write(destination, mode);
}
// The older form of a Windows path is the same as the current one.
int16_t WindowsFileRef::read_older(const void* data, int32_t size) { return path.read(data, size); }
// Leaves the path in place, unlike the clear of a path pair.
int16_t WindowsFileRef::clear() { return ERR_NONE; }

// A pair made here holds the path as its first text and has no second. Asking for the Windows kind
// itself gives null, not a copy.
FileRef* WindowsFileRef::to_kind(int16_t kind) const {
  if (kind == XREF_PATH_PAIR) return ref_with_path(XREF_PATH_PAIR, text_of(path));
  if (kind == XREF_MACINTOSH) return xfsp_ref_mac_from_path(pt_text(&path));
  return nullptr;
}

void WindowsFileRef::display_text(char* buffer, int32_t size) const {
  put_text(buffer, size, text_of(path));
}

// A reference with an empty path gives null.
FileSpecRoot* WindowsFileRef::new_spec() const { return fsp_from_ref_paths(&path, nullptr); }

// --- Kind 1: a pair of paths -----------------------------------------------------------------

int32_t PathPairFileRef::stored_size(int16_t) const {
  // The 8 bytes are the two 32-bit lengths, which are both written even when the second path is
  // absent. This sum must match what write produces, because callers size their buffers by it.
  return path.stored_size() + (pt_has_text(&second) ? second.stored_size() : 0) + 8;
}

// Expects a length and its bytes, twice. Null data leaves both paths empty. After an error the
// object may be partly filled, so it should be dropped, as read_entry does.
int16_t PathPairFileRef::read(const void* data, int32_t size) {
  pt_clear(&path);
  pt_clear(&second);
  if (!data) return ERR_NONE;
  const auto* d = static_cast<const uint8_t*>(data);
  // Each inner length must stay inside the reference's own bytes.
  int64_t at = 0;
  PathText* texts[2] = {&path, &second};
  for (PathText* pt : texts) {
    if (at + 4 > size) return ERR_FILE_DAMAGED;
    // Held in 64 bits, so that a stored length such as 0xFFFFFFFF stays a large positive number
    // and fails the next test instead of turning negative.
    const int64_t length = le32_get(d + at);
    at += 4;
    if (length > size - at) return ERR_FILE_DAMAGED;
    if (length > 0) {
      if (int16_t rc = set_text(pt, bytes_text(d + at, static_cast<int32_t>(length)))) return rc;
    }
    at += length;
  }
  return ERR_NONE;
}

// The destination must have room for stored_size bytes; it is not told its size.
int16_t PathPairFileRef::write(void* destination, int16_t) const {
  if (!destination) return ERR_BAD_INDEX;
  auto* d = static_cast<uint8_t*>(destination);
  const int32_t first = path.stored_size();
  le32_put(d, static_cast<uint32_t>(first));
  std::memcpy(d + 4, pt_text(&path), static_cast<size_t>(first));
  const int32_t length = pt_has_text(&second) ? second.stored_size() : 0;
  le32_put(d + 4 + first, static_cast<uint32_t>(length));
  if (length) std::memcpy(d + 8 + first, pt_text(&second), static_cast<size_t>(length));
  return ERR_NONE;
}

// The older form holds a single path, so the second must be cleared or it would survive from
// before.
int16_t PathPairFileRef::read_older(const void* data, int32_t size) {
  pt_clear(&second);
  return path.read(data, size);
}

int16_t PathPairFileRef::clear() {
  pt_clear(&path);
  pt_clear(&second);
  return ERR_NONE;
}

// The preferred text depends on the target: the second path for Windows, the first for Macintosh,
// and the other one when the preferred one is empty.
FileRef* PathPairFileRef::to_kind(int16_t kind) const {
  if (kind == XREF_WINDOWS)
    return ref_with_path(XREF_WINDOWS, text_of(pt_has_text(&second) ? second : path));
  if (kind == XREF_MACINTOSH)
    return xfsp_ref_mac_from_path(pt_text(pt_has_text(&path) ? &path : &second));
  return nullptr;
}

// Shows "first (second)", and nothing at all when the first is empty.
void PathPairFileRef::display_text(char* buffer, int32_t size) const {
  if (!pt_has_text(&path)) return empty(buffer, size);
  put_text(buffer, size, text_of(path) + " (" + text_of(second) + ")");
}

// Prefers the first path, while to_kind for Windows prefers the second. xfsp_list_resolve goes
// through to_kind, so the two ways can name different files.
FileSpecRoot* PathPairFileRef::new_spec() const { return fsp_from_ref_paths(&path, &second); }

// --- Kind 2: a Macintosh reference ------------------------------------------------------------

namespace {
// All numbers of this form are big-endian: value at byte 0 and the flag at 4. With a path its
// stored form follows at 6; otherwise the volume is at 6, the parent at 8 and the name at 12.
constexpr int32_t kMacHead = 6;                                    // value and has-path flag
constexpr int32_t kMacNameAt = kMacHead + 6;                       // after volume and parent id
constexpr int32_t kMacNameless = kMacNameAt + XREF_MAC_NAME_SIZE;  // 76
}  // namespace

int32_t MacFileRef::stored_size(int16_t) const {
  return pt_has_text(&path) ? path.stored_size() + kMacHead : kMacNameless;
}

// clear leaves the path alone, so the path is cleared separately. Both must happen, since the data
// fills only one of the two forms and the fields of the other must not stay behind.
int16_t MacFileRef::read(const void* data, int32_t size) {
  clear();
  pt_clear(&path);
  if (!data) return ERR_NONE;
  const auto* d = static_cast<const uint8_t*>(data);
  if (size < kMacHead) return ERR_BAD_INDEX;
  value = static_cast<int32_t>(be32_get(d));
  // A nonzero flag means that the rest is a path; volume, parent and name then keep their cleared
  // values.
  if (be16_get(d + 4)) return path.read(d + kMacHead, size - kMacHead);
  if (size < kMacNameAt) return ERR_BAD_INDEX;
  volume = static_cast<int16_t>(be16_get(d + 6));
  parent = static_cast<int32_t>(be32_get(d + 8));
  // A name without its NUL in the field is cut at the field's end.
  const int32_t room = std::min<int32_t>(size - kMacNameAt, XREF_MAC_NAME_SIZE);
  const std::string text = bytes_text(d + kMacNameAt, room);
  fsp_copy_part(name, XREF_MAC_NAME_SIZE, text.c_str(), static_cast<int32_t>(text.size()));
  return ERR_NONE;
}

int16_t MacFileRef::write(void* destination, int16_t mode) const {
  if (!destination) return ERR_BAD_INDEX;
  auto* d = static_cast<uint8_t*>(destination);
  be32_put(d, static_cast<uint32_t>(value));
  const bool has_path = pt_has_text(&path) != 0;
  be16_put(d + 4, has_path ? 1 : 0);
  if (has_path) return path.write(d + kMacHead, mode);
  be16_put(d + 6, static_cast<uint16_t>(volume));
  be32_put(d + 8, static_cast<uint32_t>(parent));
  // The whole field is zeroed first, so the bytes after a short name are the same on each write.
  // Copying at most 63 bytes keeps a NUL at the end.
  std::memset(d + kMacNameAt, 0, XREF_MAC_NAME_SIZE);
  std::memcpy(d + kMacNameAt, name, strnlen(name, XREF_MAC_NAME_SIZE - 1));
  return ERR_NONE;
}

int16_t MacFileRef::read_older(const void* data, int32_t size) { return path.read(data, size); }

// The path is not touched here; read clears it itself.
int16_t MacFileRef::clear() {
  volume = 0;
  parent = 0;
  std::memset(name, 0, sizeof name);
  value = 0;
  return ERR_NONE;
}

// With a path, both targets receive the converted path. Without one only the file name is carried
// over, and the volume and parent are lost.
FileRef* MacFileRef::to_kind(int16_t kind) const {
  if (kind != XREF_WINDOWS && kind != XREF_PATH_PAIR) return nullptr;
  std::string text;
  if (pt_has_text(&path)) {
    // The 4 extra bytes are for the "C:\" that the conversion may put in front and for the NUL.
    std::vector<char> buffer(static_cast<size_t>(pt_length(&path)) + 4, 0);
    xfsp_mac_to_windows(pt_text(&path), buffer.data(), static_cast<int32_t>(buffer.size()));
    text = buffer.data();
  } else {
    text = std::string(name, strnlen(name, XREF_MAC_NAME_SIZE));
  }
  return ref_with_path(kind, text);
}

void MacFileRef::display_text(char* buffer, int32_t size) const {
  put_text(buffer, size,
           pt_has_text(&path) ? text_of(path) : std::string(name, strnlen(name, sizeof name)));
}

// There is no direct way to a spec; xfsp_list_resolve converts to a Windows reference first.
FileSpecRoot* MacFileRef::new_spec() const { return nullptr; }

// --- Kind 3: a URL ---------------------------------------------------------------------------

int32_t InternetFileRef::stored_size(int16_t) const { return path.stored_size(); }
int16_t InternetFileRef::read(const void* data, int32_t size) { return path.read(data, size); }
int16_t InternetFileRef::write(void* destination, int16_t mode) const {
  return path.write(destination, mode);
}
// The older form of a URL is its ordinary form.
int16_t InternetFileRef::read_older(const void* data, int32_t size) { return read(data, size); }
// The URL is the reference: clearing keeps it.
int16_t InternetFileRef::clear() { return ERR_NONE; }
// A URL has no counterpart among the other kinds.
FileRef* InternetFileRef::to_kind(int16_t) const { return nullptr; }
void InternetFileRef::display_text(char* buffer, int32_t size) const {
  put_text(buffer, size, text_of(path));
}
FileSpecRoot* InternetFileRef::new_spec() const { return fsp_inet_new(pt_text(&path)); }

// --- Kind 4: another platform's data -------------------------------------------------------

ForeignFileRef::~ForeignFileRef() { mem_free(data); }

int32_t ForeignFileRef::stored_size(int16_t) const { return size; }

// Keeps a copy of the bytes without interpreting them. The old data is freed first, so bytes must
// not point into this object's own data.
int16_t ForeignFileRef::read(const void* bytes, int32_t count) {
  clear();
  if (!bytes || count <= 0) return ERR_NONE;
  data = mem_dup_bytes(bytes, count);
  if (!data) return ERR_NO_MEMORY;
  // Set only once the copy exists, so a size above 0 goes with a valid data pointer, which write
  // relies on.
  size = count;
  return ERR_NONE;
}

int16_t ForeignFileRef::write(void* destination, int16_t) const {
  if (!destination) return ERR_BAD_INDEX;
  if (size > 0) std::memcpy(destination, data, static_cast<size_t>(size));
  return ERR_NONE;
}

int16_t ForeignFileRef::read_older(const void* bytes, int32_t count) {
  return path.read(bytes, count);
}

// Freeing the data must go with setting size to 0, as stored_size and write go by size alone.
int16_t ForeignFileRef::clear() {
  pt_clear(&path);
  mem_free(data);
  data = nullptr;
  size = 0;
  return ERR_NONE;
}

FileRef* ForeignFileRef::to_kind(int16_t) const { return nullptr; }
void ForeignFileRef::display_text(char* buffer, int32_t count) const {
  fsp_put_unknown(buffer, count);
}
FileSpecRoot* ForeignFileRef::new_spec() const { return nullptr; }

// --- Path conversions -------------------------------------------------------------------------

void xfsp_mac_to_dos(const char* path, char* buffer, int32_t size) {
  // The buffer is emptied before the path is read, so path must not be the same memory. A null
  // path leaves the empty text.
  empty(buffer, size);
  if (!buffer || size < 1 || !path) return;
  std::string out;
  const size_t length = std::strlen(path);
  // Tested first, because the colon and slashes of a URL would otherwise be taken for separators.
  if (fsp_is_url(path)) {
    out = path;
  } else if (length > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
    out = path;
    // Starts at byte 2 to keep the drive's colon: "C:\ART:A.BMP" becomes "C:\ART\A.BMP".
    if (holds_from(out, 2, ':')) replace_from(&out, 2, ':', '\\', true);
  } else if (path[0] == ':') {
    // One leading colon means the current folder, and each further one goes up a level. ":ART:A"
    // becomes ".\ART\A", and ":::ART:A" becomes "..\..\ART\A".
    size_t colons = 0;
    while (path[colons] == ':') ++colons;
    if (colons == 1)
      out = ".\\";
    else
      for (size_t i = 1; i < colons; ++i) out += "..\\";
    const std::string rest = path + colons;
    out += rest;
    // Slashes are turned around only when the rest also holds a colon: ":A/B" becomes ".\A/B".
    if (holds_from(rest, 0, ':')) replace_from(&out, 2, ':', '\\', true);
  } else {
    out = path;
    // The search covers the whole text but the change starts at byte 2, so a drive's colon stays:
    // "C:A:B" becomes "C:A\B". "HD:ART:A.BMP" becomes "HD\ART\A.BMP", with the volume as its first
    // folder.
    if (holds_from(out, 0, ':')) replace_from(&out, 2, ':', '\\', true);
  }
  put_text(buffer, size, out);
}

void xfsp_mac_to_windows(const char* path, char* buffer, int32_t size) {
  // As in xfsp_mac_to_dos, path must not lie in the buffer.
  empty(buffer, size);
  if (!buffer || size < 1 || !path) return;
  std::string out = path;
  if (holds_from(out, 0, ':')) {
    // The volume becomes a folder on drive C: "HD:My Art:A" turns into "C:\HD\My Art\A" and, after
    // the spaces are replaced, "C:\HD\My_Art\A". A text without a colon gets no drive. The result
    // can be 3 bytes longer than the input.
    out = "C:\\" + out;
    replace_from(&out, 2, ':', '\\', false);
  }
  replace_from(&out, 2, ' ', '_', false);
  put_text(buffer, size, out);
}

char* xfsp_value_to_dos_path(const Value* value, char* buffer, int32_t size) {
  if (!value || !buffer) return nullptr;
  const char* text = exvar_lock_data(value);
  if (!text) {
    // Each lock is paired with an unlock, also when it gave no text.
    exvar_unlock_data(value);
    return nullptr;
  }
  // The text belongs to the locked value, so it must be converted before the unlock below.
  xfsp_mac_to_dos(text, buffer, size);
  exvar_unlock_data(value);
  return buffer;
}

// --- Lists ------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kListVersion = 1;
// The older form has no header, just three entries, for kinds 0 to 2; a URL has no place in it.
constexpr int32_t kOldFormKinds = 3;

// The number of entries the list writes: up to its highest reference.
int32_t used_entries(const FileRefList& list) {
  // An entry's position is its kind, so gaps must be written too. A list with only a URL (kind 3)
  // uses 4 entries, the first three with length 0.
  int32_t used = 0;
  for (int32_t k = 0; k < XREF_KINDS; ++k)
    if (list.refs[k]) used = k + 1;
  return used;
}

// Reads one entry of `length` bytes into a new reference of the kind at its
// index; `older` uses the kind's older-form reader.
int16_t read_entry(const uint8_t* data, int32_t length, int16_t kind, bool older,
                   FileRefList* list) {
  FileRefOwner ref{xfsp_ref_new(kind)};
  if (!ref) return ERR_NO_MEMORY;
  const int16_t rc = older ? ref->read_older(data, length) : ref->read(data, length);
  if (rc != ERR_NONE) return rc;
  // Stored only after a successful read; on an error the owner deletes the half-read reference.
  list->refs[kind] = std::move(ref);
  return ERR_NONE;
}

// Reads `count` entries {32-bit length, bytes} from byte `at` on, entry i
// into kind i (entries past the kinds are skipped). Each length is checked
// against the bytes after it, never the whole. On failure the list is
// emptied.
int16_t read_entries(const uint8_t* d, int32_t size, int32_t at, uint32_t count, bool older,
                     FileRefList* list) {
  int16_t rc = ERR_NONE;
  // The count comes from the data and may be huge, but each round uses up at least 4 bytes, so the
  // loop ends when the data runs out.
  for (uint32_t i = 0; i < count && rc == ERR_NONE; ++i) {
    if (size - at < 4) {
      rc = ERR_BAD_INDEX;
      break;
    }
    const uint32_t length = le32_get(d + at);
    at += 4;
    // at never passes size, so the difference is not negative and the unsigned comparison holds.
    // With size 20 and at 12, a length of 8 is accepted and 9 is not.
    if (length > static_cast<uint32_t>(size - at)) {
      rc = ERR_BAD_INDEX;
      break;
    }
    // An index past the kinds names no reference this system knows.
    if (length && i < static_cast<uint32_t>(XREF_KINDS))
      rc = read_entry(d + at, static_cast<int32_t>(length), static_cast<int16_t>(i), older, list);
    at += static_cast<int32_t>(length);
  }
  // Entries read before the error are dropped as well, so the caller sees a whole list or an empty
  // one.
  if (rc != ERR_NONE) xfsp_list_clear(list);
  return rc;
}

}  // namespace

StoredObject* FileRefList::clone() const {
  std::unique_ptr<FileRefList> copy{xfsp_list_new()};
  if (!copy) return nullptr;
  for (int32_t k = 0; k < XREF_KINDS; ++k) {
    if (!refs[k]) continue;
    copy->refs[k].reset(clone_ref(*refs[k]));
    // One reference that cannot be copied gives up the whole copy, so a caller never gets a list
    // that lacks an entry.
    if (!copy->refs[k]) return nullptr;
  }
  copy->converted = converted;
  return copy.release();
}

int16_t FileRefList::read(const void* data, int32_t size) {
  return xfsp_list_read(data, size, this);
}
int32_t FileRefList::stored_size(int16_t) const { return xfsp_list_stored_size(this); }
int16_t FileRefList::write(void* destination, int16_t) const {
  return xfsp_list_write(destination, this);
}
int16_t FileRefList::read_older(const void* data, int32_t size) {
  return xfsp_list_read_old(data, size, this);
}
FileSpecRoot* FileRefList::resolve(int16_t* flag) { return xfsp_list_resolve(flag, this); }
void FileRefList::display_text(char* buffer, int32_t size) const {
  xfsp_list_display(this, buffer, size);
}

// Also resets the converted mark, which xfsp_list_done leaves as it is.
void xfsp_list_clear(FileRefList* list) {
  if (!list) return;
  xfsp_list_done(list);
  list->converted = 0;
}

void xfsp_list_done(FileRefList* list) {
  if (!list) return;
  for (FileRefOwner& ref : list->refs) ref.reset();
}

// Returns the version for the current form and 0 for data to be read as the older one.
int16_t xfsp_list_check(const void* data, int32_t size) {
  if (!data || size < 4) return 0;
  const auto* d = static_cast<const uint8_t*>(data);
  if (size >= 12) {
    // Added in 64 bits so that three large values cannot wrap around to a matching size. The
    // values 0, 0 and 30 in 42 bytes give 30 + 12 = 42, and the data counts as the older form
    // whatever its first number is.
    const int64_t sum = int64_t{le32_get(d)} + le32_get(d + 4) + le32_get(d + 8) + 12;
    if (sum == size) return 0;
  }
  const uint32_t version = le32_get(d);
  if (version != kListVersion) return 0;
  return static_cast<int16_t>(version);
}

// Replaces the list's contents: it is cleared before the data is looked at, and null data leaves
// it empty without an error.
int16_t xfsp_list_read(const void* data, int32_t size, FileRefList* list) {
  if (!list) return ERR_BAD_INDEX;
  xfsp_list_clear(list);
  if (!data) return ERR_NONE;
  if (xfsp_list_check(data, size) == 0) return xfsp_list_read_old(data, size, list);
  const auto* d = static_cast<const uint8_t*>(data);
  // The header is the version and the entry count, 4 bytes each; the entries start at byte 8.
  if (size < 8) return ERR_BAD_INDEX;
  return read_entries(d, size, 8, le32_get(d + 4), false, list);
}

int16_t xfsp_list_read_old(const void* data, int32_t size, FileRefList* list) {
  if (!list) return ERR_BAD_INDEX;
  xfsp_list_clear(list);
  if (!data) return ERR_NONE;
  const int16_t rc =
      read_entries(static_cast<const uint8_t*>(data), size, 0, kOldFormKinds, true, list);
  // Marks the list as read from the older form. xfsp_list_resolve reports the mark once and then
  // resets it.
  if (rc == ERR_NONE) list->converted = 1;
  return rc;
}

int32_t xfsp_list_stored_size(const FileRefList* list) {
  if (!list) return 8;
  const int32_t used = used_entries(*list);
  // The header plus a length for each entry, gaps included. A Windows reference of 20 bytes alone
  // takes 8 + 4 + 20 = 32; a URL reference of 20 bytes alone takes 8 + 16 + 20 = 44.
  int32_t size = 8 + 4 * used;
  for (int32_t k = 0; k < used; ++k)
    if (list->refs[k]) size += list->refs[k]->stored_size(0);
  return size;
}

// The destination must hold xfsp_list_stored_size bytes. An error from an entry ends the writing
// and leaves the bytes before it written.
int16_t xfsp_list_write(void* destination, const FileRefList* list) {
  if (!destination) return ERR_BAD_INDEX;
  auto* d = static_cast<uint8_t*>(destination);
  // No list writes as the empty one, in the 8 bytes its stored size gives.
  const int32_t used = list ? used_entries(*list) : 0;
  le32_put(d, kListVersion);
  le32_put(d + 4, static_cast<uint32_t>(used));
  int32_t at = 8;
  for (int32_t k = 0; k < used; ++k) {
    const FileRef* ref = list->refs[k].get();
    const int32_t length = ref ? ref->stored_size(0) : 0;
    le32_put(d + at, static_cast<uint32_t>(length));
    at += 4;
    // A gap is just its zero length, which read_entries skips.
    if (!ref) continue;
    if (int16_t rc = ref->write(d + at, 0)) return rc;
    at += length;
  }
  return ERR_NONE;
}

// Takes the reference over in every case: with a bad kind or no list it is deleted, so the caller
// must not use or free it afterwards. What was in the slot is deleted, and a null reference
// empties it.
int16_t xfsp_list_put(FileRef* ref, int16_t kind, FileRefList* list) {
  FileRefOwner owned{ref};
  if (!list || kind < 0 || kind >= XREF_KINDS) return ERR_BAD_INDEX;
  list->refs[kind] = std::move(owned);
  return ERR_NONE;
}

int16_t xfsp_list_set_native(FileRef* ref, FileRefList* list) {
  return xfsp_list_put(ref, XREF_WINDOWS, list);
}

// The list keeps ownership; the pointer is good until that slot is replaced or cleared.
FileRef* xfsp_list_get(const FileRefList* list, int16_t kind) {
  if (!list || kind < 0 || kind >= XREF_KINDS) return nullptr;
  return list->refs[kind].get();
}

// Fills one slot and leaves the others. Since xfsp_list_resolve looks at the URL first, a disk
// spec added to a list that has a URL does not change what the list resolves to.
int16_t xfsp_list_add_spec(const FileSpecRoot* spec, FileRefList* list) {
  if (!spec || !list) return ERR_BAD_INDEX;
  if (!fsp_as_file_spec(spec)) return ERR_BAD_INDEX;  // a memory spec names no file
  FileRef* ref = fsp_to_file_ref(spec);
  if (!ref) return ERR_NO_MEMORY;
  return xfsp_list_put(ref, fsp_is_internet(spec) ? XREF_INTERNET : XREF_WINDOWS, list);
}

// Tries the URL, then a Windows path with text, then the path pair or the Macintosh reference. The
// caller gets a new spec to release, or null when the list names no file.
FileSpecRoot* xfsp_list_resolve(int16_t* converted, FileRefList* list) {
  if (converted) *converted = 0;
  if (!list) return nullptr;
  if (converted) *converted = list->converted;
  // Reset even when the caller passed no pointer, so the mark is seen once at most.
  list->converted = 0;
  if (list->refs[XREF_INTERNET]) return list->refs[XREF_INTERNET]->new_spec();
  // An empty path (an older form's "" makes one) names nothing: the other
  // kinds are taken as if it were absent, and it stays stored as it was.
  if (list->refs[XREF_WINDOWS] && pt_length(&list->refs[XREF_WINDOWS]->path) > 0)
    return list->refs[XREF_WINDOWS]->new_spec();
  for (int16_t kind : {XREF_PATH_PAIR, XREF_MACINTOSH}) {
    if (!list->refs[kind]) continue;
    FileRefOwner windows{list->refs[kind]->to_kind(XREF_WINDOWS)};
    // The first of the two kinds that is present decides the result. The converted reference is
    // only a step on the way, and its owner deletes it once the spec is made.
    return windows ? windows->new_spec() : nullptr;
  }
  return nullptr;
}

// Shows the Windows reference only; a list that holds just other kinds gives an empty text.
void xfsp_list_display(const FileRefList* list, char* buffer, int32_t size) {
  empty(buffer, size);
  if (list && list->refs[XREF_WINDOWS]) list->refs[XREF_WINDOWS]->display_text(buffer, size);
}

// --- The file of an icon property -------------------------------------------------------------

StoredObject* NodeFileRef::clone() const {
  NodeFileRef* copy = xfsp_noderef_new();
  // The copy points to the same property and not to the file named there, so both follow later
  // changes of it.
  if (copy) xfsp_noderef_set(node, property, copy);
  return copy;
}

// Six little-endian bytes: the node in 4, the property in 2. Both fields are reset first, so data
// that is too short leaves them 0.
int16_t NodeFileRef::read(const void* data, int32_t size) {
  node = 0;
  property = 0;
  if (!data) return ERR_NONE;
  if (size < 6) return ERR_BAD_INDEX;
  const auto* d = static_cast<const uint8_t*>(data);
  node = le32_get(d);
  property = le16s_get(d + 4);
  return ERR_NONE;
}

int32_t NodeFileRef::stored_size(int16_t) const { return 6; }

int16_t NodeFileRef::write(void* destination, int16_t) const {
  if (!destination) return ERR_BAD_INDEX;
  auto* d = static_cast<uint8_t*>(destination);
  le32_put(d, node);
  le16s_put(d + 4, property);
  return ERR_NONE;
}

int16_t NodeFileRef::read_older(const void* data, int32_t size) { return read(data, size); }

FileSpecRoot* NodeFileRef::to_spec() { return xfsp_noderef_to_spec(this); }

void NodeFileRef::display_text(char* buffer, int32_t size) const {
  empty(buffer, size);
  std::string text;
  // A property that cannot be evaluated leaves the text emptied above.
  if (property_text(this, &text)) xfsp_mac_to_dos(text.c_str(), buffer, size);
}

NodeFileRef* xfsp_noderef_new() { return new (std::nothrow) NodeFileRef; }

int16_t xfsp_noderef_set(uint32_t node_id, int16_t property, NodeFileRef* ref) {
  if (!ref) return ERR_NONE;
  ref->node = node_id;
  ref->property = property;
  return ERR_NONE;
}

// Stores the spec's full path in the property as a quoted text. A null spec, or one whose path
// cannot be had, stores an empty one.
int16_t xfsp_noderef_set_spec(const FileSpecRoot* spec, NodeFileRef* ref) {
  if (!ref) return ERR_GENERAL;
  char literal[kLiteralSize] = {};
  if (spec && fsp_get_full_path(spec, literal, FSP_PATH_MAX) != ERR_NONE) literal[0] = 0;
  // ev_attr_compile takes the source of an expression, so the path has to be a quoted literal
  // there.
  strl_quote(literal, kLiteralSize);
  if (ev_attr_compile(ref->node, ref->property, literal) != ERR_NONE) return ERR_GENERAL;
  // Property tags stop well below the 16-bit limit; one so high has no
  // dropped item to remove.
  const int32_t dropped = ref->property + kDroppedItemOffset;
  // Property 5 drops item 2005. The sum is kept in 32 bits because 31000 + 2000 = 33000 would not
  // fit in 16, and the cast is reached only when it does.
  if (dropped <= INT16_MAX && ev_attr_remove(ref->node, static_cast<int16_t>(dropped)) != ERR_NONE)
    return ERR_GENERAL;
  return ERR_NONE;
}

// Evaluates the property, turns the text into a DOS path and makes it a full path. Each failure,
// like an empty value, gives null, and the owner then deletes the unfinished spec.
FileSpecRoot* xfsp_noderef_to_spec(NodeFileRef* ref) {
  std::string text;
  if (!property_text(ref, &text) || text.empty()) return nullptr;
  char dos[kPropertyPathSize];
  xfsp_mac_to_dos(text.c_str(), dos, kPropertyPathSize);
  FileSpecOwner spec{fsp_new()};
  if (!spec || fsp_set_path(spec.get(), dos) != ERR_NONE) return nullptr;
  // A relative path names a file beside the piece.
  char full[FSP_PATH_MAX];
  if (fsp_get_full_path(spec.get(), full, FSP_PATH_MAX) != ERR_NONE ||
      fsp_set_path(spec.get(), full) != ERR_NONE)
    return nullptr;
  return spec.release();
}

// Tests the property's own text, before any path conversion. A property that cannot be evaluated
// counts as no URL.
int16_t xfsp_noderef_is_url(NodeFileRef* ref) {
  std::string text;
  return property_text(ref, &text) && fsp_is_url(text.c_str()) ? 1 : 0;
}

void xfsp_noderef_done(NodeFileRef* ref) { delete ref; }
