// Paths and URLs are outside input: pieces name files in any text. Each
// input is cut into a control byte and up to three texts (at '\n'); the first
// is parsed as a disk path and as a URL, the others are set as directory,
// name and extension, and every getter, display form and shortening must
// stay within its buffer and keep the file spec's parts inside its text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/files/fsp_class.h"
#include "core/text/strl.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A getter's answer must be terminated within the size.
void check_within(const std::vector<char>& buffer, int32_t size) {
  if (size < 1) return;
  check(std::memchr(buffer.data(), 0, static_cast<size_t>(size)) != nullptr);
  for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i) check(buffer[i] == '#');
}

void check_parts(const FileSpecRoot* spec) {
  if (fsp_kind(spec) != FSP_KIND_DISK) return;
  const auto* d = static_cast<const DiskFileSpec*>(spec);
  int32_t length = pt_length(&d->path);
  check(d->dir_end >= 0 && d->dir_end <= length);
  check(d->drive_length == 0 || d->drive_length == 2);
  if (d->flags & FSP_HAS_NAME) {
    check(d->name_start >= 0 && d->name_length > 0);
    check(d->name_start + d->name_length == length);
  }
}

// Every getter and display form in buffers of the given size.
void read_all(const FileSpecRoot* spec, int32_t size) {
  std::vector<char> buffer(static_cast<size_t>(size) + 16, '#');
  auto get = [&](auto&& call) {
    std::fill(buffer.begin(), buffer.end(), '#');
    // A getter that leaves its buffer alone answers so.
    if (call(buffer.data()))
      check_within(buffer, size);
    else
      for (char c : buffer) check(c == '#');
  };
  get([&](char* b) { return fsp_get_path(spec, b, size) == 0; });
  get([&](char* b) {
    return fsp_get_path_text(spec, b, size) == 0 || fsp_kind(spec) != FSP_KIND_INTERNET;
  });
  get([&](char* b) {
    fsp_get_dir(spec, b, size);
    return true;
  });
  get([&](char* b) {
    fsp_get_drive(spec, b, size);
    return true;
  });
  get([&](char* b) {
    fsp_get_name(spec, b, size);
    return true;
  });
  get([&](char* b) {
    fsp_get_base_name(spec, b, size);
    return true;
  });
  for (int16_t form = 0; form <= 4; ++form)
    get([&](char* b) {
      fsp_get_display_name(spec, b, size, form);
      return true;
    });
  fsp_get_display_name(spec, buffer.data(), size, 5);  // leaves a disk spec's buffer alone
  char ext[4];
  fsp_get_ext(spec, ext);
  check(std::memchr(ext, 0, 4) != nullptr);
  fsp_is_valid(spec);
  MemBlockRef block = nullptr;
  int32_t block_size = 0;
  if (fsp_get_dir_handle(spec, &block, &block_size) == 0) mem_free(block);
}

void shorten(const std::string& text, int32_t size) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  if (fsp_shorten_for_display(buffer.data(), size) != 0) return;
  if (size >= 1 && text.size() > static_cast<size_t>(size - 1))
    check(std::strlen(buffer.data()) <= static_cast<size_t>(size - 1));
  else
    check(buffer.data() == std::string(text.c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    fsp_init();
    started = true;
  }
  if (size < 1 || size > 4096) return 0;
  uint8_t control = data[0];
  win::host_config().charset = (control & 0x80) ? win::SHIFTJIS_CHARSET : win::ANSI_CHARSET;
  strl_init(0, 7);
  int32_t buffer_size = (control & 0x7F) + 1;

  std::vector<std::string> texts(3);
  size_t which = 0;
  for (size_t i = 1; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\n' && which < 2) {
      ++which;
      continue;
    }
    if (c) texts[which] += c;
  }
  const char* path = texts[0].c_str();

  // Disk specs.
  FileSpecRoot* spec = nullptr;
  (void)fsp_new_from_path(path, &spec);  // a text that does not parse still gives its spec
  check(spec != nullptr);
  check_parts(spec);
  read_all(spec, buffer_size);
  read_all(spec, FSP_PATH_MAX);
  FileSpecRoot* copy = fsp_dup(spec);
  check(copy && fsp_equal(spec, copy));
  // A refused part leaves the file spec as it was, which the checks cover too.
  (void)fsp_set_dir(copy, texts[1].c_str());
  check_parts(copy);
  (void)fsp_set_name(copy, texts[2].c_str());
  check_parts(copy);
  uint32_t code = 0;
  fsp_make_code4(nullptr, texts[2].c_str(), &code);
  fsp_set_ext(copy, code);
  check_parts(copy);
  read_all(copy, buffer_size);
  FileSpecRoot* base = nullptr;
  (void)fsp_new_from_path(texts[1].c_str(), &base);
  fsp_make_relative(copy, base);
  check_parts(copy);
  fsp_make_absolute(copy, base);
  check_parts(copy);
  fsp_same_dir(spec, copy);
  fsp_same_name(spec, copy);
  fsp_same_ext(spec, copy);
  fsp_free(base);
  fsp_free(copy);
  fsp_free(spec);

  // Shortening on its own.
  shorten(texts[0], buffer_size);
  shorten(texts[0], 1);
  fsp_has_separator(path);
  if (const char* name = fsp_name_start(path)) check(name > path && name <= path + texts[0].size());

  // Internet specs.
  fsp_is_url(path);
  FileSpecRoot* url = fsp_inet_new(path);
  check(url != nullptr);
  read_all(url, buffer_size);
  FileSpecRoot* twin = fsp_dup(url);
  check(twin && !fsp_equal(url, twin) && fsp_same_dir(url, twin));
  (void)fsp_set_name(twin, texts[2].c_str());
  (void)fsp_set_dir(twin, texts[1].c_str());
  fsp_set_ext(twin, code);
  read_all(twin, buffer_size);
  fsp_same_name(url, twin);
  fsp_same_ext(url, twin);
  fsp_free(twin);
  fsp_free(url);
  return 0;
}
