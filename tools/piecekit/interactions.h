// Where the learner answers, for the kit: Interaction icons (type 4) with
// their text-entry field, the responses under them (their class is the
// response type, 2-12) with their class bytes, titles and items, and Wait
// icons. Laid out field by field from their descriptions; the damage forms
// give what a reader must survive: classes 13-15 under an interaction, key
// lists with stray backslashes and bars, object lists longer than whole
// entries.
//
// Class and common bytes are stored as they are in either order, so their
// few words (a response's area and cursor, the display's record) are
// written in this machine's order, as the player reads them; property items
// are in the piece's order.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/text.h"

namespace pk {

inline constexpr int16_t kInteractionType = 4, kResponseIconType = 6, kWaitType = 7;

// --- Interaction icons ----------------------------------------------------------------------

// Common bytes of an Interaction icon: the library link (0-1), the transition
// of its display (byte 2), the display record (4-5, as a Display icon's), the
// erase transition (byte 6), the text-entry options and the positioning
// kind (byte 7: bit 0 judge at the maximum length, bit 1 ignore an empty
// entry, bit 2 erase the entry on exit, bit 3 show the entry marker, bits
// 4-7 the positioning kind), and byte 8 (bit 1 drawn on top, bit 2 the
// transition over the whole presentation, bit 3 the erase transition too,
// bits 4-5 the erase-interaction option, bit 6 pause when every response
// is perpetual, bit 7 a Continue button in that pause).
namespace interaction_icon {
inline constexpr size_t transition = 2, erase_transition = 6, entry = 7, options = 8;
inline constexpr uint8_t auto_judge = 0x01, ignore_empty = 0x02, erase_entry = 0x04,
                         entry_marker = 0x08;
inline constexpr int positioning_shift = 4;
inline constexpr uint8_t on_top = 0x02, whole_transition = 0x04, whole_erase_transition = 0x08;
inline constexpr int erase_shift = 4;  // bits 4-5
inline constexpr uint8_t all_perpetual_pause = 0x40, continue_button = 0x80;
}  // namespace interaction_icon

// When the interaction's display goes: on a judged match (0 and 1), on
// leaving (2), never (3).
enum class InteractionErase : uint8_t { on_match = 0, on_match_too = 1, on_exit = 2, never = 3 };

// Property items of the text-entry field: its rectangle (item 13: left,
// top, right, bottom as two points, each a long with x in the low word), the
// text whose style it types in (item 17), the action keys (item 10, a key
// list); expressions: the maximum length (1006) and left, top, width and
// height replacing the rectangle's (1036-1039).
inline constexpr uint16_t kFieldRectItem = 13, kFieldStyleItem = 17, kKeyListItem = 10;
inline constexpr uint16_t kFieldMaximumItem = 1006, kFieldLeftItem = 1036, kFieldTopItem = 1037,
                          kFieldWidthItem = 1038, kFieldHeightItem = 1039;

// Four expressions of a rectangle: left, top, width, height; empty: none.
struct AreaExpressions {
  std::string left{}, top{}, width{}, height{};
  bool any() const { return !left.empty() || !top.empty() || !width.empty() || !height.empty(); }
};

struct EntryFieldSettings {
  std::optional<std::array<int16_t, 4>> rect{};  // item 13: left, top, right, bottom
  std::optional<StoredText> style{};             // item 17
  std::string action_keys{};                     // item 10; empty: none (Enter)
  std::string maximum{};                         // expression 1006; empty: none (32767)
  AreaExpressions place{};                       // 1036-1039
  bool auto_judge = false, ignore_empty = false, erase_entry = false, marker = false;
};

struct InteractionSettings {
  uint8_t transition = 0, erase_transition = 0;
  bool whole_transition = false, whole_erase_transition = false;
  uint8_t positioning = 0;  // 0-15
  bool on_top = false;
  InteractionErase erase = InteractionErase::on_match;
  bool all_perpetual_pause = false, continue_button = false;
  EntryFieldSettings field{};
};

// Sets the icon's common bytes and items by the settings (expressions wait
// for compile_expressions, piecekit_expr.h).
void set_interaction(Icon& icon, Order order, const InteractionSettings& settings);
// Adds an Interaction icon whose first response is `child`; the reference
// stays good until the next icon is added. A display of its own is added
// with add_display_picture (pig.h).
Icon& add_interaction(Piece& piece, int16_t number, int16_t parent, int16_t next, int16_t child,
                      const InteractionSettings& settings = {}, const std::string& title = "");

// --- Responses -----------------------------------------------------------------------------

// Response types: the class of a child of an interaction.
namespace response_class {
inline constexpr int16_t text_entry = 2, hot_spot = 3, target_area = 4, pulldown = 5, keypress = 6,
                         button = 7, conditional = 8, time_limit = 9, tries_limit = 10,
                         hot_object = 11, event = 12;
}  // namespace response_class

// Class byte 0 of every response: bit 1 perpetual, bits 2-3 the judgement,
// bits 4-5 the branch kind, bits 6-7 the erase option.
enum class Judgement : uint8_t { none = 0, correct = 1, wrong = 2 };
enum class Branch : uint8_t { try_again = 0, exit = 1, continue_ = 2, return_ = 3 };
inline constexpr uint8_t kResponsePerpetual = 0x02;
inline constexpr int kJudgementShift = 2, kBranchShift = 4, kResponseEraseShift = 6;

// Expression items of responses: active-if, the time limit (seconds), the
// tries limit, the condition, the words an entry needs (0 all), the area.
inline constexpr uint16_t kActiveIfItem = 1008, kTimeLimitItem = 1009, kTriesLimitItem = 1010,
                          kConditionItem = 1011, kWordsNeededItem = 1035, kAreaLeftItem = 1040,
                          kAreaTopItem = 1041, kAreaWidthItem = 1042, kAreaHeightItem = 1043;
// Object lists (entries {node number, object kind} of two words in the
// piece's order): a hot object's objects (item 30), a target area's own
// object (item 39, its first entry naming a node). The clock's position
// (item 7: a long, x in the low word) of a time-limit response or a Wait
// icon.
inline constexpr uint16_t kHotObjectsItem = 30, kTargetObjectItem = 39, kClockPositionItem = 7;

// Class bytes of areas (classes 3, 4, 7, 11): the area as four signed
// words left, top, right, bottom (bytes 1-8), the cursor (9-10: classes 3,
// 7, 11), the options (byte 11: classes 3, 7, 11; byte 9: class 4).
namespace response_bytes {
inline constexpr size_t options0 = 0, options1 = 1, area = 1, cursor = 9, spot = 11, target = 9;
// Byte 11 of a hot spot, hot object or button.
inline constexpr uint8_t spot_area_expressions = 0x04, spot_mark = 0x08, spot_rollover = 0x20,
                         spot_highlight = 0x40, spot_double_click = 0x80;
inline constexpr uint8_t button_area_expressions = 0x20, button_default = 0x80;
// Byte 9 of a target area; bits 6-7 what a drop does.
inline constexpr uint8_t target_area_expressions = 0x10, target_any_object = 0x20;
inline constexpr int target_drop_shift = 6;
// Byte 1 of a text entry: the matcher's options.
inline constexpr uint8_t entry_match_any = 0x02, entry_keep_words = 0x04, entry_any_order = 0x08,
                         entry_extra_words = 0x10, entry_blanks = 0x20, entry_punctuation = 0x40,
                         entry_any_case = 0x80;
// Byte 1 of a conditional (bits 6-7 automatic), a time limit (bits 4-5 the
// interruption, bit 6 restart each try, bit 7 show the clock), an event
// (bit 7 suspend events).
inline constexpr int conditional_shift = 6, interruption_shift = 4;
inline constexpr uint8_t restart_each_try = 0x40, show_clock = 0x80, suspend_events = 0x80;
}  // namespace response_bytes

enum class OnDrop : uint8_t { leave = 0, put_back = 1, snap = 2 };
enum class Automatic : uint8_t { off = 0, while_true = 1, becomes_true = 2 };
enum class Interruption : uint8_t { none = 0, pause = 1, restart = 2, restart_unless_run_out = 3 };

struct ResponseObject {
  int16_t node = 0;
  int16_t kind = 0;
};
using ResponseArea = std::array<int16_t, 4>;  // left, top, right, bottom

// What every response has.
struct ResponseCommon {
  bool perpetual = false;
  Judgement judgement = Judgement::none;
  Branch branch = Branch::try_again;
  uint8_t erase = 0;        // 0-3, as a branch's erase option
  std::string active_if{};  // expression 1008; empty: none (true)
};

// Title: the patterns; a Text-entry response.
struct TextEntryResponse {
  ResponseCommon common{};
  bool match_any = false, keep_words = false, any_order = false, extra_words = false,
       blanks = false, punctuation = false, any_case = false;
  std::string words_needed{};  // expression 1035
};
struct HotSpotResponse {
  ResponseCommon common{};
  ResponseArea area{};
  uint16_t cursor = 0;
  bool mark = false, rollover = false, highlight = false, double_click = false;
  AreaExpressions expressions{};  // any one given sets the area-from-expressions bit
  std::string keys{};             // item 10
};
struct TargetAreaResponse {
  ResponseCommon common{};
  ResponseArea area{};
  bool any_object = false;
  OnDrop on_drop = OnDrop::leave;
  AreaExpressions expressions{};
  std::vector<ResponseObject> targets{};  // item 39
};
// Title: the menu item.
struct PulldownResponse {
  ResponseCommon common{};
  std::string keys{};
};
// Title: the keys.
struct KeypressResponse {
  ResponseCommon common{};
};
// Title: the label.
struct ButtonResponse {
  ResponseCommon common{};
  ResponseArea area{};
  uint16_t cursor = 0;
  bool default_button = false;
  AreaExpressions expressions{};
  std::string keys{};
};
struct ConditionalResponse {
  ResponseCommon common{};
  std::string condition{};  // expression 1011
  Automatic automatic = Automatic::off;
};
struct TimeLimitResponse {
  ResponseCommon common{};
  std::string seconds{};  // expression 1009; empty: no clock
  Interruption interruption = Interruption::none;
  bool restart_each_try = false, show_clock = false;
  std::optional<std::pair<int16_t, int16_t>> clock{};  // item 7
};
struct TriesLimitResponse {
  ResponseCommon common{};
  std::string tries{};  // expression 1010
};
struct HotObjectResponse {
  ResponseCommon common{};
  uint16_t cursor = 0;
  bool rollover = false, highlight = false, double_click = false;
  std::vector<ResponseObject> objects{};  // item 30
  size_t tail = 0;  // damage: bytes (1-3) after the entries that make no whole entry
  std::string keys{};
};
struct EventResponse {
  ResponseCommon common{};
  bool suspend_events = false;
};
using ResponseSettings =
    std::variant<TextEntryResponse, HotSpotResponse, TargetAreaResponse, PulldownResponse,
                 KeypressResponse, ButtonResponse, ConditionalResponse, TimeLimitResponse,
                 TriesLimitResponse, HotObjectResponse, EventResponse>;

// The class of the settings' kind.
int16_t response_class_of(const ResponseSettings& settings);
// Sets the icon's class, class part (its class's size) and items.
void set_response(Icon& icon, Order order, const ResponseSettings& settings);
// Adds a response (a Map icon: its children are the feedback) under the
// interaction `parent`.
Icon& add_response(Piece& piece, int16_t number, int16_t parent, int16_t next, int16_t child,
                   const ResponseSettings& settings, const std::string& title = "");
// Damage: a child of the interaction of a class without a response type
// (0, 1, 13-15), its class part zeros.
Icon& add_stray_response(Piece& piece, int16_t number, int16_t parent, int16_t next, int16_t cls,
                         const std::string& title = "");

// Key lists (a keypress response's title, item 10): keys joined by bars, a
// single bar, backslash or question mark written behind a backslash.
std::string key_list(const std::vector<std::string>& keys);
// Key lists a reader must survive: a backslash at the end, bars without
// keys between them, a backslash before a bar at the end, only bars, an
// escaped bar with nothing after it, and an unescaped comment start.
std::vector<std::string> damaged_key_lists();

// --- Wait icons ----------------------------------------------------------------------------

struct WaitSettings {
  bool countdown = false, button = false, key = false, click = false;  // common byte 0
  std::string seconds{};                               // expression 1007; empty: none
  std::optional<std::pair<int16_t, int16_t>> clock{};  // item 7
};
void set_wait(Icon& icon, Order order, const WaitSettings& settings);
Icon& add_wait_icon(Piece& piece, int16_t number, int16_t parent, int16_t next,
                    const WaitSettings& settings, const std::string& title = "");

}  // namespace pk
