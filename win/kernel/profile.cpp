#include "win/kernel/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "win/kernel/ansi.h"
#include "win/kernel/dos.h"
#include "win/kernel/dospath.h"
#include "win/kernel/sysinfo.h"

namespace win {
namespace {

enum class LineKind { kOther, kSection, kEntry };

struct Line {
  std::string text;  // the bytes of the line, without its ending
  std::string eol;   // "\r\n", "\n", or "" for a last line without one
  LineKind kind = LineKind::kOther;
  std::string name;   // section name or key, trimmed
  std::string upper;  // its upper-case form, for comparing
  std::string value;  // an entry's value, trimmed and unquoted
};

struct Doc {
  std::vector<Line> lines;
  std::string newline = "\r\n";  // ending given to lines this program adds
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The form names are compared in: trimmed, as the file's names are read,
// and upper case.
std::string upper_of(std::string_view s) {
  std::string out(trim(s));
  AnsiUpper(out.data());
  return out;
}

void classify(Line& line) {
  // A NUL ends what a line says; the bytes after it are kept but not read.
  std::string_view view(line.text.data(), ::strnlen(line.text.data(), line.text.size()));
  view = trim(view);
  line.kind = LineKind::kOther;
  if (view.empty() || view.front() == ';') return;
  if (view.front() == '[') {
    std::string_view name = view.substr(1);
    name = name.substr(0, name.find(']'));
    line.kind = LineKind::kSection;
    line.name = trim(name);
  } else {
    size_t eq = view.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view value = trim(view.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    line.kind = LineKind::kEntry;
    line.name = trim(view.substr(0, eq));
    line.value = value;
  }
  line.upper = upper_of(line.name);
}

Doc parse(std::string_view raw) {
  Doc doc;
  bool newline_known = false;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t nl = raw.find('\n', pos);
    Line line;
    if (nl == std::string_view::npos) {
      line.text = raw.substr(pos);
      pos = raw.size();
    } else {
      std::string_view text = raw.substr(pos, nl - pos);
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        line.eol = "\r\n";
      } else {
        line.eol = "\n";
      }
      line.text = text;
      pos = nl + 1;
      if (!newline_known) {
        doc.newline = line.eol;
        newline_known = true;
      }
    }
    classify(line);
    doc.lines.push_back(std::move(line));
  }
  return doc;
}

std::string serialize(const Doc& doc) {
  std::string out;
  for (const Line& l : doc.lines) out += l.text + l.eol;
  return out;
}

// Index of the header line of the first section of that name; -1 when none.
long find_section(const Doc& doc, const std::string& upper) {
  for (size_t i = 0; i < doc.lines.size(); ++i)
    if (doc.lines[i].kind == LineKind::kSection && doc.lines[i].upper == upper)
      return static_cast<long>(i);
  return -1;
}

// One past the last line of the section whose header is at `header`.
size_t section_end(const Doc& doc, size_t header) {
  size_t i = header + 1;
  while (i < doc.lines.size() && doc.lines[i].kind != LineKind::kSection) ++i;
  return i;
}

long find_entry(const Doc& doc, long header, const std::string& upper) {
  if (header < 0) return -1;
  size_t end = section_end(doc, header);
  for (size_t i = header + 1; i < end; ++i)
    if (doc.lines[i].kind == LineKind::kEntry && doc.lines[i].upper == upper)
      return static_cast<long>(i);
  return -1;
}

// --- Files and the cache ---------------------------------------------------

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileId id_of(const struct stat& st) {
  return FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct Cached {
  FileId id;
  std::string raw;
  Doc doc;
  bool trusted = false;  // the file's times were old enough when it was read
};

std::map<std::string, Cached>& cache() {
  static std::map<std::string, Cached> files;
  return files;
}

// File times are coarse (a few milliseconds), so a file changed twice within
// one tick keeps its stamp. The change time (which no one can set back) is
// trusted only when it was more than two seconds old as the file was read;
// until then the bytes are read again and compared, and only a change is
// parsed again.
bool stamp_settled(const timespec& ctime) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - ctime.tv_sec > 2;
}

enum class Load { kOk, kAbsent, kError };

bool read_all(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// The parsed file; kAbsent gives an empty document, kError one that must
// not be written over.
Load load(const std::string& path, const Doc** doc) {
  static const Doc kEmpty;
  *doc = &kEmpty;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    cache().erase(path);
    return errno == ENOENT || errno == ENOTDIR ? Load::kAbsent : Load::kError;
  }
  if (!S_ISREG(st.st_mode)) {
    cache().erase(path);
    return Load::kError;
  }
  FileId id = id_of(st);
  auto it = cache().find(path);
  if (it != cache().end() && it->second.trusted && it->second.id == id) {
    *doc = &it->second.doc;
    return Load::kOk;
  }
  std::string raw;
  if (!read_all(path, raw)) {
    cache().erase(path);
    return Load::kError;
  }
  Cached& c = cache()[path];
  if (c.raw != raw || c.doc.lines.empty()) {
    c.doc = parse(raw);
    c.raw = std::move(raw);
  }
  c.id = id;
  c.trusted = stamp_settled(st.st_ctim);
  *doc = &c.doc;
  return Load::kOk;
}

// Writes what was written to `fd` through to the disk.
bool flush_through(int fd) {
  if (dos_step(DosStep::kFlush) > 0) return false;
  return ::fsync(fd) == 0 || errno == EINVAL;  // a file system that cannot flush it
}

// Replaces the file as a whole: a new file beside it, flushed, renamed over
// it, and the folder flushed, so neither a failed write nor a crash leaves
// half a settings file or none.
bool store(const std::string& path, const Doc& doc) {
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  mode_t mode = 0666;
  struct stat st;
  bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed) mode = st.st_mode & 07777;
  std::string tmp = target + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  if (existed) {
    ::fchmod(fd, mode);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, mode & ~mask);
  }
  std::string raw = serialize(doc);
  size_t done = 0;
  bool ok = true;
  while (done < raw.size()) {
    ssize_t n = ::write(fd, raw.data() + done, raw.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && !flush_through(fd)) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && dos_step(DosStep::kRename) > 0) ok = false;
  if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The new name is on disk before the caller hears of success.
  if (dos_host_flush_folder_of(target) != 0) return false;
  Cached& c = cache()[path];
  c.doc = doc;
  c.raw = std::move(raw);
  c.trusted = false;
  if (::stat(path.c_str(), &st) == 0) c.id = id_of(st);
  return true;
}

// A Windows folder without WIN.INI gets one naming the default printer, the
// layer's own PDF printer writing into the folder's PRINTS subfolder (made
// with it), as Windows is never without WIN.INI. A file that cannot be made
// is left absent: reads then answer the defaults. A PRINTS that cannot be
// made still leaves the WIN.INI: a job then fails at its end, the rest of
// the settings work.
void make_win_ini(const std::string& path, const std::string& folder) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return;
  if (auto prints = dos_to_host(folder + "PRINTS")) ::mkdir(prints->c_str(), 0777);
  const std::string raw = "[windows]\r\ndevice=Pedagon PDF,PGNPRINT," + folder + "PRINTS\r\n";
  store(path, parse(raw));
}

std::optional<std::string> host_path_of(LPCSTR file) {
  if (!file || !*file) return std::nullopt;
  std::string dos = file;
  if (dos.find_first_of("\\/:") == std::string::npos) {
    char dir[260];
    UINT len = GetWindowsDirectory(dir, sizeof dir);
    if (len == 0 || len >= sizeof dir) return std::nullopt;
    std::string folder(dir, len);
    if (folder.back() != '\\') folder += '\\';
    dos = folder + dos;
    auto path = dos_to_host(dos);
    if (path && upper_of(file) == "WIN.INI") make_win_ini(*path, folder);
    return path;
  }
  return dos_to_host(dos);
}

Load load_file(LPCSTR file, const Doc** doc) {
  auto path = host_path_of(file);
  if (!path) {
    static const Doc kEmpty;
    *doc = &kEmpty;
    return Load::kError;
  }
  return load(*path, doc);
}

// --- Answers into the caller's buffer --------------------------------------

int copy_text(std::string_view text, LPSTR buffer, int size) {
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// `list` holds the names, each with its NUL; one more NUL ends the list.
int copy_list(const std::string& list, LPSTR buffer, int size) {
  if (list.size() + 1 <= static_cast<size_t>(size)) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    if (list.empty() && size >= 2) buffer[1] = '\0';
    return static_cast<int>(list.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, list.data(), static_cast<size_t>(size - 2));
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

// Each name once, in the spelling of its first occurrence; an empty name
// would end the list early and is left out.
void add_name(std::string& list, std::unordered_set<std::string>& seen, const Line& line) {
  if (line.name.empty() || !seen.insert(line.upper).second) return;
  list += line.name;
  list += '\0';
}

std::string section_list(const Doc& doc) {
  std::string list;
  std::unordered_set<std::string> seen;
  for (const Line& l : doc.lines)
    if (l.kind == LineKind::kSection) add_name(list, seen, l);
  return list;
}

std::string key_list(const Doc& doc, long header) {
  std::string list;
  if (header < 0) return list;
  std::unordered_set<std::string> seen;
  size_t end = section_end(doc, header);
  for (size_t i = header + 1; i < end; ++i)
    if (doc.lines[i].kind == LineKind::kEntry) add_name(list, seen, doc.lines[i]);
  return list;
}

bool has_line_break(LPCSTR s) { return s && std::strpbrk(s, "\r\n"); }

bool writable_names(LPCSTR section, LPCSTR key, LPCSTR value) {
  if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return false;
  if (std::strchr(section, ']')) return false;
  if (key) {
    if (std::strchr(key, '=')) return false;
    std::string_view k = trim(key);
    if (!k.empty() && (k.front() == '[' || k.front() == ';')) return false;
  }
  return true;
}

Line make_line(std::string text, const std::string& eol) {
  Line l;
  l.text = std::move(text);
  l.eol = eol;
  classify(l);
  return l;
}

// Appends a line at `at`, keeping a file that had no final newline so.
void insert_line(Doc& doc, size_t at, std::string text) {
  std::string eol = doc.newline;
  if (at > 0 && doc.lines[at - 1].eol.empty()) {
    doc.lines[at - 1].eol = doc.newline;
    eol.clear();
  }
  doc.lines.insert(doc.lines.begin() + static_cast<long>(at), make_line(std::move(text), eol));
}

}  // namespace

int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                            int size, LPCSTR file) {
  if (!buffer || size < 1) return 0;
  const Doc* doc = nullptr;
  load_file(file, &doc);
  if (!section) return copy_list(section_list(*doc), buffer, size);
  long header = find_section(*doc, upper_of(section));
  if (!key) return copy_list(key_list(*doc, header), buffer, size);
  long entry = find_entry(*doc, header, upper_of(key));
  if (entry < 0) return copy_text(default_value ? default_value : "", buffer, size);
  return copy_text(doc->lines[entry].value, buffer, size);
}

std::optional<std::string> profile_get_raw(LPCSTR section, LPCSTR key, LPCSTR file) {
  if (!section || !key) return std::nullopt;
  const Doc* doc = nullptr;
  load_file(file, &doc);
  const long entry = find_entry(*doc, find_section(*doc, upper_of(section)), upper_of(key));
  if (entry < 0) return std::nullopt;
  // The line up to a NUL, as it was classified: its entry has an '='.
  const std::string& text = doc->lines[entry].text;
  const std::string_view view(text.data(), ::strnlen(text.data(), text.size()));
  return std::string(trim(view.substr(view.find('=') + 1)));
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int default_value, LPCSTR file) {
  UINT fallback = static_cast<uint16_t>(default_value);
  if (!section || !key) return fallback;
  const Doc* doc = nullptr;
  load_file(file, &doc);
  long entry = find_entry(*doc, find_section(*doc, upper_of(section)), upper_of(key));
  if (entry < 0) return fallback;
  const std::string& v = doc->lines[entry].value;
  if (v.empty()) return fallback;
  size_t i = 0;
  bool negative = false;
  if (v[i] == '+' || v[i] == '-') negative = v[i++] == '-';
  uint16_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
    n = static_cast<uint16_t>(n * 10u + static_cast<unsigned>(v[i] - '0'));
  return static_cast<uint16_t>(negative ? 0u - n : n);
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  // All three null asks Windows to flush its profile cache; ours writes at once.
  if (!section) return !key && !value ? TRUE : FALSE;
  if (!writable_names(section, key, value)) return FALSE;
  auto path = host_path_of(file);
  if (!path) return FALSE;
  const Doc* current = nullptr;
  Load state = load(*path, &current);
  if (state == Load::kError) return FALSE;
  Doc doc = *current;
  std::string section_upper = upper_of(section);
  long header = find_section(doc, section_upper);

  if (!key) {
    if (header < 0) return TRUE;
    while (header >= 0) {
      size_t end = section_end(doc, header);
      doc.lines.erase(doc.lines.begin() + header, doc.lines.begin() + static_cast<long>(end));
      header = find_section(doc, section_upper);
    }
    return store(*path, doc) ? TRUE : FALSE;
  }

  std::string key_upper = upper_of(key);
  long entry = find_entry(doc, header, key_upper);
  if (!value) {
    if (entry < 0) return TRUE;
    while (entry >= 0) {
      doc.lines.erase(doc.lines.begin() + entry);
      entry = find_entry(doc, header, key_upper);
    }
    return store(*path, doc) ? TRUE : FALSE;
  }

  if (entry >= 0) {
    Line& line = doc.lines[entry];
    std::string text = line.name + "=" + value;
    if (text == line.text) return TRUE;
    line = make_line(std::move(text), line.eol);
  } else if (header >= 0) {
    size_t at = header + 1;
    size_t end = section_end(doc, header);
    for (size_t i = header + 1; i < end; ++i)
      if (doc.lines[i].kind == LineKind::kEntry) at = i + 1;
    insert_line(doc, at, std::string(key) + "=" + value);
  } else {
    if (!doc.lines.empty() && !trim(doc.lines.back().text).empty())
      insert_line(doc, doc.lines.size(), "");
    insert_line(doc, doc.lines.size(), "[" + std::string(section) + "]");
    insert_line(doc, doc.lines.size(), std::string(key) + "=" + value);
  }
  return store(*path, doc) ? TRUE : FALSE;
}

int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, int size) {
  return GetPrivateProfileString(section, key, default_value, buffer, size, "WIN.INI");
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, int default_value) {
  return GetPrivateProfileInt(section, key, default_value, "WIN.INI");
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  return WritePrivateProfileString(section, key, value, "WIN.INI");
}

}  // namespace win
