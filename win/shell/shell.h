// Starting other programs and opening or printing documents with the
// desktop's programs: ShellExecute and WinExec over a host launcher.
//
// A DOS or Windows program cannot run here. A program file (extension COM,
// EXE, BAT, PIF or none) runs only through a mapping the user writes in the
// "[Programs]" section of Q4W.INI: the key is the program's file name
// (without regard to case), the value a host command line, split on blanks
// with double quotes grouping; a document, when given, is appended as one
// more argument. A document opens with "xdg-open PATH" and prints with
// "lp -- PATH"; an http or https location opens with xdg-open as it is.
// Every path is one element of the argument vector: no command string is
// built and no shell is ever run, so blanks and shell characters in a name
// are harmless.
//
// Refused (SHELL_REFUSED, traced, nothing started): a program without a
// mapping, a document that is a host program (executable and starting as an
// ELF, "#!" or "MZ" file: an executable bit alone, as every file on a FAT or
// CD file system has, is not enough) or a ".desktop" file, a path on no
// mapped drive, a location of another scheme.
//
// Results as Windows gives them, above 32 on success: SHELL_STARTED (42)
// started; 2 the file does not exist; 31 a mapped command or the desktop
// helper could not be started. Started programs are not waited for: they
// are reaped without blocking at each start and when the launcher goes.
//
// Trace channel "launch": `open "/host/path"` (xdg-open), `print
// "/host/path"` (lp), `exec "cmd" "arg" ...` (a mapped program, with its
// whole argument vector), `refused "NAME"`, and `cannot start "cmd" N` when
// the launcher could not start it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/kernel/types.h"
#include "win/user/user.h"

namespace win {

inline constexpr UINT SHELL_STARTED = 42;
inline constexpr UINT SHELL_NOT_FOUND = 2;
inline constexpr UINT SHELL_NO_MEMORY = 8;
inline constexpr UINT SHELL_NO_ASSOCIATION = 31;  // also: the command could not start
// The file may not run on this computer: the caller says so instead of
// offering another start (5 is Windows' "access denied").
inline constexpr UINT SHELL_REFUSED = 5;

inline constexpr char SHELL_PROGRAMS_SECTION[] = "Programs";

// Opens ("OPEN") or prints ("PRINT", verbs without regard to case) the file,
// a DOS path or an http(s) location; a program file is started through its
// mapping. Parameters must be null or empty (nothing asks for them; other
// texts answer 31). The folder (a DOS path, null or empty for the current
// folder) is the one the program runs in. The window and show mode are taken
// as Windows takes them and change nothing here.
UINT ShellExecute(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                  int show);

// Starts the program (a DOS path or name) through its mapping, with the
// document's host path (a DOS path, or null) as its one argument. Unlike
// Windows' WinExec it takes no command line: program and document stay
// separate arguments. It runs in the folder (a DOS path; null or empty for
// the current one). Above 32 on success; 2 when the program is neither
// mapped nor there.
UINT WinExec(LPCSTR program, LPCSTR document, LPCSTR folder, UINT show);

// The file the last SHELL_REFUSED answer was about, as the "launch" trace
// names it: its DOS file name, or the location as given.
const std::string& shell_refused_name();

// The host command of a program file name ("CALC.EXE") from the mapping:
// its argument vector, empty when there is none. Blanks split the value,
// double quotes group (and are dropped); an unclosed quote runs to the end.
std::vector<std::string> shell_program_mapping(std::string_view program_name);
std::vector<std::string> shell_split_command(std::string_view command);

// COM, EXE, BAT, PIF or no extension: a DOS or Windows program's file name.
bool shell_is_program_name(std::string_view name);
// The scheme of a location ("http" of "http://..."), lower case; empty when
// the text is none (a drive letter is not a scheme).
std::string shell_scheme_of(std::string_view text);

// --- Host launchers ----------------------------------------------------------------------

// What actually starts processes. Chosen with the host backend: the SDL
// backend's starts them with posix_spawnp; the headless one (the default)
// only records, so that tests never start anything.
class ShellLauncher {
 public:
  virtual ~ShellLauncher() = default;
  virtual std::string_view name() const = 0;
  // Starts argv[0] (looked up along PATH when it has no '/') with the whole
  // vector as its arguments, in the host folder (empty: this process's),
  // without waiting for it: SHELL_STARTED, or 31 when it cannot start.
  virtual UINT start(const std::vector<std::string>& argv, const std::string& folder) = 0;
  // Collects programs that have ended, never waiting for one.
  virtual void reap() {}
};

// Records each start (shell_recorded_starts) and answers SHELL_STARTED, or
// the answer set for its program (shell_recording_answer).
std::unique_ptr<ShellLauncher> make_recording_launcher();
// posix_spawnp with the argument vector; the working folder is set in the
// child before the program is looked up.
std::unique_ptr<ShellLauncher> make_spawn_launcher();

// Installs the launcher (null: a recording one); the one it replaces is
// reaped and dropped.
void shell_attach(std::unique_ptr<ShellLauncher> launcher);
ShellLauncher& shell_launcher();
// Reaps what ended, without blocking (the player calls it when it ends).
void shell_reap();

// --- Test hook ---------------------------------------------------------------------------

// One start as the launcher was asked for it.
struct ShellStart {
  std::vector<std::string> argv;
  std::string folder;  // host folder, empty for the current one
};
// Every start asked of the recording launcher since the last clear, in
// order (no other launcher keeps a record).
const std::vector<ShellStart>& shell_recorded_starts();
void shell_clear_recorded();
// The recording launcher's answer for starts of this program (argv[0], as
// given, e.g. "xdg-open"); 0 puts back SHELL_STARTED. Cleared with the
// recorded starts.
void shell_recording_answer(std::string_view program, UINT answer);

}  // namespace win
