// Stored lists of file references come from pieces written on either
// platform, damaged or not. Each input is a control byte and the bytes of a
// list: the list is checked, read in the form it is in and also as the older
// form; a list that reads is written, read back and written again (the same
// bytes), copied, shown, converted kind to kind and resolved twice (the
// converted flag only once). The bytes up to the first NUL are also taken as
// a path and converted between the Macintosh and the DOS forms. Every text
// must stay within its buffer; nothing may crash, whatever the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/files/xfsp.h"
#include "core/text/strl.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

using ListOwner = std::unique_ptr<FileRefList>;

// A text getter called with a buffer of `size` and a guard behind it: the
// text ends within the size and the guard is untouched.
template <class Get>
void check_text(int32_t size, Get&& get) {
  std::vector<char> buffer(static_cast<size_t>(size) + 16, '#');
  get(buffer.data(), size);
  check(std::memchr(buffer.data(), 0, static_cast<size_t>(size)) != nullptr);
  for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i) check(buffer[i] == '#');
}

std::vector<uint8_t> written(const FileRefList* list) {
  const int32_t size = xfsp_list_stored_size(list);
  check(size >= 8);
  std::vector<uint8_t> out(static_cast<size_t>(size) + 16, 0xA5);
  check(xfsp_list_write(out.data(), list) == 0);
  for (size_t i = static_cast<size_t>(size); i < out.size(); ++i) check(out[i] == 0xA5);
  out.resize(static_cast<size_t>(size));
  return out;
}

void use_refs(FileRefList* list, int32_t size) {
  for (int16_t kind = 0; kind < XREF_KINDS; ++kind) {
    FileRef* ref = xfsp_list_get(list, kind);
    if (!ref) continue;
    check(ref->kind() == kind);
    check_text(size, [&](char* b, int32_t n) { ref->display_text(b, n); });
    for (int16_t to = 0; to < 3; ++to) xfsp_ref_delete(ref->to_kind(to));
    fsp_free(ref->new_spec());
  }
  check_text(size, [&](char* b, int32_t n) { xfsp_list_display(list, b, n); });
}

// The list's stored forms, its references and its resolution.
void fuzz_list(const uint8_t* data, int32_t size, int32_t text_size) {
  const int16_t form = xfsp_list_check(data, size);
  ListOwner list{xfsp_list_new()};
  check(list != nullptr);
  if (xfsp_list_read(data, size, list.get()) == 0) {
    check(list->converted == (form == 0 ? 1 : 0));
    const std::vector<uint8_t> first = written(list.get());
    check(xfsp_list_check(first.data(), static_cast<int32_t>(first.size())) == 1);
    ListOwner back{xfsp_list_new()};
    check(xfsp_list_read(first.data(), static_cast<int32_t>(first.size()), back.get()) == 0);
    check(back->converted == 0);
    check(written(back.get()) == first);
    ListOwner copy{static_cast<FileRefList*>(list->clone())};
    check(copy != nullptr && written(copy.get()) == first);
    use_refs(list.get(), text_size);
    int16_t converted = -1;
    fsp_free(xfsp_list_resolve(&converted, list.get()));
    check(converted == (form == 0 ? 1 : 0));
    fsp_free(xfsp_list_resolve(&converted, list.get()));
    check(converted == 0);
  } else {
    for (int16_t kind = 0; kind < XREF_KINDS; ++kind)
      check(xfsp_list_get(list.get(), kind) == nullptr);
  }
  ListOwner old{xfsp_list_new()};
  if (xfsp_list_read_old(data, size, old.get()) == 0) {
    check(old->converted == 1);
    written(old.get());
    use_refs(old.get(), text_size);
  }
}

// The bytes before the first NUL as a path in each direction.
void fuzz_paths(const uint8_t* data, size_t size, int32_t text_size) {
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  check_text(text_size, [&](char* b, int32_t n) { xfsp_mac_to_dos(text.c_str(), b, n); });
  check_text(text_size, [&](char* b, int32_t n) { xfsp_mac_to_windows(text.c_str(), b, n); });
  std::unique_ptr<FileRef> mac{xfsp_ref_mac_from_path(text.c_str())};
  check(mac != nullptr && pt_length(&mac->path) <= XREF_MAC_PATH_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    fsp_init();
    started = true;
  }
  if (size < 1 || size > 8192) return 0;
  const uint8_t control = data[0];
  win::host_config().charset = (control & 0x80) ? win::SHIFTJIS_CHARSET : win::ANSI_CHARSET;
  strl_init(0, 7);
  const int32_t text_size = (control & 0x7F) + 1;
  fuzz_list(data + 1, static_cast<int32_t>(size - 1), text_size);
  fuzz_paths(data + 1, size - 1, text_size);
  return 0;
}
