#include "core/mem/stub.h"

#include <set>

#include "win/kernel/trace.h"

namespace {

std::vector<std::string>& stub_names() {
  static std::vector<std::string> names;
  return names;
}

// The same names, for the look-up that every call makes.
std::set<std::string, std::less<>>& stub_seen() {
  static std::set<std::string, std::less<>> seen;
  return seen;
}

}  // namespace

void stub_note(const char* name) {
  if (!name || stub_seen().find(std::string_view(name)) != stub_seen().end()) return;
  stub_seen().emplace(name);
  stub_names().emplace_back(name);
  win::trace("stub", name);
}

const std::vector<std::string>& stub_noted() { return stub_names(); }
