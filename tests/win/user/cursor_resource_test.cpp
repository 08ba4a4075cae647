// LoadCursor of program cursors: the player's own, shared handles, and
// resources that are damaged.
#include <cstdint>
#include <vector>

#include "resources/player_resources.h"
#include "support.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"

namespace usertest {
namespace {

class CursorResource : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    pgn_player_resources_register();
  }
  void TearDown() override {
    pgn_player_resources_register();
    UserTest::TearDown();
  }
  static HCURSOR load(WORD id) { return LoadCursor(kProgramInstance, MAKEINTRESOURCE(id)); }
};

// The cursor resource: hot spot, size, then the AND and XOR planes.
std::vector<uint8_t> cursor_bytes(uint16_t hot_x, uint16_t hot_y, uint16_t width, uint16_t height,
                                  size_t plane_bytes) {
  std::vector<uint8_t> v;
  for (uint16_t w : {hot_x, hot_y, width, height}) {
    v.push_back(static_cast<uint8_t>(w));
    v.push_back(static_cast<uint8_t>(w >> 8));
  }
  for (size_t i = 0; i < plane_bytes; ++i) v.push_back(0xF0);  // AND
  for (size_t i = 0; i < plane_bytes; ++i) v.push_back(0x0F);  // XOR
  return v;
}

TEST_F(CursorResource, ThePlayersCursorsLoadWithTheirHotSpots) {
  struct Case {
    WORD id;
    int hot_x, hot_y;
  };
  for (const Case& c : {Case{101, 15, 15}, Case{102, 15, 15}, Case{103, 15, 15}, Case{104, 15, 15},
                        Case{120, 15, 15}, Case{121, 16, 16}, Case{122, 15, 15}, Case{123, 9, 0}}) {
    HCURSOR h = load(c.id);
    ASSERT_NE(h, 0u) << c.id;
    SetCursor(h);
    const host::CursorImage* shown = user_cursor_shown();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->system_id, 0);
    EXPECT_EQ(shown->hot_x, c.hot_x) << c.id;
    EXPECT_EQ(shown->hot_y, c.hot_y) << c.id;
    EXPECT_EQ(shown->width, 32);
    EXPECT_EQ(shown->height, 32);
    EXPECT_EQ(shown->and_plane.size(), 128u);
    EXPECT_EQ(shown->xor_plane.size(), 128u);
  }
  // The hand's fingertip: two black pixels at (9, 0) and (10, 0), the rest
  // of the top row transparent.
  SetCursor(load(123));
  const host::CursorImage* hand = user_cursor_shown();
  EXPECT_EQ(std::vector<uint8_t>(hand->and_plane.begin(), hand->and_plane.begin() + 4),
            (std::vector<uint8_t>{0xFF, 0x9F, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(hand->xor_plane.begin(), hand->xor_plane.begin() + 4),
            (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00}));
  // A number the program has no cursor of, and the system's own numbers.
  EXPECT_EQ(load(105), 0u);
  EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(123)), 0u);
  EXPECT_EQ(LoadCursor(kProgramInstance, "HAND"), 0u);
}

TEST_F(CursorResource, ALoadedCursorIsSharedWhileItLives) {
  HCURSOR first = load(122);
  EXPECT_EQ(load(122), first);
  EXPECT_NE(load(121), first);
  // Destroyed, it is made anew; a cursor that took its handle meanwhile is
  // not answered in its place.
  SetCursor(LoadCursor(0, IDC_ARROW));
  EXPECT_TRUE(DestroyCursor(first));
  const uint8_t planes[2] = {0xFF, 0x00};
  HCURSOR other = CreateCursor(0, 0, 0, 8, 1, planes, planes + 1);
  EXPECT_EQ(other, first);  // the lowest free handle
  HCURSOR again = load(122);
  EXPECT_NE(again, other);
  ASSERT_NE(again, 0u);
  SetCursor(again);
  EXPECT_EQ(user_cursor_shown()->width, 32);
  EXPECT_EQ(user_cursor_shown()->hot_x, 15);
}

TEST_F(CursorResource, ADamagedCursorResourceGivesNoCursor) {
  const std::vector<std::vector<uint8_t>> items = {
      cursor_bytes(1, 1, 8, 2, 2),   // 1: sound, 8 x 2
      std::vector<uint8_t>(7, 0),    // 2: shorter than the header
      cursor_bytes(1, 1, 8, 2, 1),   // 3: the planes cut short
      cursor_bytes(1, 1, 12, 2, 4),  // 4: a width that is no multiple of 8
      cursor_bytes(8, 1, 8, 2, 2),   // 5: the hot spot outside
      cursor_bytes(0, 0, 40, 1, 5),  // 6: too wide
      cursor_bytes(0, 0, 8, 0, 0),   // 7: no rows
  };
  std::vector<ResourceEntry> entries;
  for (size_t i = 0; i < items.size(); ++i)
    entries.push_back({.type_id = RT_CURSOR,
                       .type_name = nullptr,
                       .id = static_cast<uint16_t>(i + 1),
                       .name = nullptr,
                       .data = items[i].data(),
                       .size = static_cast<uint32_t>(items[i].size())});
  const ResourceTable table{entries.data(), entries.size(), nullptr, 0};
  resource_set_program_table(&table);
  HCURSOR sound = load(1);
  ASSERT_NE(sound, 0u);
  SetCursor(sound);
  EXPECT_EQ(user_cursor_shown()->and_plane, (std::vector<uint8_t>{0xF0, 0xF0}));
  EXPECT_EQ(user_cursor_shown()->xor_plane, (std::vector<uint8_t>{0x0F, 0x0F}));
  for (WORD id = 2; id <= 7; ++id) EXPECT_EQ(load(id), 0u) << "item " << id;
}

}  // namespace
}  // namespace usertest
