/*
 * Maps 16-bit instance handles to modules and answers the Windows module calls from that mapping.
 * LoadLibrary normalizes the name, tries built-in modules first, then turns it into a host path
 * that open_module opens with dlopen and records under a new handle. The other calls take a handle
 * or name back to its record, checking built-ins before loaded files. All of them share the one
 * State object, whose loaded entries last from open_module until the FreeLibrary that brings their
 * count to zero.
 */
#include "win/kernel/module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "win/kernel/codepage.h"
#include "win/kernel/config.h"
#include "win/kernel/dospath.h"
#include "win/kernel/resource.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"

namespace win {
namespace {

// Built-in handles follow the program's 0x0100 and must stay below kFirstLoaded, which leaves
// 0x0101 to 0x01FF, 255 modules.
constexpr HINSTANCE kFirstBuiltin = 0x0101;
constexpr HINSTANCE kFirstLoaded = 0x0200;
constexpr HINSTANCE kLastLoaded = 0xFFFF;

// Failures share the return value with handles; no module handle is below 0x0100, so the two
// cannot be confused.
constexpr HINSTANCE kErrFileNotFound = 2;
constexpr HINSTANCE kErrPathNotFound = 3;
constexpr HINSTANCE kErrNoMemory = 8;
constexpr HINSTANCE kErrBadFormat = 11;

// The vector holds copies of the export records, but their name pointers still refer to the
// registering code's storage.
struct Builtin {
  std::string file_name;  // upper case, with extension
  HINSTANCE handle;
  std::vector<ModuleExport> exports;
  const ResourceTable* resources = nullptr;
};

// One dlopen reference, however many loads are counted. The map, resources and ordinals pointers
// refer to memory that belongs to the open library, so they must not be used after its dlclose.
struct Loaded {
  void* dl = nullptr;
  link_map* map = nullptr;
  std::string host_path;
  std::string file_name;  // code page, upper case
  // Device and inode identify the file, so a second path or a link to it finds the same entry.
  dev_t dev = 0;
  ino_t ino = 0;
  int count = 0;
  const ResourceTable* resources = nullptr;
  const ModuleOrdinal* ordinals = nullptr;
};

const ModuleExport kMmsystem[] = {
    {"timeGetTime", 0, reinterpret_cast<FARPROC>(&timeGetTime)},
};

struct State {
  std::vector<Builtin> builtins;
  // Libraries the layer stands in for without providing them yet: loading
  // fails as for a missing file, whatever lies along the search places.
  std::vector<std::string> refused{"WINNLS.DLL"};
  // Ordered by handle, so a name shared by two loaded files resolves to the lower handle in
  // GetModuleHandle.
  std::map<HINSTANCE, Loaded> loaded;
  // Where new_handle starts looking; the number may still be in use after a wrap.
  HINSTANCE next = kFirstLoaded;
};

State& state() {
  // Built on the first call with MMSYSTEM.DLL at index 0. Later built-in handles come from the
  // vector's size, so the next one is 0x0102.
  static State s = [] {
    State init;
    init.builtins.push_back(
        {"MMSYSTEM.DLL", kFirstBuiltin, {std::begin(kMmsystem), std::end(kMmsystem)}});
    return init;
  }();
  return s;
}

std::string upper(std::string_view s) { return cp1252_upper(s); }

bool same_name(std::string_view a, std::string_view b) { return cp1252_same_nocase(a, b); }

// The colon counts, so "C:FOO.DLL" has the base name "FOO.DLL".
bool is_dos_sep(char c) { return c == '\\' || c == '/' || c == ':'; }

std::string_view base_name(std::string_view dos) {
  // The result is a view into the argument, and is empty when the path ends in a separator.
  size_t i = dos.size();
  while (i > 0 && !is_dos_sep(dos[i - 1])) --i;
  return dos.substr(i);
}

// Module name: the file name without its extension.
std::string_view stem(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  return dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
}

// A name without extension means a ".DLL"; a trailing dot means none.
std::string with_default_ext(std::string_view given) {
  std::string out(given);
  // Only the last component is searched for a dot, so "C:\LIB.1\FOO" still becomes
  // "C:\LIB.1\FOO.DLL", while "FOO." becomes "FOO".
  std::string_view base = base_name(given);
  if (base.find('.') == std::string_view::npos)
    out += ".DLL";
  else if (out.back() == '.')
    out.pop_back();
  return out;
}

bool is_file(const std::string& host, struct stat* st = nullptr) {
  struct stat local;
  struct stat* s = st ? st : &local;
  // stat follows symbolic links, so the device and inode handed back are those of the target.
  return ::stat(host.c_str(), s) == 0 && S_ISREG(s->st_mode);
}

bool is_dir(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string host_parent(const std::string& host) {
  // "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
  size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : host.substr(0, slash);
}

std::string absolute(const std::string& host) {
  if (!host.empty() && host[0] == '/') return host;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return host;
  return std::string(cwd) + "/" + host;
}

// A regular file of `dir` whose name is `name` (code page) without regard
// to case.
std::optional<std::string> find_in_host_dir(const std::string& dir, std::string_view name) {
  // An unset folder holds nothing, and back() below needs a non-empty string.
  if (dir.empty()) return std::nullopt;
  std::string prefix = dir.back() == '/' ? dir : dir + "/";
  auto entry = host_find_entry(dir, name);
  if (!entry || !is_file(prefix + *entry)) return std::nullopt;
  return prefix + *entry;
}

std::string hex(HINSTANCE h) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(h));
  return buf;
}

// The address of `name` when the module itself defines it; dlsym also
// answers symbols of the module's dependencies, which are not its exports.
void* own_symbol(const Loaded& m, const char* name) {
  void* addr = ::dlsym(m.dl, name);
  if (!addr) return nullptr;
  Dl_info info;
  void* extra = nullptr;
  // RTLD_DL_LINKMAP makes dladdr1 store the link map of the object containing the address. A
  // module that links libc would get an answer for "malloc" from dlsym, but its link map differs
  // and the name is rejected here.
  if (!::dladdr1(addr, &info, &extra, RTLD_DL_LINKMAP)) return nullptr;
  return static_cast<link_map*>(extra) == m.map ? addr : nullptr;
}

// Names of the defined function and data symbols in the module's dynamic
// symbol table, read from the loaded image.
std::vector<std::string> exported_names(const link_map* map) {
  const ElfW(Addr) base = map->l_addr;
  // The loader relocates these entries in place on most hosts, not on all.
  auto at = [base](ElfW(Addr) p) { return p < base ? p + base : p; };
  const ElfW(Sym)* symtab = nullptr;
  const char* strtab = nullptr;
  size_t strsz = 0;
  const uint32_t* hash = nullptr;
  const uint32_t* gnu_hash = nullptr;
  for (const ElfW(Dyn)* d = map->l_ld; d && d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB:
        symtab = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr));
        break;
      case DT_STRTAB:
        strtab = reinterpret_cast<const char*>(at(d->d_un.d_ptr));
        break;
      case DT_STRSZ:
        strsz = d->d_un.d_val;
        break;
      case DT_HASH:
        hash = reinterpret_cast<const uint32_t*>(at(d->d_un.d_ptr));
        break;
      case DT_GNU_HASH:
        gnu_hash = reinterpret_cast<const uint32_t*>(at(d->d_un.d_ptr));
        break;
      default:
        break;
    }
  }
  std::vector<std::string> names;
  if (!symtab || !strtab) return names;
  // The dynamic section does not state how many symbols there are, so the count comes from
  // whichever hash table is present.
  size_t count = 0;
  if (hash) {
    count = hash[1];  // nchain
  } else if (gnu_hash) {
    const uint32_t nbuckets = gnu_hash[0], symoffset = gnu_hash[1], bloom_size = gnu_hash[2];
    // The header is four words, followed by a bloom filter of address-sized entries. With
    // bloom_size 1 on a 64-bit host the buckets start at word 4 + 1 * 2 = 6.
    const uint32_t* buckets = gnu_hash + 4 + bloom_size * (sizeof(ElfW(Addr)) / sizeof(uint32_t));
    const uint32_t* chain = buckets + nbuckets;
    uint32_t last = 0;
    // Each bucket holds the index of its chain's first symbol, so the highest one starts the last
    // chain in the table.
    for (uint32_t b = 0; b < nbuckets; ++b) last = std::max(last, buckets[b]);
    // Every bucket is empty, which leaves just the unhashed symbols before symoffset.
    if (last < symoffset) {
      count = symoffset;
    } else {
      while ((chain[last - symoffset] & 1) == 0) ++last;
      // A set low bit marks the end of a chain. With symoffset 5 and last 9, an even chain[4] and
      // an odd chain[5] move last to 10, so the count is 11.
      count = last + 1;
    }
  }
  // Entry 0 is the reserved null symbol.
  for (size_t i = 1; i < count; ++i) {
    const ElfW(Sym)& s = symtab[i];
    // The info and other bytes read the same in both ELF classes.
    int type = ELF64_ST_TYPE(s.st_info), bind = ELF64_ST_BIND(s.st_info);
    // Undefined entries are imports; a name offset beyond the string table must not be read.
    if (s.st_shndx == SHN_UNDEF || s.st_name >= strsz) continue;
    if (type != STT_FUNC && type != STT_OBJECT) continue;
    if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
    if (ELF64_ST_VISIBILITY(s.st_other) != STV_DEFAULT) continue;
    const char* n = strtab + s.st_name;
    names.emplace_back(n, ::strnlen(n, strsz - s.st_name));
  }
  return names;
}

FARPROC proc_by_name(const Loaded& m, const char* name) {
  if (void* exact = own_symbol(m, name)) return reinterpret_cast<FARPROC>(exact);
  std::vector<std::string> hits;
  for (std::string& n : exported_names(m.map))
    if (same_name(n, name)) hits.push_back(std::move(n));
  // Sorting makes the choice independent of symbol table order: asking for "foo" where "Foo" and
  // "FOO" exist tries "FOO" first.
  std::sort(hits.begin(), hits.end());
  for (const std::string& n : hits)
    if (void* addr = own_symbol(m, n.c_str())) return reinterpret_cast<FARPROC>(addr);
  return nullptr;
}

std::optional<HINSTANCE> new_handle(State& s) {
  // Covers 0x0200 to 0xFFFF once, 65024 numbers, before giving up.
  for (uint32_t tries = 0; tries <= kLastLoaded - kFirstLoaded; ++tries) {
    HINSTANCE h = s.next;
    // Moves on even if the load later fails, so a number just given up is not handed out again at
    // once; wrapping to 0x0200 keeps clear of the built-ins.
    s.next = h == kLastLoaded ? kFirstLoaded : h + 1;
    if (s.loaded.count(h) == 0) return h;
  }
  return std::nullopt;
}

HINSTANCE open_module(const std::string& host_in) {
  State& s = state();
  struct stat st;
  if (!is_file(host_in, &st)) return kErrFileNotFound;
  // Checked before dlopen so that each entry holds one library reference, matched by the single
  // dlclose in FreeLibrary. The entry keeps the path and name of its first load.
  for (auto& [h, m] : s.loaded) {
    if (m.dev == st.st_dev && m.ino == st.st_ino) {
      ++m.count;
      return h;
    }
  }
  // A path with a slash keeps dlopen from searching the library path.
  std::string host = host_in.find('/') == std::string::npos ? "./" + host_in : host_in;
  auto handle = new_handle(s);
  if (!handle) return kErrNoMemory;
  // RTLD_NOW makes unresolved functions fail here instead of at their first call, and RTLD_LOCAL
  // keeps the module's symbols from resolving those of later libraries. The library's constructors
  // run inside this call, before the module is in s.loaded.
  void* dl = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = ::dlerror();
    trace("module", "cannot load " + host + ": " + (why ? why : "?"));
    return kErrBadFormat;
  }
  Loaded m;
  m.dl = dl;
  if (::dlinfo(dl, RTLD_DI_LINKMAP, &m.map) != 0 || !m.map) {
    ::dlclose(dl);
    return kErrBadFormat;
  }
  // Made absolute now, so a later change of working directory does not alter what
  // GetModuleFileName reports.
  m.host_path = absolute(host_in);
  std::string cp;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
  utf8_to_cp1252(std::string_view(host_in).substr(host_in.rfind('/') + 1), cp);
  m.file_name = upper(cp);
  m.dev = st.st_dev;
  m.ino = st.st_ino;
  m.count = 1;
  // own_symbol reads m.dl and m.map, so both must be set by now. Either table may be absent,
  // leaving null, and one exported by a dependency is not taken.
  m.resources = static_cast<const ResourceTable*>(own_symbol(m, "pgn_module_resources"));
  m.ordinals = static_cast<const ModuleOrdinal*>(own_symbol(m, "pgn_module_ordinals"));
  s.loaded.emplace(*handle, std::move(m));
  trace("module", "load " + host + " = " + hex(*handle));
  return *handle;
}

// The DOS form of a host path; a folder under no drive gets one.
std::optional<std::string> dos_form(const std::string& host_path, bool is_folder) {
  if (auto dos = host_to_dos(host_path)) return dos;
  // A drive stands for a folder, so a file is reached by mapping its parent.
  std::string folder = is_folder ? host_path : host_parent(host_path);
  const auto& drives = host_config().drives;
  std::string order = "PQRSTUVWXYZDEFGHIJKLMNO";
  for (char letter : order) {
    if (drives.count(letter)) continue;
    drive_map(letter, folder);
    trace("module", std::string("drive ") + letter + ": = " + folder);
    // The new drive now covers the path, so the conversion is asked again.
    return host_to_dos(host_path);
  }
  return std::nullopt;
}

const Builtin* builtin_of(HINSTANCE h) {
  for (const Builtin& b : state().builtins)
    if (b.handle == h) return &b;
  return nullptr;
}

std::string program_file_name() {
  const std::string& path = host_config().program_path;
  std::string cp;
  utf8_to_cp1252(std::string_view(path).substr(path.rfind('/') + 1), cp);
  return upper(cp);
}

}  // namespace

void module_add_builtin(std::string_view file_name, std::span<const ModuleExport> exports,
                        const ResourceTable* resources) {
  State& s = state();
  // The same form LoadLibrary compares with: "mmsystem" becomes "MMSYSTEM.DLL".
  std::string key = upper(with_default_ext(base_name(file_name)));
  // Once provided, a module is no longer refused.
  std::erase(s.refused, key);
  for (Builtin& b : s.builtins) {
    if (b.file_name == key) {
      // Appended at the end, so for a repeated name or ordinal the earlier export wins in
      // GetProcAddress.
      b.exports.insert(b.exports.end(), exports.begin(), exports.end());
      if (!b.resources) b.resources = resources;
      return;
    }
  }
  HINSTANCE h = kFirstBuiltin + static_cast<HINSTANCE>(s.builtins.size());
  s.builtins.push_back({key, h, {exports.begin(), exports.end()}, resources});
}

HINSTANCE LoadLibrary(LPCSTR file_name) {
  if (!file_name || !*file_name || base_name(file_name).empty()) return kErrFileNotFound;
  State& s = state();
  std::string given = with_default_ext(file_name);
  std::string key = upper(base_name(given));
  // Matched by base name alone, so a path to some other MMSYSTEM.DLL still answers the built-in.
  for (const Builtin& b : s.builtins)
    if (b.file_name == key) return b.handle;
  if (std::find(s.refused.begin(), s.refused.end(), key) != s.refused.end()) {
    trace("module", "refused " + key);
    return kErrFileNotFound;
  }
  bool has_path = base_name(given).size() != given.size();
  if (has_path) {
    auto host = dos_to_host(given);
    // A missing folder answers 3; a missing file in an existing folder answers 2 from open_module.
    if (!host || !is_dir(host_parent(*host))) return kErrPathNotFound;
    return open_module(*host);
  }
  // The current folder, the Windows folder, the system folder, the program's.
  if (auto host = dos_to_host(given); host && is_file(*host)) return open_module(*host);
  const HostConfig& cfg = host_config();
  const std::string& prog = cfg.program_path;
  std::string prog_dir = prog.find('/') == std::string::npos ? "." : host_parent(prog);
  // Pointers let the loop recognize prog_dir by address.
  for (const std::string* dir :
       std::initializer_list<const std::string*>{&cfg.windows_dir, &cfg.system_dir, &prog_dir}) {
    // With no program path, prog_dir is a mere "." and not the program's folder.
    if (dir == &prog_dir && prog.empty()) continue;
    // The first match decides: if it cannot be opened, its error is returned and later folders are
    // not tried.
    if (auto host = find_in_host_dir(*dir, base_name(given))) return open_module(*host);
  }
  trace("module", "not found " + given);
  return kErrFileNotFound;
}

void FreeLibrary(HINSTANCE module) {
  State& s = state();
  auto it = s.loaded.find(module);
  // Handles of the program and of built-ins are not in this map, so freeing them does nothing.
  if (it == s.loaded.end()) return;
  if (--it->second.count > 0) return;
  // Must come before dlclose, since the module's resource table lies in the library's image.
  resource_forget_module(module);
  ::dlclose(it->second.dl);
  trace("module", "free " + hex(module));
  s.loaded.erase(it);
}

FARPROC GetProcAddress(HINSTANCE module, LPCSTR proc_name) {
  const bool by_ordinal = IS_INTRESOURCE(proc_name);
  const auto ordinal = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(proc_name));
  // A null name also lands here as ordinal 0. Letting it through would match built-in exports
  // whose 0 means by name only.
  if (by_ordinal && ordinal == 0) return nullptr;
  if (const Builtin* b = builtin_of(module)) {
    for (const ModuleExport& e : b->exports)
      if (by_ordinal ? e.ordinal == ordinal : same_name(e.name, proc_name)) return e.proc;
    return nullptr;
  }
  auto it = state().loaded.find(module);
  if (it == state().loaded.end()) return nullptr;
  const Loaded& m = it->second;
  if (!by_ordinal) return proc_by_name(m, proc_name);
  if (!m.ordinals) return nullptr;
  // An ordinal is turned into a name and looked up like any other, so the own-symbol check applies
  // to it too.
  for (const ModuleOrdinal* o = m.ordinals; o->ordinal != 0; ++o)
    if (o->ordinal == ordinal && o->name) return proc_by_name(m, o->name);
  return nullptr;
}

HINSTANCE GetModuleHandle(LPCSTR module_name) {
  if (!module_name) return kProgramInstance;
  std::string_view want = base_name(module_name);
  if (want.empty()) return 0;
  // "MMSYSTEM" is compared with the stem, "MMSYSTEM.DLL" with the whole file name.
  const bool by_file = want.find('.') != std::string_view::npos;
  auto matches = [&](std::string_view file_name) {
    return same_name(by_file ? file_name : stem(file_name), want);
  };
  if (!host_config().program_path.empty() && matches(program_file_name())) return kProgramInstance;
  for (const Builtin& b : state().builtins)
    if (matches(b.file_name)) return b.handle;
  for (const auto& [h, m] : state().loaded)
    if (matches(m.file_name)) return h;
  return 0;
}

int GetModuleFileName(HINSTANCE module, LPSTR buffer, int buffer_size) {
  if (!buffer || buffer_size < 1) return 0;
  // Every later failure leaves the caller an empty string.
  buffer[0] = '\0';
  std::optional<std::string> dos;
  if (module == kProgramInstance) {
    if (host_config().program_path.empty()) return 0;
    dos = dos_form(absolute(host_config().program_path), false);
  } else if (const Builtin* b = builtin_of(module)) {
    // A built-in has no file of its own, so it is reported as lying in the system folder.
    const std::string& sys = host_config().system_dir;
    if (sys.empty()) return 0;
    if (auto folder = dos_form(absolute(sys), true))
      dos = *folder + (folder->back() == '\\' ? "" : "\\") + b->file_name;
  } else if (auto it = state().loaded.find(module); it != state().loaded.end()) {
    dos = dos_form(it->second.host_path, false);
  }
  if (!dos) return 0;
  // A buffer of 8 takes at most 7 bytes plus the NUL, and the answer is the cut length, not the
  // full one.
  size_t n = std::min(dos->size(), static_cast<size_t>(buffer_size - 1));
  std::memcpy(buffer, dos->data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

const ResourceTable* module_resources(HINSTANCE module) {
  if (const Builtin* b = builtin_of(module)) return b->resources;
  auto it = state().loaded.find(module);
  // The table of a loaded module is valid until its last FreeLibrary.
  return it == state().loaded.end() ? nullptr : it->second.resources;
}

}  // namespace win
