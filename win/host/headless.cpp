#include <deque>
#include <string>

#include "win/host/backend.h"
#include "win/kernel/time.h"

namespace win::host {
namespace {

struct Step {
  enum class Kind { wait, close } kind;
  uint32_t ms = 0;
};

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(std::deque<Step> steps) : steps_(std::move(steps)) {}
  std::string_view name() const override { return "headless"; }
  bool open(Screen& screen, std::string_view) override {
    size_t bytes = static_cast<size_t>(screen.width) * screen.height * (screen.bits_per_pixel / 8);
    screen.pixels.assign(bytes, 0);
    return true;
  }
  void set_title(std::string_view) override {}
  bool next_event(Event& event, uint32_t) override {
    while (!steps_.empty()) {
      Step step = steps_.front();
      steps_.pop_front();
      if (step.kind == Step::Kind::wait) {
        clock_virtual_advance(step.ms);
        continue;
      }
      event.kind = Event::Kind::quit_request;
      return true;
    }
    // The script is over: close, so a headless run always ends.
    if (!closed_) {
      closed_ = true;
      event.kind = Event::Kind::quit_request;
      return true;
    }
    return false;
  }
  void present(const Screen&) override {}

 private:
  std::deque<Step> steps_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend(std::string_view script, ScriptError* error) {
  std::deque<Step> steps;
  int line_no = 0;
  while (!script.empty()) {
    ++line_no;
    size_t nl = script.find('\n');
    std::string line(script.substr(0, nl));
    script.remove_prefix(nl == std::string_view::npos ? script.size() : nl + 1);
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos) continue;
    size_t e = line.find_last_not_of(" \t\r");
    line = line.substr(b, e - b + 1);
    if (line == "close") {
      steps.push_back({Step::Kind::close});
      continue;
    }
    if (line.rfind("wait ", 0) == 0) {
      std::string arg = line.substr(5);
      char* end = nullptr;
      unsigned long ms = std::strtoul(arg.c_str(), &end, 10);
      if (!arg.empty() && *end == '\0' && ms <= 0xFFFFFFFFul) {
        steps.push_back({Step::Kind::wait, static_cast<uint32_t>(ms)});
        continue;
      }
    }
    if (error) *error = ScriptError{line_no, "unknown command: " + line};
    return nullptr;
  }
  return std::make_unique<HeadlessBackend>(std::move(steps));
}

}  // namespace win::host
