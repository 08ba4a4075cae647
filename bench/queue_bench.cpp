// Input queued at one instant, taken from the window layer's queue as the
// frame takes it (each key-down followed by its look for a dead character),
// against a plain std::deque of the same messages popped in turn: 100,000
// keys (200,000 key messages, the downs and ups of 100,000 letters), and
// 10,000 keys to show that the cost per message does not grow with the
// queue. The argument is the number of messages.
// BM_queue_vs_deque reports the ratio of their times as "ratio" (above 1:
// the layer is slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "win/host/backend.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using namespace win;
using Clock = std::chrono::steady_clock;

// Hands out the keys it was given, all due at once.
class KeyBackend final : public host::Backend {
 public:
  std::string_view name() const override { return "bench"; }
  bool open(host::Screen& screen, std::string_view) override {
    screen.pixels.assign(static_cast<size_t>(screen.width) * screen.height, 0);
    return true;
  }
  void set_title(std::string_view) override {}
  bool next_event(host::Event& event, uint32_t) override {
    if (events.empty()) return false;
    event = events.front();
    events.pop_front();
    return true;
  }
  std::optional<uint32_t> next_event_due() const override {
    if (events.empty()) return std::nullopt;
    return GetTickCount();
  }
  void present(const host::Screen&) override {}

  std::deque<host::Event> events;
};

LRESULT plain_proc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProc(hwnd, m, wp, lp);
}

struct Layer {
  KeyBackend* keys;
  std::unique_ptr<UserTestHost> host;
  HWND window = 0;

  Layer() {
    auto backend = std::make_unique<KeyBackend>();
    keys = backend.get();
    host = std::make_unique<UserTestHost>(std::move(backend));
    WNDCLASS wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = "BenchQueue";
    RegisterClass(&wc);
    window = CreateWindow("BenchQueue", "queue", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0,
                          nullptr);
    SetFocus(window);
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }

  // The keys reach the queue; looks for a message no input becomes take them in.
  void queue(int messages) {
    for (int i = 0; i < messages; ++i) {
      host::Event ev;
      ev.kind = i % 2 ? host::Event::Kind::key_up : host::Event::Kind::key_down;
      ev.vk = static_cast<uint16_t>('A' + i / 2 % 26);
      keys->events.push_back(ev);
    }
    MSG m;
    while (!keys->events.empty()) PeekMessage(&m, 0, WM_USER, WM_USER, PM_NOREMOVE);
  }

  uint64_t take() {
    uint64_t sum = 0;
    MSG m, look;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      sum += m.wParam;
      if (m.message == WM_KEYDOWN)
        sum += PeekMessage(&look, m.hwnd, WM_DEADCHAR, WM_DEADCHAR, PM_NOREMOVE);
    }
    return sum;
  }
};

std::deque<MSG> plain_queue(int messages) {
  std::deque<MSG> q;
  for (int i = 0; i < messages; ++i) {
    MSG m{};
    m.message = i % 2 ? WM_KEYUP : WM_KEYDOWN;
    m.wParam = static_cast<WPARAM>('A' + i / 2 % 26);
    q.push_back(m);
  }
  return q;
}

uint64_t take_plain(std::deque<MSG>& q) {
  uint64_t sum = 0;
  while (!q.empty()) {
    sum += q.front().wParam;
    q.pop_front();
  }
  return sum;
}

void BM_queue_vs_deque(benchmark::State& state) {
  const int messages = static_cast<int>(state.range(0));
  Layer layer;
  double layer_seconds = 0, deque_seconds = 0;
  for (auto _ : state) {
    layer.queue(messages);
    auto start = Clock::now();
    benchmark::DoNotOptimize(layer.take());
    layer_seconds += std::chrono::duration<double>(Clock::now() - start).count();

    std::deque<MSG> q = plain_queue(messages);
    start = Clock::now();
    benchmark::DoNotOptimize(take_plain(q));
    deque_seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * messages);
  state.counters["ratio"] = deque_seconds > 0 ? layer_seconds / deque_seconds : 0;
  state.counters["ns_per_message"] =
      layer_seconds * 1e9 / (static_cast<double>(state.iterations()) * messages);
}
BENCHMARK(BM_queue_vs_deque)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
