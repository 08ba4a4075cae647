// Disk specs (a DOS path split into its parts) and memory specs.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/files/fsp_class.h"
#include "core/files/xfsp.h"
#include "core/mem/err.h"
#include "core/text/strl.h"
#include "win/kernel/dos.h"
#include "win/kernel/files.h"
#include "win/kernel/sysinfo.h"

namespace {

// The part words are 16-bit: no text of a disk spec is longer.
constexpr int32_t kMaxText = 0x7FFF;
// Room for 12 bytes and the NUL, as in "FILENAME.TXT" (8 + 1 + 3 characters).
constexpr int32_t kShortName = 13;

// Gives the failing getters a valid empty string to leave behind; a null buffer or a size of 0 is
// left alone.
void empty(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}

// Any single-byte character before the ':' passes, so "1:" does too; a caller that needs a real
// letter must check the range, as free_space_parts does. The test of text[0] comes first so that
// an empty text is not read past its NUL.
bool has_drive_letter(const char* text) {
  return text[0] && strl_is_single_byte(text) && text[1] == ':';
}

// The drive is inside this part, since dir_end counts from the start of the path; a dir_end of 0
// gives an empty text.
std::string dir_part(const DiskFileSpec& spec) {
  return std::string(pt_text(&spec.path), static_cast<size_t>(spec.dir_end));
}

// The doubling of '&' for menus: each '&' written twice, ending before the
// first character (or pair) that would pass size - 1 bytes.
void double_ampersands(const char* text, char* buffer, int32_t size) {
  if (!buffer || size < 1) return;
  int32_t used = 0;
  for (const char* p = text; *p;) {
    bool single = strl_is_single_byte(p);
    int32_t step = single ? 1 : 2;
    // step is what is read and need is what is written. They differ just for a single-byte '&',
    // which reads 1 and writes 2.
    int32_t need = single && *p == '&' ? 2 : step;
    // One byte stays free for the NUL. "A&B" with size 4 gives "A&&", and with size 3 gives "A",
    // because 1 + 2 would pass 2 and a pair is not split.
    if (used + need > size - 1) break;
    // A double-byte character needs 2 bytes as well, so need alone does not tell it from an '&'.
    if (need == 2 && single) {
      buffer[used++] = '&';
      buffer[used++] = '&';
    } else {
      std::memcpy(buffer + used, p, static_cast<size_t>(step));
      used += step;
    }
    p += step;
  }
  buffer[used] = 0;
}

}  // namespace

// --- Disk specs ---------------------------------------------------------------------

int16_t DiskFileSpec::clear() {
  pt_clear(&path);
  flags = 0;
  // An offset of 0 can mean "absent" or "at the start", so the flags decide which parts exist. The
  // offsets must still go back to 0, because equals compares them too.
  drive_length = dir_end = name_start = name_length = 0;
  volume_word = 0;
  return ERR_NONE;
}

int16_t DiskFileSpec::kind() const { return FSP_KIND_DISK; }

// Keeps the whole text in path and records the parts as offsets into it. "C:\DOCS\A.TXT" gives
// drive_length 2, dir_end 8, name_start 8 and name_length 5, with all four flags set. Null counts
// as an empty text, which leaves an empty spec.
int16_t DiskFileSpec::parse(const char* given) {
  // The text may be this file spec's own, which clearing frees.
  std::string copy = given ? given : "";
  const char* text = copy.c_str();
  clear();
  int32_t length = static_cast<int32_t>(copy.size());
  // Checked before any offset is cast to int16_t. The spec is already cleared here, so a text that
  // is too long leaves it empty.
  if (length > kMaxText) return ERR_BAD_INDEX;
  // The text built from the parts is the text itself.
  int16_t result = pt_set(text, &path);
  if (result) return result;
  bool drive = has_drive_letter(text);
  int32_t name_at = 0;
  // Without a directory the name starts right after the drive, if there is one: "C:A.TXT" has
  // name_at 2 and no FSP_HAS_DIR.
  if (const char* name = fsp_name_start(text)) {
    dir_end = static_cast<int16_t>(name - text);
    flags |= FSP_HAS_DIR;
    name_at = dir_end;
  } else if (drive) {
    name_at = 2;
  }
  if (drive) {
    drive_length = 2;
    flags |= FSP_HAS_DRIVE;
  }
  // A text that ends with its directory has no name; name_start then stays 0 and not dir_end.
  if (text[name_at]) {
    name_start = static_cast<int16_t>(name_at);
    name_length = static_cast<int16_t>(length - name_at);
    flags |= FSP_HAS_NAME;
    // The search starts at the name, so a dot in a folder's name does not count as an extension.
    if (strl_chr(text + name_at, '.')) flags |= FSP_HAS_EXT;
  }
  return ERR_NONE;
}

// An unknown form returns ERR_NONE and leaves the buffer untouched, so the caller should not count
// on a text there.
int16_t DiskFileSpec::display_name(char* buffer, int32_t size, int16_t form) const {
  if (!buffer || size < 1) return ERR_NONE;
  const char* text = pt_text(&path);
  int32_t length = pt_length(&path);
  switch (form) {
    case FSP_SHOW_NAME:
    case FSP_SHOW_MENU_PATH: {
      if (!pt_has_text(&path)) {
        fsp_put_unknown(buffer, size);
        return ERR_NONE;
      }
      // Sized by the path and not by the caller's buffer, so the full text fits before it is
      // shortened; the zero fill supplies the NUL that the memcpy leaves out.
      std::vector<char> work(static_cast<size_t>(length) + 1, 0);
      if (form == FSP_SHOW_NAME)
        get_name(work.data(), length + 1);
      else
        std::memcpy(work.data(), text, static_cast<size_t>(length));
      int16_t result = fsp_shorten_for_display(work.data(), size);
      if (result) return result;
      if (form == FSP_SHOW_NAME) {
        fsp_copy_part(buffer, size, work.data(), length);
      } else {
        // Doubling comes after shortening and can make the text longer than size again, so
        // double_ampersands gets its own limit, never above FSP_PATH_MAX.
        int32_t bound = size < FSP_PATH_MAX ? size : FSP_PATH_MAX;
        double_ampersands(work.data(), buffer, bound);
      }
      return ERR_NONE;
    }
    case FSP_SHOW_PATH:
    // For a disk spec forms 3 and 4 show the same full path as FSP_SHOW_PATH.
    case 3:
    case 4:
      fsp_copy_part(buffer, size, text, length);
      return ERR_NONE;
    default:
      return ERR_NONE;
  }
}

// The old contents go first, so a failure returns 2 with an empty spec.
int16_t DiskFileSpec::make_temp_name() {
  clear();
  char name[FSP_PATH_MAX] = {};
  if (!win::GetTempFileName(0, "untit", 0, name)) return 2;
  return parse(name);
}

// Takes over just the text of the spec the list resolves to, by parsing it again, and releases
// that spec on both ways out. A list that yields no path returns ERR_NONE and leaves this spec
// unchanged. Resolving also resets the list's converted mark, so a caller that passes null cannot
// learn of it afterwards.
int16_t DiskFileSpec::set_from_refs(FileRefList* list, int16_t* converted) {
  int16_t flag = 0;
  FileSpecRoot* resolved = xfsp_list_resolve(converted ? converted : &flag, list);
  const FileSpec* spec = fsp_as_file_spec(resolved);
  if (!spec || !pt_has_text(&spec->path)) {
    fsp_pool_release(resolved);
    return ERR_NONE;
  }
  int16_t result = parse(pt_text(&spec->path));
  fsp_pool_release(resolved);
  return result;
}

// Replaces the drive and directory and keeps the name. With "C:\A\N.TXT" and the text "D:\WORK",
// the new part is "D:\WORK\": 8 bytes replace 5, change is 3, and name_start moves from 5 to 8.
int16_t DiskFileSpec::set_dir(const char* text) {
  if (!text) text = "";
  std::string given = text;
  if (!given.empty()) {
    // The last character is found by stepping back a whole character, because the last byte of a
    // double-byte character can have the value of a backslash without being a separator.
    const char* last = strl_prev_char(given.c_str(), given.c_str() + given.size(), nullptr);
    if (!(*last == '\\' && strl_is_single_byte(last))) given += '\\';
  }
  if (static_cast<int32_t>(given.size()) > FSP_PATH_MAX - 1) return ERR_BAD_INDEX;
  // A temporary spec does the splitting, so a text that fails to parse leaves this one as it was.
  DiskFileSpec temp;
  int16_t result = temp.parse(given.c_str());
  if (result) return result;
  // Its directory part, or its drive when it has no directory (a text whose
  // last separator is the trail byte of a double-byte character has none).
  int32_t taken = (temp.flags & FSP_HAS_DIR) ? temp.dir_end : temp.drive_length;
  std::string dir(pt_text(&temp.path), static_cast<size_t>(taken));
  // The span to replace starts at byte 0 and covers the old directory with its drive, or the drive
  // alone.
  int32_t part = (flags & FSP_HAS_DIR) ? dir_end : drive_length;
  // Tested before the splice, since the shifted name_start must still fit in 16 bits.
  if (pt_length(&path) - part + static_cast<int32_t>(dir.size()) > kMaxText) return ERR_BAD_INDEX;
  int32_t change = 0;
  result = pt_splice(dir.c_str(), 0, &part, &change, &path);
  if (result) return result;
  // Only the position of the name moves; its length and its extension flag stay valid.
  if (flags & FSP_HAS_NAME) name_start = static_cast<int16_t>(name_start + change);
  dir_end = static_cast<int16_t>(part);
  drive_length = temp.drive_length;
  flags = static_cast<uint8_t>((flags & ~FSP_HAS_DRIVE) | (temp.flags & FSP_HAS_DRIVE));
  if (!(flags & FSP_HAS_DIR))
    flags |= FSP_HAS_DIR;
  else if (given.empty())
    flags &= static_cast<uint8_t>(~FSP_HAS_DIR);
  return ERR_NONE;
}

// The text includes the drive and the closing separator, so a name can be appended to it directly.
// With no directory the result is 2 and the buffer is emptied.
int16_t DiskFileSpec::get_dir(char* buffer, int32_t size) const {
  if (!(flags & FSP_HAS_DIR)) {
    empty(buffer, size);
    return 2;
  }
  fsp_copy_part(buffer, size, pt_text(&path), dir_end);
  return ERR_NONE;
}

// The path holds just "C:", and the backslash is added here to give "C:\". make_absolute takes the
// first two characters again to drop it.
int16_t DiskFileSpec::get_drive(char* buffer, int32_t size) const {
  if (!(flags & FSP_HAS_DRIVE)) {
    empty(buffer, size);
    return 2;
  }
  std::string drive(pt_text(&path), static_cast<size_t>(drive_length));
  drive += '\\';
  fsp_copy_part(buffer, size, drive.c_str(), static_cast<int32_t>(drive.size()));
  return ERR_NONE;
}

// Any folder or drive in the text is ignored, since only the name that parse finds is used.
// Setting "B.TXT" on "C:\A\LONG.DOC" replaces 8 bytes at 5 with 5 and gives "C:\A\B.TXT".
int16_t DiskFileSpec::set_name(const char* text) {
  DiskFileSpec temp;
  int16_t result = temp.parse(text);
  if (result) return result;
  char name[kShortName] = {};
  if (temp.flags & FSP_HAS_NAME)
    fsp_copy_part(name, sizeof name, pt_text(&temp.path) + temp.name_start, temp.name_length);
  // Measured after the copy, because the 13-byte buffer may have cut the name.
  int32_t length = static_cast<int32_t>(std::strlen(name));
  // Without an old name the new one goes behind the directory, else behind the drive, else at the
  // start.
  int32_t at = (flags & FSP_HAS_NAME)    ? name_start
               : (flags & FSP_HAS_DIR)   ? dir_end
               : (flags & FSP_HAS_DRIVE) ? drive_length
                                         : 0;
  // With a span of 0 the splice inserts instead of replacing.
  int32_t part = (flags & FSP_HAS_NAME) ? name_length : 0;
  // The name is the last part of the path, so at + length is the whole new length.
  if (at + length > kMaxText) return ERR_BAD_INDEX;
  int32_t change = 0;
  result = pt_splice(name, at, &part, &change, &path);
  if (result) return result;
  // An empty name gets offset 0, as parse gives it, so that equals finds both specs alike.
  name_start = static_cast<int16_t>(length ? at : 0);
  name_length = static_cast<int16_t>(length);
  // Both flags are worked out again from the name as stored, so an extension lost in the cut is
  // not claimed.
  flags &= static_cast<uint8_t>(~(FSP_HAS_NAME | FSP_HAS_EXT));
  if (length) flags |= FSP_HAS_NAME;
  if (strl_chr(name, '.')) flags |= FSP_HAS_EXT;
  return ERR_NONE;
}

int16_t DiskFileSpec::get_name(char* buffer, int32_t size) const {
  if (!(flags & FSP_HAS_NAME)) {
    empty(buffer, size);
    return 2;
  }
  fsp_copy_part(buffer, size, pt_text(&path) + name_start, name_length);
  return ERR_NONE;
}

// Only the flag is handled here; changing the text is left to the base class. Null and "" both
// mean no extension.
int16_t DiskFileSpec::set_ext(const char* text) {
  if (text && *text)
    flags |= FSP_HAS_EXT;
  else
    flags &= static_cast<uint8_t>(~FSP_HAS_EXT);
  return FileSpec::set_ext(text);
}

// Null equals a spec without any parts. The kind must be tested before the cast, as the offsets
// exist only in a disk spec.
int16_t DiskFileSpec::equals(const FileSpec* other) const {
  if (other == this) return 1;
  if (!other) return flags == 0 ? 1 : 0;
  if (other->kind() != FSP_KIND_DISK) return 0;
  const auto* o = static_cast<const DiskFileSpec*>(other);
  return flags == o->flags && drive_length == o->drive_length && dir_end == o->dir_end &&
                 name_start == o->name_start && name_length == o->name_length &&
                 pt_equal(&path, &o->path)
             ? 1
             : 0;
}

// Ignores case, and null stands for a spec without a directory. Comparing dir_end first spares the
// two text copies when the lengths differ.
int16_t DiskFileSpec::same_dir(const FileSpec* other) const {
  if (!other) return (flags & FSP_HAS_DIR) ? 0 : 1;
  if (other->kind() != FSP_KIND_DISK) return 0;
  const auto* o = static_cast<const DiskFileSpec*>(other);
  if ((flags & FSP_HAS_DIR) != (o->flags & FSP_HAS_DIR) || drive_length != o->drive_length ||
      dir_end != o->dir_end)
    return 0;
  return strl_icmp(dir_part(*this).c_str(), dir_part(*o).c_str()) == 0 ? 1 : 0;
}

int16_t DiskFileSpec::same_name(const FileSpec* other) const {
  if (!other) return (flags & FSP_HAS_NAME) ? 0 : 1;
  if (other->kind() != FSP_KIND_DISK) return 0;
  const auto* o = static_cast<const DiskFileSpec*>(other);
  if ((flags & FSP_HAS_NAME) != (o->flags & FSP_HAS_NAME) || name_length != o->name_length)
    return 0;
  // get_name empties the buffer when there is no name, so two nameless specs compare as "" and ""
  // and match.
  char a[kShortName], b[kShortName];
  get_name(a, sizeof a);
  o->get_name(b, sizeof b);
  return strl_icmp(a, b) == 0 ? 1 : 0;
}

int16_t DiskFileSpec::same_ext(const FileSpec* other) const {
  if (!other) return (flags & FSP_HAS_EXT) ? 0 : 1;
  if (other->kind() != FSP_KIND_DISK) return 0;
  const auto* o = static_cast<const DiskFileSpec*>(other);
  if ((flags & FSP_HAS_EXT) != (o->flags & FSP_HAS_EXT)) return 0;
  // Three characters and the NUL.
  char a[4], b[4];
  get_ext(a, sizeof a);
  o->get_ext(b, sizeof b);
  return strl_icmp(a, b) == 0 ? 1 : 0;
}

// With the base directory "C:\PROJ\", the directory "C:\PROJ\ART\" becomes ".\ART\" and the name
// stays. A directory that does not begin with the base's is left unchanged, which is no error.
int16_t DiskFileSpec::make_relative(const FileSpec* base) {
  if (!base) return ERR_BAD_INDEX;
  if (!(flags & FSP_HAS_DIR)) return ERR_NONE;
  char base_dir[FSP_PATH_MAX];
  if (base->get_dir(base_dir, sizeof base_dir) != 0 || !base_dir[0]) return ERR_NONE;
  std::string dir = dir_part(*this);
  int32_t length = static_cast<int32_t>(std::strlen(base_dir));
  // The prefix must end between characters; a cut inside a double-byte character would compare
  // half of it.
  if (static_cast<int32_t>(dir.size()) < length || strl_fit_bytes(dir.c_str(), length) != length)
    return ERR_NONE;
  if (strl_icmp(dir.substr(0, static_cast<size_t>(length)).c_str(), base_dir) != 0) return ERR_NONE;
  std::string relative = ".\\" + dir.substr(static_cast<size_t>(length));
  return set_dir(relative.c_str());
}

// Three cases: a directory with a drive is left alone, one that starts with a separator takes only
// the base's drive, and any other is appended to the base's directory. "ART\" with the base
// "C:\PROJ\" gives "C:\PROJ\ART\".
int16_t DiskFileSpec::make_absolute(const FileSpec* base) {
  if (!base) return ERR_BAD_INDEX;
  if (!(flags & FSP_HAS_DIR)) return ERR_NONE;
  std::string dir = dir_part(*this);
  if (has_drive_letter(dir.c_str())) return ERR_NONE;
  std::string absolute;
  if (dir[0] == '\\' || dir[0] == '/') {
    char drive[FSP_PATH_MAX];
    // An Internet base answers get_drive with a word whose second character is not ':', and this
    // test turns it away.
    if (base->get_drive(drive, sizeof drive) != 0 || !has_drive_letter(drive)) return ERR_NONE;
    // Two characters of "C:\" are taken because dir brings its own separator.
    absolute = std::string(drive, 2) + dir;
  } else {
    char base_dir[FSP_PATH_MAX];
    // The result can be ignored: disk and Internet specs empty the buffer when they have no
    // directory, and dir then stands alone.
    base->get_dir(base_dir, sizeof base_dir);
    absolute = std::string(base_dir) + dir;
  }
  return set_dir(absolute.c_str());
}

// The free bytes are the product of the three numbers. Any of the pointers may be null.
int16_t DiskFileSpec::free_space_parts(int32_t* free_clusters, int32_t* sectors_per_cluster,
                                       int32_t* bytes_per_sector) const {
  char dir[FSP_PATH_MAX] = {};
  // Without a directory of its own the spec is measured on the drive of the system directory.
  if (get_dir(dir, sizeof dir) != 0 && !win::GetSystemDirectory(dir, sizeof dir)) dir[0] = 0;
  // DOS counts drives from 1 for A, and 0 means the current drive.
  unsigned drive = 0;
  if (has_drive_letter(dir)) {
    // Clearing bit 0x20 turns a small ASCII letter into its capital, so 'c' becomes 'C' and gives
    // drive 3. Other characters are changed as well, hence the range test after it.
    int letter = dir[0] & ~0x20;
    if (letter < 'A' || letter > 'Z') return 2;
    drive = static_cast<unsigned>(letter - 'A' + 1);
  }
  win::DosDiskFree parts;
  if (win::dos_getdiskfree(drive, &parts) != 0) return 2;
  if (free_clusters) *free_clusters = parts.avail_clusters;
  if (sectors_per_cluster) *sectors_per_cluster = parts.sectors_per_cluster;
  if (bytes_per_sector) *bytes_per_sector = parts.bytes_per_sector;
  return ERR_NONE;
}

FileRef* DiskFileSpec::to_file_ref() const { return xfsp_ref_path_new(&path); }

// The second path counts only when the first has no text. Null means that neither has any, that no
// spec could be had, or that the text did not parse.
FileSpecRoot* fsp_from_ref_paths(const PathText* first, const PathText* second) {
  const PathText* text = pt_has_text(first) ? first : pt_has_text(second) ? second : nullptr;
  if (!text) return nullptr;
  FileSpecRoot* spec = fsp_pool_take();
  if (!spec) return nullptr;
  // The cast relies on the pool handing out disk specs.
  if (static_cast<DiskFileSpec*>(spec)->parse(pt_text(text)) != ERR_NONE) {
    fsp_pool_release(spec);
    return nullptr;
  }
  return spec;
}

// --- Memory specs -------------------------------------------------------------------

MemoryFileSpec::~MemoryFileSpec() { clear(); }

// The block is freed only when the spec owns it. Resetting owns_block and the pointer lets the
// destructor call this again after an explicit clear.
int16_t MemoryFileSpec::clear() {
  if (owns_block) mem_free(block);
  block = nullptr;
  length = capacity = 0;
  owns_block = false;
  return ERR_NONE;
}

int16_t MemoryFileSpec::kind() const { return FSP_KIND_MEMORY; }

int16_t MemoryFileSpec::display_name(char* buffer, int32_t size, int16_t) const {
  fsp_copy_part(buffer, size, "Memory Based File", 17);
  return ERR_NONE;
}

// The block is taken by reference and not copied, and owns_block is not touched here.
FileSpecRoot* fsp_memory_new(MemBlockRef block, int32_t length, int32_t capacity) {
  auto* spec = new (std::nothrow) MemoryFileSpec;
  if (!spec) return nullptr;
  spec->block = block;
  spec->length = length;
  spec->capacity = capacity;
  return spec;
}
