#include "app/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

bool parse_screen(const std::string& text, Options& o) {
  int w = 0, h = 0, bpp = 8;
  char extra = 0;
  int n = std::sscanf(text.c_str(), "%dx%dx%d%c", &w, &h, &bpp, &extra);
  if (n != 2 && n != 3) return false;
  if (w < 320 || h < 200 || w > 4096 || h > 4096) return false;
  if (bpp != 8 && bpp != 32) return false;
  o.screen_width = w;
  o.screen_height = h;
  o.screen_bpp = bpp;
  return true;
}

}  // namespace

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
      o.help = true;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--script") {
      if (!value(o.script_path)) return std::nullopt;
      o.headless = true;
    } else if (arg == "--screenshot") {
      if (!value(o.screenshot_path)) return std::nullopt;
      if (o.screenshot_path.empty()) {
        error = "--screenshot needs a file name";
        return std::nullopt;
      }
    } else if (arg == "--screen") {
      if (!value(v)) return std::nullopt;
      if (!parse_screen(v, o)) {
        error = "bad --screen value: " + v;
        return std::nullopt;
      }
    } else if (arg == "--windir") {
      if (!value(o.windows_dir)) return std::nullopt;
    } else if (arg == "--drive" || arg == "--removable") {
      if (!value(v)) return std::nullopt;
      if (v.size() < 4 || v[1] != ':' || v[2] != '=' ||
          !std::isalpha(static_cast<unsigned char>(v[0]))) {
        error = "bad " + arg + " value (want X:=DIR): " + v;
        return std::nullopt;
      }
      o.drives.push_back({static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))),
                          v.substr(3), arg == "--removable"});
    } else if (arg == "--trace") {
      if (!value(o.trace)) return std::nullopt;
    } else if (arg.rfind("--", 0) == 0) {
      error = "unknown option: " + arg;
      return std::nullopt;
    } else {
      rest.push_back(arg);
    }
  }
  // The program takes one path; blanks inside it came as separate words.
  for (size_t k = 0; k < rest.size(); ++k) o.command_line += (k ? " " : "") + rest[k];
  return o;
}

}  // namespace app
