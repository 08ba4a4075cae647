/*
 * Turns the argument vector into an Options value, then tests what it names against the host's
 * file system. parse_options touches no files, so its errors concern the words alone;
 * check_options takes the parsed value and looks at the drives, the script and the Windows folder.
 * Both stop at the first problem and put a message in error, leaving output and exit status to the
 * caller. Text from the user passes through printable before it enters a message.
 */
#include "app/options.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "win/host/printable.h"

namespace app {
namespace {

// A number of one to four digits at the front of text, which it leaves.
bool take_number(std::string_view& text, int& out) {
  // The scan runs to a fifth digit so that a longer number is refused: "12345" gives n = 5 and
  // fails, instead of reading as 1234 with a 5 left over.
  size_t n = 0;
  while (n < text.size() && n < 5 && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0 || n > 4) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) out = out * 10 + (text[i] - '0');
  text.remove_prefix(n);
  return true;
}

// WxH or WxHxBPP, nothing before, between or after.
bool parse_screen(std::string_view text, Options& o) {
  // Results stay in locals until all checks pass, so a refused value leaves o as it was. "800x600"
  // ends with bpp still 8; "800x600x32" takes the second branch.
  int w = 0, h = 0, bpp = 8;
  if (!take_number(text, w) || text.empty() || text[0] != 'x') return false;
  text.remove_prefix(1);
  if (!take_number(text, h)) return false;
  if (!text.empty()) {
    if (text[0] != 'x') return false;
    text.remove_prefix(1);
    if (!take_number(text, bpp) || !text.empty()) return false;
  }
  if (w < 320 || h < 200 || w > 4096 || h > 4096) return false;
  if (bpp != 8 && bpp != 32) return false;
  o.screen_width = w;
  o.screen_height = h;
  o.screen_bpp = bpp;
  return true;
}

std::string why_not(int errno_value) { return std::strerror(errno_value); }

// A folder the player may use: there, or made (with the folders above it).
bool usable_folder(const std::string& path, std::string& why) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    why = "it is not a folder";
    return false;
  }
  // Only a missing path may be made; any other failure, such as a denied search, is reported as it
  // stands.
  if (errno != ENOENT) {
    why = why_not(errno);
    return false;
  }
  std::string made;
  size_t at = 0;
  while (at != std::string::npos) {
    // Searching from at + 1 skips a leading slash. "/a/b" makes "/a" first, then at becomes npos,
    // substr takes the whole path, and the loop ends after "/a/b".
    at = path.find('/', at + 1);
    made = path.substr(0, at);
    // Parents usually exist already, so EEXIST counts as success.
    if (made.empty() || ::mkdir(made.c_str(), 0777) == 0 || errno == EEXIST) continue;
    why = why_not(errno);
    return false;
  }
  // EEXIST is also what mkdir gives for a plain file of that name, so the kind is tested once
  // more.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  why = "it is not a folder";
  return false;
}

}  // namespace

bool check_options(const Options& o, std::string& error) {
  struct stat st;
  for (const Options::Drive& d : o.drives) {
    const char* option = d.removable ? "--removable" : "--drive";
    if (::stat(d.dir.c_str(), &st) != 0) {
      error = std::string(option) + " " + d.letter + ":=" + win::host::printable(d.dir) + ": " +
              why_not(errno);
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      error = std::string(option) + " " + d.letter + ":=" + win::host::printable(d.dir) +
              ": not a folder";
      return false;
    }
  }
  if (!o.script_path.empty()) {
    if (::stat(o.script_path.c_str(), &st) != 0) {
      error = "--script " + win::host::printable(o.script_path) + ": " + why_not(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      error = "--script " + win::host::printable(o.script_path) + ": a folder, not a script";
      return false;
    }
  }
  std::string why;
  // This check comes last because it alone can change the disk: a refused drive or script leaves
  // no new folder behind.
  if (!o.windows_dir.empty() && !usable_folder(o.windows_dir, why)) {
    error =
        "--windir " + win::host::printable(o.windows_dir) + ": the folder cannot be used: " + why;
    return false;
  }
  return true;
}

const char* usage_text() {
  return "usage: tivply16 [options] [PIECE]\n"
         "Plays a packaged piece (PIECE, a .q4r file; or one appended to the program).\n"
         "  --headless          no window: the screen stays in memory, input from --script\n"
         "  --script FILE       headless input script (wait, move, click, key, type, close...;\n"
         "                      see README)\n"
         "  --screenshot FILE   write the whole screen as a PNG file when the program ends\n"
         "  --screen WxH[xBPP]  size of the virtual screen (default 640x480x8; BPP 8 or 32)\n"
         "  --windir DIR        host folder used as the Windows folder (Q4W.INI, WIN.INI, "
         "Q4W.LOG)\n"
         "  --drive X:=DIR      map DOS drive X: to a host folder (repeatable)\n"
         "  --removable X:=DIR  the same for a removable drive (a floppy disk: A: or B:)\n"
         "  --trace CHANNELS    print events of these channels to standard error\n"
         "                      (startup, window, alert, stub; all)\n"
         "  --help              this text\n";
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options o;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next word whatever it looks like, so "--script --headless" names a script called
    // "--headless". Advancing i keeps the loop from reading that word again as an option.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so a wrong option later in the line still gives an error
      // instead of the help.
      o.help = true;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--script") {
      if (!value(o.script_path)) return std::nullopt;
      o.headless = true;
    } else if (arg == "--screenshot") {
      if (!value(o.screenshot_path)) return std::nullopt;
      // An empty path means no screenshot to main, so it would otherwise be dropped without a
      // word.
      if (o.screenshot_path.empty()) {
        error = "--screenshot needs a file name";
        return std::nullopt;
      }
    } else if (arg == "--screen") {
      if (!value(v)) return std::nullopt;
      if (!parse_screen(v, o)) {
        error = "bad --screen value: " + win::host::printable(v);
        return std::nullopt;
      }
    } else if (arg == "--windir") {
      if (!value(o.windows_dir)) return std::nullopt;
    } else if (arg == "--drive" || arg == "--removable") {
      if (!value(v)) return std::nullopt;
      // The size test guards the indexing and demands a folder of at least one character.
      // "c:=/mnt" becomes letter C and folder "/mnt".
      if (v.size() < 4 || v[1] != ':' || v[2] != '=' ||
          !std::isalpha(static_cast<unsigned char>(v[0]))) {
        error = "bad " + arg + " value (want X:=DIR): " + win::host::printable(v);
        return std::nullopt;
      }
      o.drives.push_back({static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))),
                          v.substr(3), arg == "--removable"});
    } else if (arg == "--trace") {
      if (!value(o.trace)) return std::nullopt;
    } else if (arg.rfind("--", 0) == 0) {
      error = "unknown option: " + win::host::printable(arg);
      return std::nullopt;
    } else {
      // Words with a single dash, except -h, also land here and become part of the path.
      rest.push_back(arg);
    }
  }
  // The program takes one path; blanks inside it came as separate words.
  for (size_t k = 0; k < rest.size(); ++k) o.command_line += (k ? " " : "") + rest[k];
  return o;
}

}  // namespace app
