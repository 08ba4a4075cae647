// Find-first and find-next over a host folder.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "win/kernel/codepage.h"
#include "win/kernel/config.h"
#include "win/kernel/dos.h"
#include "win/kernel/dospath.h"

namespace win {
namespace {

struct FindEntry {
  std::string name;
  uint8_t attrib = 0;
  uint16_t time = 0, date = 0;
  int32_t size = 0;
};

// Running searches. DOS keeps a search in the caller's record and never
// hears that it was given up, so the table is small and a new search takes
// the place of the oldest one; a record of a search that is gone ends.
constexpr uint32_t kSlots = 16;
struct Search {
  uint32_t id = 0;  // serial << 4 | slot; 0 for a free slot
  std::vector<FindEntry> entries;
};
std::array<Search, kSlots> g_searches;
uint32_t g_serial = 0;

// The 11-character form in which DOS compares names: base and extension,
// blank padded; in a pattern '*' fills the rest of its part with '?'.
bool fcb_form(std::string_view text, std::array<char, 11>& out) {
  out.fill(' ');
  if (text == "." || text == "..") {
    std::memcpy(out.data(), text.data(), text.size());
    return true;
  }
  size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (ext.find('.') != std::string_view::npos) return false;
  auto put = [&](std::string_view part, size_t at, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t k = i; k < width; ++k) out[at + k] = '?';
        return;
      }
      out[at + i] = static_cast<char>(cp1252_upper(static_cast<uint8_t>(part[i])));
    }
  };
  put(base, 0, 8);
  put(ext, 8, 3);
  return true;
}

bool fcb_match(const std::array<char, 11>& pattern, std::string_view name) {
  std::array<char, 11> n;
  if (!fcb_form(name, n)) return false;
  for (size_t i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != n[i]) return false;
  return true;
}

FindEntry entry_of(std::string name, const struct stat& st, const std::string& host) {
  FindEntry e;
  e.name = std::move(name);
  if (S_ISDIR(st.st_mode)) {
    e.attrib = DOS_A_SUBDIR;
  } else {
    e.attrib = DOS_A_ARCH | (dos_host_read_only(st, host) ? DOS_A_RDONLY : 0);
    e.size = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(st.st_size);
  }
  dos_time_pack(st.st_mtime, e.date, e.time);
  return e;
}

void fill(DosFindRecord& rec, const FindEntry& e) {
  rec.attrib = e.attrib;
  rec.wr_time = e.time;
  rec.wr_date = e.date;
  rec.size = e.size;
  std::memset(rec.name, 0, sizeof rec.name);
  std::memcpy(rec.name, e.name.data(), std::min(e.name.size(), sizeof rec.name - 1));
}

Search& new_search() {
  Search* pick = &g_searches[0];
  for (auto& s : g_searches) {
    if (s.id == 0) {
      pick = &s;
      break;
    }
    if ((s.id >> 4) < (pick->id >> 4)) pick = &s;
  }
  pick->entries.clear();
  pick->id = (++g_serial << 4) | static_cast<uint32_t>(pick - g_searches.data());
  return *pick;
}

unsigned find_fail(unsigned code) {
  dos_fail(static_cast<uint16_t>(code));
  return code;
}

}  // namespace

unsigned dos_findfirst(const char* pattern_path, unsigned attrib, DosFindRecord* out) {
  if (!pattern_path || !out) return find_fail(87);
  std::string_view p(pattern_path);
  size_t last = p.find_last_of("\\/");
  size_t name_at = last != std::string_view::npos   ? last + 1
                   : (p.size() >= 2 && p[1] == ':') ? 2
                                                    : 0;
  std::string folder(p.substr(0, name_at));
  std::string_view pattern = p.substr(name_at);
  if (folder.find_first_of("*?") != std::string::npos) return find_fail(3);
  char drive = folder.size() >= 2 && folder[1] == ':'
                   ? static_cast<char>(cp1252_upper(static_cast<uint8_t>(folder[0])))
                   : dos_current_drive();
  auto full = dos_full_path(folder);
  auto host = full && host_config().drives.count(drive) ? dos_to_host(folder) : std::nullopt;
  struct stat st;
  if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return find_fail(3);
  std::array<char, 11> fcb;
  if (pattern.empty() || !fcb_form(pattern, fcb)) return find_fail(2);
  bool dirs = (attrib & DOS_A_SUBDIR) != 0;

  std::vector<FindEntry> found;
  if (dirs && full->size() > 3) {
    size_t slash = host->rfind('/');
    std::string parent = slash == 0 ? std::string("/") : host->substr(0, slash);
    struct stat up;
    if (fcb_match(fcb, ".")) found.push_back(entry_of(".", st, *host));
    if (fcb_match(fcb, "..") && ::stat(parent.c_str(), &up) == 0)
      found.push_back(entry_of("..", up, parent));
  }
  std::vector<std::string> names;
  if (DIR* d = ::opendir(host->c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
  }
  // Two host names that differ in case only are one DOS name: the first in
  // byte order, as the path mapping picks it. Names DOS cannot spell are
  // listed under their aliases.
  std::sort(names.begin(), names.end());
  std::map<std::string, FindEntry> listed;
  for (const std::string& n : names) {
    std::optional<std::string> dos = host_dos_name(*host, n);
    if (!dos) continue;
    const std::string& cp = *dos;
    if (listed.count(cp) || !fcb_match(fcb, cp)) continue;
    std::string path = *host + (host->back() == '/' ? "" : "/") + n;
    struct stat est;
    if (::stat(path.c_str(), &est) != 0) continue;
    if (S_ISDIR(est.st_mode) ? !dirs : !S_ISREG(est.st_mode)) continue;
    listed.emplace(cp, entry_of(cp, est, path));
  }
  for (auto& [name, e] : listed) found.push_back(std::move(e));
  if (found.empty()) return find_fail(2);

  Search& s = new_search();
  s.entries = std::move(found);
  *out = DosFindRecord{};
  out->search = s.id;
  out->next = 1;
  fill(*out, s.entries[0]);
  return 0;
}

unsigned dos_findnext(DosFindRecord* rec) {
  if (!rec) return find_fail(87);
  Search& s = g_searches[rec->search % kSlots];
  if (rec->search == 0 || s.id != rec->search) return find_fail(18);
  if (rec->next >= s.entries.size()) {
    s = Search{};
    return find_fail(18);
  }
  fill(*rec, s.entries[rec->next++]);
  return 0;
}

}  // namespace win
