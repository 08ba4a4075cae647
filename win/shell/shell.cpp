// Starts programs and opens documents through the host launcher
// (win/shell/shell.h).
#include "win/shell/shell.h"

namespace win {

UINT ShellExecute(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, int) { return SHELL_NO_ASSOCIATION; }
UINT WinExec(LPCSTR, LPCSTR, UINT) { return SHELL_NO_ASSOCIATION; }
std::vector<std::string> shell_program_mapping(std::string_view) { return {}; }
std::vector<std::string> shell_split_command(std::string_view) { return {}; }

namespace {
class Recording final : public ShellLauncher {
 public:
  std::string_view name() const override { return "recording"; }
  UINT start(const std::vector<std::string>&, const std::string&) override { return SHELL_STARTED; }
};
std::unique_ptr<ShellLauncher> g_launcher;
std::vector<ShellStart> g_starts;
}  // namespace

std::unique_ptr<ShellLauncher> make_recording_launcher() { return std::make_unique<Recording>(); }
std::unique_ptr<ShellLauncher> make_spawn_launcher() { return std::make_unique<Recording>(); }
void shell_attach(std::unique_ptr<ShellLauncher> launcher) { g_launcher = std::move(launcher); }
ShellLauncher& shell_launcher() {
  if (!g_launcher) g_launcher = make_recording_launcher();
  return *g_launcher;
}
void shell_reap() {}
const std::vector<ShellStart>& shell_recorded_starts() { return g_starts; }
void shell_clear_recorded() { g_starts.clear(); }
void shell_recording_answer(std::string_view, UINT) {}

}  // namespace win
