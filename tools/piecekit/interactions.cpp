// Interaction icons, their responses and Wait icons.
#include "tools/piecekit/interactions.h"

#include <algorithm>
#include <type_traits>

namespace pk {

namespace {

// Fills the bytes and items of Interaction, response and Wait icons from settings structs. An add_
// function makes the icon in the piece, and the set_ functions fill an icon in place, so they also
// work on one that already exists. Options are packed into the common bytes or the class part,
// whose words are low byte first, while property items follow the piece's order. For a response
// the class is settled first, the class part is sized for it and zeroed, and then set_common and
// the write overload of that kind fill it. Helpers replace items and expressions by tag.
void ensure_common(Icon& icon, size_t size) {
  if (icon.common.size() < size) icon.common.resize(size, 0);
}

// Erases by tag before appending, so the list ends with at most one item of this tag, placed last.
// Empty data means removal: this is how an unset text or an object list without entries clears its
// item.
void replace_prop(Icon& icon, uint16_t tag, const Bytes& data) {
  auto same = [tag](const std::pair<uint16_t, Bytes>& p) { return p.first == tag; };
  icon.props.erase(std::remove_if(icon.props.begin(), icon.props.end(), same), icon.props.end());
  if (!data.empty()) icon.props.push_back({tag, data});
}

// An empty source removes the expression. A new source gets a fresh entry with false and 0 behind
// it, so nothing kept beside the old source is carried over.
void replace_expression(Icon& icon, uint16_t tag, const std::string& source) {
  auto same = [tag](const Expression& e) { return e.tag == tag; };
  icon.expressions.erase(std::remove_if(icon.expressions.begin(), icon.expressions.end(), same),
                         icon.expressions.end());
  if (!source.empty()) icon.expressions.push_back({tag, source, false, 0});
}

// A point kept as one long: x in the low word.
uint32_t point_long(int16_t x, int16_t y) {
  // The casts to uint16_t stop sign extension: x = -1, y = 2 gives 0x0002FFFF, where a plain
  // widening of x would fill the high word with ones and lose y.
  return static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16 | static_cast<uint16_t>(x);
}

// A word of a class or common part, in this machine's order.
void put_word(Bytes& part, size_t at, uint16_t v) {
  // Writes in place and does not grow the part, so bytes at and at + 1 must already exist. The
  // value 0x0123 at 9 puts 0x23 in byte 9 and 0x01 in byte 10.
  part[at] = static_cast<uint8_t>(v);
  part[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Returns no bytes at all for an empty text, so that replace_prop drops the item instead of
// storing an encoded empty string.
Bytes text_item(const std::string& text) { return text.empty() ? Bytes{} : prop_text(text); }

// Each object takes four bytes and the tail adds zeros after them: two objects with a tail of 3
// make 11 bytes. No objects and no tail give empty bytes, which replace_prop takes as removal.
Bytes object_list(Order order, const std::vector<ResponseObject>& objects, size_t tail) {
  Fields f(order);
  for (const ResponseObject& o : objects)
    f.w(static_cast<uint16_t>(o.node)).w(static_cast<uint16_t>(o.kind));
  f.zeros(tail);
  return f.bytes();
}

void set_area_expressions(Icon& icon, const AreaExpressions& a) {
  replace_expression(icon, kAreaLeftItem, a.left);
  replace_expression(icon, kAreaTopItem, a.top);
  replace_expression(icon, kAreaWidthItem, a.width);
  replace_expression(icon, kAreaHeightItem, a.height);
}

// The four words fill bytes 1-8, ending just before the cursor at 9; the right edge, i = 2, lands
// at 1 + 4 = 5.
void set_area(Bytes& part, const ResponseArea& area) {
  for (size_t i = 0; i < area.size(); ++i)
    put_word(part, response_bytes::area + 2 * i, static_cast<uint16_t>(area[i]));
}

void set_common(Icon& icon, const ResponseCommon& c) {
  // Overwrites the whole byte, and the masks keep a value that is too large out of its neighbours'
  // bits. Perpetual, judged wrong, branch return_ and erase 1 give 0x02 | 0x08 | 0x30 | 0x40 =
  // 0x7A.
  icon.class_part[response_bytes::options0] = static_cast<uint8_t>(
      (c.perpetual ? kResponsePerpetual : 0) |
      (static_cast<uint8_t>(c.judgement) & 3) << kJudgementShift |
      (static_cast<uint8_t>(c.branch) & 3) << kBranchShift | (c.erase & 3) << kResponseEraseShift);
  replace_expression(icon, kActiveIfItem, c.active_if);
}

uint8_t bit(bool on, uint8_t mask) { return on ? mask : 0; }

void write(Icon& icon, Order, const TextEntryResponse& r) {
  using namespace response_bytes;
  // Byte 1 is also where an area starts, so a kind of response uses it either for options or for
  // an area, not for both.
  icon.class_part[options1] =
      static_cast<uint8_t>(bit(r.match_any, entry_match_any) | bit(r.keep_words, entry_keep_words) |
                           bit(r.any_order, entry_any_order) |
                           bit(r.extra_words, entry_extra_words) | bit(r.blanks, entry_blanks) |
                           bit(r.punctuation, entry_punctuation) | bit(r.any_case, entry_any_case));
  replace_expression(icon, kWordsNeededItem, r.words_needed);
}

void write(Icon& icon, Order, const HotSpotResponse& r) {
  using namespace response_bytes;
  set_area(icon.class_part, r.area);
  put_word(icon.class_part, cursor, r.cursor);
  // One expression is enough to set the area bit; the sides left empty get no expression item.
  icon.class_part[spot] = static_cast<uint8_t>(
      bit(r.expressions.any(), spot_area_expressions) | bit(r.mark, spot_mark) |
      bit(r.rollover, spot_rollover) | bit(r.highlight, spot_highlight) |
      bit(r.double_click, spot_double_click));
  set_area_expressions(icon, r.expressions);
  replace_prop(icon, kKeyListItem, text_item(r.keys));
}

void write(Icon& icon, Order order, const TargetAreaResponse& r) {
  using namespace response_bytes;
  set_area(icon.class_part, r.area);
  // A target area has its options in byte 9, where a hot spot or button keeps the low byte of its
  // cursor. OnDrop::snap is 2, shifted to 0x80.
  icon.class_part[target] = static_cast<uint8_t>(
      bit(r.expressions.any(), target_area_expressions) | bit(r.any_object, target_any_object) |
      (static_cast<uint8_t>(r.on_drop) & 3) << target_drop_shift);
  set_area_expressions(icon, r.expressions);
  replace_prop(icon, kTargetObjectItem, object_list(order, r.targets, 0));
}

void write(Icon& icon, Order, const PulldownResponse& r) {
  replace_prop(icon, kKeyListItem, text_item(r.keys));
}

// Nothing to add after set_common, but std::visit in set_response needs an overload for each
// alternative of the variant.
void write(Icon&, Order, const KeypressResponse&) {}

void write(Icon& icon, Order, const ButtonResponse& r) {
  using namespace response_bytes;
  set_area(icon.class_part, r.area);
  put_word(icon.class_part, cursor, r.cursor);
  // The same byte as a hot spot's options but with other bits: 0x20 means area expressions here
  // and rollover there, so the two sets of masks must not be mixed.
  icon.class_part[spot] = static_cast<uint8_t>(bit(r.expressions.any(), button_area_expressions) |
                                               bit(r.default_button, button_default));
  set_area_expressions(icon, r.expressions);
  replace_prop(icon, kKeyListItem, text_item(r.keys));
}

void write(Icon& icon, Order, const ConditionalResponse& r) {
  using namespace response_bytes;
  icon.class_part[options1] =
      static_cast<uint8_t>((static_cast<uint8_t>(r.automatic) & 3) << conditional_shift);
  replace_expression(icon, kConditionItem, r.condition);
}

void write(Icon& icon, Order order, const TimeLimitResponse& r) {
  using namespace response_bytes;
  // restart_unless_run_out is 3 and becomes 0x30; with both flags set the byte is 0xF0.
  icon.class_part[options1] = static_cast<uint8_t>(
      (static_cast<uint8_t>(r.interruption) & 3) << interruption_shift |
      bit(r.restart_each_try, restart_each_try) | bit(r.show_clock, show_clock));
  replace_expression(icon, kTimeLimitItem, r.seconds);
  // An unset clock leaves a position item that the icon already has, unlike an empty expression,
  // which removes its own.
  if (r.clock)
    replace_prop(icon, kClockPositionItem,
                 prop_long(order, point_long(r.clock->first, r.clock->second)));
}

void write(Icon& icon, Order, const TriesLimitResponse& r) {
  replace_expression(icon, kTriesLimitItem, r.tries);
}

void write(Icon& icon, Order order, const HotObjectResponse& r) {
  using namespace response_bytes;
  // Bytes 1-8 stay zero from set_response, since a hot object takes its place from the objects
  // listed in its item and has no area setting.
  put_word(icon.class_part, cursor, r.cursor);
  icon.class_part[spot] =
      static_cast<uint8_t>(bit(r.rollover, spot_rollover) | bit(r.highlight, spot_highlight) |
                           bit(r.double_click, spot_double_click));
  replace_prop(icon, kHotObjectsItem, object_list(order, r.objects, r.tail));
  replace_prop(icon, kKeyListItem, text_item(r.keys));
}

void write(Icon& icon, Order, const EventResponse& r) {
  icon.class_part[response_bytes::options1] = bit(r.suspend_events, response_bytes::suspend_events);
}

// Picks the class at compile time from the type alone. A type not named here falls through to
// event, so a new alternative of the variant needs its own line or it is stored as class 12.
template <class T>
constexpr int16_t class_of() {
  using namespace response_class;
  if constexpr (std::is_same_v<T, TextEntryResponse>) return text_entry;
  if constexpr (std::is_same_v<T, HotSpotResponse>) return hot_spot;
  if constexpr (std::is_same_v<T, TargetAreaResponse>) return target_area;
  if constexpr (std::is_same_v<T, PulldownResponse>) return pulldown;
  if constexpr (std::is_same_v<T, KeypressResponse>) return keypress;
  if constexpr (std::is_same_v<T, ButtonResponse>) return button;
  if constexpr (std::is_same_v<T, ConditionalResponse>) return conditional;
  if constexpr (std::is_same_v<T, TimeLimitResponse>) return time_limit;
  if constexpr (std::is_same_v<T, TriesLimitResponse>) return tries_limit;
  if constexpr (std::is_same_v<T, HotObjectResponse>) return hot_object;
  return event;
}

}  // namespace

// --- Interaction icons ----------------------------------------------------------------------

void set_interaction(Icon& icon, Order order, const InteractionSettings& s) {
  using namespace interaction_icon;
  // Grows the bytes to reach offset 8, the highest one written here. Bytes this function does not
  // set, such as the library link and the display record, keep their values.
  ensure_common(icon, options + 1);
  const EntryFieldSettings& f = s.field;
  icon.common[transition] = s.transition;
  icon.common[erase_transition] = s.erase_transition;
  // Positioning fills the high four bits: auto judge, the marker and positioning 2 give 0x01 |
  // 0x08 | 0x20 = 0x29.
  icon.common[entry] =
      static_cast<uint8_t>((f.auto_judge ? auto_judge : 0) | (f.ignore_empty ? ignore_empty : 0) |
                           (f.erase_entry ? erase_entry : 0) | (f.marker ? entry_marker : 0) |
                           (s.positioning & 15) << positioning_shift);
  icon.common[options] =
      static_cast<uint8_t>((s.on_top ? on_top : 0) | (s.whole_transition ? whole_transition : 0) |
                           (s.whole_erase_transition ? whole_erase_transition : 0) |
                           (static_cast<uint8_t>(s.erase) & 3) << erase_shift |
                           (s.all_perpetual_pause ? all_perpetual_pause : 0) |
                           (s.continue_button ? continue_button : 0));
  // Without a rectangle an existing item 13 stays; the key list and the expressions below are
  // removed when their settings are empty.
  if (f.rect) {
    const auto& r = *f.rect;
    replace_prop(icon, kFieldRectItem,
                 prop_longs(order, {point_long(r[0], r[1]), point_long(r[2], r[3])}));
  }
  if (f.style) add_stored_text(icon, order, *f.style);
  replace_prop(icon, kKeyListItem, text_item(f.action_keys));
  replace_expression(icon, kFieldMaximumItem, f.maximum);
  replace_expression(icon, kFieldLeftItem, f.place.left);
  replace_expression(icon, kFieldTopItem, f.place.top);
  replace_expression(icon, kFieldWidthItem, f.place.width);
  replace_expression(icon, kFieldHeightItem, f.place.height);
}

Icon& add_interaction(Piece& piece, int16_t number, int16_t parent, int16_t next, int16_t child,
                      const InteractionSettings& settings, const std::string& title) {
  Icon& icon = add_icon(piece, number, kInteractionType, parent, next, child, title);
  set_interaction(icon, piece.order, settings);
  return icon;
}

// --- Responses -----------------------------------------------------------------------------

int16_t response_class_of(const ResponseSettings& settings) {
  // The decay strips const and the reference from the argument's type. Without it no comparison in
  // class_of would match and each kind would come out as event.
  return std::visit([](const auto& r) { return class_of<std::decay_t<decltype(r)>>(); }, settings);
}

void set_response(Icon& icon, Order order, const ResponseSettings& settings) {
  icon.cls = response_class_of(settings);
  // Must follow the class, which decides the size, and come before the writers, which index
  // without checking. Assigning zeros also clears bytes left by an earlier kind; items and
  // expressions are not cleared here, only replaced under the tags the new kind writes.
  icon.class_part.assign(static_cast<size_t>(class_part_size(icon.cls)), 0);
  std::visit(
      [&](const auto& r) {
        set_common(icon, r.common);
        write(icon, order, r);
      },
      settings);
}

Icon& add_response(Piece& piece, int16_t number, int16_t parent, int16_t next, int16_t child,
                   const ResponseSettings& settings, const std::string& title) {
  Icon& icon = add_icon(piece, number, kResponseIconType, parent, next, child, title);
  set_response(icon, piece.order, settings);
  return icon;
}

Icon& add_stray_response(Piece& piece, int16_t number, int16_t parent, int16_t next, int16_t cls,
                         const std::string& title) {
  // Bypasses set_response because no settings kind maps to such a class; the icon gets no child
  // and no items from here.
  Icon& icon = add_icon(piece, number, kResponseIconType, parent, next, 0, title);
  icon.cls = cls;
  icon.class_part.assign(static_cast<size_t>(class_part_size(cls)), 0);
  return icon;
}

// The keys "Y", "|" and "a" become Y|\||a: the second bar is the escaped key and the third a
// separator. Only a key that is exactly one special character is escaped; a longer key is copied
// as it is.
std::string key_list(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) {
    // The test looks at the text so far, not at the position, so an empty key at the front adds no
    // bar.
    if (!out.empty()) out += '|';
    if (k == "|" || k == "\\" || k == "?") out += '\\';
    out += k;
  }
  return out;
}

std::vector<std::string> damaged_key_lists() {
  // Each pair of backslashes in the source is one character. The last string is three of them: an
  // escaped backslash, then one with nothing left to escape.
  return {"Y|\\", "||Y||", "Y|\\|", "|||", "\\|", "Y--\\|n", "\\", "\\\\\\"};
}

// --- Wait icons ----------------------------------------------------------------------------

void set_wait(Icon& icon, Order order, const WaitSettings& s) {
  ensure_common(icon, 1);
  // Replaces the whole byte, so flags from an earlier call do not linger; any common bytes after
  // it are kept.
  icon.common[0] =
      static_cast<uint8_t>((s.countdown ? kWaitCountdown : 0) | (s.button ? kWaitButton : 0) |
                           (s.key ? kWaitKey : 0) | (s.click ? kWaitClick : 0));
  replace_expression(icon, kWaitTimeItem, s.seconds);
  if (s.clock)
    replace_prop(icon, kClockPositionItem,
                 prop_long(order, point_long(s.clock->first, s.clock->second)));
}

Icon& add_wait_icon(Piece& piece, int16_t number, int16_t parent, int16_t next,
                    const WaitSettings& settings, const std::string& title) {
  Icon& icon = add_icon(piece, number, kWaitType, parent, next, 0, title);
  set_wait(icon, piece.order, settings);
  return icon;
}

}  // namespace pk
