#include "win/kernel/dospath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "win/kernel/codepage.h"
#include "win/kernel/config.h"

namespace win {
namespace {

char g_current_drive = 'C';
std::map<char, std::string>& current_dirs() {
  static std::map<char, std::string> dirs;
  return dirs;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

char drive_letter(char c) {
  uint8_t u = cp1252_upper(static_cast<uint8_t>(c));
  return (u >= 'A' && u <= 'Z') ? static_cast<char>(u) : 0;
}

std::string upper(std::string_view s) { return cp1252_upper(s); }

bool same_name(std::string_view a, std::string_view b) { return cp1252_same_nocase(a, b); }

bool is_dir(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::vector<std::string> list_folder(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The code-page name DOS knows a host name by as it stands, upper case;
// empty when it is none (too long, refused characters, not in the code page).
std::string plain_dos_name(std::string_view host_name) {
  std::string cp;
  if (!utf8_to_cp1252(host_name, cp)) return {};
  cp = upper(cp);
  return dos_name_spellable(cp) ? cp : std::string();
}

// --- Aliases of host names that DOS cannot spell ---

// A folder's aliases, each given once and kept for the run, so a piece that
// found a file under one finds it again under the same, also when a name
// whose hash meets its own comes later.
struct FolderAliases {
  std::map<std::string, std::string> by_host;   // host name -> alias
  std::map<std::string, std::string> by_alias;  // alias -> host name
};

std::map<std::string, FolderAliases>& alias_table() {
  static std::map<std::string, FolderAliases> table;  // by host folder
  return table;
}

// A host name with a leading '.' is the host's own: DOS does not see it.
bool hidden(std::string_view host_name) { return !host_name.empty() && host_name[0] == '.'; }

// A character DOS refuses in a name: a control byte, a separator or a wildcard.
bool refused_char(uint8_t c) { return c < 0x20 || std::strchr("\"*+,/:;<=>?[\\]|", c); }

// The characters of a host name as an alias takes them: code-page letters in
// upper case; blanks and dots left out; '_' for what DOS refuses or the code
// page lacks.
std::string alias_chars(std::string_view part) {
  std::string out;
  for (size_t i = 0; i < part.size();) {
    size_t len = 1;
    while (i + len < part.size() && (static_cast<uint8_t>(part[i + len]) & 0xC0) == 0x80) ++len;
    std::string cp;
    bool one = utf8_to_cp1252(part.substr(i, len), cp) && cp.size() == 1;
    i += len;
    if (one && (cp[0] == ' ' || cp[0] == '.')) continue;
    uint8_t c = one ? cp1252_upper(static_cast<uint8_t>(cp[0])) : '_';
    if (refused_char(c)) c = '_';
    out += static_cast<char>(c);
  }
  return out;
}

// Four hex digits of the host name's FNV-1a hash (its halves folded): the
// same on every run and on every machine.
std::string name_hash(std::string_view host_name) {
  uint32_t h = 2166136261u;
  for (char c : host_name) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const uint32_t folded = (h >> 16) ^ (h & 0xFFFF);
  std::string out;
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(folded >> shift) & 0xF];
  return out;
}

// Gives every DOS-visible name of the folder that DOS cannot spell an alias
// it does not have yet: two characters of the name, four hex digits of its
// hash, '~' and a number, and up to three characters of its last extension
// ("LO3E26~1.TXT"), the first number that no name of the folder and no
// alias has taken. An alias so depends on its own name alone, and records
// named after it are found again by the next run, whatever else the folder
// holds; names whose hashes meet are numbered in byte order.
FolderAliases& aliases_of(const std::string& dir) {
  FolderAliases& a = alias_table()[dir];
  std::vector<std::string> names = list_folder(dir);
  std::set<std::string> taken;
  for (const std::string& n : names) {
    std::string plain = plain_dos_name(n);
    if (!plain.empty()) taken.insert(std::move(plain));
  }
  for (const auto& [alias, host] : a.by_alias) taken.insert(alias);
  for (const std::string& n : names) {
    if (hidden(n) || a.by_host.count(n) || !plain_dos_name(n).empty()) continue;
    size_t dot = n.rfind('.');
    std::string base = alias_chars(std::string_view(n).substr(0, dot));
    std::string ext =
        dot == std::string::npos ? std::string() : alias_chars(std::string_view(n).substr(dot + 1));
    if (base.empty()) base = "_";
    if (ext.size() > 3) ext.resize(3);
    const std::string stem = base.substr(0, 2) + name_hash(n);
    for (int number = 1; number < 1000000; ++number) {
      std::string tail = "~" + std::to_string(number);
      std::string alias = stem.substr(0, 8 - tail.size()) + tail + (ext.empty() ? "" : "." + ext);
      if (taken.insert(alias).second) {
        a.by_host[n] = alias;
        a.by_alias[alias] = n;
        break;
      }
    }
  }
  return a;
}

std::optional<std::string> find_entry_impl(const std::string& dir, std::string_view name) {
  std::string utf8 = cp1252_to_utf8(name);
  // The exact spelling, also of a name DOS cannot spell: a file the piece
  // made under such a name is found again.
  if (exists(join(dir, utf8))) return utf8;
  if (!dos_name_spellable(name)) return std::nullopt;
  std::vector<std::string> hits;
  for (const std::string& host_name : list_folder(dir))
    if (same_name(plain_dos_name(host_name), name)) hits.push_back(host_name);
  if (!hits.empty()) return hits.front();  // the first in byte order
  if (name.find('~') == std::string_view::npos) return std::nullopt;
  std::string alias = upper(name);
  auto known = [&](FolderAliases& a) -> std::optional<std::string> {
    auto it = a.by_alias.find(alias);
    if (it == a.by_alias.end() || !exists(join(dir, it->second))) return std::nullopt;
    return it->second;
  };
  auto& table = alias_table();
  if (auto it = table.find(dir); it != table.end())
    if (auto hit = known(it->second)) return hit;
  return known(aliases_of(dir));
}

}  // namespace

bool dos_name_spellable(std::string_view n) {
  if (n.empty() || n.size() > 12) return false;
  size_t dot = n.find('.');
  std::string_view base = n.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (std::string_view part : {base, ext})
    for (char ch : part)
      if (ch == '.' || refused_char(static_cast<uint8_t>(ch))) return false;
  return true;
}

std::optional<std::string> host_dos_name(const std::string& dir, const std::string& host_name) {
  if (hidden(host_name)) return std::nullopt;
  std::string plain = plain_dos_name(host_name);
  if (!plain.empty()) return plain;
  auto& table = alias_table();
  if (auto it = table.find(dir); it != table.end()) {
    if (auto known = it->second.by_host.find(host_name); known != it->second.by_host.end())
      return known->second;
  }
  FolderAliases& a = aliases_of(dir);
  auto known = a.by_host.find(host_name);
  if (known == a.by_host.end()) return std::nullopt;  // not in the folder
  return known->second;
}

std::optional<std::string> host_find_entry(const std::string& dir, std::string_view name) {
  return find_entry_impl(dir, name);
}

void drive_map(char letter, std::string host_dir, bool removable) {
  char l = drive_letter(letter);
  if (!l) return;
  while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();
  host_config().drives[l] = DriveSpec{std::move(host_dir), removable};
}

void drive_unmap(char letter) {
  char l = drive_letter(letter);
  host_config().drives.erase(l);
  current_dirs().erase(l);
}

char dos_current_drive() { return g_current_drive; }

bool dos_set_current_drive(char letter) {
  char l = drive_letter(letter);
  if (!l || host_config().drives.count(l) == 0) return false;
  g_current_drive = l;
  return true;
}

std::string dos_current_dir(char letter) {
  char l = drive_letter(letter);
  auto it = current_dirs().find(l);
  return it == current_dirs().end() ? std::string("\\") : it->second;
}

std::optional<std::string> dos_full_path(std::string_view path) {
  char drive = g_current_drive;
  if (path.size() >= 2 && path[1] == ':') {
    drive = drive_letter(path[0]);
    if (!drive) return std::nullopt;
    path.remove_prefix(2);
  }
  std::vector<std::string> parts;
  auto push_components = [&](std::string_view rest) -> bool {
    size_t i = 0;
    while (i <= rest.size()) {
      size_t j = i;
      while (j < rest.size() && !is_sep(rest[j])) ++j;
      std::string_view comp = rest.substr(i, j - i);
      if (comp == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!comp.empty() && comp != ".") {
        parts.push_back(upper(comp));
      }
      i = j + 1;
    }
    return true;
  };
  if (path.empty() || !is_sep(path[0])) {
    if (!push_components(dos_current_dir(drive))) return std::nullopt;
  }
  if (!push_components(path)) return std::nullopt;
  std::string out{drive, ':', '\\'};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

std::optional<std::string> dos_to_host(std::string_view dos_path) {
  auto full = dos_full_path(dos_path);
  if (!full) return std::nullopt;
  auto drive = host_config().drives.find((*full)[0]);
  if (drive == host_config().drives.end()) return std::nullopt;
  // Keep the caller's spelling of components that do not exist, so a new
  // file gets the name as the piece wrote it; the full path is upper case.
  std::vector<std::string_view> given;
  {
    std::string_view rest = dos_path;
    if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
    size_t i = 0;
    while (i <= rest.size()) {
      size_t j = i;
      while (j < rest.size() && !is_sep(rest[j])) ++j;
      std::string_view comp = rest.substr(i, j - i);
      if (!comp.empty() && comp != "." && comp != "..") given.push_back(comp);
      i = j + 1;
    }
  }
  std::string host = drive->second.host_dir;
  std::string_view tail = std::string_view(*full).substr(3);
  std::vector<std::string_view> comps;
  while (!tail.empty()) {
    size_t j = tail.find('\\');
    comps.push_back(tail.substr(0, j));
    if (j == std::string_view::npos) break;
    tail.remove_prefix(j + 1);
  }
  bool missing = false;
  for (size_t k = 0; k < comps.size(); ++k) {
    std::optional<std::string> entry;
    if (!missing) entry = host_find_entry(host, comps[k]);
    if (entry) {
      host = join(host, *entry);
      continue;
    }
    missing = true;
    // The spelling the caller gave, when this component came from its text.
    std::string_view spelled = comps[k];
    size_t from_end = comps.size() - k;
    if (from_end <= given.size() && same_name(given[given.size() - from_end], comps[k]))
      spelled = given[given.size() - from_end];
    host = join(host, cp1252_to_utf8(spelled));
  }
  return host;
}

bool dos_set_current_dir(std::string_view path) {
  auto full = dos_full_path(path);
  if (!full) return false;
  auto host = dos_to_host(*full);
  if (!host || !is_dir(*host)) return false;
  current_dirs()[(*full)[0]] = full->substr(2);
  return true;
}

std::optional<std::string> host_to_dos(std::string_view host_path) {
  std::string best_root;
  char best = 0;
  for (const auto& [letter, spec] : host_config().drives) {
    const std::string& root = spec.host_dir;
    bool under = host_path.size() >= root.size() && host_path.compare(0, root.size(), root) == 0 &&
                 (host_path.size() == root.size() || host_path[root.size()] == '/' || root == "/");
    if (under && root.size() > best_root.size()) {
      best_root = root;
      best = letter;
    }
  }
  if (!best) return std::nullopt;
  std::string_view rest = host_path.substr(best_root.size());
  std::string out{best, ':', '\\'};
  // Each entry that is there by the name DOS knows it by (its alias when
  // DOS cannot spell it); what is not there yet as its text stands.
  std::string folder = best_root;
  bool missing = false;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (part.empty()) continue;
    std::string host_name(part);
    std::optional<std::string> dos;
    missing = missing || !exists(join(folder, host_name));
    if (!missing) dos = host_dos_name(folder, host_name);
    if (!dos) {
      std::string cp;
      utf8_to_cp1252(part, cp);
      dos = upper(cp);
    }
    folder = join(folder, host_name);
    if (out.size() > 3) out += '\\';
    out += *dos;
  }
  return out;
}

}  // namespace win
