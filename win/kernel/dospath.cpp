#include "win/kernel/dospath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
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

std::optional<std::string> find_entry_impl(const std::string& dir, std::string_view name) {
  std::string utf8 = cp1252_to_utf8(name);
  if (exists(join(dir, utf8))) return utf8;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> hits;
  while (dirent* e = ::readdir(d)) {
    std::string host_name = e->d_name;
    if (host_name == "." || host_name == "..") continue;
    std::string cp;
    if (!utf8_to_cp1252(host_name, cp)) continue;  // a name DOS could not spell
    if (same_name(cp, name)) hits.push_back(host_name);
  }
  ::closedir(d);
  if (hits.empty()) return std::nullopt;
  std::sort(hits.begin(), hits.end());
  return hits.front();
}

}  // namespace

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
  std::string cp;
  utf8_to_cp1252(rest, cp);
  std::string out{best, ':'};
  if (cp.empty() || cp[0] != '/') out += '\\';
  for (char c : cp) out += c == '/' ? '\\' : cp1252_upper(c);
  while (out.size() > 3 && out.back() == '\\') out.pop_back();
  return out;
}

}  // namespace win
