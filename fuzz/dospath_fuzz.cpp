// DOS paths come from pieces, settings and learners, in any form, and meet
// the host's folders here. Drives C: and D: map to small folders made once;
// the first byte picks the current drive, the rest is cut at '\n' into a
// folder to make current and the paths to map. A full path has the DOS form
// and is its own full path; a host path lies under the drive's folder, never
// above it, and comes back in DOS form, which reaches a file that is there
// again; a folder made current is one.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "win/kernel/codepage.h"
#include "win/kernel/dospath.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The folders of the drives, with names in several cases, one outside code
// page 1252 and two that differ only in case; removed when the fuzzer exits.
struct Drives {
  std::string root, c, d;
  Drives() {
    char tmpl[] = "/tmp/pgn-dospath-fuzz-XXXXXX";
    root = ::mkdtemp(tmpl);
    c = root + "/c";
    d = root + "/d";
    for (const char* dir : {"/c", "/c/Course", "/c/Course/Media", "/c/MIXED", "/d", "/d/sub"})
      ::mkdir((root + dir).c_str(), 0700);
    for (const char* file : {"/c/Course/Intro.WAV", "/c/caf\xC3\xA9.txt", "/c/\xE6\x97\xA5.txt",
                             "/c/UPPER", "/c/upper", "/c/Long Host Name.text", "/d/sub/A.Q4R"})
      std::ofstream(root + file) << "x";
    win::drive_map('C', c);
    win::drive_map('d', d + "/");
  }
  ~Drives() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

const Drives& drives() {
  static const Drives made;
  return made;
}

bool is_folder(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0;
}

// Drive letter, ':', '\', then components without "." or "..", joined by
// one '\', upper case, no '\' at the end but at the root.
void check_full(const std::string& full) {
  check(full.size() >= 3 && full[0] >= 'A' && full[0] <= 'Z' && full[1] == ':' && full[2] == '\\');
  check(win::cp1252_upper(full) == full);
  if (full.size() == 3) return;
  check(full.back() != '\\' && full.find("\\\\") == std::string::npos);
  check(full.find('/') == std::string::npos);
  std::string_view rest = std::string_view(full).substr(3);
  while (!rest.empty()) {
    const size_t sep = rest.find('\\');
    const std::string_view part = rest.substr(0, sep);
    check(part != "." && part != "..");
    rest.remove_prefix(sep == std::string_view::npos ? rest.size() : sep + 1);
  }
  check(win::dos_full_path(full) == full);
}

void check_host(const std::string& host, const std::string& full) {
  const std::string& root = full[0] == 'C' ? drives().c : drives().d;
  check(host.compare(0, root.size(), root) == 0);
  std::string_view rest = std::string_view(host).substr(root.size());
  check(rest.empty() || rest[0] == '/');
  if (!rest.empty()) rest.remove_prefix(1);
  while (!rest.empty()) {
    const size_t sep = rest.find('/');
    const std::string_view part = rest.substr(0, sep);
    check(!part.empty() && part != "." && part != "..");
    rest.remove_prefix(sep == std::string_view::npos ? rest.size() : sep + 1);
  }
  // Back in DOS form on the same drive; a file that is there is reached
  // again by that form (its DOS names, aliases included).
  const auto back = win::host_to_dos(host);
  check(back && (*back)[0] == full[0]);
  check_full(*back);
  if (exists(host)) check(win::dos_to_host(*back) == host);
}

void map_path(const std::string& path) {
  const auto full = win::dos_full_path(path);
  if (full) check_full(*full);
  const auto host = win::dos_to_host(path);
  if (host) {
    check(full.has_value());
    check_host(*host, *full);
  }
  // The name as one entry of a folder: an entry that is there, of that
  // spelling or of that DOS name (its own or its alias) without regard to case.
  if (path.find('/') == std::string::npos) {
    if (auto entry = win::host_find_entry(drives().c, path)) {
      const auto dos = win::host_dos_name(drives().c, *entry);
      check(*entry == win::cp1252_to_utf8(path) || (dos && win::cp1252_same_nocase(*dos, path)));
    }
  }
  // Host text under a drive's folder reads as a DOS path of that drive.
  if (auto dos = win::host_to_dos(drives().d + "/" + path)) check((*dos)[0] == 'D');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2048) return 0;
  drives();
  // The same start for every input.
  check(win::dos_set_current_drive('C'));
  check(win::dos_set_current_dir("C:\\") && win::dos_set_current_dir("D:\\"));

  std::vector<std::string> texts(1);
  for (size_t i = 1; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n' && texts.size() < 8) {
      texts.emplace_back();
    } else if (c) {
      texts.back() += c;  // callers hand over texts without NULs
    }
  }
  // Taken before the change: a relative path names another folder after it.
  const auto full = win::dos_full_path(texts[0]);
  if (win::dos_set_current_dir(texts[0])) {
    check(full.has_value());
    check(win::dos_current_dir((*full)[0]) == full->substr(2));
    const auto host = win::dos_to_host(*full);
    check(host && is_folder(*host));
  }
  check(win::dos_set_current_drive((data[0] & 1) ? 'd' : 'C'));
  check(win::dos_current_drive() == ((data[0] & 1) ? 'D' : 'C'));
  check(!win::dos_set_current_drive('Q') && !win::dos_set_current_drive('1'));
  for (const std::string& path : texts) map_path(path);
  return 0;
}
