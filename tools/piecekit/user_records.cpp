// User-records files: the session record, the modules' blocks and records,
// and the damage a resume must refuse.
#include "tools/piecekit/user_records.h"

#include <zlib.h>

#include <algorithm>

namespace pk {

namespace {

using namespace user_records;

// The modules' state sizes, by module number from 1.
constexpr size_t kBlockSizes[modules] = {72, 36, 2, 14, 6,  6,  10, 48, 24, 12, 12, 4,
                                         20, 6,  0, 0,  12, 20, 16, 18, 16, 42, 50};

// The owner's header: the piece header's form with the records' kind tag,
// then 16 bytes before the store.
constexpr uint32_t kWriter = 22;
constexpr int32_t kLevel = -7;
// The four header values take 16 bytes and padding supplies the other 16.
constexpr size_t kOwnerHeader = 32;

// Where the stepper's block keeps the icon log's record and the step
// queue's block its count, record and item size.
constexpr size_t kStepperLogRecordAt = 24;
// These offsets follow the field order in step_queue_block, as the log record's offset follows
// stepper_block; a field moved there must be moved here too.
constexpr size_t kQueueCountAt = 8, kQueueRecordAt = 12, kQueueItemSizeAt = 14;
// One 4-byte node id less than log_record_size: 100 entries in place of 101.
constexpr size_t kShortLog = 400;

// Record numbers of a saved session.
constexpr int16_t kCallStackRecord = 2, kTaskRecord = 3, kQueueItemsRecord = 4, kLogRecord = 5;
// The display sequence numbers: their module and the record of their erased
// ranges.
constexpr uint16_t kSequenceModule = 10;
constexpr int16_t kRangesRecord = 6;
// The icon flags (module 7) and the run records with their erase lists (module 8).
constexpr uint16_t kFlagsModule = 7, kRunsModule = 8;
constexpr int16_t kFlagsRecord = 7, kRunsRecord = 8, kEraseListsRecord = 9;

constexpr uint32_t kWorld = 1;
// The world is the high word and the node the low one, so node 5 is 0x00010005. The cast keeps a
// negative node from overwriting the world.
uint32_t node_id(int16_t node) { return kWorld << 16 | static_cast<uint16_t>(node); }

uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// The top byte is widened before its shift, as a value of 0x80 or more would not fit a signed int.
// Neither reader checks bounds; callers make sure that the bytes are there.
uint32_t le32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

Bytes* block_of(std::vector<ModuleBlock>& blocks, uint16_t tag) {
  for (ModuleBlock& b : blocks)
    if (b.tag == tag) return &b.data;
  return nullptr;
}

// Number 0 stands for "no record" in the blocks, so it finds nothing even if a record carries it.
// The pointer holds only while the vector isn't resized.
Record* record_of(std::vector<Record>& records, int16_t number) {
  for (Record& r : records)
    if (number && r.number == number) return &r;
  return nullptr;
}

// The damage that concerns the modules' own blocks and records.
void damage_modules(UserRecords& f) {
  if (f.short_log_record) {
    Bytes* stepper_data = block_of(f.blocks, stepper);
    // The block may come from the caller in any length, so the two bytes of the record number must
    // be there before they are read.
    if (stepper_data && stepper_data->size() >= kStepperLogRecordAt + 2) {
      const auto number = static_cast<int16_t>(le16(*stepper_data, kStepperLogRecordAt));
      if (Record* log = record_of(f.records, number))
        log->data.resize(std::min(log->data.size(), kShortLog));
    }
  }
  if (f.oversized_step_queue) {
    Bytes* queue = block_of(f.blocks, step_queue);
    if (queue && queue->size() >= kQueueItemSizeAt + 4) {
      Fields q(Order::little);
      q.raw(*queue);
      uint32_t item = le32(*queue, kQueueItemSizeAt);
      // An item size of 0 counts as the standard 16 bytes, which also keeps the division below
      // from dividing by zero.
      if (!item) item = step_size;
      const Record* items =
          record_of(f.records, static_cast<int16_t>(le16(*queue, kQueueRecordAt)));
      // Only whole items count: a 48-byte record holds 3, so the block claims 4. A missing or
      // empty record holds 0 and the block claims 1.
      const size_t held = items ? items->data.size() / item : 0;
      q.put_w(kQueueCountAt, static_cast<uint16_t>(held + 1));
      *queue = q.bytes();
    }
  }
  // Items with tags outside 1 to 23 keep their length.
  if (f.wrong_sizes)
    for (ModuleBlock& b : f.blocks)
      if (b.tag >= 1 && b.tag <= modules) b.data.push_back(0);
}

}  // namespace

size_t module_block_size(int module) {
  return module >= 1 && module <= modules ? kBlockSizes[module - 1] : 0;
}

// The value starts as the block's length. For 12 bytes holding the words 1, 2 and 3 it goes 12,
// then 13 | 12 = 13, then 15 | 8 = 15, and the last word is left out. The addition wraps at 32
// bits, the order of add and OR matters, and an empty block gives 0.
uint32_t records_check_value(const Bytes& block) {
  auto value = static_cast<uint32_t>(block.size());
  size_t at = 0;
  for (size_t remaining = block.size(); remaining > 4; remaining -= 4, at += 4) {
    value += le32(block, at);
    value |= static_cast<uint16_t>(remaining);
  }
  return value;
}

Bytes write_user_records(const UserRecords& file) {
  // The damage is done to a copy, leaving the caller's description as it was, and before anything
  // is laid out, so the group and the check value are made from the damaged blocks.
  UserRecords f = file;
  damage_modules(f);
  std::vector<Record> records;
  if (f.session_record) {
    Fields group(Order::little);
    Bytes stepper_data;
    for (const ModuleBlock& b : f.blocks) {
      group.item(b.tag, b.data);
      if (b.tag == stepper) stepper_data = b.data;
    }
    if (f.header_item) {
      Fields header(Order::little);
      // The fields make 14 bytes, the default header_size; the resize below then cuts them or adds
      // zeros. Without a stepper block the check value is that of an empty block, 0.
      header.l(f.piece_length + (f.foreign_piece ? 1 : 0))
          .l(records_check_value(stepper_data))
          .w(0)
          .w(0)
          .w(version);
      Bytes h = header.bytes();
      h.resize(f.header_size, 0);
      group.item(header_item, h);
    }
    records.push_back({session_record, record_type, group.end_items().bytes(), false});
  }
  // The record is taken by value so that its type can be replaced; whatever type the caller gave
  // is ignored.
  for (Record r : f.records) {
    r.type = record_type;
    records.push_back(r);
  }
  FileOptions options;
  Fields owner(Order::little);
  // The kind tag is followed by its bitwise complement, and the level of -7 is stored as
  // 0xFFFFFFF9.
  owner.l(kind_tag).l(~kind_tag).l(kWriter).l(static_cast<uint32_t>(kLevel)).pad_to(kOwnerHeader);
  options.owner_header = owner.bytes();
  return write_record_file(options, records).bytes;
}

// The fields must come to 72 bytes, the size listed for module 1, with log_record at offset 24,
// where damage_modules looks for it.
Bytes stepper_block(const StepperBlock& s) {
  Fields f(Order::little);
  f.w(0).w(0);            // reserved
  f.w(0).l(0).l(0).l(0);  // no command pending
  f.w(s.log_size).w(s.log_index).w(s.log_wrapped).w(static_cast<uint16_t>(s.log_record));
  f.l(0).w(static_cast<uint16_t>(s.call_stack_record));  // the group's reference: not kept
  f.w(s.resume_flag).w(0).w(0).w(static_cast<uint16_t>(s.resume_icon));
  f.l(0).l(0).w(0);  // NavFrom, NavTo, Navigating
  f.l(node_id(s.node)).w(static_cast<uint16_t>(s.type)).w(s.state).w(0);  // call depth 0
  f.l(0).l(0).l(0);  // the current decision, interaction and framework
  return f.bytes();
}

Bytes session_block(const SessionBlock& s) {
  return Fields(Order::little)
      .w(s.sessions)
      .l(s.first_date)
      .l(s.previous_date)
      .l(s.current_date)
      .l(s.session_start_ms)
      .l(s.last_save_ms)
      .l(s.earlier_seconds)
      .l(s.sync_start_ms)
      .l(s.sync_node)
      .w(s.sync_kind)
      .bytes();
}

// Takes 18 bytes. The count is not checked against the capacity or the record, so a caller can
// describe a queue that doesn't fit.
Bytes step_queue_block(uint32_t capacity, uint16_t count, uint16_t position, int16_t record,
                       uint32_t item_size) {
  return Fields(Order::little)
      .l(0)  // the block's reference: not kept
      .l(capacity)
      .w(count)
      .w(position)
      .w(static_cast<uint16_t>(record))
      .l(item_size)
      .bytes();
}

// The first word is the task's own size, 34 bytes in all. The node is written as given, not passed
// through node_id, so the caller supplies the world in its high word.
Bytes engine_task(uint16_t kind, uint32_t node, uint32_t owner, uint32_t interval_ms,
                  uint32_t due_ms) {
  constexpr uint16_t kIdleEvents = 4;
  return Fields(Order::little)
      .w(task_size)
      .l(0)  // id and callback: given again when the task is added
      .l(0)
      .l(interval_ms)
      .l(due_ms)
      .w(kIdleEvents)
      .w(0)
      .w(0)
      .w(kind)
      .l(node)
      .l(owner)
      .bytes();
}

// Records are made first and blocks last, because the blocks name records by number and the
// stepper's block needs the log fields that are only known once the icon log is laid out.
UserRecords saved_session(uint32_t piece_length, const SavedSession& s) {
  UserRecords f;
  f.piece_length = piece_length;
  StepperBlock stepper_state;
  stepper_state.node = s.node;
  stepper_state.type = s.type;
  stepper_state.state = s.state;
  stepper_state.call_stack_record = kCallStackRecord;
  // Closing a group without items still writes the group's own form, which differs from the
  // zero-length data given to the queue, range and run records.
  const Bytes empty_group = Fields(Order::little).end_items().bytes();
  f.records.push_back({kCallStackRecord, record_type, empty_group, false});
  Fields tasks_group(Order::little);
  uint16_t tag = 0;
  // Tasks get tags from 1 in the order given. The record is written even when there are none,
  // since module 3's block names it regardless.
  for (const Bytes& t : s.tasks) tasks_group.item(++tag, t);
  f.records.push_back({kTaskRecord, record_type, tasks_group.end_items().bytes(), false});
  f.records.push_back({kQueueItemsRecord, record_type, {}, false});
  f.records.push_back({kRangesRecord, record_type, {}, false});
  Fields flags(Order::little);
  // The format word comes first, then four bytes for each node: 3 nodes give 16 bytes. Module 7's
  // block repeats this length, so both must come from the same flags.
  flags.l(1);
  for (int16_t n = 0; n < s.node_count; ++n) flags.l(0);
  f.records.push_back({kFlagsRecord, record_type, flags.bytes(), false});
  f.records.push_back({kRunsRecord, record_type, {}, false});
  f.records.push_back({kEraseListsRecord, record_type, empty_group, false});
  // With no log the stepper's log_record stays 0, and short_log_record then has nothing to cut.
  if (!s.icon_log.empty()) {
    // Slots 0.. in order (the first 101), the newest at the index.
    constexpr size_t kSlots = log_record_size / 4;
    const size_t logged = std::min(s.icon_log.size(), kSlots);
    Fields log(Order::little);
    for (size_t i = 0; i < logged; ++i) log.l(node_id(s.icon_log[i]));
    // The size stops at 100 although 101 slots can be filled: 3 icons give size 3 and index 2,
    // while 101 or more give size 100 and index 100. Icons past the first 101 are dropped.
    stepper_state.log_size = static_cast<uint16_t>(std::min<size_t>(logged, kSlots - 1));
    stepper_state.log_index = static_cast<uint16_t>(logged - 1);
    stepper_state.log_record = kLogRecord;
    f.records.push_back({kLogRecord, record_type, log.pad_to(log_record_size).bytes(), false});
  }
  for (uint16_t module = 1; module <= modules; ++module) {
    Bytes block;
    switch (module) {
      case stepper:
        block = stepper_block(stepper_state);
        break;
      case sessions:
        block = session_block(s.sessions);
        break;
      case tasks:
        block = Fields(Order::little).w(static_cast<uint16_t>(kTaskRecord)).bytes();
        break;
      case step_queue:
        block = step_queue_block(0, 0, 0, kQueueItemsRecord);
        break;
      case kSequenceModule:  // counter 1, no erased ranges
        block =
            Fields(Order::little).w(1).w(static_cast<uint16_t>(kRangesRecord)).l(0).l(0).bytes();
        break;
      case kFlagsModule:  // record, the block's reference (not kept), size
        block = Fields(Order::little)
                    .w(static_cast<uint16_t>(kFlagsRecord))
                    .l(0)
                    .l(static_cast<uint32_t>(flags.bytes().size()))
                    .bytes();
        break;
      case kRunsModule:  // no records: the array's reference, its record, the lists' record,
                         // the cached record and the count
        block = Fields(Order::little)
                    .l(0)
                    .w(static_cast<uint16_t>(kRunsRecord))
                    .w(static_cast<uint16_t>(kEraseListsRecord))
                    .zeros(38)
                    .w(0)
                    .bytes();
        break;
      default:  // zeros, module 23's flag word among them (no preset entry pending)
        // Modules 15 and 16 report size 0 but are stored as one byte, hence the minimum of 1.
        block.assign(std::max<size_t>(module_block_size(module), 1), 0);
        break;
    }
    f.blocks.push_back({module, block});
  }
  return f;
}

// Walks from the owner's header to the store header, then through the directory to record 1, whose
// first word is the count. Any offset or size that leaves the bytes gives no value instead of a
// read outside them.
std::optional<int16_t> piece_node_count(const Bytes& piece) {
  // The owner's header: an "MZ" program naming where the piece follows it,
  // the piece header and 16 bytes; then the store header.
  constexpr size_t kMzPieceAt = 0x20, kPieceHead = 32, kStoreHeader = 74;
  constexpr size_t kEntry = 30, kOrderAt = 56;
  const auto little32 = [&](size_t at) {
    return static_cast<uint32_t>(piece[at] | piece[at + 1] << 8 | piece[at + 2] << 16 |
                                 static_cast<uint32_t>(piece[at + 3]) << 24);
  };
  // Without a program the store header starts at 32. With one, the offset at 0x20 is added, and it
  // is read little-endian whatever the piece's own order.
  size_t store = kPieceHead;
  if (piece.size() >= 0x40 && piece[0] == 'M' && piece[1] == 'Z') store += little32(kMzPieceAt);
  // The first test must come before the subtraction, which would wrap to a huge unsigned number if
  // the store began past the end.
  if (store > piece.size() || piece.size() - store < kStoreHeader) return std::nullopt;
  const bool big = piece[store + kOrderAt] == 2;
  const auto u32 = [&](size_t at) {
    // Bytes 00 00 00 05 read little-endian are 0x05000000, and the swap for a big-endian piece
    // makes that 5.
    const uint32_t v = little32(at);
    return big ? (v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24) : v;
  };
  const auto u16 = [&](const uint8_t* at) {
    return static_cast<uint16_t>(big ? at[0] << 8 | at[1] : at[0] | at[1] << 8);
  };
  if (u32(store) != 5) return std::nullopt;  // the kit writes directories of version 5
  // The directory's offset is used from the start of the whole file, not from the store header, so
  // a program in front is already counted in it. The same holds for the record offsets below.
  const size_t dir = u32(store + 20), dir_size = u32(store + 12);
  if (dir > piece.size() || dir_size > piece.size() - dir) return std::nullopt;
  // Steps by whole entries of 30 bytes; a directory size of 70 gives two, and the last 10 bytes
  // are ignored.
  for (size_t e = dir; e + kEntry <= dir + dir_size; e += kEntry) {
    if (u32(e) != 1) continue;
    const size_t stored = u32(e + 8), size = u32(e + 12), at = u32(e + 24);
    const uint16_t method = u16(&piece[e + 16]);
    // Comparing with what is left after the offset avoids a sum that could overflow.
    if (at > piece.size() || stored > piece.size() - at || size < 2) return std::nullopt;
    Bytes header(piece.begin() + static_cast<long>(at),
                 piece.begin() + static_cast<long>(at + stored));
    // Method 2 is zlib data and must expand to exactly the size in the entry; with another method
    // the stored bytes are used as they are.
    if (method == 2) {
      Bytes plain(size);
      uLongf length = static_cast<uLongf>(size);
      if (uncompress(plain.data(), &length, header.data(), static_cast<uLong>(stored)) != Z_OK ||
          length != size)
        return std::nullopt;
      header = std::move(plain);
    }
    // Still needed after the size test above: an uncompressed record may state a size of 2 or more
    // yet store fewer bytes.
    if (header.size() < 2) return std::nullopt;
    return static_cast<int16_t>(u16(header.data()));
  }
  return std::nullopt;
}

std::optional<UserRecords> saved_session(const Bytes& piece, SavedSession session) {
  const std::optional<int16_t> nodes = piece_node_count(piece);
  if (!nodes) return std::nullopt;
  // The count from the piece replaces whatever the caller set, so the flag record has one entry
  // for each of the piece's nodes. The session is a copy, so the caller's stays unchanged.
  session.node_count = *nodes;
  return saved_session(static_cast<uint32_t>(piece.size()), session);
}

}  // namespace pk
