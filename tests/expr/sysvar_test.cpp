// The system-variable table: names, rows, and get, set and reset over the
// engine's store.
#include "expr/sysvar.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/clk.h"
#include "core/frame/open.h"
#include "core/mem/stub.h"
#include "core/store/rm_file.h"
#include "core/store/unpack.h"
#include "core/store/ver.h"
#include "core/text/ini.h"
#include "core/text/strl.h"
#include "core/text/syserr.h"
#include "core/text/utl.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "display/screen.h"
#include "display/services.h"
#include "engine/exdata.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/exvar.h"
#include "engine/services.h"
#include "engine/services_thin.h"
#include "expr/intl.h"
#include "expr/listref.h"
#include "expr/var.h"
#include "expr_fixture.h"
#include "tests/core/piece_fixture.h"
#include "tests/engine/presentation_fixture.h"
#include "tools/piecekit/displays.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/piecekit_expr.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/dospath.h"
#include "win/kernel/global.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using pgn_test::ExprTest;

class SysVarTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    ASSERT_EQ(sysvar_init(), 1);
  }
  void TearDown() override {
    exvar_thin_reset();
    ExprTest::TearDown();
  }
  // "type:text" of a read with no context and no icon argument.
  static std::string read(int16_t id) { return read_in(0, id, 0); }
  // "type:text" of a read.
  static std::string read_in(NodeId context, int16_t id, NodeId icon) {
    Value v;
    sysvar_get(context, id, icon, &v);
    std::string text;
    if (v.type == VT_STRING) {
      const char* p = exvar_lock_data(&v);
      text = p ? p : "<none>";
      exvar_unlock_data(&v);
      ev_free_value(&v);
    } else {
      text = text_of(v);
    }
    return std::to_string(v.type) + ":" + text;
  }
  static void assign(int16_t id, Value v) { sysvar_set(0, id, 0, &v); }
};

TEST_F(SysVarTest, NamesAreFoundWithoutRegardToCase) {
  struct Case {
    const char* name;
    int16_t id;
  };
  const std::string too_long(60, 'a');
  const Case cases[] = {
      {"NumEntry", 8193}, {"numentry", 8193}, {"NUMENTRY", 8193},    {"EventsSuspended", 8398},
      {"e", 8262},        {"Pi", 8261},       {"IconID", 8380},      {"", 0},
      {"reserved", 0},    {"NoSuchName", 0},  {too_long.c_str(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(sysvar_find(c.name), c.id) << c.name;
  EXPECT_EQ(sysvar_find(nullptr), 0);
  // Every named row is found by its own name; the reserved and unnamed rows
  // have none.
  int named = 0;
  for (int16_t id = SYSVAR_FIRST; id < SYSVAR_FIRST + SYSVAR_ROWS; ++id) {
    char name[64];
    if (sysvar_name(id, name, sizeof name) == 0) continue;
    ++named;
    EXPECT_EQ(sysvar_find(name), id) << name;
  }
  EXPECT_EQ(named, SYSVAR_ROWS - 3);
  char name[64];
  for (int16_t id : {8263, 8265, 8374, 8192, 8399}) EXPECT_EQ(sysvar_name(id, name, 64), 0) << id;
}

TEST_F(SysVarTest, RowsCarryTypeCategoryKindAndAssignability) {
  struct Case {
    int16_t id;
    uint8_t type, category, kind;
    int16_t assignable;
  };
  const Case cases[] = {
      {8193, VT_STRING, 1, SVK_INTERACTION, 0},  // NumEntry
      {8201, VT_STRING, 1, SVK_INTERACTION, 1},  // EntryText
      {8205, VT_INTEGER, 1, SVK_RESPONSE, 0},    // ChoiceNumber
      {8227, VT_INTEGER, 2, SVK_PATH, 0},        // PathSelected
      {8250, VT_STRING, 3, SVK_NONE, 0},         // Date
      {8260, VT_INTEGER, 9, SVK_EXECUTING, 0},   // ExecutingIconID
      {8263, VT_STRING, 4, SVK_NONE, 0},         // reserved
      {8273, SYSVAR_LOGICAL, 4, SVK_NONE, 0},    // ShiftDown
      {8296, VT_INTEGER, 5, SVK_ANY, 0},         // VideoFrame
      {8356, VT_INTEGER, 8, SVK_FRAMEWORK, 0},   // PageCount
      {8374, VT_INTEGER, 99, SVK_ANY, 0},        // the unnamed icon reference
      {8392, VT_REAL, 4, SVK_NONE, 1},           // GlobalTempo
      {8396, VT_LIST, 4, SVK_NONE, 0},           // EventQueue
      {8397, VT_EVENT, 4, SVK_EVENT, 0},         // EventLastMatched
      {8398, VT_INTEGER, 4, SVK_NONE, 1},        // EventsSuspended
  };
  for (const Case& c : cases) {
    SysVarEntry e;
    ASSERT_EQ(sysvar_get_entry(c.id, &e), 1) << c.id;
    EXPECT_EQ(e.type, c.type) << c.id;
    EXPECT_EQ(e.category, c.category) << c.id;
    EXPECT_EQ(e.flags & 0x0F, c.kind) << c.id;
    EXPECT_EQ(sysvar_is_assignable(c.id), c.assignable) << c.id;
    EXPECT_EQ(sysvar_takes_icon(c.id), c.kind != SVK_NONE) << c.id;
    EXPECT_EQ(sysvar_is_unavailable(c.id), 0) << c.id;
  }
  std::vector<int16_t> hidden;
  for (int16_t id = SYSVAR_FIRST; id < SYSVAR_FIRST + SYSVAR_ROWS; ++id)
    if (sysvar_category(id) == SYSVAR_CAT_HIDDEN) hidden.push_back(id);
  EXPECT_EQ(hidden, (std::vector<int16_t>{8195, 8196, 8197, 8198, 8306, 8309, 8310, 8311, 8319,
                                          8320, 8335, 8339, 8340, 8341, 8342, 8343, 8374}));
  SysVarEntry e{1, 1, 1, 1, 1, 1};
  EXPECT_EQ(sysvar_get_entry(8399, &e), 0);
  EXPECT_EQ(e.type, 0);
  EXPECT_EQ(sysvar_category(8192), 0);
  EXPECT_EQ(sysvar_is_assignable(-1), 0);
}

TEST_F(SysVarTest, ReadsGiveTheRowsTypeAndOwnValue) {
  struct Case {
    int16_t id;
    std::string read;
  };
  const Case cases[] = {
      {8324, "0:\t"},                    // Tab
      {8325, "0:\r"},                    // Return
      {8269, "1:3"},                     // Machine
      {8271, "1:3"},                     // OSNumber
      {8385, "1:1"},                     // AppType
      {8270, "0:IBM-PC or compatible"},  // MachineName
      {8272, "0:Microsoft Windows"},     // OSName
      {8386, "0:16-bit"},                // AppTypeName
      {8309, "0:Pedagon"},               // CreatorProgram: the product name
      {8389, "1:0"},                     // NetConnected
      {8276, "1:0"},                     // CapsLock: not toggled
      {8363, "1:0"},                     // RootIcon without a piece
      {8347, "1:-1"},                    // Layer without an icon
      {8392, "2:15"},                    // GlobalTempo before any assignment
      {8217, "0:"},                      // JudgeString, nothing stored
      {8288, "1:0"},                     // EvalStatus, nothing stored
      {8329, "2:0"},                     // TimeOutLimit
      {8193, "0:"},                      // NumEntry without an interaction
      {8399, "1:0"},                     // past the table
      {8192, "1:0"},                     // before it
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.id), c.read) << c.id;
  Value pi;
  sysvar_get(0, 8261, 0, &pi);
  ASSERT_EQ(pi.type, VT_REAL);
  EXPECT_EQ(ev_get_real(&pi), 3.1415926536);
  sysvar_get(0, 8262, 0, &pi);
  EXPECT_EQ(ev_get_real(&pi), 2.718281828459045);
}

TEST_F(SysVarTest, DatesAndTimesComeFromTheLocalClock) {
  const uint32_t now = intl_now_seconds();
  char date[64];
  intl_short_date(date, sizeof date, now);
  EXPECT_EQ(read(8250), std::string("0:") + date);
  EXPECT_EQ(read(8256), "1:" + std::to_string(intl_date_field(now, 2)));
  struct Case {
    int16_t id;
    int32_t low, high;
  };
  const Case cases[] = {{8253, 1, 31}, {8255, 1, 12}, {8292, 0, 23}, {8293, 0, 59}, {8294, 0, 59}};
  for (const Case& c : cases) {
    Value v;
    sysvar_get(0, c.id, 0, &v);
    ASSERT_EQ(v.type, VT_INTEGER) << c.id;
    EXPECT_GE(ev_get_int(&v), c.low) << c.id;
    EXPECT_LE(ev_get_int(&v), c.high) << c.id;
  }
  EXPECT_NE(read(8252), "0:");  // DayName
  // The texts of the time and the month, at a time that does not move.
  win::host_config().fixed_date_time = win::LocalDateTime{2001, 2, 3, 4, 5, 6};
  const uint32_t fixed = intl_now_seconds();
  char time[64], full[64], month[64];
  intl_time(time, sizeof time, fixed, 0);
  intl_time(full, sizeof full, fixed, 1);
  intl_day_or_month_name(month, sizeof month, fixed, 1);
  EXPECT_EQ(read(8251), std::string("0:") + time);  // Time
  EXPECT_EQ(read(8266), std::string("0:") + full);  // FullTime, with the seconds
  EXPECT_NE(std::string(time), full);
  EXPECT_EQ(read(8254), std::string("0:") + month);  // MonthName
  win::host_config().fixed_date_time.reset();
}

TEST_F(SysVarTest, AssignmentsAreConvertedToTheRowsTypeAndReset) {
  struct Case {
    int16_t id;
    Value value;
    std::string after_set, after_reset;
  };
  const Case cases[] = {
      {8288, str("7"), "1:7", "1:0"},         // EvalStatus from a text
      {8289, integer(12), "0:12", "0:"},      // EvalMessage from a number
      {8392, str("2.5"), "2:2.5", "2:15"},    // GlobalTempo reads its default again
      {8295, integer(5), "1:0", "1:0"},       // Resume: off without a piece that resumes
      {8329, real(4.5), "2:4.5", "2:4.5"},    // TimeOutLimit is the clock's
      {8297, real(3.9), "1:3", "1:0"},        // LastX: a real cut to an integer
      {8378, str("word"), "0:word", "0:"},    // LastSearchString
      {8398, str("nonsense"), "1:0", "1:0"},  // EventsSuspended: no number in it
  };
  for (const Case& c : cases) {
    assign(c.id, c.value);
    EXPECT_EQ(read(c.id), c.after_set) << c.id;
  }
  for (const Case& c : cases) {
    sysvar_reset(c.id);
    EXPECT_EQ(read(c.id), c.after_reset) << c.id;
  }
  // Unknown ids and rows whose icon cannot be resolved take nothing.
  assign(8399, str("a long text that is released"));
  assign(8379, integer(1));  // Checked, no icon
  EXPECT_EQ(read(8379), "1:0");
  sysvar_reset(8399);
}

// Setters with an effect besides the store: the preset entry's pending flag
// is cleared, and the owners not built yet are named on the stub channel.
TEST_F(SysVarTest, SettersDoTheirOwnersPart) {
  exmisc_set_preset_pending(1);
  assign(8218, str("preset"));  // PresetEntry
  EXPECT_EQ(exmisc_preset_pending(), 0);
  EXPECT_EQ(read(8218), "0:preset");
  const struct {
    int16_t id;
    Value value;
    std::string read;
    const char* owner;
  } cases[] = {
      {8392, real(20.0), "2:20", "exmotion_update_tempo"},  // GlobalTempo
      {8398, integer(1), "1:1", "eevt_clear_counters"},     // EventsSuspended
  };
  for (const auto& c : cases) {
    assign(c.id, c.value);
    EXPECT_EQ(read(c.id), c.read) << c.id;
    const auto& noted = stub_noted();
    EXPECT_NE(std::find(noted.begin(), noted.end(), c.owner), noted.end()) << c.id;
  }
  // Rows kept as they are given.
  for (const char* name : {"HotTextClicked", "LastLineClicked", "LastObjectClicked"}) {
    const int16_t id = sysvar_find(name);
    ASSERT_NE(id, 0) << name;
    assign(id, integer(7));
    EXPECT_EQ(read(id).substr(2), "7") << name;
  }
}

TEST_F(SysVarTest, AUserNameAlsoSetsTheFirstName) {
  struct Case {
    const char* user;
    const char* first;
  };
  const Case cases[] = {
      {"Smith, john Q", "John"}, {"ada lovelace", "Ada"}, {"  Bob", "Bob"}, {"", ""}, {",", ""},
  };
  for (const Case& c : cases) {
    assign(8232, str(c.user));
    EXPECT_EQ(read(8232), std::string("0:") + c.user);
    EXPECT_EQ(read(8233), std::string("0:") + c.first) << c.user;
  }
  // In a double-byte set the full-width blank is white space too.
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  const Case wide[] = {
      {"Smith,\x81\x40john\x81\x40Q", "John"},
      {"\x81\x40\x82\x60x", "\x82\x60x"},  // a full-width letter is no a-z
  };
  for (const Case& c : wide) {
    assign(8232, str(c.user));
    EXPECT_EQ(read(8233), std::string("0:") + c.first) << c.user;
  }
  win::host_config().charset = 0;
  strl_init(0, 7);
}

TEST_F(SysVarTest, TheSearchPathIsTheStoredOne) {
  char path[16];
  EXPECT_EQ(sysvar_search_path(1, path, sizeof path), 0);
  assign(8353, str("a;b;c"));
  EXPECT_EQ(sysvar_search_path(1, path, sizeof path), 5);
  EXPECT_STREQ(path, "a;b;c");
  assign(8353, str("a folder;and one more that is long"));
  EXPECT_EQ(sysvar_search_path(1, path, sizeof path), 15);
  EXPECT_EQ(sysvar_search_path(1, nullptr, 4), 0);
  Value v;
  sysvar_initial_value(8193, &v);
  EXPECT_EQ(text_of(v), "0");
}

}  // namespace

namespace {

using pgn_test::ExprTest;

class SysVarInputTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    ASSERT_EQ(sysvar_init(), 1);
  }
  void TearDown() override {
    exvar_thin_reset();
    ExprTest::TearDown();
  }
  static int32_t integer_of(int16_t id) {
    Value v;
    sysvar_get(0, id, 0, &v);
    EXPECT_EQ(v.type, VT_INTEGER) << id;
    return ev_get_int(&v);
  }
  static std::string text_of_row(int16_t id) {
    Value v;
    sysvar_get(0, id, 0, &v);
    const char* p = exvar_lock_data(&v);
    std::string text = p ? p : "";
    exvar_unlock_data(&v);
    ev_free_value(&v);
    return text;
  }
};

// The key, window and screen rows answer from the engine's input state and
// the window layer.
TEST_F(SysVarInputTest, KeysWindowAndScreen) {
  EXPECT_EQ(text_of_row(8258), "");  // Key: none pressed
  EXPECT_EQ(integer_of(8259), 0);
  exkey_last_key = key_parse("CtrlF3");
  ASSERT_NE(exkey_last_key, 0u);
  char written[64];
  ASSERT_EQ(key_format(KEY_FORMAT_HIGH_CHARS, exkey_last_key, written, sizeof written), 1);
  EXPECT_EQ(text_of_row(8258), written);
  EXPECT_EQ(integer_of(8259), static_cast<int32_t>(exkey_last_key & 0xFFFF));
  EXPECT_EQ(sysvar_get_input(8259, 0), static_cast<int32_t>(exkey_last_key & 0xFFFF));
  // Without a presentation window the window rows are 0.
  for (int16_t id : {8209, 8307, 8235, 8236, 8326}) EXPECT_EQ(integer_of(id), 0) << id;
  ex_input_state.pres_window = 0x1234;
  EXPECT_EQ(integer_of(8326), 0x1234);  // WindowHandle
  EXPECT_EQ(integer_of(8235), 0);       // no such window: no size
  EXPECT_EQ(integer_of(8382), win::GetSystemMetrics(win::SM_CXSCREEN));
  EXPECT_EQ(integer_of(8383), win::GetSystemMetrics(win::SM_CYSCREEN));
  for (int16_t id : {8273, 8274, 8275, 8314, 8277, 8354, 8355}) EXPECT_EQ(integer_of(id), 0) << id;
  // Other integer rows go on to their own getter.
  EXPECT_EQ(sysvar_get_input(8269, 0), 3);  // Machine
}

// The version lines and the free memory come from the system utilities.
TEST_F(SysVarInputTest, VersionsAndMemory) {
  char version[256];
  cfg_version_text(version, sizeof version);
  EXPECT_EQ(text_of_row(8264), version);
  EXPECT_EQ(text_of_row(8384), utl_windows_version()->text);
  EXPECT_NE(text_of_row(8384), "");
  char title[256];
  open_get_window_title(title, sizeof title);
  EXPECT_EQ(text_of_row(8230), title);
  EXPECT_EQ(integer_of(8302),
            static_cast<int32_t>(std::min<uint32_t>(win::GetFreeSpace(0), INT32_MAX)));
}

// The free memory the system reports past the row's range reads as the
// largest count it holds, never as a negative one.
TEST_F(SysVarInputTest, FreeMemoryIsClampedToTheRowsRange) {
  const struct {
    uint64_t bytes;
    int32_t read;
  } cases[] = {
      {0, 0},
      {123456, 123456},
      {0x7FFFFFFF, 0x7FFFFFFF},
      {0x80000000, 0x7FFFFFFF},  // a plain narrowing made it negative
      {0xFFFFFFFF, 0x7FFFFFFF},
      {5000000000, 0x7FFFFFFF},
  };
  for (const auto& c : cases) {
    win::host_config().free_memory_bytes = c.bytes;
    EXPECT_EQ(integer_of(8302), c.read) << c.bytes;  // MemoryAvailable
  }
  win::host_config().free_memory_bytes.reset();
}

// Two reads of system variables lent at once stay valid side by side, and
// each is released with its borrow.
TEST_F(SysVarInputTest, BorrowedReadsAreEachTheirOwn) {
  const uint32_t now = intl_now_seconds();
  char full_date[64], day[64];
  intl_long_date(full_date, sizeof full_date, now);
  intl_day_or_month_name(day, sizeof day, now, 0);
  ASSERT_GT(std::strlen(day), 7u);  // texts of blocks of their own
  const uint32_t blocks = win::global_block_count();
  {
    BorrowedValue date, name;
    exvar_get(0, 8257, 0, &date);  // FullDate
    exvar_get(0, 8252, 0, &name);  // DayName
    EXPECT_STREQ(exvar_lock_data(&date.view()), full_date);
    EXPECT_STREQ(exvar_lock_data(&name.view()), day);
    exvar_get(0, 8252, 0, &name);  // a new read replaces the old one
    EXPECT_STREQ(exvar_lock_data(&name.view()), day);
    EXPECT_STREQ(exvar_lock_data(&date.view()), full_date);
  }
  EXPECT_EQ(win::global_block_count(), blocks);
}

// A change is signalled only when an assignment took effect.
TEST_F(SysVarInputTest, OnlyAssignmentsThatTookEffectAreSignalled) {
  win::trace_enable("trigger");
  testing::internal::CaptureStderr();
  exvar_set_int(0, 8288, 0, 7);  // EvalStatus: stored
  exvar_set_int(0, 8379, 0, 1);  // Checked: no icon to resolve
  exvar_set_int(0, 8347, 0, 1);  // Layer: takes nothing
  const std::string out = testing::internal::GetCapturedStderr();
  win::trace_disable("trigger");
  EXPECT_EQ(out, "trigger: value 1 8288\n");
}

TEST_F(SysVarInputTest, TheSearchPathIsBuiltFromTheSettingsWhenNoneIsStored) {
  write("Q4W.INI", "[Directory]\r\nSearchPath=C:\\LIB;C:\\MEDIA\r\n");
  ASSERT_EQ(ini_init(), 1);
  char path[64];
  EXPECT_EQ(sysvar_search_path(0, path, sizeof path), 15);
  EXPECT_STREQ(path, "C:\\LIB;C:\\MEDIA");
  EXPECT_EQ(text_of_row(8353), "C:\\LIB;C:\\MEDIA");
  exvar_set_string(0, 8353, 0, "D:\\");
  EXPECT_EQ(text_of_row(8353), "D:\\");
  sysvar_reset(8353);
  EXPECT_EQ(text_of_row(8353), "C:\\LIB;C:\\MEDIA");
  // A list of folders is longer than one path: it is read whole.
  std::string folders;
  for (int i = 0; folders.size() < 230; ++i)
    folders += "C:\\MEDIA\\FOLDER" + std::to_string(i) + ";";
  folders += "C:\\LAST";
  write("Q4W.INI", "[Directory]\r\nSearchPath=" + folders + "\r\n");
  ASSERT_EQ(ini_init(), 1);
  char whole[512];
  EXPECT_EQ(sysvar_search_path(0, whole, sizeof whole), static_cast<int32_t>(folders.size()));
  EXPECT_EQ(std::string(whole), folders);
  EXPECT_EQ(text_of_row(8353), folders);
}

}  // namespace

namespace {

using pgn_test::ExprTest;

// A kit-made piece open as world 1, the current piece:
//   1 root (resumes; its own search path "D:\OWN")
//   2 the system's part: 14 a text icon
//   3 the flowline: 10 an interaction with responses 11 (correct) and 12
//     (wrong), 13 a decision with path 16, 15 a framework, 17 a decision
//     without paths, 18 an interaction with only a wrong response 19, 20 an
//     interaction at layer 3 whose correct response 21 has a long title, 22
//     a movie
class SysVarWorldTest : public SysVarTest {
 protected:
  static constexpr NodeId kInteraction = 0x1000A, kFirst = 0x1000B, kSecond = 0x1000C,
                          kDecision = 0x1000D, kText = 0x1000E, kFramework = 0x1000F,
                          kPath = 0x10010, kEmptyDecision = 0x10011, kNoCorrect = 0x10012,
                          kLayered = 0x10014, kLongTitled = 0x10015, kMovie = 0x10016;
  static std::string long_title() { return std::string(300, 'T') + "|rest"; }

  void SetUp() override {
    SysVarTest::SetUp();
    ASSERT_TRUE(pgn_test::start_piece_modules(root_));
    ASSERT_TRUE(pk::save(host("VARS.Q4R"), pk::write_piece(piece())));
    ASSERT_EQ(pgn_test::open_piece_world("VARS.Q4R", 1, &spec_), 0);
    open_current_piece.world = 1;
  }
  void TearDown() override {
    exvar_thin_reset();
    sysvar_set_text_icon(0);
    pgn_test::stop_piece_modules({spec_});
    SysVarTest::TearDown();
  }
  static pk::Piece piece() {
    pk::Piece p;
    p.node_count = 23;
    auto icon = [&](int16_t number, int16_t type, int16_t parent, int16_t next,
                    int16_t child) -> pk::Icon& {
      return pk::add_icon(p, number, type, parent, next, child, "Icon " + std::to_string(number));
    };
    pk::Icon& root = icon(1, 6, 0, 0, 2);
    root.common[0] = 0x08;
    root.props = {{38, pk::prop_text("D:\\OWN")}};
    icon(2, 6, 1, 3, 14);
    icon(3, 6, 1, 0, 10);
    icon(10, 4, 3, 13, 11);
    // The first response is correct, the second wrong (judging codes 1, 2).
    pk::Icon& right = icon(11, 8, 10, 12, 0);
    right.cls = 3;
    right.class_part = {0x04};
    right.title = "Right|answer";
    pk::Icon& wrong = icon(12, 8, 10, 0, 0);
    wrong.cls = 3;
    wrong.class_part = {0x08};
    icon(13, 5, 3, 15, 16);
    icon(14, 8, 2, 0, 0);
    icon(15, 12, 3, 17, 0);
    icon(16, 8, 13, 0, 0);
    icon(17, 5, 3, 18, 0);
    icon(18, 4, 3, 20, 19);
    pk::Icon& only_wrong = icon(19, 8, 18, 0, 0);
    only_wrong.cls = 3;
    only_wrong.class_part = {0x08};
    pk::Icon& layered = icon(20, 4, 3, 22, 21);
    layered.expressions.push_back({.tag = pk::kLayerItem, .source = "3"});
    pk::Icon& long_titled = icon(21, 8, 20, 0, 0);
    long_titled.cls = 3;
    long_titled.class_part = {0x04};
    long_titled.title = long_title();
    icon(22, ND_MOVIE, 3, 0, 0);
    pk::DescriptionError error;
    EXPECT_TRUE(pk::compile_expressions(p, &error)) << error.message;
    return p;
  }
  static std::string read(NodeId context, int16_t id, NodeId icon = 0) {
    return read_in(context, id, icon);
  }
  static int16_t assign(NodeId context, int16_t id, NodeId icon, Value v) {
    return sysvar_set(context, id, icon, &v);
  }

  FileSpecRoot* spec_ = nullptr;
};

// Each kind of icon argument, given or taken from the context.
TEST_F(SysVarWorldTest, IconsAreResolvedByKind) {
  ex_thin_set_current(kInteraction, kDecision, kFramework);
  exbrdata_set_selected(kInteraction, kFirst);
  exbrdata_set_selected(kDecision, kPath);
  struct Case {
    int16_t id;
    NodeId context, icon, resolved;
  };
  const Case cases[] = {
      {8201, 0, kInteraction, kInteraction},  // EntryText: an interaction
      {8201, 0, kDecision, 0},                // ... not a decision
      {8201, 0, 0, kInteraction},             // ... the current one
      {8194, 0, kDecision, kDecision},        // RepCount: a decision
      {8194, 0, kInteraction, 0},
      {8356, 0, kFramework, kFramework},  // PageCount: a framework
      {8356, 0, kDecision, 0},
      {8214, 0, kInteraction, kFirst},  // TimesMatched: its last match
      {8214, 0, kSecond, kSecond},      // ... a response itself
      {8214, 0, kDecision, 0},          // ... no response
      {8214, kSecond, 0, kSecond},      // ... the evaluating response
      {8205, kSecond, 0, kFirst},       // ChoiceNumber: always the last match
      {8286, kSecond, 0, kFirst},       // MatchedIconTitle likewise
      {8227, 0, kDecision, kPath},      // PathSelected: its selected path
      {8227, 0, kPath, kPath},          // ... a path itself
      {8227, 0, kInteraction, 0},
      {8227, kSecond, 0, kPath},        // ... the current decision's
      {8380, kSecond, 0, kSecond},      // IconID: the context
      {8380, 0, 0x10063, 0},            // ... no such icon
      {8380, 0, kDecision, kDecision},  // ... any icon given
      {8260, kSecond, kFirst, kFirst},  // ExecutingIconID with an argument
      {8193, 0, 0, kInteraction},       // NumEntry
      {8397, kSecond, 0, 0},            // EventLastMatched needs no icon
  };
  for (const Case& c : cases)
    EXPECT_EQ(sysvar_resolve_icon(c.id, c.context, c.icon), c.resolved)
        << c.id << " " << c.context << " " << c.icon;
  EXPECT_EQ(read(kSecond, 8205), "1:1");  // ChoiceNumber: the first response
  EXPECT_EQ(read(kSecond, 8286), "0:Right|answer");

  // A selection that names no icon of the piece resolves to none.
  exbrdata_set_selected(kInteraction, 0x10063);
  EXPECT_EQ(sysvar_resolve_icon(8214, 0, kInteraction), 0u);
  EXPECT_EQ(sysvar_resolve_icon(8205, kSecond, 0), 0u);
  EXPECT_EQ(read(kSecond, 8205), "1:0");
}

// Under node 2 the text icon being shown stands for the context.
TEST_F(SysVarWorldTest, TheTextIconReplacesAContextInTheSystemsPart) {
  EXPECT_EQ(read(kText, 8380), "1:" + std::to_string(kText));
  sysvar_set_text_icon(kSecond);
  EXPECT_EQ(read(kText, 8380), "1:" + std::to_string(kSecond));
  EXPECT_EQ(read(kFirst, 8380), "1:" + std::to_string(kFirst));  // not under node 2
  EXPECT_EQ(read(kText, 8380, kDecision), "1:" + std::to_string(kDecision));
  sysvar_set_text_icon(0);
  EXPECT_EQ(read(kText, 8380), "1:" + std::to_string(kText));
}

// The entry text's rows, read and assigned through an interaction.
TEST_F(SysVarWorldTest, TheEntryTextAndItsNumbers) {
  EXPECT_EQ(assign(0, 8201, kInteraction, str("abc 12 x 3.5")), 1);
  struct Case {
    int16_t id;
    std::string read;
  };
  const Case cases[] = {
      {8201, "0:abc 12 x 3.5"},  // EntryText
      {8193, "1:12"},            // NumEntry: a number, not a text
      {8199, "2:3.5"},           // NumEntry2
      {8200, "1:0"},             // NumEntry3: none
      {8202, "1:2"},             // NumCount
      {8212, "1:4"},             // WordCount
      {8213, "1:12"},            // CharCount
  };
  for (const Case& c : cases) EXPECT_EQ(read(0, c.id, kInteraction), c.read) << c.id;
  // A decision is no interaction: the read is empty and the assignment does
  // nothing.
  EXPECT_EQ(read(0, 8201, kDecision), "0:");
  EXPECT_EQ(read(0, 8202, kDecision), "1:0");
  EXPECT_EQ(assign(0, 8201, kDecision, str("lost")), 0);
  EXPECT_EQ(read(0, 8201, kInteraction), "0:abc 12 x 3.5");
  // Reset leaves the entry text to the engine.
  sysvar_reset(8201);
  EXPECT_EQ(read(0, 8201, kInteraction), "0:abc 12 x 3.5");
}

// Rows whose state is the engine's read back what their setters gave it,
// and reset leaves them alone.
TEST_F(SysVarWorldTest, EngineOwnedRowsKeepTheirStateThroughReset) {
  Value initial;
  sysvar_initial_value(8295, &initial);
  EXPECT_EQ(text_of(initial), "1");  // Resume: the piece resumes
  EXPECT_EQ(read(0, 8295), "1:1");
  struct Case {
    int16_t id;
    NodeId icon;
    Value value;
    std::string read;
  };
  const Case cases[] = {
      {8295, 0, integer(0), "1:0"},                           // Resume off
      {8290, kFirst, integer(5), "1:1"},                      // Movable: fields 2 and 3 on
      {8379, kFirst, str("1"), "1:1"},                        // Checked
      {8334, kInteraction, integer(9), "1:1"},                // ForceCaps
      {8216, kFirst, integer(0), "1:0"},                      // BranchPath 0 is field value 2
      {8346, 0, integer(11), "1:" + std::to_string(kFirst)},  // ResumeIcon
      {8348, 0, integer(40), "1:40"},                         // IconLog
      {8348, 0, integer(65536), "1:100"},                     // clamped, not wrapped
      {8348, 0, integer(-70000), "1:0"},
  };
  // The icon log keeps its ring in the user records.
  ASSERT_EQ(exrec_open(nullptr), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(assign(0, c.id, c.icon, c.value), 1) << c.id;
    EXPECT_EQ(read(0, c.id, c.icon), c.read) << c.id;
    sysvar_reset(c.id);
    EXPECT_EQ(read(0, c.id, c.icon), c.read) << c.id;
  }
  exrec_discard();
  EXPECT_EQ(exdata_get_field(kFirst, 2), 1);
  EXPECT_EQ(exdata_get_field(kFirst, 3), 1);
  EXPECT_EQ(exdata_get_field(kFirst, 5), 2);
  // A branch code of no path writes nothing.
  EXPECT_EQ(assign(0, 8216, kFirst, integer(7)), 0);
  EXPECT_EQ(read(0, 8216, kFirst), "1:0");
  // An icon without a display object.
  EXPECT_EQ(read(0, 8347, kFirst), "1:-1");   // Layer
  EXPECT_EQ(read(0, 8347, 0x10063), "1:-1");  // ... of an icon the piece does not have
  EXPECT_EQ(read(0, 8278, kFirst), "1:0");    // DisplayX
  EXPECT_EQ(read(0, 8279, kFirst), "1:0");    // DisplayY
  // A resume icon the piece cannot resume at is refused and keeps the last.
  EXPECT_EQ(assign(0, 8346, 0, integer(99)), 0);
  EXPECT_EQ(read(0, 8346), "1:" + std::to_string(kFirst));
  EXPECT_EQ(assign(0, 8395, kFirst, integer(1)), 0);
  EXPECT_EQ(read(0, 8395, kFirst), "1:0");  // DirectToScreen
}

// The matched and selected rows, from the children's judging codes and
// engine fields.
TEST_F(SysVarWorldTest, MatchesAndSelectionsOfChildren) {
  exbrdata_set_selected(kInteraction, kSecond);
  struct Case {
    int16_t id;
    NodeId icon;
    std::string before, after;
  };
  const Case cases[] = {
      {8208, kInteraction, "0:Right", "0:Right"},  // Correct, cut before "|"
      {8210, kInteraction, "1:1", "1:1"},          // CorrectChoice
      {8211, kInteraction, "1:0", "1:2"},          // ChoicesMatched
      {8336, kInteraction, "1:0", "1:1"},          // CorrectChoicesMatched
      {8337, kInteraction, "1:0", "1:1"},          // WrongChoicesMatched
      {8338, kInteraction, "1:0", "1:1"},          // AllCorrectMatched
      {8214, kFirst, "1:0", "1:2"},                // TimesMatched
      {8215, kFirst, "1:0", "1:1"},                // MatchedEver
      {8287, kFirst, "1:2", "1:2"},                // ResponseType: class 3
      {8318, kSecond, "1:1", "1:1"},               // PreviousMatch
      {8318, kFirst, "1:0", "1:0"},
      {8299, kDecision, "1:0", "1:1"},       // AllSelected
      {8227, kPath, "1:1", "1:1"},           // PathSelected
      {8229, kPath, "1:0", "1:1"},           // SelectedEver
      {8228, kPath, "1:0", "1:3"},           // TimesSelected
      {8299, kPath, "1:1", "1:1"},           // AllSelected of no decision: no path untaken
      {8299, kEmptyDecision, "1:1", "1:1"},  // ... of a decision without paths
      {8338, kNoCorrect, "1:1", "1:1"},      // AllCorrectMatched without correct responses
      {8338, kDecision, "1:1", "1:1"},       // ... of no interaction
      {8208, kNoCorrect, "0:", "0:"},        // Correct: none
      {8210, kNoCorrect, "1:0", "1:0"},      // CorrectChoice: none
      {8206, kInteraction, "1:2", "1:2"},    // ChoiceCount
      {8206, kEmptyDecision, "1:0", "1:0"},  // ... of no interaction
  };
  for (const Case& c : cases) EXPECT_EQ(read(0, c.id, c.icon), c.before) << c.id;
  exdata_set_field(kFirst, 7, 2);
  exdata_set_field(kFirst, 1, 1);
  exdata_set_field(kSecond, 7, 1);
  exdata_set_field(kPath, 1, 1);
  exdata_set_field(kPath, 7, 3);
  for (const Case& c : cases) EXPECT_EQ(read(0, c.id, c.icon), c.after) << c.id;
  // Within: the executing icon is the icon or lies under it.
  exkernel_current_icon = kSecond;
  EXPECT_EQ(read(0, 8304, kInteraction), "1:1");
  EXPECT_EQ(read(0, 8304, kSecond), "1:1");
  EXPECT_EQ(read(0, 8304, kDecision), "1:0");
}

TEST_F(SysVarWorldTest, TheSearchPathStartsWithThePiecesOwn) {
  char path[64];
  EXPECT_EQ(sysvar_search_path(1, path, sizeof path), 6);
  EXPECT_STREQ(path, "D:\\OWN");
  write("Q4W.INI", "[Directory]\r\nSearchPath=C:\\LIB\r\n");
  ASSERT_EQ(ini_init(), 1);
  EXPECT_EQ(sysvar_search_path(1, path, sizeof path), 13);
  EXPECT_STREQ(path, "D:\\OWN;C:\\LIB");
  EXPECT_EQ(read(0, 8353), "0:D:\\OWN;C:\\LIB");
}

// The rows whose owners answer: the piece's file and its volume, the error
// text of the stored status, the network location, the keyboard focus and
// the navigation state.
TEST_F(SysVarWorldTest, RowsOfThePiecesFileStatusAndNavigation) {
  ex_thin_set_current(kInteraction, kDecision, kFramework);
  const auto length = std::filesystem::file_size(host("VARS.Q4R"));
  ASSERT_GT(length, 0u);
  const int32_t free_bytes = rm_free_space(1);
  ASSERT_GT(free_bytes, 0);
  const struct {
    int16_t id;
    std::string read;
  } cases[] = {
      {8303, "1:" + std::to_string(length)},      // FileSize
      {8301, "1:" + std::to_string(free_bytes)},  // DiskBytes
      {8317, "0:no error"},                       // IOMessage: status 0
      {8390, "0:"},                               // NetLocation
      {8394, "1:0"},                              // KeyboardFocus: none
      {8360, "1:0"},                              // Navigating
      {8361, "1:0"},                              // NavTo
      {8362, "1:0"},                              // NavFrom
  };
  for (const auto& c : cases) EXPECT_EQ(read(kInteraction, c.id), c.read) << c.id;
  EXPECT_EQ(assign(0, 8316, 0, integer(2)), 1);  // IOStatus
  EXPECT_EQ(read(0, 8317), std::string("0:") + oserr_error_text(2));
  EXPECT_NE(read(0, 8317), "0:");
  Value seconds;
  sysvar_get(0, 8248, 0, &seconds);  // SystemSeconds: the system clock's
  ASSERT_EQ(seconds.type, VT_REAL);
  EXPECT_DOUBLE_EQ(ev_get_real(&seconds), clk_now_ms() * 0.001);
  // A piece file past 2 GB (sparse) reads as the largest count the row
  // holds, not as a failure.
  std::filesystem::resize_file(host("VARS.Q4R"), 0x80000000ull + 4096);
  EXPECT_EQ(read(0, 8303), "1:2147483647");
  EXPECT_EQ(fs_get_length64(rm_get_file_handle(1)), 0x80000000ll + 4096);
  std::filesystem::resize_file(host("VARS.Q4R"), length);
  EXPECT_EQ(read(0, 8303), "1:" + std::to_string(length));
  // Without a piece neither file row has a file to measure.
  open_current_piece.world = 0;
  EXPECT_EQ(read(0, 8303), "1:0");
  EXPECT_EQ(read(0, 8301), "1:0");
  open_current_piece.world = 1;
}

// The rows whose owners are not built read the empty value of their type
// and name the owner on the stub channel; the file rows read what is
// stored.
TEST_F(SysVarWorldTest, RowsOfUnbuiltOwnersReadEmpty) {
  ex_thin_set_current(kInteraction, kDecision, kFramework);
  const struct {
    int16_t id;
    const char* read;
    const char* owner;
  } cases[] = {
      {8357, "1:0", "exframe_current_page"},       // CurrentPageID
      {8358, "1:0", "exframe_current_page"},       // CurrentPageNum
      {8359, "1:0", "exhylk_get_match_count"},     // MatchCount
      {8377, "1:0", "exhylk_get_search_percent"},  // SearchPercentComplete
      {8280, "2:0", "exmotion_get_motion"},        // PathPosition
      {8281, "2:0", "exmotion_get_motion"},        // PositionX
      {8282, "2:0", "exmotion_get_motion"},        // PositionY
      {8321, "1:0", "exsound_is_playing"},         // SoundPlaying
      {8349, "1:0", "exmovie_is_playing"},         // MoviePlaying
      {8367, "1:0", "exmovie_get_position"},       // MediaPosition
      {8368, "1:0", "exmovie_is_playing"},         // MediaPlaying
      {8369, "1:0", "exmovie_get_length"},         // MediaLength
      {8393, "1:0", "exmovie_get_rate"},           // MediaRate
      {8296, "1:0", "videos_current_frame"},       // VideoFrame
      {8312, "1:0", "videos_is_done"},             // VideoDone
      {8313, "1:0", "videos_is_responding"},       // VideoResponding
      {8231, "0:", "exfsp_get_file_name"},         // FileName
      {8308, "0:", "exfsp_get_file_location"},     // FileLocation
      {8305, "0:", "exfsp_get_records_location"},  // RecordsLocation
      {8376, "0:", "exfsp_get_orig_directory"},    // OrigWorkingDirectory
      {8397, "0:", "eevt_get_last_matched"},       // EventLastMatched: the same
      {8387, "1:0", "exfsp_get_path_type"},        // PathType
      {8388, "1:0", "exfsp_get_filename_type"},    // FileNameType
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(kInteraction, c.id), c.read) << c.id;
    const auto& noted = stub_noted();
    EXPECT_NE(std::find(noted.begin(), noted.end(), c.owner), noted.end()) << c.id;
  }
  // EventQueue: an empty list, which the list functions count.
  Value queue;
  sysvar_get(kInteraction, 8396, 0, &queue);
  EXPECT_EQ(queue.type, VT_LIST);
  EXPECT_NE(listref_resolve(&queue), nullptr);
  EXPECT_EQ(listref_count(&queue), 0);
  ev_free_value(&queue);
  const auto& noted = stub_noted();
  EXPECT_NE(std::find(noted.begin(), noted.end(), "eevt_get_event_queue"), noted.end());
  EXPECT_EQ(assign(0, 8387, 0, integer(3)), 1);
  EXPECT_EQ(read(0, 8387), "1:3");
  EXPECT_EQ(assign(0, 8388, 0, integer(2)), 1);
  EXPECT_EQ(read(0, 8388), "1:2");
}

// Answers DOM_ACTIVATE, so that the engine takes the object as the active
// one.
int32_t activating_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  return code == DOM_ACTIVATE ? 1 : dobj_default_proc(object, code, message);
}

// The world with a presentation window of 200 x 100 at the screen's corner.
class SysVarScreenTest : public SysVarWorldTest {
 protected:
  void SetUp() override {
    SysVarWorldTest::SetUp();
    window_ = test_window_.open("SysVarScreenTest");
    ASSERT_NE(window_, 0u);
    engine_objects_start(window_, ScreenWindow::now, ObjectKeeper::none);
    ex_input_state.pres_window = window_;
  }
  void TearDown() override {
    ex_input_state.pres_window = 0;
    exwind_activate(0, 0);
    engine_objects_clear(ObjectKeeper::none);
    test_window_.close();
    SysVarWorldTest::TearDown();
  }
  static int32_t make_object(NodeId icon, int32_t key) {
    DisplayObject r{};
    r.length = sizeof r;
    r.bounds = win::RECT{.left = 0, .top = 0, .right = 8, .bottom = 8};
    return exobj_create(&r, dobj_default_proc, 0, icon, DRAWMODE_BUFFERED, key);
  }
  // The icons of the presentation's objects, back to front.
  static std::vector<NodeId> stacking() {
    std::vector<NodeId> icons;
    DmList* list = dobj_presentation_list();
    dml_lock(list);
    for (uint8_t* r = dml_first(list); r; r = dml_next(r))
      icons.push_back(exobj_node(reinterpret_cast<DisplayObject*>(r)));
    dml_unlock(list);
    return icons;
  }

  TestWindow test_window_;
  win::HWND window_ = 0;
};

// The window and cursor rows are in presentation units: the origin of the
// presentation is where WindowLeft and WindowTop point, and the client
// size and the cursor are moved by it.
TEST_F(SysVarScreenTest, WindowAndCursorRowsAreInPresentationUnits) {
  const struct {
    int16_t origin_x, origin_y;
    const char* left;
    const char* top;
    const char* width;
    const char* height;
    const char* cursor_x;
    const char* cursor_y;
  } cases[] = {
      {0, 0, "1:0", "1:0", "1:200", "1:100", "1:50", "1:60"},
      {5, 30, "1:-5", "1:-30", "1:205", "1:130", "1:55", "1:90"},
  };
  win::SetCursorPos(50, 60);
  for (const auto& c : cases) {
    screen_set_origin(c.origin_x, c.origin_y);
    EXPECT_EQ(read(0, 8209), c.left) << c.origin_y;  // WindowLeft
    EXPECT_EQ(read(0, 8307), c.top) << c.origin_y;   // WindowTop
    EXPECT_EQ(read(0, 8235), c.width) << c.origin_y;
    EXPECT_EQ(read(0, 8236), c.height) << c.origin_y;
    EXPECT_EQ(read(0, 8239), c.cursor_x) << c.origin_y;
    EXPECT_EQ(read(0, 8240), c.cursor_y) << c.origin_y;
  }
  screen_set_origin(0, 0);
  // ScreenDepth: the screen's planes times its bits per pixel.
  const win::HDC dc = win::GetDC(0);
  const int depth = win::GetDeviceCaps(dc, win::PLANES) * win::GetDeviceCaps(dc, win::BITSPIXEL);
  win::ReleaseDC(0, dc);
  EXPECT_GT(depth, 0);
  EXPECT_EQ(read(0, 8322), "1:" + std::to_string(depth));
}

// Moving, Animating and Dragging read the motion state of the icon's
// object: moving or dragged; moving; dragged. None holds without one.
TEST_F(SysVarScreenTest, MotionRowsReadTheObjectsMotionState) {
  ASSERT_NE(make_object(kInteraction, 0), 0);
  const struct {
    NodeId icon;
    int16_t state;
    const char* moving;
    const char* animating;
    const char* dragging;
  } cases[] = {
      {kInteraction, EXOBJ_MOTION_MOVING, "1:1", "1:1", "1:0"},
      {kInteraction, EXOBJ_MOTION_DRAGGED, "1:1", "1:0", "1:1"},
      {kInteraction, EXOBJ_MOTION_STILL, "1:0", "1:0", "1:0"},
      {kFirst, EXOBJ_MOTION_MOVING, "1:0", "1:0", "1:0"},  // no object
  };
  for (const auto& c : cases) {
    if (DisplayObject* o = exobj_find(0, c.icon)) {
      exobj_set_motion_state(o, c.state);
      dml_unlock(dobj_presentation_list());
    }
    EXPECT_EQ(read(0, 8283, c.icon), c.moving) << c.state;
    EXPECT_EQ(read(0, 8284, c.icon), c.animating) << c.state;
    EXPECT_EQ(read(0, 8285, c.icon), c.dragging) << c.state;
  }
}

// KeyboardFocus names the icon of the active object.
TEST_F(SysVarScreenTest, KeyboardFocusIsTheActiveObjectsIcon) {
  exobj_register_class(EXOBJ_CLASS_MARK, activating_proc, "activating");
  DisplayObject r{};
  r.length = sizeof r;
  ASSERT_NE(exobj_create(&r, activating_proc, 0, kInteraction, DRAWMODE_BUFFERED, 0), 0);
  EXPECT_EQ(read(0, 8394), "1:0");
  ASSERT_EQ(exwind_activate(0, kInteraction), 1);
  EXPECT_EQ(read(0, 8394), "1:" + std::to_string(kInteraction));
  exwind_activate(0, 0);
  EXPECT_EQ(read(0, 8394), "1:0");
  exobj_register_class(EXOBJ_CLASS_MARK, dobj_default_proc, "default");
}

// Switching DirectToScreen restacks the object at its layer but not over
// an object of the same layer shown after it.
TEST_F(SysVarScreenTest, DirectToScreenKeepsAnEqualLayerAbove) {
  ASSERT_NE(make_object(kInteraction, 0), 0);
  ASSERT_NE(make_object(kDecision, 0), 0);
  const std::vector<NodeId> order{kInteraction, kDecision};
  ASSERT_EQ(stacking(), order);
  for (int32_t on : {1, 0}) {
    EXPECT_EQ(assign(0, 8395, kInteraction, integer(on)), 1) << on;
    EXPECT_EQ(read(0, 8395, kInteraction), "1:" + std::to_string(on));
    EXPECT_EQ(stacking(), order) << on;
  }
}

// Switched off, the object goes back to the buffer its layer asks for: the
// background at layer 0, the buffered screen above it. An assignment that
// changes nothing is not taken (no change is signalled).
TEST_F(SysVarScreenTest, DirectToScreenOffDrawsAsTheLayerAsks) {
  const struct {
    NodeId icon;
    uint16_t off_mode;
  } cases[] = {
      {kInteraction, DRAWMODE_BACKGROUND},  // no layer: 0
      {kLayered, DRAWMODE_BUFFERED},        // layer 3
  };
  for (const auto& c : cases) {
    ASSERT_NE(make_object(c.icon, 0), 0) << c.icon;
    EXPECT_EQ(assign(0, 8395, c.icon, integer(0)), 0) << c.icon;  // already off
    EXPECT_EQ(assign(0, 8395, c.icon, integer(1)), 1) << c.icon;
    EXPECT_EQ(assign(0, 8395, c.icon, integer(1)), 0) << c.icon;  // already on
    EXPECT_EQ(read(0, 8395, c.icon), "1:1");
    EXPECT_EQ(assign(0, 8395, c.icon, integer(0)), 1) << c.icon;
    DisplayObject* o = exobj_find(0, c.icon);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->flags & DOBJ_DRAWMODE_MASK, c.off_mode) << c.icon;
    EXPECT_EQ(exobj_display_flags(o) & DOBJ_DRAWMODE_MASK, c.off_mode) << c.icon;
    dml_unlock(dobj_presentation_list());
    EXPECT_EQ(read(0, 8395, c.icon), "1:0");
  }
  // A movie keeps its mode until movie objects exist, and says so.
  ASSERT_NE(make_object(kMovie, 0), 0);
  EXPECT_EQ(assign(0, 8395, kMovie, integer(1)), 0);
  EXPECT_EQ(read(0, 8395, kMovie), "1:0");
  const auto& noted = stub_noted();
  EXPECT_NE(std::find(noted.begin(), noted.end(), "DirectToScreen of a Movie icon"), noted.end());
}

// Titles are read whole, up to the longest a title holds.
TEST_F(SysVarWorldTest, LongTitlesAreReadWhole) {
  EXPECT_EQ(read(0, 8381, kLongTitled), "0:" + long_title());        // IconTitle
  EXPECT_EQ(read(0, 8208, kLayered), "0:" + std::string(300, 'T'));  // Correct, cut at "|"
  EXPECT_EQ(read(0, 8381, kFirst), "0:Right|answer");
  EXPECT_EQ(read(0, 8363), "1:" + std::to_string(0x10001));  // RootIcon
  // CallStackText: the kernel's text of the calls (none here).
  Value calls;
  ev_clear_value(&calls);
  exkernel_call_stack_text(&calls);
  const char* p = exvar_lock_data(&calls);
  const std::string expected = p ? p : "";
  exvar_unlock_data(&calls);
  ev_free_value(&calls);
  EXPECT_EQ(read(0, 8364), "0:" + expected);
}

}  // namespace
