// Starts programs and opens documents through the host launcher
// (win/shell/shell.h).
#include "win/shell/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "win/kernel/dospath.h"
#include "win/kernel/profile.h"
#include "win/kernel/trace.h"

extern char** environ;

namespace win {

namespace {

struct State {
  std::unique_ptr<ShellLauncher> launcher;
  std::vector<ShellStart> starts;                    // the recording launcher's
  std::string refused;                               // the name of the last refusal
  std::map<std::string, UINT, std::less<>> answers;  // the recording launcher's
};

State& state() {
  static State s;
  return s;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A trace field in double quotes; quotes and backslashes inside are escaped,
// control bytes written as \xNN, so one line stays one line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void trace_launch(std::string_view what) { win::trace("launch", what); }

void trace_argv(const std::vector<std::string>& argv) {
  if (!trace_on("launch")) return;
  std::string line = "exec";
  for (const std::string& arg : argv) line += " " + quoted(arg);
  trace_launch(line);
}

UINT refused(std::string_view name) {
  state().refused = name;
  if (trace_on("launch")) trace_launch("refused " + quoted(name));
  return SHELL_REFUSED;
}

// The file name of a DOS path: what follows the last '\', '/' or ':'.
std::string_view dos_name_of(std::string_view path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The host folder a start runs in: the DOS folder's, else the current one's;
// empty when neither maps (the process's own folder then). Null: the
// folder is on no mapped drive.
std::optional<std::string> host_folder(LPCSTR folder) {
  if (folder && *folder) return dos_to_host(folder);
  const char drive = dos_current_drive();
  const std::string current = std::string(1, drive) + ":" + dos_current_dir(drive);
  return dos_to_host(current).value_or(std::string());
}

bool host_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A file the desktop would run rather than open: a ".desktop" file, or an
// executable one that starts as a program does. The executable bit alone
// says nothing on FAT and CD file systems, where every file has it.
bool host_runs_itself(const std::string& path) {
  if (upper(extension_of(path)) == "DESKTOP") return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
    return false;
  char head[4] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;  // unreadable: not known to be harmless
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  const std::string_view start(head, n > 0 ? static_cast<size_t>(n) : 0);
  static constexpr char kElf[] = {0x7F, 'E', 'L', 'F'};
  return start == std::string_view(kElf, sizeof kElf) || start.starts_with("#!") ||
         start.starts_with("MZ");
}

UINT start(const std::vector<std::string>& argv, const std::string& folder) {
  ShellLauncher& launcher = shell_launcher();
  launcher.reap();
  const UINT result = launcher.start(argv, folder);
  if (result <= 32 && trace_on("launch"))
    trace_launch("cannot start " + quoted(argv.front()) + " " + std::to_string(result));
  return result;
}

// --- Launchers ---------------------------------------------------------------------------

class RecordingLauncher final : public ShellLauncher {
 public:
  std::string_view name() const override { return "recording"; }
  UINT start(const std::vector<std::string>& argv, const std::string& folder) override {
    state().starts.push_back({.argv = argv, .folder = folder});
    const auto& answers = state().answers;
    const auto found = argv.empty() ? answers.end() : answers.find(argv.front());
    return found == answers.end() ? SHELL_STARTED : found->second;
  }
};

class SpawnLauncher final : public ShellLauncher {
 public:
  ~SpawnLauncher() override { reap(); }
  std::string_view name() const override { return "spawn"; }

  UINT start(const std::vector<std::string>& argv, const std::string& folder) override {
    if (argv.empty() || argv.front().empty()) return SHELL_NO_ASSOCIATION;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The program reads nothing of ours; what it writes goes where ours does.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a Ctrl+C meant for the player leaves it be,
    // and the signals the player handles or ignores at their defaults.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT})
      sigaddset(&defaults, signal);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, args.front(), &files, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) return SHELL_NO_ASSOCIATION;
    children_.push_back(pid);
    return SHELL_STARTED;
  }

  void reap() override {
    std::erase_if(children_, [](pid_t pid) {
      int status = 0;
      pid_t done;
      while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
      }
      return done != 0;  // ended, or no child of ours any more
    });
  }

 private:
  std::vector<pid_t> children_;
};

}  // namespace

// --- Mapping -----------------------------------------------------------------------------

std::vector<std::string> shell_split_command(std::string_view command) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false, in_quotes = false;
  for (const char c : command) {
    if (c == '"') {
      in_quotes = !in_quotes;
      in_word = true;
    } else if (!in_quotes && (c == ' ' || c == '\t')) {
      if (in_word) out.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) out.push_back(std::move(word));
  return out;
}

std::vector<std::string> shell_program_mapping(std::string_view program_name) {
  const std::string key(dos_name_of(program_name));
  if (key.empty()) return {};
  // As written: the settings reader would drop the quotes of a value that
  // starts and ends with one, and here they group.
  const std::optional<std::string> value =
      profile_get_raw(SHELL_PROGRAMS_SECTION, key.c_str(), "Q4W.INI");
  return value ? shell_split_command(*value) : std::vector<std::string>();
}

bool shell_is_program_name(std::string_view name) {
  const std::string ext = upper(extension_of(name));
  return ext.empty() || ext == "COM" || ext == "EXE" || ext == "BAT" || ext == "PIF";
}

std::string shell_scheme_of(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  std::string scheme(text.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

// --- The calls ---------------------------------------------------------------------------

UINT ShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, int) {
  const std::string operation = verb ? upper(verb) : std::string("OPEN");
  const bool print = operation == "PRINT";
  if (!print && operation != "OPEN") return SHELL_NO_ASSOCIATION;
  if (parameters && *parameters) return SHELL_NO_ASSOCIATION;
  if (!file || !*file) return SHELL_NOT_FOUND;
  // A bare name lies in the folder to run in, as Windows takes it.
  std::string in_folder;
  if (folder && *folder && dos_name_of(file).size() == std::strlen(file)) {
    in_folder = folder;
    if (in_folder.back() != '\\' && in_folder.back() != '/') in_folder += '\\';
    in_folder += file;
  }
  const std::string_view text = in_folder.empty() ? std::string_view(file) : in_folder;
  const std::optional<std::string> where = host_folder(folder);
  if (!where) return refused(dos_name_of(file));

  if (const std::string scheme = shell_scheme_of(text); !scheme.empty()) {
    if (print || (scheme != "http" && scheme != "https")) return refused(text);
    if (trace_on("launch")) trace_launch("open " + quoted(text));
    return start({"xdg-open", std::string(text)}, *where);
  }

  const std::string_view name = dos_name_of(text);
  if (shell_is_program_name(name)) {
    // The mapping names what runs; the DOS program need not be here at all.
    std::vector<std::string> argv = shell_program_mapping(name);
    if (argv.empty()) {
      const std::optional<std::string> host = dos_to_host(text);
      if (host && !host_exists(*host)) return SHELL_NOT_FOUND;
    }
    // A program prints nothing: the caller may start it instead.
    if (print) return SHELL_NO_ASSOCIATION;
    if (argv.empty()) return refused(name);
    trace_argv(argv);
    return start(argv, *where);
  }

  const std::optional<std::string> host = dos_to_host(text);
  if (!host) return refused(name);
  if (!host_exists(*host)) return SHELL_NOT_FOUND;
  if (host_runs_itself(*host)) return refused(name);
  if (trace_on("launch")) trace_launch((print ? "print " : "open ") + quoted(*host));
  return print ? start({"lp", "--", *host}, *where) : start({"xdg-open", *host}, *where);
}

UINT WinExec(LPCSTR program, LPCSTR document, LPCSTR folder, UINT) {
  if (!program || !*program) return SHELL_NOT_FOUND;
  const std::string_view name = dos_name_of(program);
  if (!shell_scheme_of(program).empty()) return refused(program);
  std::vector<std::string> argv = shell_program_mapping(name);
  if (argv.empty()) {
    const std::optional<std::string> host = dos_to_host(program);
    if (host && !host_exists(*host)) return SHELL_NOT_FOUND;
    return refused(name);
  }
  if (document && *document) {
    const std::optional<std::string> host = dos_to_host(document);
    if (!host || host_runs_itself(*host)) return refused(dos_name_of(document));
    argv.push_back(*host);
  }
  const std::optional<std::string> where = host_folder(folder);
  if (!where) return refused(name);
  trace_argv(argv);
  return start(argv, *where);
}

const std::string& shell_refused_name() { return state().refused; }

// --- Launchers ---------------------------------------------------------------------------

std::unique_ptr<ShellLauncher> make_recording_launcher() {
  return std::make_unique<RecordingLauncher>();
}
std::unique_ptr<ShellLauncher> make_spawn_launcher() { return std::make_unique<SpawnLauncher>(); }

void shell_attach(std::unique_ptr<ShellLauncher> launcher) {
  State& s = state();
  if (s.launcher) s.launcher->reap();
  s.launcher = launcher ? std::move(launcher) : make_recording_launcher();
}

ShellLauncher& shell_launcher() {
  State& s = state();
  if (!s.launcher) s.launcher = make_recording_launcher();
  return *s.launcher;
}

void shell_reap() {
  if (State& s = state(); s.launcher) s.launcher->reap();
}

const std::vector<ShellStart>& shell_recorded_starts() { return state().starts; }

void shell_clear_recorded() {
  state().starts.clear();
  state().answers.clear();
}

void shell_recording_answer(std::string_view program, UINT answer) {
  auto& answers = state().answers;
  if (answer == 0) {
    if (const auto found = answers.find(program); found != answers.end()) answers.erase(found);
  } else {
    answers.insert_or_assign(std::string(program), answer);
  }
}

}  // namespace win
