/*
 * Keeps the set of enabled channel names and prints lines to standard error for those that are on.
 * Each change to the set also refreshes any_on, the flag that trace_on tests before it looks up a
 * name.
 */
#include "win/kernel/trace.h"

#include <cstdio>
#include <set>
#include <string>

namespace win {
namespace {
std::set<std::string, std::less<>>& channels() {
  static std::set<std::string, std::less<>> on;
  return on;
}

// Empty names are skipped, so "a,,b" calls f for a and b. Blanks are not trimmed: "a, b" yields "
// b", a different channel from "b".
template <class F>
void for_each_name(std::string_view list, F f) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    if (!name.empty()) f(name);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

namespace trace_detail {
bool any_on = false;
}

void trace_enable(std::string_view list) {
  for_each_name(list, [](std::string_view name) { channels().emplace(name); });
  trace_detail::any_on = !channels().empty();
}

void trace_disable(std::string_view list) {
  for_each_name(list, [](std::string_view name) {
    auto it = channels().find(name);
    if (it != channels().end()) channels().erase(it);
  });
  trace_detail::any_on = !channels().empty();
}

bool trace_detail::named_on(std::string_view channel) {
  auto& on = channels();
  return !on.empty() && (on.count(channel) != 0 || on.count("all") != 0);
}

void trace(std::string_view channel, std::string_view text) {
  if (!trace_on(channel)) return;
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(channel.size()), channel.data(),
               static_cast<int>(text.size()), text.data());
}

}  // namespace win
