// Host options of the player: what a Linux user adds before the piece's
// path, the one argument the program itself takes.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

struct Options {
  bool headless = false;
  std::string script_path;      // headless input script
  std::string screenshot_path;  // PNG of the screen at the end
  int screen_width = 640, screen_height = 480, screen_bpp = 8;
  std::string windows_dir;  // empty: the default folder
  struct Drive {
    char letter;
    std::string dir;
    bool removable;
  };
  std::vector<Drive> drives;  // X:=DIR, in the order given
  std::string trace;          // channel list
  std::string command_line;   // the piece, as Windows would pass it
  bool help = false;
};

// Parses argv; an error text for options that are wrong.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);
// Checks what the options name on the host: each drive's folder is there,
// the script is no folder, and the Windows folder is one (made when it is
// not there yet). False with an error text for the first that is not so.
bool check_options(const Options& options, std::string& error);
const char* usage_text();

}  // namespace app
