#include "core/mem/stub.h"

#include <set>

#include "win/kernel/trace.h"

namespace {

std::vector<std::string>& stub_names() {
  static std::vector<std::string> names;
  return names;
}

// The same names, for the look-up of a name not seen at its address before.
std::set<std::string, std::less<>>& stub_seen() {
  static std::set<std::string, std::less<>> seen;
  return seen;
}

}  // namespace

namespace stub_detail {

void note_text(const char* name) {
  if (!name || stub_seen().find(std::string_view(name)) != stub_seen().end()) return;
  stub_seen().emplace(name);
  stub_names().emplace_back(name);
  win::trace("stub", name);
}

void note_literal(const char* name) {
  note_text(name);
  seen[slot_of(name)] = name;
}

}  // namespace stub_detail

const std::vector<std::string>& stub_noted() { return stub_names(); }
