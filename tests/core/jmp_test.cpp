/*
 * Checks jumps from one piece to another and the stack that remembers the way back. The stack is
 * one memory group shared by the whole process, and its bytes are also the contents of the resume
 * file, so tests compare the two directly. A return jump pushes the piece left, jmp_return pops it
 * and jumps there, and a failure has to leave stack, piece and file as they were. Three fixtures
 * build on each other: the bare stack, then opened pieces with a screen and captured trace lines,
 * then the variables carried across.
 */
#include "core/frame/jmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "display/fx.h"
#include "engine/exkernel.h"
#include "engine/exwind.h"
#include "engine/services.h"
#include "expr/services.h"
#include "expr/value.h"
#include "tests/core/piece_fixture.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::PieceTest;
using pk::Bytes;
using pk::Order;

// A null spec gives an empty string, so a comparison fails with a readable text instead of a
// crash.
std::string path_of(const FileSpecRoot* spec) {
  char path[FSP_PATH_MAX] = {};
  if (spec) fsp_get_path(spec, path, sizeof path);
  return path;
}

class JmpTest : public PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    // The stack belongs to the process, not to the fixture, so it is emptied before a test as well
    // as after it.
    jmp_stack_term();
  }
  void TearDown() override {
    jmp_stack_term();
    // Ends a write failure that a test switched on and did not reach the end of.
    fs_test_fail_writes_from(0);
    PieceTest::TearDown();
  }

  Bytes file(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // A copy of the whole group, empty when there is no stack. Comparing two copies shows that a
  // refused operation changed nothing at all.
  Bytes stack_bytes() const {
    MemBlockRef g = jmp_stack_group();
    return g ? Bytes(g, g + mg_size(g)) : Bytes{};
  }
  // Pops the top entry: "PIECE|RECORDS|TEXT", or "" when none was popped.
  std::string pop() {
    FileSpecRoot* piece = nullptr;
    FileSpecRoot* records = nullptr;
    char text[JMP_LIST_SIZE];
    if (!jmp_stack_pop(&piece, &records, text, sizeof text)) return "";
    // The specs that a pop hands out belong to the caller; the owners free them when the line has
    // been put together.
    FileSpecOwner p{piece}, r{records};
    return path_of(p.get()) + "|" + path_of(r.get()) + "|" + text;
  }
};

TEST_F(JmpTest, EntriesComeBackNewestFirstWithTheirListTexts) {
  EXPECT_EQ(jmp_stack_is_empty(), 1);
  EXPECT_EQ(pop(), "");
  ASSERT_EQ(jmp_stack_push(spec("C:\\A.Q4R"), spec("C:\\REC\\A.REC"), "score*, name"), 1);
  ASSERT_EQ(jmp_stack_push(spec("C:\\SUB\\B.Q4R"), spec("C:\\REC\\B.REC"), nullptr), 1);
  EXPECT_EQ(jmp_stack_count(), 2);
  EXPECT_EQ(jmp_stack_is_empty(), 0);
  // Item 1 is the count; entries are items 101 and 102.
  MemBlockRef g = jmp_stack_group();
  uint8_t count[2] = {};
  // The count is stored as two bytes, low byte first, whatever the host's order.
  ASSERT_EQ(mg_get(g, JMP_ITEM_COUNT, count, sizeof count), 2);
  EXPECT_EQ(le16s_get(count), 2);
  EXPECT_NE(mg_find(g, 101), nullptr);
  EXPECT_NE(mg_find(g, 102), nullptr);
  EXPECT_EQ(mg_find(g, 103), nullptr);
  EXPECT_EQ(pop(), "C:\\SUB\\B.Q4R|C:\\REC\\B.REC|");
  EXPECT_EQ(pop(), "C:\\A.Q4R|C:\\REC\\A.REC|score*, name");
  EXPECT_EQ(pop(), "");
  EXPECT_EQ(jmp_stack_is_empty(), 1);
}

TEST_F(JmpTest, AListTextComesBackWholeOrNotAtAll) {
  std::string list;
  // The loop stops at exactly 1000 characters: ten names take 8 each, ninety take 9 and eleven
  // take 10, which is 80 + 810 + 110.
  for (int n = 0; list.size() < 1000; ++n) list += "score" + std::to_string(n) + ", ";
  ASSERT_EQ(jmp_stack_push(spec("C:\\A.Q4R"), spec("C:\\A.REC"), list.c_str()), 1);
  ASSERT_EQ(jmp_stack_push(spec("C:\\B.Q4R"), spec("C:\\B.REC"), ""), 1);
  ASSERT_EQ(jmp_stack_push(spec("C:\\C.Q4R"), spec("C:\\C.REC"), nullptr), 1);
  struct Popped {
    // Starting values that no pop in this test should leave behind, so an output that was not
    // written shows up.
    std::string text = "unset";
    bool listed = true;
  };
  auto pop_entry = [&](Popped* out) {
    FileSpecRoot* piece = nullptr;
    FileSpecRoot* records = nullptr;
    const int16_t rc = jmp_stack_pop_entry(&piece, &records, &out->text, &out->listed);
    fsp_free(piece);
    fsp_free(records);
    return rc;
  };
  Popped c, b, a;
  ASSERT_EQ(pop_entry(&c), 1);
  // An entry pushed with a null list and one pushed with an empty list both give an empty text.
  // Only the listed flag tells them apart.
  EXPECT_EQ(c.text, "");
  EXPECT_FALSE(c.listed);
  ASSERT_EQ(pop_entry(&b), 1);
  EXPECT_EQ(b.text, "");
  EXPECT_TRUE(b.listed);
  // A buffer too small for the text gets nothing, and the entry stays.
  const Bytes before = stack_bytes();
  FileSpecRoot* piece = nullptr;
  FileSpecRoot* records = nullptr;
  char text[JMP_LIST_SIZE] = "unchanged";
  bool listed = true;
  // The check for room has to come before anything is taken off. The text is emptied, no specs are
  // handed out, and the next pop_entry still gets the entry whole.
  EXPECT_EQ(jmp_stack_pop(&piece, &records, text, sizeof text, &listed), 0);
  EXPECT_EQ(piece, nullptr);
  EXPECT_EQ(records, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(listed);
  EXPECT_EQ(stack_bytes(), before);
  ASSERT_EQ(pop_entry(&a), 1);
  EXPECT_EQ(a.text, list);
  EXPECT_TRUE(a.listed);
  EXPECT_EQ(jmp_stack_is_empty(), 1);
}

TEST_F(JmpTest, TheResumeFileIsTheStackAsItIsInMemoryAndLoadsBack) {
  FileSpecRoot* resume = spec("C:\\REC\\A.REC");
  // Keeps the folder of the records file and replaces the name, so the resume file lies beside the
  // records.
  jmp_resume_spec(resume);
  EXPECT_EQ(path_of(resume), "C:\\REC\\RESUME.PQ0");
  std::filesystem::create_directories(host("REC"));
  ASSERT_EQ(jmp_stack_push(spec("C:\\A.Q4R"), spec("C:\\REC\\A.REC"), "x"), 1);
  ASSERT_EQ(jmp_stack_push(spec("C:\\B.Q4R"), spec("C:\\REC\\B.REC"), ""), 1);
  const Bytes written = stack_bytes();
  // Writing answers 0 for success, as the file functions do, while pushing, peeking and loading
  // answer 1.
  ASSERT_EQ(jmp_stack_write(resume), 0);
  EXPECT_EQ(file("REC/RESUME.PQ0"), written);
  // The temporary name used while writing must not remain.
  EXPECT_FALSE(std::filesystem::exists(host("REC/RESUME.$$$")));

  FileSpecRoot* top = nullptr;
  // Peeking reads the top entry's piece from the file and leaves the stack in memory alone. The
  // spec handed out is the caller's to free.
  ASSERT_EQ(jmp_stack_peek_file(resume, &top), 1);
  EXPECT_EQ(path_of(top), "C:\\B.Q4R");
  fsp_free(top);

  // Emptied first, so what is compared next can have come only from the file.
  jmp_stack_term();
  ASSERT_EQ(jmp_stack_load(resume), 1);
  EXPECT_EQ(stack_bytes(), written);
  EXPECT_EQ(pop(), "C:\\B.Q4R|C:\\REC\\B.REC|");
  EXPECT_EQ(pop(), "C:\\A.Q4R|C:\\REC\\A.REC|x");

  // Without a stack the file goes.
  jmp_stack_term();
  ASSERT_EQ(jmp_stack_write(resume), 0);
  EXPECT_FALSE(std::filesystem::exists(host("REC/RESUME.PQ0")));
  EXPECT_EQ(jmp_stack_load(resume), 0);
}

TEST_F(JmpTest, AFailedWriteKeepsTheResumeFileThereWas) {
  FileSpecRoot* resume = spec("C:\\RESUME.PQ0");
  ASSERT_EQ(jmp_stack_push(spec("C:\\A.Q4R"), spec("C:\\A.REC"), nullptr), 1);
  ASSERT_EQ(jmp_stack_write(resume), 0);
  const Bytes stored = file("RESUME.PQ0");
  ASSERT_EQ(jmp_stack_push(spec("C:\\B.Q4R"), spec("C:\\B.REC"), nullptr), 1);
  // Makes writes fail from the first one on; 0 ends that again. The new stack holds two entries
  // and the stored one a single entry, so a file that had been replaced would differ.
  fs_test_fail_writes_from(1);
  EXPECT_NE(jmp_stack_write(resume), 0);
  fs_test_fail_writes_from(0);
  EXPECT_EQ(file("RESUME.PQ0"), stored);
  EXPECT_FALSE(std::filesystem::exists(host("RESUME.$$$")));
}

TEST_F(JmpTest, AStackThatCannotTakeAnEntrySaysSoAndStaysAsItWas) {
  // The alert is a message box and needs a screen to appear on.
  win::UserTestHost screen("");
  // Two lists of this length fit into the stack, 60,000 characters together; a third would make it
  // 90,000 and is refused.
  const std::string list(30000, 'v');
  ASSERT_EQ(jmp_stack_push(spec("C:\\A.Q4R"), spec("C:\\A.REC"), list.c_str()), 1);
  ASSERT_EQ(jmp_stack_push(spec("C:\\B.Q4R"), spec("C:\\B.REC"), list.c_str()), 1);
  const Bytes two = stack_bytes();
  win::trace_enable("alert");
  testing::internal::CaptureStderr();
  EXPECT_EQ(jmp_stack_push(spec("C:\\C.Q4R"), spec("C:\\C.REC"), list.c_str()), 0);
  const std::string alerts = testing::internal::GetCapturedStderr();
  win::trace_disable("alert");
  EXPECT_NE(alerts.find("JumpFile function cancelled.  Jump stack is full. You should restart "
                        "this piece."),
            std::string::npos)
      << alerts;
  EXPECT_EQ(stack_bytes(), two);
  EXPECT_EQ(jmp_stack_count(), 2);
}

// A stored stack of the given entries (each an entry group's bytes) with
// the count given, built by hand so that it can be damaged.
Bytes group_of(const std::vector<std::pair<uint16_t, Bytes>>& items) {
  // Each item is a tag and a length of two bytes each, low byte first, and then its data. Tag 101
  // with the data 01 00 becomes 65 00 02 00 01 00.
  Bytes out;
  for (const auto& [tag, data] : items) {
    out.push_back(static_cast<uint8_t>(tag));
    out.push_back(static_cast<uint8_t>(tag >> 8));
    out.push_back(static_cast<uint8_t>(data.size()));
    out.push_back(static_cast<uint8_t>(data.size() >> 8));
    out.insert(out.end(), data.begin(), data.end());
    // Items start at even offsets. The padding byte is not counted in the stored length.
    if (data.size() % 2) out.push_back(0);
  }
  // A tag of 0 ends the group.
  out.push_back(0);
  out.push_back(0);
  return out;
}

TEST_F(JmpTest, ADamagedResumeFileIsRefusedAndTheStackStays) {
  // A good entry, taken from a push.
  ASSERT_EQ(jmp_stack_push(spec("C:\\A.Q4R"), spec("C:\\A.REC"), "x"), 1);
  MemBlockRef g = jmp_stack_group();
  uint16_t length = 0;
  const uint8_t* data = mg_lock_item(g, 101, &length);
  ASSERT_NE(data, nullptr);
  // Copied while the item is locked, because the stack it lies in is dropped a few lines on.
  const Bytes entry(data, data + length);
  mg_unlock_item(g, 101, 0, const_cast<uint8_t*>(data));
  jmp_stack_term();
  const Bytes one = {1, 0}, two = {2, 0};
  {
    // The good file loads: the frame of the hand-built files is right.
    put("GOOD.PQ0", group_of({{101, entry}, {1, one}}));
    ASSERT_EQ(jmp_stack_load(spec("C:\\GOOD.PQ0")), 1);
    EXPECT_EQ(jmp_stack_count(), 1);
    jmp_stack_term();
  }
  Bytes damaged_list = entry;  // item 1's stored list: a length past its data
  ASSERT_GT(damaged_list.size(), 16u);
  // The first 4 is the tag and length of item 1, so these are bytes 8 and 9 of its data. They now
  // claim a length of 0x7FFF = 32767.
  damaged_list[4 + 8] = 0xFF;
  damaged_list[4 + 9] = 0x7F;
  Bytes unended_text = entry;  // its list "x" is the last item: "xy" without a NUL
  // The entry ends with 'x', its NUL and the two zero bytes that close the group, so the NUL is
  // third from the end.
  ASSERT_EQ(unended_text[unended_text.size() - 3], 0);
  unended_text[unended_text.size() - 3] = 'y';
  Bytes good = group_of({{101, entry}, {1, one}});
  Bytes cut = good;
  // Removes the end mark and the two bytes of the count, while the count's item still claims a
  // length of 2.
  cut.resize(cut.size() - 4);
  const Bytes garbage = {0x13, 0x37, 0xFF, 0xFF, 0x00};
  // Some cases break the frame of the group, the others keep a sound frame and contradict
  // themselves inside it: in the count, in the entry numbers or in the entry's own items.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"an empty file", {}},
      {"garbage", garbage},
      {"cut short", cut},
      {"no count", group_of({{101, entry}})},
      {"a count of the wrong size", group_of({{101, entry}, {1, {1, 0, 0, 0}}})},
      {"a negative count", group_of({{101, entry}, {1, {0xFF, 0xFF}}})},
      {"a count past the entries", group_of({{101, entry}, {1, two}})},
      {"an entry past the count", group_of({{101, entry}, {102, entry}, {1, one}})},
      {"an entry that is no group", group_of({{101, {9, 0, 1}}, {1, one}})},
      {"an entry whose reference list is damaged", group_of({{101, damaged_list}, {1, one}})},
      {"an entry without its records", group_of({{101, group_of({{1, {}}})}, {1, one}})},
      {"a list text without its end", group_of({{101, unended_text}, {1, one}})},
  };
  // A stack that is already there shows that a file is checked as a whole before it replaces
  // anything.
  ASSERT_EQ(jmp_stack_push(spec("C:\\KEPT.Q4R"), spec("C:\\KEPT.REC"), nullptr), 1);
  const Bytes kept = stack_bytes();
  for (const Case& c : cases) {
    put("BAD.PQ0", c.bytes);
    EXPECT_EQ(jmp_stack_load(spec("C:\\BAD.PQ0")), 0) << c.what;
    EXPECT_EQ(stack_bytes(), kept) << c.what;
    FileSpecRoot* top = nullptr;
    EXPECT_EQ(jmp_stack_peek_file(spec("C:\\BAD.PQ0"), &top), 0) << c.what;
    EXPECT_EQ(top, nullptr) << c.what;
  }
}

// --- Target search ------------------------------------------------------------------------

TEST_F(JmpTest, ATargetIsFoundAsNamedThenAsQ4RThenAsAProgramCarryingAPiece) {
  const Bytes piece = pk::write_piece(pk::sample_piece(Order::little));
  // A program with the piece appended, as opposed to E.EXE, which is the bare program and must not
  // count as a target.
  pk::Piece appended = pk::sample_piece(Order::little);
  appended.program = pk::stand_in_program();
  put("B.Q4R", piece);
  put("C", piece);
  put("D.EXE", pk::write_piece(appended));
  put("E.EXE", pk::stand_in_program());
  put("F.Q4R", piece);
  put("F.EXE", pk::write_piece(appended));
  // With as_given set the name is tried only as it stands, so "C:\B" is not found although B.Q4R
  // exists. Without it an extension such as .TXT gives way to .Q4R, and .Q4R wins over .EXE where
  // both exist. A failed search leaves the spec named with .Q4R.
  struct Case {
    const char* named;
    int16_t as_given;
    int16_t answer;
    const char* found;  // or the file spec as left when not found
  } cases[] = {
      {"C:\\B", 0, 0, "C:\\B.Q4R"},     {"C:\\B.Q4R", 0, 0, "C:\\B.Q4R"},
      {"C:\\C", 0, 0, "C:\\C"},         {"C:\\D", 0, 0, "C:\\D.EXE"},
      {"C:\\E", 0, 2, "C:\\E.Q4R"},     {"C:\\F", 0, 0, "C:\\F.Q4R"},
      {"C:\\B.TXT", 0, 0, "C:\\B.Q4R"}, {"C:\\NONE", 0, 2, "C:\\NONE.Q4R"},
      {"C:\\B", 1, 2, "C:\\B"},         {"C:\\B.Q4R", 1, 0, "C:\\B.Q4R"},
  };
  for (const Case& c : cases) {
    FileSpecRoot* named = spec(c.named);
    FileSpecRoot* found = nullptr;
    EXPECT_EQ(jmp_find_target(named, &found, c.as_given), c.answer) << c.named;
    // Takes over the spec found; after a failed search it holds null.
    FileSpecOwner owned{found};
    EXPECT_EQ(path_of(c.answer == 0 ? found : named), c.found) << c.named;
    EXPECT_EQ(found != nullptr, c.answer == 0) << c.named;
  }
}

// --- Jumps --------------------------------------------------------------------------------

// Pieces opened as the player opens them, with the trace of the jumps.
class JumpTest : public JmpTest {
 protected:
  void SetUp() override {
    JmpTest::SetUp();
    // Alerts and the Open dialog run on a screen; the empty script ends
    // every dialog as a cancel would.
    screen_ = std::make_unique<win::UserTestHost>("");
    win::gdi_attach();
    win::ctl_attach();
    win::trace_enable("jump");
    // Starts after the rest of the set-up, so the captured text holds what the test itself causes.
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    // Ends the capture if the test has not done so. Closing the piece and dropping the screen come
    // later, while the screen still exists for the close.
    traced();
    win::trace_disable("jump");
    close_piece(0);
    screen_.reset();
    JmpTest::TearDown();
  }
  // Ends the capture on the first call and sorts its lines; later calls return the same lines,
  // because a capture can be read just once. A test that wants to go on has to set capturing_ and
  // start a new capture itself. Text behind the last line break is dropped.
  std::vector<std::string> traced() {
    if (capturing_) {
      std::string text = testing::internal::GetCapturedStderr();
      capturing_ = false;
      size_t at = 0;
      for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string line = text.substr(at, nl - at);
        if (line.rfind("jump: ", 0) == 0) lines_.push_back(line.substr(6));
        // Takes in the jump lines too, so traced_starting can search the whole trace.
        others_.push_back(line);
      }
    }
    return lines_;
  }
  // The lines of other channels that begin with `start`.
  std::vector<std::string> traced_starting(const std::string& start) {
    traced();
    std::vector<std::string> found;
    for (const std::string& line : others_)
      if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
  }
  // Makes a sample piece whose root icon is set as the test needs it: whether quitting keeps a
  // resume file, and which transition shows the next piece. The tag "PLIB" makes a library, which
  // can be found but not opened as a piece.
  static Bytes piece_bytes(bool keeps_records = false, const char* tag = "PCRS",
                           uint8_t root_transition = 0) {
    pk::Piece p = pk::sample_piece(Order::little);
    p.tag = tag;
    for (pk::Icon& icon : p.icons)
      if (icon.number == pk::kRootNode) {
        // Bytes 0 and 7 are written below, so the field needs at least 8 bytes; longer ones keep
        // their length.
        if (icon.common.size() < 8) icon.common.resize(8);
        icon.common[7] = root_transition;  // field 1031
        // Sets or clears the one flag and keeps the other bits of the byte.
        icon.common[0] = static_cast<uint8_t>(keeps_records ? icon.common[0] | pk::kRootResume
                                                            : icon.common[0] & ~pk::kRootResume);
      }
    return pk::write_piece(p);
  }
  int16_t open_first(const std::string& name) {
    return open_piece(spec("C:\\" + name), nullptr, 0);
  }
  // The caller's left starts as a bare folder and is filled with the piece that was left. The
  // records spec is a duplicate, since the one in open_current_piece goes with the piece when the
  // jump closes it. Both are kept in the fixture.
  int16_t jump(const std::string& target, int16_t flags, FileSpecRoot** left,
               FileSpecRoot** records) {
    *left = spec("C:\\");
    *records = fsp_dup(open_current_piece.records);
    specs_.push_back(*records);
    return jmp_jump_to_piece(*left, flags, nullptr, *records, spec(target));
  }

  std::unique_ptr<win::UserTestHost> screen_;
  bool capturing_ = true;
  std::vector<std::string> lines_;
  std::vector<std::string> others_;
};

TEST_F(JumpTest, AJumpOpensTheTargetAndHandsBackThePieceLeftAndItsRecords) {
  put("A.Q4R", piece_bytes());
  put("B.Q4R", piece_bytes());
  ASSERT_EQ(open_first("A.Q4R"), 0);
  // Noted before the jump, after which open_current_piece describes the target.
  const std::string a_records = path_of(open_current_piece.records);
  FileSpecRoot* left = nullptr;
  FileSpecRoot* records = nullptr;
  // Named without folder or extension: the folder of the piece left, ".Q4R".
  ASSERT_EQ(jump("B", 0, &left, &records), 1);
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\B.Q4R");
  EXPECT_EQ(open_piece_is_open(), 1);
  EXPECT_EQ(path_of(left), "C:\\A.Q4R");
  EXPECT_EQ(path_of(records), a_records);
  EXPECT_TRUE(path_of(open_current_piece.records).ends_with("B.rec"))
      << path_of(open_current_piece.records);
  EXPECT_EQ(traced(), (std::vector<std::string>{"to \"C:\\B.Q4R\" flags 0 -> 1"}));
}

TEST_F(JumpTest, ATargetThatFailsToOpenBringsBackThePieceLeft) {
  put("A.Q4R", piece_bytes());
  put("LIB.Q4R", piece_bytes(false, "PLIB"));  // a library, not a piece
  put("JUNK.Q4R", Bytes(64, 0x5A));            // no piece at all: the learner is asked again
  struct Case {
    const char* target;
    std::vector<std::string> lines;
  } cases[] = {
      {"C:\\LIB.Q4R", {"to \"C:\\LIB.Q4R\" flags 0 -> 0", "back \"C:\\A.Q4R\""}},
      {"C:\\JUNK.Q4R", {"to \"C:\\JUNK.Q4R\" flags 0 -> 0", "back \"C:\\A.Q4R\""}},
      // Not found and not chosen: the piece is never left.
      {"C:\\NONE.Q4R", {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(open_first("A.Q4R"), 0);
    // Drops lines from the case before, since traced adds to the list.
    lines_.clear();
    FileSpecRoot* left = nullptr;
    FileSpecRoot* records = nullptr;
    EXPECT_EQ(jump(c.target, 0, &left, &records), 0) << c.target;
    EXPECT_EQ(open_piece_is_open(), 1) << c.target;
    EXPECT_EQ(path_of(open_current_piece.piece), "C:\\A.Q4R") << c.target;
    EXPECT_EQ(traced(), c.lines) << c.target;
    // The capture ended with traced. It is started again before the piece is closed, so the next
    // round finds one running.
    capturing_ = true;
    testing::internal::CaptureStderr();
    close_piece(0);
  }
}

TEST_F(JumpTest, WhenThePieceLeftCannotOpenEitherTheLearnerIsAsked) {
  put("A.Q4R", piece_bytes());
  put("LIB.Q4R", piece_bytes(false, "PLIB"));
  ASSERT_EQ(open_first("A.Q4R"), 0);
  // The piece is open, so the first attempt to go on is unaffected. Only the way back fails for
  // want of the file.
  std::filesystem::remove(host("A.Q4R"));
  // The Open dialog ends with the script: as a cancel, the program quits.
  win::trace_enable("window");
  FileSpecRoot* left = nullptr;
  FileSpecRoot* records = nullptr;
  EXPECT_EQ(jump("C:\\LIB.Q4R", 0, &left, &records), 0);
  win::trace_disable("window");
  // Neither the target nor the piece left could be opened, so the session ends up with no piece.
  EXPECT_EQ(open_piece_is_open(), 0);
  EXPECT_EQ(traced(),
            (std::vector<std::string>{"to \"C:\\LIB.Q4R\" flags 0 -> 0", "back \"C:\\A.Q4R\""}));
  // The Open dialog asked for a piece.
  EXPECT_EQ(traced_starting("window: dialog 1000"),
            (std::vector<std::string>{"window: dialog 1000 \"Select a file:\""}));
}

TEST_F(JumpTest, AReturnJumpIsFollowedBackOnQuit) {
  put("A.Q4R", piece_bytes());
  put("B.Q4R", piece_bytes(false, "PCRS", 10));
  ASSERT_EQ(open_first("A.Q4R"), 0);
  const std::string a_records = path_of(open_current_piece.records);
  // The third argument asks for a return jump, and the text is the list of variables kept with the
  // entry.
  MemBlockRef request = jmp_request_make(spec("C:\\B.Q4R"), open_current_piece.records, 1, "x");
  ASSERT_NE(request, nullptr);
  // The request is handed over by its handle, unlocked, in the form in which the engine command
  // carries it.
  jmp_request_run(mem_handle_unlock(request));
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\B.Q4R");
  ASSERT_EQ(jmp_stack_count(), 1);
  // Pops the entry and jumps to its piece with the records it names, so the earlier records file
  // is in use again.
  ASSERT_EQ(jmp_return(0), 1);
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\A.Q4R");
  EXPECT_EQ(path_of(open_current_piece.records), a_records);
  EXPECT_EQ(jmp_stack_is_empty(), 1);
  EXPECT_EQ(exwind_get_transition(), 10);  // B's root transition shows A
  // Nothing more to return to: the quit goes on.
  EXPECT_EQ(jmp_return(0), 0);
  const std::vector<std::string> lines = traced();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "to \"C:\\B.Q4R\" flags 4 -> 1");
  EXPECT_EQ(lines[1], "return \"C:\\A.Q4R\"");
  EXPECT_EQ(lines[2], "to \"C:\\A.Q4R\" flags 10 -> 1");
}

TEST_F(JumpTest, AReturnThatFailsPutsItsEntryBackAndLeavesThePendingTransition) {
  put("B.Q4R", piece_bytes(false, "PCRS", 10));
  put("LIB.Q4R", piece_bytes(false, "PLIB"));  // a library, not a piece
  ASSERT_EQ(fx_plugins_init(), 0);
  const std::string list(1000, 'v');  // more than a pop's usual room
  // The restart flag shows in the trace as 11 instead of 10; the recovery must be the same for
  // both.
  for (const int16_t restart : {int16_t{0}, int16_t{1}}) {
    ASSERT_EQ(open_first("B.Q4R"), 0);
    lines_.clear();
    // The target is a library, so the return finds its file and then fails to open it.
    ASSERT_EQ(jmp_stack_push(spec("C:\\LIB.Q4R"), open_current_piece.records, list.c_str()), 1);
    PendingTransition* pending = fx_pending();
    ASSERT_NE(pending, nullptr);
    // A number the jump would not produce by itself. B's root transition is 10, so a return that
    // had prepared it and not put things back would show here.
    pending->steps = 77;
    pending->in_use = 0;
    EXPECT_EQ(jmp_return(restart), 0) << restart;
    EXPECT_EQ(path_of(open_current_piece.piece), "C:\\B.Q4R") << restart;
    EXPECT_EQ(pending->steps, 77) << restart;
    EXPECT_EQ(pending->in_use, 0) << restart;
    const std::string flags = restart ? "11" : "10";
    EXPECT_EQ(traced(), (std::vector<std::string>{"return \"C:\\LIB.Q4R\"",
                                                  "to \"C:\\LIB.Q4R\" flags " + flags + " -> 0",
                                                  "back \"C:\\B.Q4R\""}))
        << restart;
    // The entry is back whole: its piece, its records and its list.
    FileSpecRoot* piece = nullptr;
    FileSpecRoot* records = nullptr;
    std::string text;
    bool listed = false;
    // pop_entry takes a text of any length, which a list of 1000 characters needs.
    ASSERT_EQ(jmp_stack_pop_entry(&piece, &records, &text, &listed), 1) << restart;
    FileSpecOwner p{piece}, r{records};
    EXPECT_EQ(path_of(piece), "C:\\LIB.Q4R") << restart;
    EXPECT_EQ(path_of(records), path_of(open_current_piece.records)) << restart;
    EXPECT_EQ(text, list) << restart;
    EXPECT_TRUE(listed) << restart;
    EXPECT_EQ(jmp_stack_is_empty(), 1) << restart;
    capturing_ = true;
    testing::internal::CaptureStderr();
    close_piece(0);
  }
  fx_plugins_term();
}

TEST_F(JumpTest, AReturnJumpTheStackCannotRememberIsNotMade) {
  put("A.Q4R", piece_bytes());
  put("B.Q4R", piece_bytes());
  ASSERT_EQ(open_first("A.Q4R"), 0);
  const std::string list(30000, 'v');
  ASSERT_EQ(jmp_stack_push(spec("C:\\X.Q4R"), spec("C:\\X.REC"), list.c_str()), 1);
  // The stack now holds two long lists and has no room for a third, as in the stack's own test.
  ASSERT_EQ(jmp_stack_push(spec("C:\\Y.Q4R"), spec("C:\\Y.REC"), list.c_str()), 1);
  const Bytes two = stack_bytes();
  win::trace_enable("alert");
  MemBlockRef request =
      jmp_request_make(spec("C:\\B.Q4R"), open_current_piece.records, 1, list.c_str());
  ASSERT_NE(request, nullptr);
  // The entry is pushed before the piece is left. When that fails, the learner gets the alert and
  // the jump doesn't start, so A stays open and no jump line is traced.
  jmp_request_run(mem_handle_unlock(request));
  win::trace_disable("alert");
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\A.Q4R");
  EXPECT_EQ(open_piece_is_open(), 1);
  EXPECT_EQ(stack_bytes(), two);
  EXPECT_EQ(traced(), std::vector<std::string>{});
  EXPECT_EQ(traced_starting("alert:"),
            (std::vector<std::string>{"alert: box \"Pedagon\": JumpFile function cancelled.  Jump "
                                      "stack is full. You should restart this piece.",
                                      "alert: button 1"}));
}

TEST_F(JumpTest, AReturnJumpSavesRecordsKeptInMemoryUnderTheJumpsRecordsFile) {
  put("A.Q4R", piece_bytes(false));
  put("B.Q4R", piece_bytes(false));
  // The plain jump comes first and must leave no records file behind; the return jump must write
  // one, because the learner will come back to it.
  for (const int16_t flags : {int16_t{0}, JMP_RETURN}) {
    ASSERT_EQ(open_first("A.Q4R"), 0);
    ASSERT_EQ(exrec_is_temporary(), 1);
    // Duplicated, because the piece's own spec is gone once the jump has closed it.
    FileSpecOwner saved{fsp_dup(open_current_piece.records)};
    ASSERT_FALSE(fs_exists(saved.get()));
    FileSpecRoot* left = nullptr;
    FileSpecRoot* records = nullptr;
    ASSERT_EQ(jump("C:\\B.Q4R", flags, &left, &records), 1);
    EXPECT_EQ(fs_exists(saved.get()), flags == JMP_RETURN ? 1 : 0) << flags;
    close_piece(0);
    if (fs_exists(saved.get())) {
      // Removes the file written by this round, so the check at the top finds none on another
      // pass.
      ASSERT_EQ(fs_delete(saved.get()), 0);
    }
  }
}

TEST_F(JumpTest, ARequestTravelsInTheEngineCommandByItsHandle) {
  put("A.Q4R", piece_bytes());
  put("B.Q4R", piece_bytes());
  ASSERT_EQ(open_first("A.Q4R"), 0);
  // A command may still wait from opening the piece, and the queue takes just one.
  exkernel_reset();
  ASSERT_EQ(
      jmp_request_post(jmp_request_make(spec("C:\\B.Q4R"), open_current_piece.records, 0, nullptr)),
      1);
  ASSERT_NE(exkernel_pending(), nullptr);
  // Copied before the reset below clears the waiting command.
  EngineCommand command = *exkernel_pending();
  EXPECT_EQ(command.kind, CMD_CALL);
  EXPECT_EQ(command.function, &jmp_request_run);
  // The argument is the request's handle, which has to fit into 16 bits, and not its address.
  EXPECT_LT(command.argument, 0x10000u);
  // A second command is refused while one waits: its request is freed.
  EXPECT_EQ(
      jmp_request_post(jmp_request_make(spec("C:\\A.Q4R"), open_current_piece.records, 0, nullptr)),
      0);
  // Empties the queue first, then runs the copy, as if the engine had taken the command out.
  exkernel_reset();
  exkernel_run_command(&command);
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\B.Q4R");
  EXPECT_EQ(jmp_stack_is_empty(), 1);  // a plain jump leaves nothing to return to
}

TEST_F(JumpTest, QuittingWritesTheResumeFileForAPieceWithRecordsAndDeletesItOtherwise) {
  put("KEEPS.Q4R", piece_bytes(true));
  put("PLAIN.Q4R", piece_bytes(false));
  ASSERT_EQ(open_first("KEEPS.Q4R"), 0);
  FileSpecOwner resume{fsp_dup(open_current_piece.records)};
  jmp_resume_spec(resume.get());
  const std::string resume_path = path_of(resume.get());
  // The open piece is put on the stack just for the writing and taken off again. That is why the
  // stack is empty afterwards and a second call writes the same file and not one with two entries.
  jmp_save_resume();
  jmp_save_resume();  // the window closed as the session ends: the same file
  EXPECT_EQ(jmp_stack_is_empty(), 1);
  ASSERT_TRUE(fs_exists(resume.get()));
  FileSpecRoot* top = nullptr;
  ASSERT_EQ(jmp_stack_peek_file(resume.get(), &top), 1);
  EXPECT_EQ(path_of(top), "C:\\KEEPS.Q4R");
  fsp_free(top);
  jmp_stack_term();
  ASSERT_EQ(jmp_stack_load(resume.get()), 1);
  EXPECT_EQ(jmp_stack_count(), 1);
  jmp_stack_term();
  close_piece(0);

  ASSERT_EQ(open_first("PLAIN.Q4R"), 0);
  FileSpecOwner plain_resume{fsp_dup(open_current_piece.records)};
  jmp_resume_spec(plain_resume.get());
  // Both pieces keep their records in one folder and therefore share one resume file, so PLAIN
  // deletes the file KEEPS left.
  ASSERT_EQ(path_of(plain_resume.get()), resume_path);
  jmp_save_resume();
  EXPECT_FALSE(fs_exists(resume.get()));
  EXPECT_EQ(traced(), (std::vector<std::string>{"resume write \"" + resume_path + "\"",
                                                "resume write \"" + resume_path + "\"",
                                                "resume delete \"" + resume_path + "\""}));
}

TEST_F(JumpTest, TheResumeLinesSayWhatWasDone) {
  put("KEEPS.Q4R", piece_bytes(true));
  put("PLAIN.Q4R", piece_bytes(false));
  ASSERT_EQ(open_first("PLAIN.Q4R"), 0);
  FileSpecOwner resume{fsp_dup(open_current_piece.records)};
  jmp_resume_spec(resume.get());
  const std::string resume_path = path_of(resume.get());
  ASSERT_FALSE(fs_exists(resume.get()));
  jmp_save_resume();  // no file to delete: no line
  close_piece(0);
  ASSERT_EQ(open_first("KEEPS.Q4R"), 0);
  // With the write failing, no file may appear and the entry pushed for it must be gone again. The
  // line then carries the error, 5.
  fs_test_fail_writes_from(1);
  jmp_save_resume();
  fs_test_fail_writes_from(0);
  EXPECT_FALSE(fs_exists(resume.get()));
  EXPECT_EQ(jmp_stack_is_empty(), 1);
  const std::vector<std::string> lines = traced();
  // One line for two calls: the first had nothing to delete and stays silent.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "resume write \"" + resume_path + "\" failed 5");
}

}  // namespace

// --- Variables carried across -------------------------------------------------------------

class CarryTest : public JumpTest {
 protected:
  void SetUp() override {
    JumpTest::SetUp();
    // Comes after the base set-up and before a piece is opened, as the tests look variables up by
    // name in the open piece's world.
    expr_attach_core();  // the variables read their names from the worlds
  }
  // Makes a piece that declares the given integer variables, with ids counted from 1 in the order
  // listed. The values are stored in the piece's own byte order.
  static Bytes piece_with(const std::vector<std::pair<std::string, int32_t>>& variables) {
    pk::Piece p = pk::sample_piece(Order::little);
    std::vector<pk::Variable> list;
    uint16_t id = 1;
    for (const auto& [name, value] : variables)
      list.push_back({id++, name, pk::stored_integer(p.order, value)});
    pk::add_variables(p, list);
    return pk::write_piece(p);
  }
  // Assigns to a variable of the piece now open, found by name.
  static void set(const char* name, int32_t n) {
    Value v{};
    ev_set_integer(&v, n);
    ASSERT_EQ(expr_put_variable(expr_find_variable(open_current_piece.world, name), &v), 0);
  }
  // Copies the text out while the value is locked, then unlocks and frees it, since the pointer is
  // good only until then. A value that isn't a string reads as "(no text)".
  static std::string system_text(int16_t id) {
    Value v{};
    EXPECT_EQ(expr_take_variable(id, &v), 0);
    const char* text = v.type == VT_STRING ? exvar_lock_data(&v) : nullptr;
    std::string out = text ? text : "(no text)";
    if (text) exvar_unlock_data(&v);
    expr_free_value(&v);
    return out;
  }
  // Answers -1 when the piece has no such variable and -2 when it isn't an integer, so the tests
  // keep to other numbers. The value taken is a holding of its own and has to be freed.
  static int32_t value_of(const char* name) {
    const int16_t id = expr_find_variable(open_current_piece.world, name);
    if (!id) return -1;
    Value v{};
    EXPECT_EQ(expr_take_variable(id, &v), 0);
    const int32_t n = v.type == VT_INTEGER ? ev_get_int(&v) : -2;
    expr_free_value(&v);
    return n;
  }
};

TEST_F(CarryTest, TheListedNamesAndWildcardsAndTheThreeSystemVariablesAreTaken) {
  put("A.Q4R", piece_with({{"score1", 1},
                           {"ScoreTotal", 2},
                           {"name", 3},
                           {"names", 4},
                           {"other", 5},
                           {"xscore", 6}}));
  ASSERT_EQ(open_first("A.Q4R"), 0);
  // Names match case-blind and as a whole: "score*" takes ScoreTotal but not xscore, and "name"
  // leaves out names. Empty parts of a list select nothing, and a variable named twice is taken
  // once.
  struct Case {
    const char* list;
    std::vector<std::string> names;
  } cases[] = {
      {"score*, name", {"score1", "ScoreTotal", "name"}},
      {"", {}},
      {" ,  ,", {}},
      {"?ame*", {"name", "names"}},
      {"OTHER,other", {"other"}},
  };
  for (const Case& c : cases) {
    JmpVarList shots;
    ASSERT_EQ(jmp_collect_vars(c.list, &shots), 1) << c.list;
    std::vector<std::string> taken;
    std::vector<int16_t> system;
    for (const JmpSnapshot& shot : shots.shots) {
      // A system variable is known by its id, one of the piece's own by its name with an id of 0.
      if (shot.system_id)
        system.push_back(shot.system_id);
      else
        taken.push_back(shot.name);
    }
    std::vector<std::string> expected = c.names;
    EXPECT_EQ(taken, expected) << c.list;
    EXPECT_EQ(system, (std::vector<int16_t>{8232, 8233, 8376})) << c.list;
    // The system ones come last, in that order.
    ASSERT_EQ(shots.shots.size(), expected.size() + 3) << c.list;
    // With two names taken, index 2 is the first of the system variables.
    EXPECT_EQ(shots.shots[expected.size()].system_id, 8232) << c.list;
  }
}

TEST_F(CarryTest, TheNewPieceGetsTheValuesOfTheVariablesItHas) {
  put("A.Q4R", piece_with({{"score1", 1}, {"name", 3}, {"other", 5}}));
  put("B.Q4R", piece_with({{"NAME", 30}, {"other", 50}, {"score1", 10}, {"own", 70}}));
  // What B has of its own as it opens.
  ASSERT_EQ(open_first("B.Q4R"), 0);
  // Read from B when it is opened by itself, so the later comparison needs no assumption about
  // what opening does to the stored values.
  const int32_t b_other = value_of("other");
  const int32_t b_own = value_of("own");
  close_piece(0);
  ASSERT_EQ(open_first("A.Q4R"), 0);
  set("score1", 11);
  set("name", 33);
  set("other", 55);
  // Makes sure that A holds 11 and not its stored 1 before the jump, so an 11 in B can only have
  // been carried.
  ASSERT_EQ(value_of("score1"), 11);
  // The system variables carried, set as the engine sets them (one of them
  // is not for calculations to assign).
  exvar_set_string(0, 8232, 0, "Ann Smith");
  exvar_set_string(0, 8233, 0, "Ann");
  exvar_set_string(0, 8376, 0, "C:\\START");
  FileSpecRoot* left = spec("C:\\");
  FileSpecRoot* records = fsp_dup(open_current_piece.records);
  specs_.push_back(records);
  // The list names score* and name. B stores other values under both, so the results below show
  // that the carried ones are written after B has opened.
  ASSERT_EQ(jmp_jump_to_piece(left, 0, "score*,name", records, spec("C:\\B.Q4R")), 1);
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\B.Q4R");
  EXPECT_EQ(value_of("score1"), 11);
  EXPECT_EQ(value_of("NAME"), 33);        // found case-blind
  EXPECT_EQ(value_of("other"), b_other);  // not listed: B's own, not A's 55
  EXPECT_EQ(value_of("own"), b_own);
  EXPECT_EQ(system_text(8232), "Ann Smith");
  EXPECT_EQ(system_text(8233), "Ann");
  EXPECT_EQ(system_text(8376), "C:\\START");
}
