// What the kit makes for jumps between pieces: calculations calling the jump
// functions compile to calls of those functions, a piece appended to a
// program file is found there while a bare program file holds none, and
// resume files lay out the return stack as the player's readers take it,
// good or with each damage in its place.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/files/xfsp.h"
#include "core/frame/jmp.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/store/ver.h"
#include "expr/evblock.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/filerefs.h"
#include "tools/piecekit/piecekit_expr.h"
#include "tools/piecekit/resume.h"

namespace {

using pk::Bytes;

// --- Calculations ---------------------------------------------------------------------------

// The calls of a compiled block in order: {function id, argument count}.
std::vector<std::pair<uint16_t, uint16_t>> calls_of(const Bytes& block) {
  // The word at byte 2, times 4, is where the instructions start. Each takes 4 bytes, an opcode
  // and an operand. For a call the operand is the byte offset of a record holding the argument
  // count and then the function id, which the pairs list the other way round.
  std::vector<std::pair<uint16_t, uint16_t>> calls;
  for (size_t at = size_t{le16_get(block.data() + 2)} * 4; at + 4 <= block.size(); at += 4) {
    const uint16_t opcode = le16_get(block.data() + at), operand = le16_get(block.data() + at + 2);
    if (opcode == OP_END) break;
    // A call whose record would lie outside the block is left out instead of read, so it shows up
    // as a missing pair in the comparison.
    if (opcode == OP_CALL && operand + 4u <= block.size())
      calls.emplace_back(le16_get(block.data() + operand + 2), le16_get(block.data() + operand));
  }
  return calls;
}

TEST(KitJumps, CalculationsCallTheJumpFunctions) {
  // Each calculation is quoted for the description and again for C++, which is why a quote inside
  // one carries three backslashes.
  const char kText[] =
      "variable 1 \"score1\" 0\n"
      "variable 2 \"name\" \"Ann\"\n"
      "icon 1 Map\n"
      "  icon 7 Calc \"Jump\"\n"
      "    calc \"JumpFileReturn(\\\"B\\\", \\\"score*, name\\\")\"\n"
      "    calc \"JumpFile(\\\"C\\\")\"\n"
      "    calc \"ResumeFile(ResumeFileName(\\\"RESUME.PQ0\\\"))\"\n"
      "    calc \"JumpOutReturn(\\\"NOTES.EXE\\\", \\\"C:\\\\DOCS\\\\A.TXT\\\")\"\n"
      "    calc \"name := Eval(\\\"1,5\\\", \\\",\\\") ^ EvalAssign(\\\"score1 := 2\\\")\"\n"
      "    calc \"Preload(7)\"\n"
      "    calc \"Unload(-1)\"\n";
  pk::DescriptionError error;
  std::optional<pk::Piece> piece = pk::read_description(kText, std::nullopt, &error);
  ASSERT_TRUE(piece) << error.line << ": " << error.message;
  ASSERT_TRUE(pk::compile_expressions(*piece, &error)) << error.line << ": " << error.message;
  const pk::Icon* calc = nullptr;
  for (const pk::Icon& icon : piece->icons)
    if (icon.number == 7) calc = &icon;
  ASSERT_TRUE(calc);
  // The seven calc lines together make one item, so their calls come out of a single block in the
  // order of the lines.
  ASSERT_EQ(calc->props.size(), 1u);
  ASSERT_EQ(calc->props[0].first, pk::kCalcItem);
  // Arguments are worked out before the call that takes them, so ResumeFileName stands ahead of
  // the ResumeFile around it. On the line with two calls, the left operand comes first.
  const std::vector<std::pair<uint16_t, uint16_t>> kCalls = {
      {31076, 2},  // JumpFileReturn
      {31075, 1},  // JumpFile
      {31081, 1},  // ResumeFileName, its argument first
      {31080, 1},  // ResumeFile
      {31074, 2},  // JumpOutReturn
      {31030, 2},  // Eval
      {31032, 1},  // EvalAssign
      {31111, 1},  // Preload
      {31170, 1},  // Unload
  };
  EXPECT_EQ(calls_of(calc->props[0].second), kCalls);
}

// --- Pieces beside each other -----------------------------------------------------------------

class KitJumpFolderTest : public pgn_test::PieceTest {};

TEST_F(KitJumpFolderTest, AnAppendedPieceIsFoundInItsProgramAndABareProgramHoldsNone) {
  pk::Piece piece = pk::sample_piece(pk::Order::little, "Appended");
  pk::DescriptionError error;
  // Compiled once, ahead of both writes, so that the piece alone and the appended one hold the
  // same items and can be compared.
  ASSERT_TRUE(pk::compile_expressions(piece, &error)) << error.message;
  const Bytes alone = pk::write_piece(piece);
  piece.program = pk::stand_in_program();
  const Bytes appended = pk::write_piece(piece);
  put("C.EXE", appended);
  put("D.EXE", pk::stand_in_program());
  put("B.Q4R", alone);
  const int32_t at = ver_find_appended(spec("C:\\C.EXE"), 0);
  // The search gives the offset at which the piece starts, which is the length of the program in
  // front of it. Zero means nothing was found, both for the bare program and for a piece that
  // stands alone.
  ASSERT_EQ(at, static_cast<int32_t>(pk::stand_in_program().size()));
  // What follows the program is the piece as it stands alone, but for the
  // owner's header that names the program.
  EXPECT_EQ(appended.size(), pk::stand_in_program().size() + alone.size());
  // Only the first 16 bytes are compared, since the owner's header further on differs between the
  // two; the sizes have been compared in full.
  EXPECT_EQ(Bytes(appended.begin() + at, appended.begin() + at + 16),
            Bytes(alone.begin(), alone.begin() + 16));
  EXPECT_EQ(ver_find_appended(spec("C:\\D.EXE"), 0), 0);
  EXPECT_EQ(ver_find_appended(spec("C:\\B.Q4R"), 0), 0);
  EXPECT_EQ(open_world("B.Q4R"), 0);
}

// --- Resume files ---------------------------------------------------------------------------

struct ListDelete {
  // Lets a unique_ptr give the list back through the player's own free function, also when a test
  // leaves early.
  void operator()(FileRefList* list) const { xfsp_list_free(list); }
};

// The tagged group's items {tag, data} in order, walked as the layout says;
// `whole` false when an item runs past the bytes or the end word is missing.
struct Items {
  std::vector<std::pair<uint16_t, Bytes>> items;
  // Set only when the end word is found and is the very last word of the group; bytes after it
  // make the group not whole as well.
  bool whole = false;
};
// An item is a tag word, a length word, the data and a zero to two-byte alignment gap, and a tag
// of 0 ends the group. On a fault the items read so far are still returned, which lets the damage
// tests check what comes before the broken place.
Items items_of(const Bytes& group) {
  Items out;
  for (size_t at = 0; at + 2 <= group.size();) {
    const uint16_t tag = le16_get(group.data() + at);
    if (!tag) {
      out.whole = at + 2 == group.size();
      return out;
    }
    if (at + 4 > group.size()) return out;
    const size_t length = le16_get(group.data() + at + 2);
    if (at + 4 + length > group.size()) return out;
    out.items.emplace_back(tag, Bytes(group.begin() + static_cast<long>(at) + 4,
                                      group.begin() + static_cast<long>(at + 4 + length)));
    // The length does not count the pad byte. An item of 21 bytes thus moves on by 4 + 21 + 1 =
    // 26, one of 30 bytes by 34.
    at += 4 + length + (length & 1);
  }
  return out;
}

std::vector<uint16_t> tags_of(const Items& items) {
  std::vector<uint16_t> tags;
  for (const auto& item : items.items) tags.push_back(item.first);
  return tags;
}

// The Windows path a stored list names, through the player's reader; the
// reader's error in `rc`.
std::string list_path(const Bytes& list, int16_t* rc) {
  // The text comes back even when the reader reports an error, so callers that expect an error
  // look at rc alone. The buffer starts as zeros and is a valid empty string if nothing is written
  // to it.
  std::unique_ptr<FileRefList, ListDelete> read(xfsp_list_new());
  *rc = xfsp_list_read(list.data(), static_cast<int32_t>(list.size()), read.get());
  char text[200] = {};
  xfsp_list_display(read.get(), text, sizeof text);
  return text;
}

// Without variables the entry has just items 1 and 2; with them it gets the text as item 3.
pk::ResumeEntry entry(const std::string& piece, const std::string& records,
                      std::optional<std::string> variables = std::nullopt) {
  pk::ResumeEntry e;
  e.piece = piece;
  e.records = records;
  e.variables = std::move(variables);
  return e;
}

// Leaves the count and the damage at their defaults, in which case the writer counts the entries
// itself and produces a good file.
pk::ResumeStack stack_of(std::vector<pk::ResumeEntry> entries) {
  pk::ResumeStack stack;
  stack.entries = std::move(entries);
  return stack;
}

// The oldest entry comes first, so a pop yields B before A. The tests share this stack and change
// only copies of it.
const pk::ResumeStack kTwoEntries =
    stack_of({entry("C:\\A.Q4R", "W:\\Q4W_DATA\\A.rec"),
              entry("C:\\LESSONS\\B.Q4R", "W:\\Q4W_DATA\\B.rec", "score*, name")});

TEST(KitResumeFiles, TheStackIsItsEntriesInThePushesOrderWithTheirListsAndText) {
  const Items file = items_of(pk::write_resume_file(kTwoEntries));
  ASSERT_TRUE(file.whole);
  // The count, item 1, stands after the first entry and not in front of it. Entries are numbered
  // from 101, so the second is 102 and sits at index 2 of the file's items.
  ASSERT_EQ(tags_of(file), (std::vector<uint16_t>{101, 1, 102}));
  EXPECT_EQ(file.items[1].second, (Bytes{2, 0}));
  const struct {
    const char* piece;
    const char* records;
    std::vector<uint16_t> tags;
  } kEntries[] = {{"C:\\A.Q4R", "W:\\Q4W_DATA\\A.rec", {1, 2}},
                  {"C:\\LESSONS\\B.Q4R", "W:\\Q4W_DATA\\B.rec", {1, 2, 3}}};
  for (size_t n = 0; n < 2; ++n) {
    const Items entry = items_of(file.items[n ? 2 : 0].second);
    ASSERT_TRUE(entry.whole) << n;
    ASSERT_EQ(tags_of(entry), kEntries[n].tags) << n;
    // Starts at a value that is not success, so that the check for 0 proves the reader has set it.
    int16_t rc = -1;
    EXPECT_EQ(list_path(entry.items[0].second, &rc), kEntries[n].piece);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(list_path(entry.items[1].second, &rc), kEntries[n].records);
    EXPECT_EQ(rc, 0);
  }
  const Bytes text = items_of(file.items[2].second).items[2].second;
  // The length 13 takes in the NUL after the 12 characters, which the file stores as part of the
  // text.
  EXPECT_EQ(std::string(text.begin(), text.end()), std::string("score*, name", 13));
}

TEST(KitResumeFiles, OneEntryByteForByte) {
  const Bytes file = pk::write_resume_file(stack_of({entry("C:\\A.Q4R", "W:\\Q4W_DATA\\A.rec")}));
  const std::string piece = "C:\\A.Q4R", records = "W:\\Q4W_DATA\\A.rec";
  // How the lengths add up: a list has 12 bytes before its path. The piece's path is 8 characters
  // and a NUL, 9, so its list is 21 bytes and needs a pad byte. The records' path is 17 and a NUL,
  // 18, so its list is 30 and needs none. The entry is then 4 + 21 + 1, 4 + 30 and an end word of
  // 2, which is 62.
  Bytes want = {101, 0, 62, 0,  // item 101: the entry's 62 bytes
                1,   0, 21, 0,  // its item 1: a list of 21 bytes
                1,   0, 0,  0, 1, 0, 0, 0, 9, 0, 0, 0};
  want.insert(want.end(), piece.begin(), piece.end());
  want.insert(want.end(), {0, 0});  // the NUL and the pad byte
  want.insert(want.end(), {2, 0, 30, 0, 1, 0, 0, 0, 1, 0, 0, 0, 18, 0, 0, 0});
  want.insert(want.end(), records.begin(), records.end());
  want.insert(want.end(), {0, 0, 0});                 // the NUL, the entry's end word
  want.insert(want.end(), {1, 0, 2, 0, 1, 0, 0, 0});  // the count, the end word
  EXPECT_EQ(file, want);
  // The empty stack: the end word alone.
  EXPECT_EQ(pk::write_resume_file({}), (Bytes{0, 0}));
}

TEST(KitResumeFiles, EachDamageIsInItsPlaceAndTheRestAsInAGoodFile) {
  const Bytes good = pk::write_resume_file(kTwoEntries);
  auto damaged = [&](pk::ResumeDamage damage) {
    pk::ResumeStack stack = kTwoEntries;
    stack.damage = damage;
    return pk::write_resume_file(stack);
  };
  // The last entry's item runs 6 bytes past the file's end; nothing else changes.
  Bytes past = damaged(pk::ResumeDamage::item_past_end);
  ASSERT_EQ(past.size(), good.size());
  // Finds the last entry's header from the back: 2 bytes of end word, the entry's data and 4 bytes
  // of header. No pad byte needs counting, because a group has an even length.
  const size_t last = good.size() - 2 - 4 - items_of(good).items[2].second.size();
  EXPECT_EQ(le16_get(past.data() + last), 102);
  // The last entry has 88 bytes and the end word 2, so 90 bytes follow the header. The damaged
  // length is 96, which is 6 more than there are.
  EXPECT_EQ(size_t{le16_get(past.data() + last + 2)}, good.size() - last - 4 + 6);
  EXPECT_FALSE(items_of(past).whole);
  // With the two length bytes put back the file must equal the good one, which proves that the
  // damage touched nothing else.
  past[last + 2] = good[last + 2];
  past[last + 3] = good[last + 3];
  EXPECT_EQ(past, good);
  // The end word missing.
  const Bytes open = damaged(pk::ResumeDamage::no_end);
  EXPECT_EQ(open, Bytes(good.begin(), good.end() - 2));
  EXPECT_FALSE(items_of(open).whole);
  // No count.
  const Items uncounted = items_of(damaged(pk::ResumeDamage::no_count));
  EXPECT_TRUE(uncounted.whole);
  EXPECT_EQ(tags_of(uncounted), (std::vector<uint16_t>{101, 102}));
  // A count beyond the entries, and the count of a stack without entries.
  pk::ResumeStack over = kTwoEntries;
  // A count given by hand replaces the one taken from the entries, and the entries themselves stay
  // as they are.
  over.count = 3;
  const Items counted = items_of(pk::write_resume_file(over));
  ASSERT_EQ(tags_of(counted), (std::vector<uint16_t>{101, 1, 102}));
  EXPECT_EQ(counted.items[1].second, (Bytes{3, 0}));
  pk::ResumeStack none;
  none.count = 1;
  EXPECT_EQ(pk::write_resume_file(none), (Bytes{1, 0, 2, 0, 1, 0, 0, 0}));
}

TEST(KitResumeFiles, AnEntrysDamageStaysInsideIt) {
  pk::ResumeStack stack = kTwoEntries;
  // The damaged bytes replace the content of the list, while the item around them gets a length
  // that fits. The faults are therefore met only when the list itself is read.
  stack.entries[0].piece_list = pk::damaged_list(pk::ListDamage::length_past_rest);
  stack.entries[1].records_list = pk::damaged_list(pk::ListDamage::pair_inner_length);
  const Items file = items_of(pk::write_resume_file(stack));
  ASSERT_TRUE(file.whole);
  const Items first = items_of(file.items[0].second), second = items_of(file.items[2].second);
  ASSERT_TRUE(first.whole);
  ASSERT_TRUE(second.whole);
  int16_t rc = 0;
  list_path(first.items[0].second, &rc);
  EXPECT_EQ(rc, ERR_BAD_INDEX);
  // The other list of the same entry still reads well, so the damage does not reach its neighbour.
  EXPECT_EQ(list_path(first.items[1].second, &rc), "W:\\Q4W_DATA\\A.rec");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(list_path(second.items[0].second, &rc), "C:\\LESSONS\\B.Q4R");
  EXPECT_EQ(rc, 0);
  list_path(second.items[1].second, &rc);
  EXPECT_EQ(rc, ERR_FILE_DAMAGED);

  // The entry's own framing: its last item (the text) runs past the
  // entry's group while the stack's framing stays whole.
  stack = kTwoEntries;
  stack.entries[1].framing_damaged = true;
  const Items framed = items_of(pk::write_resume_file(stack));
  ASSERT_TRUE(framed.whole);
  const Items entry = items_of(framed.items[2].second);
  EXPECT_FALSE(entry.whole);
  // The text, item 3, is the one that runs over, and reading stops there with the two lists
  // already taken.
  EXPECT_EQ(tags_of(entry), (std::vector<uint16_t>{1, 2}));
}

TEST(KitResumeFiles, ADescriptionGivesTheStackAndItsDamage) {
  // A piece-list, records-list or entry-framing line applies to the latest entry above it. The
  // first entry therefore gets the damaged list and the second the damaged framing, while count
  // and damage concern the whole file.
  const char kText[] =
      "# two entries, the newer one carrying variables\n"
      "entry \"C:\\\\A.Q4R\" \"W:\\\\Q4W_DATA\\\\A.rec\"\n"
      "  piece-list length-past-rest\n"
      "entry \"C:\\\\LESSONS\\\\B.Q4R\" \"W:\\\\Q4W_DATA\\\\B.rec\" \"score*, name\"\n"
      "entry-framing\n"
      "count 3\n"
      "damage no-end\n";
  pk::DescriptionError error;
  std::optional<pk::ResumeStack> read = pk::read_resume_description(kText, &error);
  ASSERT_TRUE(read) << error.line << ": " << error.message;
  pk::ResumeStack want = kTwoEntries;
  want.entries[0].piece_list = pk::damaged_list(pk::ListDamage::length_past_rest);
  want.entries[1].framing_damaged = true;
  want.count = 3;
  want.damage = pk::ResumeDamage::no_end;
  // Compared as written files, so that the entries, the count and both kinds of damage are covered
  // by one check.
  EXPECT_EQ(pk::write_resume_file(*read), pk::write_resume_file(want));

  const struct {
    const char* text;
    int line;
    const char* message;
  } kWrong[] = {
      {"entry \"A.Q4R\"\n", 1, "entry takes the piece, the records and the variables"},
      {"entry A.Q4R \"A.rec\"\n", 1, "entry takes texts in quotes, not \"A.Q4R\""},
      {"\nrecords-list huge-count\n", 2, "records-list belongs to an entry above it"},
      {"entry \"A\" \"B\"\npiece-list torn\n", 2,
       "piece-list is length-past-rest, huge-count, mac-name-without-nul, index-beyond-kinds, "
       "pair-inner-length or short-old-form"},
      {"count 40000\n", 1, "count takes a number from -32768 to 32767"},
      {"damage torn\n", 1, "damage is item-past-end, no-end or no-count"},
      {"entry \"A\" \"B\n", 1, "the text has no closing quote"},
      {"stack\n", 1,
       "a resume file has entry, piece-list, records-list, entry-framing, count and damage, not "
       "\"stack\""},
  };
  for (const auto& c : kWrong) {
    // Cleared for each case, so a line or message left from the case before cannot pass for this
    // one.
    error = {};
    EXPECT_FALSE(pk::read_resume_description(c.text, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

// --- The player's stack and the kit's files ------------------------------------------------

// The return stack is the frame's, program-wide: each test starts and ends
// without one.
class KitResumeStackTest : public pgn_test::PieceTest {
 protected:
  void SetUp() override {
    pgn_test::PieceTest::SetUp();
    jmp_stack_term();
  }
  // The stack is emptied while the fixture is still up, the reverse of the order in SetUp.
  void TearDown() override {
    jmp_stack_term();
    pgn_test::PieceTest::TearDown();
  }
  // Takes over the spec and frees it, so a spec may be handed in once and not used afterwards.
  static std::string path_of(FileSpecRoot* spec) {
    char text[200] = {};
    fsp_get_path(spec, text, sizeof text);
    fsp_free(spec);
    return text;
  }
  Bytes file(const std::string& name) {
    std::ifstream in(host(name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(KitResumeStackTest, AWholeFileLoadsPopsAndIsWrittenAgainByteForByte) {
  const Bytes good = pk::write_resume_file(kTwoEntries);
  put("RESUME.PQ0", good);
  // Peeking names the piece of the newest entry without loading the file, and the spec it hands
  // out is the caller's to free, which path_of does.
  FileSpecRoot* peeked = nullptr;
  ASSERT_EQ(jmp_stack_peek_file(spec("C:\\RESUME.PQ0"), &peeked), 1);
  EXPECT_EQ(path_of(peeked), "C:\\LESSONS\\B.Q4R");
  ASSERT_EQ(jmp_stack_load(spec("C:\\RESUME.PQ0")), 1);
  EXPECT_EQ(jmp_stack_count(), 2);
  // Success is 0 here, but 1 for peek, load and pop.
  ASSERT_EQ(jmp_stack_write(spec("C:\\AGAIN.PQ0")), 0);
  EXPECT_EQ(file("AGAIN.PQ0"), good);
  const struct {
    const char* piece;
    const char* records;
    const char* text;
  } kPops[] = {{"C:\\LESSONS\\B.Q4R", "W:\\Q4W_DATA\\B.rec", "score*, name"},
               {"C:\\A.Q4R", "W:\\Q4W_DATA\\A.rec", ""}};
  for (const auto& want : kPops) {
    FileSpecRoot *piece = nullptr, *records = nullptr;
    // Filled beforehand so that the entry without variables proves something: the pop has to
    // overwrite the x with an empty text.
    char text[JMP_LIST_SIZE] = "x";
    ASSERT_EQ(jmp_stack_pop(&piece, &records, text, sizeof text), 1) << want.piece;
    EXPECT_EQ(path_of(piece), want.piece);
    EXPECT_EQ(path_of(records), want.records);
    EXPECT_STREQ(text, want.text);
  }
  EXPECT_EQ(jmp_stack_is_empty(), 1);
}

TEST_F(KitResumeStackTest, EveryDamageIsRefusedAndTheStackStaysAsItWas) {
  put("GOOD.PQ0", pk::write_resume_file(stack_of({entry("C:\\A.Q4R", "W:\\Q4W_DATA\\A.rec")})));
  // Applies one change to a fresh copy of the two-entry stack and writes it, so each case has a
  // single fault.
  auto with = [](auto change) {
    pk::ResumeStack stack = kTwoEntries;
    change(stack);
    return pk::write_resume_file(stack);
  };
  const struct {
    const char* what;
    Bytes bytes;
  } kDamaged[] = {
      {"an item past the end",
       with([](pk::ResumeStack& s) { s.damage = pk::ResumeDamage::item_past_end; })},
      {"no end word", with([](pk::ResumeStack& s) { s.damage = pk::ResumeDamage::no_end; })},
      {"no count", with([](pk::ResumeStack& s) { s.damage = pk::ResumeDamage::no_count; })},
      {"a count past the entries", with([](pk::ResumeStack& s) { s.count = 3; })},
      {"a negative count", with([](pk::ResumeStack& s) { s.count = -1; })},
      {"an entry's framing", with([](pk::ResumeStack& s) { s.entries[0].framing_damaged = true; })},
      {"a piece's list", with([](pk::ResumeStack& s) {
         s.entries[1].piece_list = pk::damaged_list(pk::ListDamage::length_past_rest);
       })},
      {"a records list", with([](pk::ResumeStack& s) {
         s.entries[0].records_list = pk::damaged_list(pk::ListDamage::pair_inner_length);
       })},
      {"half a word", {1, 0}},
  };
  for (const auto& c : kDamaged) {
    // Loading replaces what the stack held, so each round starts from one entry. The damaged files
    // are built from two entries, or from none at all, and a count still at 1 shows that nothing
    // of them was taken over.
    ASSERT_EQ(jmp_stack_load(spec("C:\\GOOD.PQ0")), 1) << c.what;
    put("BAD.PQ0", c.bytes);
    EXPECT_EQ(jmp_stack_load(spec("C:\\BAD.PQ0")), 0) << c.what;
    EXPECT_EQ(jmp_stack_count(), 1) << c.what;
    FileSpecRoot* peeked = nullptr;
    // Peeking refuses a file even when the fault is in the older entry and not in the one it would
    // name. It leaves the pointer null, so there is nothing to free.
    EXPECT_EQ(jmp_stack_peek_file(spec("C:\\BAD.PQ0"), &peeked), 0) << c.what;
    EXPECT_FALSE(peeked) << c.what;
  }
}

}  // namespace
