// Display and Erase icons, the prepared flag record and the saved display
// state of the user records.
#include "tools/piecekit/displays.h"

#include <algorithm>

namespace pk {

namespace {

constexpr int16_t kDisplayType = 1, kEraseType = 3;
constexpr uint32_t kWorld = 1;

// Node 5 becomes 0x00010005, and node 0 stays a plain 0, meaning no node. The unsigned cast keeps
// a negative node from spreading its sign over the high word.
uint32_t node_id(int16_t node) { return node ? kWorld << 16 | static_cast<uint16_t>(node) : 0; }

// Grows the common part with zeros and does not shorten it, so bytes already set stay as they are.
void ensure_common(Icon& icon, size_t size) {
  if (icon.common.size() < size) icon.common.resize(size, 0);
}

// Drops each entry with the tag before adding the new one, so one remains however often this is
// called. It moves to the end of the list.
void replace_prop(Icon& icon, uint16_t tag, const Bytes& data) {
  auto same = [tag](const std::pair<uint16_t, Bytes>& p) { return p.first == tag; };
  icon.props.erase(std::remove_if(icon.props.begin(), icon.props.end(), same), icon.props.end());
  icon.props.push_back({tag, data});
}

// Works as replace_prop does, except that an empty source just removes the expression.
void replace_expression(Icon& icon, uint16_t tag, const std::string& source) {
  auto same = [tag](const Expression& e) { return e.tag == tag; };
  icon.expressions.erase(std::remove_if(icon.expressions.begin(), icon.expressions.end(), same),
                         icon.expressions.end());
  if (!source.empty()) icon.expressions.push_back({tag, source, false, 0});
}

// A point kept as one long: x in the low word (the other order then
// stores y first).
uint32_t point_long(int16_t x, int16_t y) {
  // Both halves pass through uint16_t so that a negative x does not spill into y: (-1, 2) gives
  // 0x0002FFFF.
  return static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16 | static_cast<uint16_t>(x);
}

// Takes six bytes, a long and two single bytes; the length of run_record depends on it.
Fields& clock(Fields& f, const StoredClock& c) { return f.l(c.value).u8(c.hold).u8(c.pause); }

Fields& rect_words(Fields& f, const PigRect& r) {
  return f.w(static_cast<uint16_t>(r.left))
      .w(static_cast<uint16_t>(r.top))
      .w(static_cast<uint16_t>(r.right))
      .w(static_cast<uint16_t>(r.bottom));
}

// Overwrites the first block with the tag where it stands, or appends one, so filling the same
// file again replaces blocks instead of doubling them.
void set_block(UserRecords& file, uint16_t tag, const Bytes& data) {
  for (ModuleBlock& b : file.blocks) {
    if (b.tag != tag) continue;
    b.data = data;
    return;
  }
  file.blocks.push_back({tag, data});
}

// Replaces just the data of a record already there; its type and flag stay. Two parts given the
// same number would therefore overwrite each other, so the record numbers in a DisplayState must
// differ.
void set_record(UserRecords& file, int16_t number, const Bytes& data) {
  for (Record& r : file.records) {
    if (r.number != number) continue;
    r.data = data;
    return;
  }
  file.records.push_back({number, user_records::record_type, data, false});
}

constexpr uint16_t kFlagsModule = 7, kRunsModule = 8, kSequenceModule = 10, kPresentation = 13,
                   kScoresModule = 17;

}  // namespace

// --- Display icons --------------------------------------------------------------------------

void set_display(Icon& icon, Order order, const DisplaySettings& s) {
  using namespace display_icon;
  // The writes below index straight into common, so it must first reach as far as the placement
  // byte.
  ensure_common(icon, placement + 1);
  icon.common[transition] = s.transition;
  // The whole byte is rebuilt, so a setting that is off clears its bit. The masks here and in the
  // placement byte keep movable to two bits and positioning to four, so that neither runs into its
  // neighbours.
  icon.common[options] = static_cast<uint8_t>(
      (s.erase_previous ? erase_previous : 0) | (s.opaque ? opaque : 0) |
      (s.no_auto_erase ? no_auto_erase : 0) | (s.builder_option ? builder_option : 0) |
      (s.movable & 3) << movable_shift);
  icon.common[placement] =
      static_cast<uint8_t>((s.on_top ? on_top : 0) | (s.positioning & 15) << positioning_shift);
  // An empty string in the settings takes the expression off the icon, while a missing offset or
  // relative below leaves such an item as it was.
  replace_expression(icon, kLayerItem, s.layer);
  replace_expression(icon, kDisplayXItem, s.x);
  replace_expression(icon, kDisplayYItem, s.y);
  if (s.offset)
    replace_prop(icon, kDisplayOffsetItem,
                 prop_long(order, point_long(s.offset->first, s.offset->second)));
  if (s.relative) {
    const DisplayRelative& r = *s.relative;
    // Eight bytes: node, kind, then the distance as one long. Because the point is a long,
    // big-endian order puts dy before dx.
    replace_prop(icon, kDisplayRelativeItem,
                 Fields(order)
                     .w(static_cast<uint16_t>(r.node))
                     .w(static_cast<uint16_t>(r.kind))
                     .l(point_long(r.dx, r.dy))
                     .bytes());
  }
}

Icon& add_display_icon(Piece& piece, int16_t number, int16_t parent, int16_t next,
                       const Bytes& picture, const DisplaySettings& settings,
                       const std::string& title) {
  add_icon(piece, number, kDisplayType, parent, next, 0, title);
  add_display_picture(piece, number, picture);
  // The icon is looked up again after the picture has been added, and this relies on the new icon
  // still being the last in the piece. The caller gets a reference into piece.icons, not a copy.
  Icon& icon = piece.icons.back();
  set_display(icon, piece.order, settings);
  return icon;
}

// --- Erase icons ----------------------------------------------------------------------------

void set_erase(Icon& icon, Order order, const EraseSettings& s) {
  using namespace erase_icon;
  // As in set_display, the bytes must exist before they are indexed.
  ensure_common(icon, options + 1);
  icon.common[transition] = s.transition;
  // The kind fills three bits from kind_shift up, beside the flag for updating the screen.
  icon.common[options] = static_cast<uint8_t>((s.update_screen ? update_screen : 0) |
                                              (static_cast<uint8_t>(s.kind) & 7) << kind_shift);
  // Each object is four bytes, node then kind, in the piece's order. The tail adds zero bytes
  // after them, and a tail alone is enough to make an item.
  Fields list(order);
  for (const EraseObject& o : s.objects)
    list.w(static_cast<uint16_t>(o.node)).w(static_cast<uint16_t>(o.kind));
  list.zeros(s.tail);
  // An item is never empty: no objects, no item.
  if (list.size()) replace_prop(icon, kEraseListItem, list.bytes());
}

Icon& add_erase_icon(Piece& piece, int16_t number, int16_t parent, int16_t next,
                     const EraseSettings& settings, const std::string& title) {
  Icon& icon = add_icon(piece, number, kEraseType, parent, next, 0, title);
  set_erase(icon, piece.order, settings);
  return icon;
}

// --- Icon flags ---------------------------------------------------------------------------

uint32_t icon_flags_word(const IconFlags& f) {
  // Packs the flags from bit 0 up: sequence in bits 0-8, branch in 13-14, times from 16. Sequence
  // 5, executed, branch 2 and times 3 give 0x34205. Sequence and branch are masked, but times is
  // not, so it must stay within the eight bits below watched.
  auto bit = [](bool on, int at) { return on ? uint32_t{1} << at : 0u; };
  return (f.sequence & 0x1FFu) | bit(f.executed, 9) | bit(f.movable, 10) | bit(f.started, 11) |
         bit(f.untaken, 12) | (f.branch & 3u) << 13 | bit(f.interaction, 15) |
         uint32_t{f.times} << 16 | bit(f.watched, 24) | bit(f.active, 25) | bit(f.checked, 26);
}

Bytes flag_block(const FlagBlock& block, int16_t node_count) {
  // The words are indexed by node number, so nodes without an entry keep 0. Entries outside the
  // count are dropped, and of two for the same node the later one wins.
  std::vector<uint32_t> words(static_cast<size_t>(std::max<int>(node_count, 0)), 0);
  for (const auto& [node, flags] : block.icons)
    if (node >= 0 && node < node_count) words[static_cast<size_t>(node)] = icon_flags_word(flags);
  // Little-endian whatever the order of the piece, as are the saved records further down.
  Fields f(Order::little);
  f.l(block.format);
  for (uint32_t w : words) f.l(w);
  Bytes bytes = f.bytes();
  // A negative extra_words cuts the block short. Three nodes make 4 + 12 = 16 bytes; -1 leaves 12
  // and +1 gives 20. The sum is signed and held at 0, so a large cut empties the block instead of
  // wrapping round.
  const auto size = static_cast<long>(bytes.size()) + 4L * block.extra_words;
  bytes.resize(static_cast<size_t>(std::max(size, 0L)), 0);
  return bytes;
}

int16_t add_prepared_flags(Piece& piece, const FlagBlock& block) {
  // When the piece states no node count, the highest icon number plus one is used: icons 1 and 7
  // need 8 words, since node 7 sits at index 7.
  int16_t nodes = piece.node_count;
  if (!nodes)
    for (const Icon& i : piece.icons) nodes = std::max<int16_t>(nodes, i.number + 1);
  // Takes 100, or one more than the highest number among the extra records: with a record 104
  // there, the new one is 105.
  int16_t number = 100;
  for (const Record& r : piece.extra) number = std::max<int16_t>(number, r.number + 1);
  piece.extra.push_back({number, kind::stored, flag_block(block, nodes), false});
  // The header word carries the record's number, which ties the flags to the piece.
  piece.header_words.push_back({kPreparedFlagsWord, static_cast<uint16_t>(number)});
  return number;
}

// --- Saved engine state --------------------------------------------------------------------

Bytes run_record(const StoredRunRecord& r) {
  // The fields add up to 38 bytes: two ids, three words, two clocks of six bytes and three longs.
  // add_display_state writes that many zeros when there is no cached record, so the two must
  // change together.
  Fields f(Order::little);
  f.l(node_id(r.node)).l(node_id(r.selected));
  f.w(static_cast<uint16_t>(r.count)).w(static_cast<uint16_t>(r.path_count)).w(r.flags);
  clock(f, r.interaction);
  clock(f, r.response);
  f.l(r.response_ms).l(0).l(node_id(r.object_matched));  // the erase list is never kept
  return f.bytes();
}

Bytes long_id_set(const std::vector<uint32_t>& items) {
  Fields f(Order::little);
  // The count takes the first word, low byte first; add_display_state alters that byte to make a
  // false count.
  f.w(static_cast<uint16_t>(items.size())).w(0);
  for (uint32_t i : items) f.l(i);
  return f.bytes();
}

Bytes display_content_data(PigRect frame, PigRect previous, PigPoint offset, bool opaque) {
  Fields f(Order::little);
  rect_words(f, frame);
  rect_words(f, previous);
  return f.w(static_cast<uint16_t>(offset.x))
      .w(static_cast<uint16_t>(offset.y))
      .w(opaque ? 1 : 0)
      .bytes();
}

SavedObject saved_display(int32_t id, int16_t node, int16_t sequence, int32_t layer,
                          PigRect frame) {
  // The mode goes both into the object's flags and into its trailer: layer 3 gives flags 0x14 and
  // display_flags 4, while layer 0 or below gives 0x12 and 2.
  const uint16_t mode = layer > 0 ? 4 : 2;
  SavedTrailer t{.node = node, .sequence = sequence, .key = layer, .display_flags = mode};
  return {.id = id,
          .flags = static_cast<uint16_t>(0x10 | mode),
          .bounds = frame,
          .reported = frame,
          .trailer = t,
          .group = true,
          .data = display_content_data(frame, frame, {}, false)};
}

Bytes saved_display_list(const std::vector<SavedObject>& objects) {
  // The list opens and closes with a zero word. Each record between has its size in front and
  // behind, so it can be walked from either end.
  Fields block(Order::little);
  block.w(0);
  for (const SavedObject& o : objects) {
    Fields r(Order::little);
    // The leading word holds the place of the size, which is known once the record is complete.
    r.w(0).l(static_cast<uint32_t>(o.id));
    Fields slot(Order::little);
    // An object with a trailer gets 0 here in place of its kind. The slot is filled in a buffer of
    // its own so that the padding counts from the slot's start, not the record's.
    slot.l(o.trailer ? 0 : o.kind).pad_to(kSavedProcSlot);
    r.raw(slot.bytes()).w(o.flags);
    rect_words(r, o.bounds).zeros(6);  // the rectangle lists: none
    rect_words(r, o.reported);
    // The length is written even when a group has no children; an object that is not a group has
    // no length at all.
    if (o.group) r.l(static_cast<uint32_t>(o.children.size())).raw(o.children);
    r.raw(o.data);
    if (o.trailer) {
      const SavedTrailer& t = *o.trailer;
      r.l(t.class_index).l(node_id(t.node));
      r.w(static_cast<uint16_t>(t.kind)).w(static_cast<uint16_t>(t.sequence));
      r.l(static_cast<uint32_t>(t.key));
      // Just the first word of the 116 bytes is set. With them the trailer comes to 142 bytes.
      Fields motion(Order::little);
      motion.w(static_cast<uint16_t>(t.motion)).pad_to(116);
      r.raw(motion.bytes());
      r.w(static_cast<uint16_t>(t.media_steps)).w(t.display_flags);
      r.w(static_cast<uint16_t>(t.in_display)).l(node_id(t.placed_by));
    }
    // The padding must come before the size is set, so that the size includes it: 57 bytes become
    // 58. The size counts its own leading word but not the copy behind, and must fit 16 bits.
    if (r.size() % 2) r.u8(0);
    r.put_w(0, static_cast<uint16_t>(r.size()));
    block.raw(r.bytes()).w(static_cast<uint16_t>(r.size()));
  }
  return block.w(0).bytes();
}

void add_display_state(UserRecords& file, const DisplayState& s) {
  // Module 7: the flag block in its own record.
  Bytes flags = flag_block(s.flags, s.node_count);
  // The size in the block can be made four bytes larger than the record; the record itself stays
  // as built.
  const auto flags_size = static_cast<uint32_t>(flags.size() + (s.flags_size_wrong ? 4 : 0));
  set_block(file, kFlagsModule,
            Fields(Order::little)
                .w(static_cast<uint16_t>(s.flags_record))
                .l(0)  // the block's reference: not kept
                .l(flags_size)
                .bytes());
  set_record(file, s.flags_record, flags);

  // Module 8: the array, the erase lists by owner, the cached record.
  Fields runs(Order::little);
  for (const StoredRunRecord& r : s.runs) runs.raw(run_record(r));
  // The tail lengthens the record, but the count at the end of the module block covers just the
  // real runs.
  runs.zeros(s.runs_tail);
  set_record(file, s.runs_record, runs.bytes());
  Fields lists(Order::little);
  bool first = true;
  for (const auto& [owner, entries] : s.erase_lists) {
    Bytes set = long_id_set(entries);
    // Raises the count of the first list by one without adding an entry, so three ids claim to be
    // four. Only the low byte is changed, which holds for up to 254 entries.
    if (first && s.erase_list_overrun) set[0] = static_cast<uint8_t>(entries.size() + 1);
    first = false;
    lists.item(static_cast<uint16_t>(owner), set);
  }
  set_record(file, s.erase_lists_record, lists.end_items().bytes());
  Fields runs_block(Order::little);
  runs_block.l(0)
      .w(static_cast<uint16_t>(s.runs_record))
      .w(static_cast<uint16_t>(s.erase_lists_record));
  if (s.cached) {
    // The cached record sits inside the block itself, between the record numbers and the run
    // count, so its length fixes where the count is found.
    runs_block.raw(run_record(*s.cached));
  } else {
    runs_block.zeros(38);
  }
  runs_block.w(static_cast<uint16_t>(s.runs.size()));
  set_block(file, kRunsModule, runs_block.bytes());

  // Module 10: the counter and the erased ranges.
  Fields ranges(Order::little);
  // A range takes four bytes, and the block below states the record's length in bytes, not ranges:
  // three ranges give 12.
  for (const ErasedRange& r : s.erased) ranges.w(r.from).w(r.to);
  set_record(file, s.ranges_record, ranges.bytes());
  set_block(file, kSequenceModule,
            Fields(Order::little)
                .w(s.counter)
                .w(static_cast<uint16_t>(s.ranges_record))
                .l(0)
                .l(static_cast<uint32_t>(ranges.size()))
                .bytes());

  // Module 17.
  Fields scores(Order::little);
  for (uint16_t v : s.scores) scores.w(v);
  set_block(file, kScoresModule, scores.bytes());

  // Module 13: the display list, the states with their index, the palette.
  set_block(file, kPresentation,
            Fields(Order::little)
                .w(static_cast<uint16_t>(s.display_list_record))
                .w(static_cast<uint16_t>(s.states_record))
                .w(static_cast<uint16_t>(s.index_record))
                .w(static_cast<uint16_t>(s.palette_record))
                .l(node_id(s.active_node))
                .w(static_cast<uint16_t>(s.active_kind))
                .w(s.application_active)
                .l(static_cast<uint32_t>(s.next_id))
                .bytes());
  // The list is stored as the caller built it, for instance with saved_display_list.
  set_record(file, s.display_list_record, s.display_list);
  set_record(file, s.palette_record, s.palette);
  // Without these two records the module 13 block still names their numbers.
  if (!s.no_state_records) {
    Fields data(Order::little), index(Order::little);
    for (size_t i = 0; i < s.states.size(); ++i) {
      const ObjectState& st = s.states[i];
      // Taken before the state is appended, so it marks where that state begins: states of 10 and
      // 6 bytes get offsets 0 and 10. An index entry is 16 bytes.
      auto offset = static_cast<uint32_t>(data.size());
      // Shifts the offset of the first state alone; the data and the later offsets keep their
      // places.
      if (i == 0) offset += static_cast<uint32_t>(s.state_offset_beyond);
      index.l(static_cast<uint32_t>(st.id))
          .l(static_cast<uint32_t>(st.tag))
          .l(offset)
          .l(static_cast<uint32_t>(st.data.size()));
      data.raw(st.data);
    }
    index.zeros(s.index_tail);
    set_record(file, s.states_record, data.bytes());
    set_record(file, s.index_record, index.bytes());
  }
}

}  // namespace pk
