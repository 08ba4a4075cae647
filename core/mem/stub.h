// The registry of stand-ins: functions whose module is not built yet do the
// least their callers need and report themselves here. Each name is traced
// once on the "stub" channel ("stub: font_init"), so the gaps of a run can
// be listed.
//
// A stand-in may sit on a hot path, so noting a literal name again costs one
// look at a small table of the literals' addresses, never a comparison of
// texts; a name built at run time is looked up by its text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace stub_detail {

constexpr size_t kSeenSlots = 64;
// Addresses of literal names already noted, one per slot by address.
inline const char* seen[kSeenSlots] = {};

inline size_t slot_of(const char* name) {
  uint64_t address = reinterpret_cast<uintptr_t>(name);
  return static_cast<size_t>((address * 0x9E3779B97F4A7C15u) >> 58);
}
static_assert(kSeenSlots == 64, "slot_of takes the top six bits");

void note_literal(const char* name);  // notes it by its text, then keeps its address
void note_text(const char* name);

}  // namespace stub_detail

// Notes a stand-in by name; null is ignored. An array of constant characters
// (a literal, or any such array that lives as long as the program) is known
// again by its address; a name in a buffer or built at run time by its text.
template <class Name>
inline void stub_note(Name&& name) {
  using Type = std::remove_reference_t<Name>;
  if constexpr (std::is_array_v<Type> && std::is_const_v<std::remove_extent_t<Type>>) {
    const char* literal = name;
    if (stub_detail::seen[stub_detail::slot_of(literal)] != literal)
      stub_detail::note_literal(literal);
  } else {
    stub_detail::note_text(name);
  }
}

// The names noted so far, in the order they were first noted.
const std::vector<std::string>& stub_noted();
