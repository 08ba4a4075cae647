// Entry of the player on Linux: reads the host options, sets up the
// platform layer (folders, drives, clock, backend) and runs WinMain.
#include "core/frame/main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/options.h"
#include "app/outcome.h"
#include "app/windir.h"
#include "core/frame/open.h"
#include "core/text/utl.h"
#include "resources/player_resources.h"
#include "win/ctl/ctl.h"
#include "win/host/backend.h"
#include "win/host/png.h"
#include "win/host/printable.h"
#include "win/kernel/config.h"
#include "win/kernel/dospath.h"
#include "win/kernel/module.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/shell/shell.h"
#include "win/user/user.h"

namespace {

std::string program_path(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return argv0;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string absolute(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  // A file that does not exist (yet): its folder's real path and its name.
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::realpath(dir.c_str(), buf)) return std::string(buf) + (buf[1] ? "/" : "") + name;
  return path;
}

// The command line as the program sees it: the piece's DOS path on its
// mapped drive (a host path that no drive holds is handed on as it is).
std::string dos_command_line(const std::string& command_line) {
  if (command_line.empty()) return command_line;
  std::optional<std::string> dos = win::host_to_dos(absolute(command_line));
  return dos ? *dos : command_line;
}

// A Windows folder made for the run alone goes when the run ends.
void configure_layer(const app::Options& o, const char* argv0, const std::string& windows_dir) {
  win::HostConfig& c = win::host_config();
  c.program_path = program_path(argv0);
  c.windows_dir = windows_dir;
  c.system_dir = c.windows_dir + "/SYSTEM";
  c.virtual_clock = o.headless;
  // The piece's drive maps to the piece's folder unless the user said
  // otherwise; without a piece, C: is the current folder.
  bool have_c = false;
  for (const auto& d : o.drives) {
    win::drive_map(d.letter, absolute(d.dir), d.removable);
    have_c = have_c || d.letter == 'C';
  }
  if (!have_c) {
    std::string dir = o.command_line.empty() ? absolute(".") : folder_of(absolute(o.command_line));
    win::drive_map('C', dir);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = app::parse_options(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "tivply16: %s\n%s", error.c_str(), app::usage_text());
    return 2;
  }
  if (options->help) {
    std::fputs(app::usage_text(), stdout);
    return 0;
  }
  if (!app::check_options(*options, error)) {
    std::fprintf(stderr, "tivply16: %s\n%s", error.c_str(), app::usage_text());
    return app::kExitRefused;
  }
  std::string windows_dir = options->windows_dir;
  if (windows_dir.empty()) {
    auto folder = app::default_windows_folder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                                              std::getenv("TMPDIR"), error);
    if (!folder) {
      std::fprintf(stderr, "tivply16: %s\n", win::host::printable(error).c_str());
      return app::kExitRefused;
    }
    windows_dir = folder->path;
    // Kept: the learner's records are in it. Only its name lets a later run
    // find them.
    if (folder->temporary)
      std::fprintf(
          stderr, "tivply16: the Windows folder of this run is %s; give --windir to use it again\n",
          win::host::printable(folder->path).c_str());
  }
  pgn_player_resources_register();
  win::trace_enable(options->trace);
  configure_layer(*options, argv[0], absolute(windows_dir));

  std::unique_ptr<win::host::Backend> backend;
  if (!options->headless && win::host::sdl_available()) backend = win::host::make_sdl_backend();
  win::host::Screen screen;
  screen.width = options->screen_width;
  screen.height = options->screen_height;
  screen.bits_per_pixel = options->screen_bpp;
  // The main window's title is the product name, string 0.
  char title[64];
  win::LoadString(win::kProgramInstance, 0, title, sizeof title);
  if (backend && !backend->open(screen, title)) {
    std::fprintf(stderr, "tivply16: no window could be opened (%s); running headless\n",
                 backend->open_error().c_str());
    backend.reset();
  }
  const bool headless = !backend;
  if (!backend) {
    std::string script;
    if (!options->script_path.empty()) {
      std::ifstream in(options->script_path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "tivply16: cannot read script %s\n",
                     win::host::printable(options->script_path).c_str());
        return app::kExitRefused;
      }
      std::ostringstream text;
      text << in.rdbuf();
      script = text.str();
    }
    win::host::ScriptError serr;
    backend = win::host::make_headless_backend(script, screen, &serr);
    if (!backend) {
      std::fprintf(stderr, "tivply16: %s:%d: %s\n",
                   win::host::printable(options->script_path).c_str(), serr.line,
                   serr.message.c_str());
      return app::kExitRefused;
    }
    win::host_config().virtual_clock = true;
    backend->open(screen, title);
  }
  win::trace("startup", std::string("backend ") + std::string(backend->name()));
  // Other programs start for real only beside a real window; a headless run
  // records what it would start.
  win::shell_attach(headless ? win::make_recording_launcher() : win::make_spawn_launcher());
  win::user_attach(backend.get(), &screen);
  win::ctl_attach();

  utl_ms_total_start(&utl_program_ms);
  const std::string command_line = dos_command_line(options->command_line);
  app::RunEnd end;
  end.headless = headless;
  end.command_line = options->command_line;
  end.program_status = WinMain(win::kProgramInstance, 0, command_line.c_str(), win::SW_SHOWNORMAL);
  end.piece_opened = open_any_piece_opened() != 0;
  end.declined = open_learner_declined() != 0;
  end.last_alert = win::user_last_message_box();
  end.screenshot_errors = win::user_screenshot_errors();
  win::user_detach();
  // Programs the piece started go on; those that ended are collected.
  win::shell_reap();
  if (!options->screenshot_path.empty()) {
    std::string why;
    if (!win::host::write_png(screen, 0, 0, screen.width, screen.height, options->screenshot_path,
                              &why)) {
      end.screenshot_errors.push_back(why);
    }
  }
  app::RunReport report = app::report_run_end(end);
  for (const std::string& line : report.lines) std::fprintf(stderr, "tivply16: %s\n", line.c_str());
  return report.status;
}
