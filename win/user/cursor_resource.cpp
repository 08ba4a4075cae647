// Program cursors. An RT_CURSOR resource of this system (the player's build
// writes them) is, little-endian:
//
//   offset 0  16-bit hot-spot x
//          2  16-bit hot-spot y
//          4  16-bit width (a multiple of 8, up to 32)
//          6  16-bit height (up to 32)
//          8  the AND plane, then the XOR plane: height rows of width / 8
//             bytes each, top row first, the leftmost pixel in the high bit
//
// as CreateCursor takes the planes. A resource shorter than its planes, or
// with a size or hot spot CreateCursor refuses, gives no cursor.
//
// Loaded cursors are shared, as in Windows: loading the same resource again
// answers the same handle while that cursor lives. DestroyCursor frees it
// all the same (the player destroys some of the cursors it loaded when it
// ends); a later load makes it anew.
#include "win/user/cursor_resource.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "win/kernel/resource.h"
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

constexpr size_t kHeader = 8;

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool same_look(HCURSOR cursor, int hot_x, int hot_y, int width, int height, const uint8_t* planes,
               size_t plane_bytes) {
  const auto& cursors = st().cursors;
  auto it = std::find_if(cursors.begin(), cursors.end(),
                         [cursor](const auto& c) { return c.first == cursor; });
  if (it == cursors.end()) return false;
  const host::CursorImage& c = it->second;
  return c.hot_x == hot_x && c.hot_y == hot_y && c.width == width && c.height == height &&
         c.and_plane.size() == plane_bytes && c.xor_plane.size() == plane_bytes &&
         std::equal(c.and_plane.begin(), c.and_plane.end(), planes) &&
         std::equal(c.xor_plane.begin(), c.xor_plane.end(), planes + plane_bytes);
}

HCURSOR make(HINSTANCE instance, WORD id, const uint8_t* p, size_t size) {
  if (size < kHeader) return 0;
  const int hot_x = rd16(p), hot_y = rd16(p + 2), width = rd16(p + 4), height = rd16(p + 6);
  if (width % 8 != 0) return 0;
  const size_t plane = static_cast<size_t>(width / 8) * height;
  if ((size - kHeader) / 2 < plane) return 0;
  const uint8_t* planes = p + kHeader;
  // A handle is answered again only while the cursor it names still has the
  // resource's look: a destroyed cursor's handle may have been given to
  // another one since.
  auto& list = st().loaded_cursors;
  auto it = std::find_if(list.begin(), list.end(), [&](const State::LoadedCursor& l) {
    return l.instance == instance && l.id == id;
  });
  if (it != list.end() && same_look(it->cursor, hot_x, hot_y, width, height, planes, plane))
    return it->cursor;
  HCURSOR cursor = CreateCursor(instance, hot_x, hot_y, width, height, planes, planes + plane);
  if (!cursor) return 0;
  if (it != list.end())
    it->cursor = cursor;
  else
    list.push_back({.instance = instance, .id = id, .cursor = cursor});
  return cursor;
}

}  // namespace

HCURSOR load_program_cursor(HINSTANCE instance, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return 0;  // the system's cursors are numbered
  HRSRC found = FindResource(instance, name, MAKEINTRESOURCE(RT_CURSOR));
  if (!found) return 0;
  HGLOBAL block = LoadResource(instance, found);
  if (!block) return 0;
  const auto* p = static_cast<const uint8_t*>(LockResource(block));
  const auto id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
  HCURSOR cursor = p ? make(instance, id, p, SizeofResource(instance, found)) : 0;
  UnlockResource(block);
  FreeResource(block);
  return cursor;
}

}  // namespace user
}  // namespace win
