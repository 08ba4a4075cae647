// Stored file references and their lists, in the forms filerefs.h gives.
#include "tools/piecekit/filerefs.h"

#include <algorithm>
#include <utility>

namespace pk {

namespace {

// Since the NUL is part of the result, an empty text gives one byte, not none. Callers that store
// an empty text as length 0 must test for it before calling.
Bytes text_bytes(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

}  // namespace

FileRef windows_ref(const std::string& path) {
  FileRef r;
  r.kind = fileref::windows;
  r.path = path;
  return r;
}

FileRef path_pair_ref(const std::string& first, const std::string& second) {
  FileRef r;
  r.kind = fileref::path_pair;
  r.path = first;
  r.second = second;
  return r;
}

// has_path keeps its default of true, which sends stored_ref down the path branch; volume, parent
// and name are then ignored.
FileRef mac_path_ref(const std::string& path, uint32_t value) {
  FileRef r;
  r.kind = fileref::macintosh;
  r.path = path;
  r.value = value;
  return r;
}

FileRef mac_name_ref(uint16_t volume, uint32_t parent, const std::string& name, uint32_t value) {
  FileRef r;
  r.kind = fileref::macintosh;
  r.has_path = false;
  r.volume = volume;
  r.parent = parent;
  r.name = name;
  r.value = value;
  return r;
}

FileRef internet_ref(const std::string& url) {
  FileRef r;
  r.kind = fileref::internet;
  r.path = url;
  return r;
}

FileRef foreign_ref(const Bytes& data) {
  FileRef r;
  r.kind = fileref::foreign;
  r.data = data;
  return r;
}

// Returns only the reference's own bytes; the length word in front of them is added by list_bytes.
// A kind outside the named ones falls to the default and yields `data`, as kind 4 does.
Bytes stored_ref(const FileRef& ref) {
  switch (ref.kind) {
    case fileref::windows:
    case fileref::internet:
      return text_bytes(ref.path);
    case fileref::path_pair: {
      Fields f(Order::little);
      const Bytes first = text_bytes(ref.path);
      // The first path is written even when empty, as length 1 and a lone NUL; only the second can
      // have length 0. "B" with an empty second path makes 4 + 2 + 4 = 10 bytes.
      f.l(static_cast<uint32_t>(first.size())).raw(first);
      if (ref.second.empty()) return f.l(0).bytes();
      const Bytes second = text_bytes(ref.second);
      return f.l(static_cast<uint32_t>(second.size())).raw(second).bytes();
    }
    case fileref::macintosh: {
      Fields f(Order::big);
      f.l(ref.value).w(ref.has_path ? 1 : 0);
      if (ref.has_path) return f.raw(text_bytes(ref.path)).bytes();
      f.w(ref.volume).l(ref.parent);
      // name_bytes bypasses text_bytes, so no NUL is added to it.
      Bytes name = ref.name_bytes ? *ref.name_bytes : text_bytes(ref.name);
      // Pads with zeros or cuts to 64 bytes, keeping the form at 4 + 2 + 2 + 4 + 64 = 76. A name
      // of 64 or more characters loses its NUL in the cut.
      name.resize(fileref::mac_name_size, 0);
      return f.raw(name).bytes();
    }
    default:
      return ref.data;
  }
}

FileRefList list_of(std::initializer_list<FileRef> refs) {
  FileRefList list;
  // A kind out of range is dropped silently, and a later reference of the same kind replaces an
  // earlier one.
  for (const FileRef& r : refs)
    if (r.kind >= 0 && r.kind < fileref::kinds) list.refs[static_cast<size_t>(r.kind)] = r;
  return list;
}

Bytes stored_list(const FileRefList& list) {
  std::vector<ListEntry> entries;
  size_t used = 0;
  for (size_t k = 0; k < list.refs.size(); ++k)
    if (list.refs[k]) used = k + 1;
  // Gaps must stay as empty entries because a reader takes the kind from the index: a lone kind-2
  // reference gives used = 3, with two zero lengths before it.
  for (size_t k = 0; k < used; ++k)
    entries.push_back(
        {list.refs[k] ? std::optional<Bytes>(stored_ref(*list.refs[k])) : std::nullopt,
         std::nullopt});
  // These are real entries, one zero length word each, so a huge count would allocate them all;
  // damaged_list calls list_bytes directly for that case.
  if (list.count && *list.count > used) entries.resize(*list.count);
  return list_bytes(entries, list.count);
}

Bytes stored_list_old(const std::string& windows, const std::string& pair, const std::string& mac) {
  Fields f(Order::little);
  for (const std::string* text : {&windows, &pair, &mac}) {
    // text_bytes would turn an empty text into length 1, so the zero length is written here. The
    // word can't be skipped, as position alone tells the kind.
    if (text->empty()) {
      f.l(0);
      continue;
    }
    const Bytes b = text_bytes(*text);
    f.l(static_cast<uint32_t>(b.size())).raw(b);
  }
  return f.bytes();
}

// `count` and an entry's `length` change only the words written, never the bytes that follow, and
// nothing checks that they agree.
Bytes list_bytes(const std::vector<ListEntry>& entries, std::optional<uint32_t> count,
                 uint32_t version) {
  Fields f(Order::little);
  f.l(version).l(count ? *count : static_cast<uint32_t>(entries.size()));
  for (const ListEntry& e : entries) {
    const size_t size = e.bytes ? e.bytes->size() : 0;
    f.l(e.length ? *e.length : static_cast<uint32_t>(size));
    if (e.bytes) f.raw(*e.bytes);
  }
  return f.bytes();
}

Bytes damaged_list(ListDamage damage) {
  switch (damage) {
    case ListDamage::length_past_rest: {
      // 8 + 4 + 6 + 4 + 10 bytes in all; the second length says 20 where 10
      // remain (below the whole 32).
      const Bytes first = stored_ref(windows_ref("A.TXT"));
      const Bytes pair = stored_ref(path_pair_ref("B", ""));
      return list_bytes({{first, std::nullopt}, {pair, 20}});
    }
    case ListDamage::huge_count:
      return list_bytes({{stored_ref(windows_ref("A.TXT")), std::nullopt}}, 0x7FFFFFFF);
    case ListDamage::mac_name_without_nul: {
      FileRef r = mac_name_ref(3, 0x1234, "");
      r.name_bytes = Bytes(fileref::mac_name_size, 'N');
      // Two empty entries put the reference at index 2, its kind.
      return list_bytes({{std::nullopt, std::nullopt},
                         {std::nullopt, std::nullopt},
                         {stored_ref(r), std::nullopt}});
    }
    case ListDamage::index_beyond_kinds: {
      // Entries 1 to 4 keep neither bytes nor length, so each is written as a zero length word.
      std::vector<ListEntry> entries(7);
      entries[0].bytes = stored_ref(windows_ref("A.TXT"));
      entries[5].bytes = stored_ref(windows_ref("X5"));
      entries[6].bytes = stored_ref(windows_ref("X6"));
      return list_bytes(entries);
    }
    case ListDamage::pair_inner_length: {
      Bytes pair = stored_ref(path_pair_ref("B.TXT", ""));
      // The length is little-endian and was 6, so changing its low byte makes it 200. The entry's
      // outer length is taken from the vector's size and stays 14.
      pair[0] = 200;  // the first path's length, far past the entry's 14 bytes
      return list_bytes({{std::nullopt, std::nullopt}, {pair, std::nullopt}});
    }
    case ListDamage::short_old_form:
      return Fields(Order::little).l(4).l(0).bytes();
  }
  return {};
}

std::optional<ListDamage> list_damage_of(const std::string& name) {
  static const std::pair<const char*, ListDamage> kNames[] = {
      {"length-past-rest", ListDamage::length_past_rest},
      {"huge-count", ListDamage::huge_count},
      {"mac-name-without-nul", ListDamage::mac_name_without_nul},
      {"index-beyond-kinds", ListDamage::index_beyond_kinds},
      {"pair-inner-length", ListDamage::pair_inner_length},
      {"short-old-form", ListDamage::short_old_form}};
  // The comparison is by content, exact and case-sensitive.
  for (const auto& [text, damage] : kNames)
    if (name == text) return damage;
  return std::nullopt;
}

}  // namespace pk
