// Internet specs: a URL whose directory is everything up to its last '/'
// and whose name is what follows; and the test whether a text is a URL.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/files/fsp_class.h"
#include "core/files/xfsp.h"
#include "core/mem/err.h"
#include "core/text/strl.h"
#include "ext/services.h"

namespace {

// Stands where a disk spec has its drive. Being an array, its sizeof counts the NUL, so the length
// passed on is sizeof - 1, or 8.
constexpr char kDrive[] = "Internet";

void empty(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}

// The length of the URL's directory: up to and including its last '/', 0
// when it has none.
int32_t dir_length(const char* url) {
  int32_t found = 0;
  // Moves by whole characters, so that the second byte of a double-byte character is not taken for
  // a '/'.
  for (const char* p = url; *p; p += strl_is_single_byte(p) ? 1 : 2)
    if (*p == '/' && strl_is_single_byte(p)) found = static_cast<int32_t>(p - url) + 1;
  return found;
}

// A part read through get_dir or get_name, empty when it cannot be read.
std::string read_part(const FileSpec* spec, bool dir) {
  // A null spec reads as an empty part, so same_dir and same_name match it with a spec that has
  // none.
  if (!spec) return {};
  std::vector<char> buffer(FSP_URL_MAX + 1, 0);
  int16_t result = dir ? spec->get_dir(buffer.data(), FSP_URL_MAX + 1)
                       : spec->get_name(buffer.data(), FSP_URL_MAX + 1);
  return result ? std::string() : std::string(buffer.data());
}

}  // namespace

int16_t InternetFileSpec::clear() {
  pt_clear(&path);
  return ERR_NONE;
}

int16_t InternetFileSpec::kind() const { return FSP_KIND_INTERNET; }

int16_t InternetFileSpec::display_name(char* buffer, int32_t size, int16_t form) const {
  if (!buffer || size < 1) return ERR_NONE;
  int16_t result = ERR_NONE;
  int32_t length = pt_length(&path);
  switch (form) {
    case FSP_SHOW_NAME: {
      std::vector<char> name(static_cast<size_t>(length) + 1, 0);
      // Fails only for a spec without a URL. A URL that ends in '/' succeeds with an empty name.
      if (get_name(name.data(), length + 1) != 0)
        fsp_put_unknown(buffer, size);
      else
        fsp_copy_part(buffer, size, name.data(), length);
      break;
    }
    case FSP_SHOW_MENU_PATH: {
      if (!pt_has_text(&path)) {
        fsp_put_unknown(buffer, size);
        break;
      }
      // One byte more than the length takes the NUL along, as the shortening works on the text in
      // place.
      std::vector<char> work(pt_text(&path), pt_text(&path) + length + 1);
      result = fsp_shorten_text(work.data(), size, true);
      if (!result) fsp_copy_part(buffer, size, work.data(), length);
      break;
    }
    case FSP_SHOW_PATH:
    case 4:
      if (!pt_has_text(&path))
        fsp_put_unknown(buffer, size);
      else
        fsp_copy_part(buffer, size, pt_text(&path), length);
      break;
    // Shows the fixed word even when the spec has no URL.
    case 3:
      fsp_copy_part(buffer, size, kDrive, sizeof kDrive - 1);
      break;
    default:
      break;
  }
  // Closes the text in the last byte for every form, including an unknown one that wrote nothing.
  buffer[size - 1] = 0;
  return result;
}

// A URL has no temporary file, so the spec just becomes empty.
int16_t InternetFileSpec::make_temp_name() { return clear(); }

// Copies the path as it is, without a check that it is a URL. When the list resolves to no file
// spec, this one stays unchanged.
int16_t InternetFileSpec::set_from_refs(FileRefList* list, int16_t* converted) {
  int16_t flag = 0;
  FileSpecRoot* resolved = xfsp_list_resolve(converted ? converted : &flag, list);
  const FileSpec* spec = fsp_as_file_spec(resolved);
  int16_t result = spec ? pt_copy(&spec->path, &path) : ERR_NONE;
  fsp_pool_release(resolved);
  return result;
}

// The text is put before the name exactly as given. Unlike the disk version it adds no separator,
// so the caller must end the text with '/'.
int16_t InternetFileSpec::set_dir(const char* text) {
  if (!text) text = "";
  // Read first, because pt_set below replaces the path that holds the name.
  std::string name = read_part(this, false);
  size_t length = std::strlen(text);
  if (length + name.size() + 1 > static_cast<size_t>(FSP_URL_MAX)) return ERR_BAD_INDEX;
  std::string url = std::string(text) + name;
  return pt_set(url.c_str(), &path);
}

// A URL without any '/' succeeds with an empty text; 2 is returned only when there is no URL.
int16_t InternetFileSpec::get_dir(char* buffer, int32_t size) const {
  if (!pt_has_text(&path)) {
    empty(buffer, size);
    return 2;
  }
  fsp_copy_part(buffer, size, pt_text(&path), dir_length(pt_text(&path)));
  return ERR_NONE;
}

int16_t InternetFileSpec::get_drive(char* buffer, int32_t size) const {
  fsp_copy_part(buffer, size, kDrive, sizeof kDrive - 1);
  return ERR_NONE;
}

// Needs a URL to attach the name to. The directory is copied into joined before pt_set, because
// url points into the path being replaced.
int16_t InternetFileSpec::set_name(const char* text) {
  if (!pt_has_text(&path)) return 2;
  if (!text) text = "";
  const char* url = pt_text(&path);
  std::string joined(url, static_cast<size_t>(dir_length(url)));
  if (joined.size() + std::strlen(text) > static_cast<size_t>(FSP_URL_MAX)) return 2;
  joined += text;
  return pt_set(joined.c_str(), &path);
}

int16_t InternetFileSpec::get_name(char* buffer, int32_t size) const {
  if (!pt_has_text(&path)) {
    empty(buffer, size);
    return 2;
  }
  const char* url = pt_text(&path);
  int32_t start = dir_length(url);
  fsp_copy_part(buffer, size, url + start, pt_length(&path) - start);
  return ERR_NONE;
}

// No two URL specs count as equal here, not even a spec and itself; same_dir and same_name compare
// the texts.
int16_t InternetFileSpec::equals(const FileSpec*) const { return 0; }

// Reads both sides through the virtual getter, so the other spec may be of another kind. Case is
// ignored.
int16_t InternetFileSpec::same_dir(const FileSpec* other) const {
  return strl_icmp(read_part(this, true).c_str(), read_part(other, true).c_str()) == 0 ? 1 : 0;
}

int16_t InternetFileSpec::same_name(const FileSpec* other) const {
  return strl_icmp(read_part(this, false).c_str(), read_part(other, false).c_str()) == 0 ? 1 : 0;
}

// Compares no text: the answer is 1 when both specs have a path or neither has one.
int16_t InternetFileSpec::same_ext(const FileSpec* other) const {
  bool mine = pt_has_text(&path) != 0;
  bool theirs = other && pt_has_text(&other->path);
  return mine == theirs ? 1 : 0;
}

int16_t InternetFileSpec::make_relative(const FileSpec*) { return ERR_NONE; }

int16_t InternetFileSpec::make_absolute(const FileSpec*) { return ERR_NONE; }

// No disk lies behind a URL, so the numbers are set to 0 and the result 2 says that they are not
// known.
int16_t InternetFileSpec::free_space_parts(int32_t* free_clusters, int32_t* sectors_per_cluster,
                                           int32_t* bytes_per_sector) const {
  if (free_clusters) *free_clusters = 0;
  if (sectors_per_cluster) *sectors_per_cluster = 0;
  if (bytes_per_sector) *bytes_per_sector = 0;
  return 2;
}

FileRef* InternetFileSpec::to_file_ref() const { return xfsp_ref_url_new(&path); }

InternetFileSpec* fsp_inet_alloc() {
  auto* spec = new (std::nothrow) InternetFileSpec;
  if (!spec) spec = new (std::nothrow) InternetFileSpec;
  return spec;
}

// The text is not tested for being a URL; fsp_is_url does that. The caller owns the new spec, and
// null means that it could not be made or filled.
FileSpecRoot* fsp_inet_new(const char* url) {
  InternetFileSpec* spec = fsp_inet_alloc();
  if (!spec) return nullptr;
  if (pt_set(url, &spec->path) != ERR_NONE) {
    delete spec;
    return nullptr;
  }
  return spec;
}

int16_t fsp_is_url(const char* text) {
  if (!text || !url_has_server_path(text)) return 0;
  // Large enough for the two schemes accepted below, which are compared without regard to case.
  // Any other scheme, such as "ftp", gives 0.
  char scheme[10];
  url_get_scheme(text, scheme, sizeof scheme);
  return strl_icmp(scheme, "HTTP") == 0 || strl_icmp(scheme, "FILE") == 0 ? 1 : 0;
}
