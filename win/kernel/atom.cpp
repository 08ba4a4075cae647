/*
 * Maps names to atom numbers and counts the adds of each. A vector holds the entries, and a string
 * atom is 0xC000 plus its slot there; an index finds the slot by upper-case name, and a set keeps
 * emptied slots for reuse. Adding and deleting must keep all three in step, since a slot with
 * count 0 belongs in the set and has no index entry. Integer atoms bypass these tables.
 */
#include "win/kernel/atom.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "win/kernel/ansi.h"

namespace win {
namespace {

struct AtomEntry {
  std::string name;
  std::string key;  // upper-case form, for case-blind lookup
  uint32_t count = 0;
};

// 0x4000 slots, so the last one gives atom 0xFFFF.
constexpr size_t kAtomSlots = 0x10000 - MAXINTATOM;

std::vector<AtomEntry>& atoms() {
  static std::vector<AtomEntry> table;
  return table;
}

// Emptied slots, reused lowest first so atom numbers stay small.
std::set<size_t>& free_slots() {
  static std::set<size_t> free;
  return free;
}

// Upper-case name to slot, for the names in the table.
std::unordered_map<std::string, size_t>& slots() {
  static std::unordered_map<std::string, size_t> index;
  return index;
}

std::string key_of(std::string_view name) {
  std::string key(name);
  AnsiUpper(key.data());
  return key;
}

// n for "#n" with n from 1 to 0xBFFF, 0 for "#" and digits out of that
// range, -1 when the name is not "#" and digits (then it is a string atom).
long integer_atom(LPCSTR name) {
  // "#12" gives 12, "#0" and "#49152" give 0, and "#" or "#12a" give -1.
  if (name[0] != '#' || name[1] == '\0') return -1;
  long value = 0;
  for (const char* p = name + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    if (value >= MAXINTATOM) value = MAXINTATOM;  // no overflow on long digit runs
  }
  return value >= 1 && value < MAXINTATOM ? value : 0;
}

bool valid_name(LPCSTR name) {
  if (!name || !*name) return false;
  return std::strlen(name) <= static_cast<size_t>(kAtomNameMax);
}

// Null for integer atoms, slots not yet filled and emptied ones. The pointer lasts only until the
// vector grows in GlobalAddAtom.
AtomEntry* entry_of(ATOM atom) {
  if (atom < MAXINTATOM) return nullptr;
  size_t slot = atom - MAXINTATOM;
  if (slot >= atoms().size() || atoms()[slot].count == 0) return nullptr;
  return &atoms()[slot];
}

long find_slot(const std::string& key) {
  auto it = slots().find(key);
  return it == slots().end() ? -1 : static_cast<long>(it->second);
}

}  // namespace

ATOM GlobalAddAtom(LPCSTR name) {
  if (!valid_name(name)) return 0;
  // An out-of-range integer name ends here with 0 rather than becoming a string atom.
  if (long n = integer_atom(name); n >= 0) return static_cast<ATOM>(n);
  std::string key = key_of(name);
  if (long slot = find_slot(key); slot >= 0) {
    ++atoms()[slot].count;
    return static_cast<ATOM>(MAXINTATOM + slot);
  }
  size_t slot = atoms().size();
  if (!free_slots().empty()) {
    slot = *free_slots().begin();
    free_slots().erase(free_slots().begin());
  } else if (slot >= kAtomSlots) {
    return 0;
  } else {
    atoms().emplace_back();
  }
  // The index copies the key here, before the next line moves it into the entry.
  slots()[key] = slot;
  atoms()[slot] = AtomEntry{name, std::move(key), 1};
  return static_cast<ATOM>(MAXINTATOM + slot);
}

ATOM GlobalFindAtom(LPCSTR name) {
  if (!valid_name(name)) return 0;
  if (long n = integer_atom(name); n >= 0) return static_cast<ATOM>(n);
  long slot = find_slot(key_of(name));
  return slot < 0 ? 0 : static_cast<ATOM>(MAXINTATOM + slot);
}

UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size) {
  if (!buffer || size < 1 || atom == 0) return 0;
  std::string name;
  if (atom < MAXINTATOM) {
    char text[8];
    std::snprintf(text, sizeof text, "#%u", static_cast<unsigned>(atom));
    name = text;
  } else if (const AtomEntry* e = entry_of(atom)) {
    name = e->name;
  } else {
    buffer[0] = '\0';
    return 0;
  }
  lstrcpyn(buffer, name.c_str(), size);
  // The length of what fitted, so a truncated name reports the shorter length.
  return static_cast<UINT>(std::strlen(buffer));
}

ATOM GlobalDeleteAtom(ATOM atom) {
  if (atom == 0) return atom;
  if (atom < MAXINTATOM) return 0;
  AtomEntry* e = entry_of(atom);
  if (!e) return atom;
  if (--e->count == 0) {
    // The index entry must go first: the reset below clears the key it is found by.
    slots().erase(e->key);
    *e = AtomEntry{};
    free_slots().insert(atom - MAXINTATOM);
  }
  return 0;
}

}  // namespace win
