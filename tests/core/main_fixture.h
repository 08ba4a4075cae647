// Runs of WinMain on a headless layer in a temporary Windows folder, with
// the "startup", "window" and "alert" lines they print, and a window whose
// procedure raises an internal error or ends the session on request.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/frame/main.h"
#include "core/frame/open.h"
#include "core/frame/pending.h"
#include "core/text/syserr.h"
#include "display/dlg.h"
#include "display/services.h"
#include "engine/services.h"
#include "engine/services_thin.h"
#include "win/ctl/ctl.h"
#include "win/host/backend.h"
#include "win/kernel/module.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"
#include "windows_folder.h"

namespace pgn_test {

struct WinMainRun {
  int exit_code = -1;
  uint32_t start_tick = 0;
  std::vector<std::string> lines;

  // The texts of one channel's lines, in order.
  std::vector<std::string> channel(const std::string& name) const {
    std::vector<std::string> out;
    std::string prefix = name + ": ";
    for (const std::string& l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
    return out;
  }
  int count(const std::string& name, const std::string& text) const {
    int n = 0;
    for (const std::string& l : channel(name)) n += l == text;
    return n;
  }
};

// What the test window saw, and the main window's answers after the end of
// the session.
inline std::vector<win::UINT>& thrower_log() {
  static std::vector<win::UINT> log;
  return log;
}
inline std::vector<win::LRESULT>& shutdown_answers() {
  static std::vector<win::LRESULT> answers;
  return answers;
}

// WM_USER raises internal error "thrower, 7"; WM_USER + 1 is only noted;
// WM_USER + 2 ends the session twice; WM_USER + 3 runs the terminate list and
// then asks the main window three things whose answers differ from
// DefWindowProc's.
inline win::LRESULT thrower_proc(win::HWND hwnd, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
  if (m < win::WM_USER || m > win::WM_USER + 3) return win::DefWindowProc(hwnd, m, wp, lp);
  thrower_log().push_back(m);
  win::HWND main = main_window();
  switch (m - win::WM_USER) {
    case 0:
      syserr_internal("%s, %d", "thrower", int16_t{7});
    case 2:
      win::SendMessage(main, win::WM_ENDSESSION, 1, 0);
      win::SendMessage(main, win::WM_ENDSESSION, 1, 0);
      break;
    case 3:
      quit_shutdown();
      shutdown_answers().push_back(win::SendMessage(main, win::WM_QUERYNEWPALETTE, 0, 0));
      shutdown_answers().push_back(win::SendMessage(main, win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0));
      shutdown_answers().push_back(win::SendMessage(main, win::WM_NCLBUTTONDBLCLK, win::HTMENU, 0));
      break;
    default:
      break;
  }
  return 0;
}

// Hands out one end of the session (as SIGTERM does), `delay` virtual
// milliseconds after its first look, then nothing.
class EndSessionBackend final : public win::host::Backend {
 public:
  explicit EndSessionBackend(uint32_t delay = 0) : delay_(delay) {}
  std::string_view name() const override { return "end-session"; }
  bool open(win::host::Screen& screen, std::string_view) override {
    screen.pixels.assign(static_cast<size_t>(screen.width) * screen.height, 0);
    return true;
  }
  void set_title(std::string_view) override {}
  bool next_event(win::host::Event& event, uint32_t) override {
    if (sent_ || win::GetTickCount() < due()) return false;
    sent_ = true;
    event = win::host::Event{};
    event.kind = win::host::Event::Kind::quit_request;
    event.end_session = true;
    return true;
  }
  std::optional<uint32_t> next_event_due() const override {
    return sent_ ? std::nullopt : std::optional<uint32_t>(due());
  }
  void present(const win::host::Screen&) override {}

 private:
  uint32_t due() const {
    if (!start_) start_ = win::GetTickCount();
    return *start_ + delay_;
  }
  uint32_t delay_;
  mutable std::optional<uint32_t> start_;
  bool sent_ = false;
};

class MainFixture : public WindowsFolderTest {
 protected:
  void SetUp() override {
    WindowsFolderTest::SetUp();
    fresh_state();
  }
  void TearDown() override {
    host_.reset();
    fresh_state();
    WindowsFolderTest::TearDown();
  }

  // The program-wide state as a new run finds it.
  void fresh_state() {
    main_reset();
    ex_thin_reset();
    open_reset();
    command_line_.clear();
    dlg_set_active_tool_dialog(0);
    thrower_log().clear();
    shutdown_answers().clear();
    std::filesystem::remove(host("Q4W.INI"));
    std::filesystem::remove(host("Q4W.LOG"));
  }

  // WinMain on a headless layer playing the script; `before` runs once the
  // layer is attached. The layer stays attached until the next run.
  WinMainRun run_winmain(std::string_view script, const std::function<void()>& before = {}) {
    host_.reset();
    host_ = std::make_unique<win::UserTestHost>(script);
    win::ctl_attach();  // the Open dialog's controls, as the player has them
    return run_once(before);
  }
  WinMainRun run_winmain_on(std::unique_ptr<win::host::Backend> backend) {
    host_.reset();
    host_ = std::make_unique<win::UserTestHost>(std::move(backend));
    win::ctl_attach();
    return run_once({});
  }
  std::unique_ptr<win::host::Backend> end_session_backend(uint32_t delay = 0) {
    return std::make_unique<EndSessionBackend>(delay);
  }

  win::HWND make_thrower() {
    win::WNDCLASS wc;
    if (!win::GetClassInfo(0, "Thrower", &wc)) {
      wc = win::WNDCLASS{};
      wc.lpfnWndProc = thrower_proc;
      wc.lpszClassName = "Thrower";
      win::RegisterClass(&wc);
    }
    return win::CreateWindow("Thrower", "T", win::WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  }
  const std::vector<win::UINT>& thrower_seen() const { return thrower_log(); }
  const std::vector<win::LRESULT>& answers_after_shutdown() const { return shutdown_answers(); }

  // The entry that syserr_log writes on the fixed machine.
  static std::string log_entry(const std::string& first_line) {
    return first_line +
           "\r\n"
           "02/03/01 04:05:06\r\n"
           "W:\\BIN\\TIVPLY16.EXE 4.0 (16-bit)\r\n"
           "Windows 3.10 enhanced mode, DOS 6.22 (WinFlags 0x00000820)\r\n"
           "\r\n";
  }

  std::unique_ptr<win::UserTestHost> host_;
  std::string command_line_;  // what WinMain is given

 private:
  WinMainRun run_once(const std::function<void()>& before) {
    if (before) before();
    WinMainRun out;
    out.start_tick = win::GetTickCount();
    win::trace_enable(kChannels);
    testing::internal::CaptureStderr();
    out.exit_code = WinMain(win::kProgramInstance, 0, command_line_.c_str(), win::SW_SHOWNORMAL);
    std::string text = testing::internal::GetCapturedStderr();
    win::trace_disable(kChannels);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.lines.push_back(line);
    return out;
  }

  static constexpr char kChannels[] = "startup,window,alert";
};

}  // namespace pgn_test
