// The jump, load and evaluation functions through the system-function
// table: Eval and EvalAssign with their characters and status variables,
// the jump functions' refusals and posted commands, ResumeFile's command,
// and Preload and Unload over a kit-made piece with pictures.
#include "expr/sf_jump.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/jmp.h"
#include "core/mem/mem.h"
#include "core/mem/mg.h"
#include "core/store/rm_load.h"
#include "display/bmcache.h"
#include "engine/exkernel.h"
#include "tests/display/pig_piece_fixture.h"
#include "tests/expr/compile_fixture.h"
#include "tests/support/traced.h"
#include "tools/piecekit/piecekit.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/dospath.h"
#include "win/kernel/global.h"
#include "win/user/testhost.h"

namespace pgn_test {
namespace {

// The text a command's block holds, by its handle.
std::string block_text(uint32_t handle) {
  const auto h = static_cast<win::HGLOBAL>(handle);
  const auto* p = static_cast<const char*>(win::GlobalLock(h));
  std::string text = p ? p : "<none>";
  win::GlobalUnlock(h);
  return text;
}

class SfJumpTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    pgn_player_resources_register();
    ASSERT_EQ(ev_sfunc_init(), 1);
    ASSERT_EQ(fsp_init(), 1);
    ASSERT_EQ(fs_init(), 1);
    win::drive_map('C', root_);
    exkernel_reset();
  }
  void TearDown() override {
    drop_pending();
    if (host_) {
      win::gdi_detach();
      host_.reset();
    }
    fs_term();
    fsp_term();
    win::drive_unmap('C');
    ev_sfunc_term();
    CompileTest::TearDown();
  }
  // Alerts answer their first button when the empty script ends.
  void with_screen() {
    host_ = std::make_unique<win::UserTestHost>("");
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::ctl_attach();
  }
  // The posted command's block, freed without running it.
  static void drop_pending() {
    const EngineCommand* c = exkernel_pending();
    if (c->kind == CMD_CALL && c->argument) mem_free(mem_handle_ref(c->argument));
    exkernel_reset();
  }

  std::unique_ptr<win::UserTestHost> host_;
};

TEST_F(SfJumpTest, EvalCompilesWithTheCharactersGivenAndReportsItsStatus) {
  struct Case {
    const char* text;  // run as one expression
    const char* result;
    const char* status;
    const char* message;
  };
  const Case cases[] = {
      {"Eval(\"1,5\", \",\")", "r:1.5", "i:0", "s:"},
      {"Eval(\"1.5 + 1\")", "r:2.5", "i:0", "s:"},
      // A decimal comma makes ";" the list character.
      {"Eval(\"SubStr(\\\"abcdef\\\"; 0; 2)\", \",\")", "s:ab", "i:0", "s:"},
      {"Eval(\"SubStr(\\\"abcdef\\\"| 0| 2)\", \".\", \"|\")", "s:ab", "i:0", "s:"},
      {"Eval(\"\")", "s:", "i:0", "s:"},
      {"Eval(\"x := 4\")", "s:", "i:12", "s:Improper assignment."},
      {"EvalAssign(\"x := 4\")", "i:4", "i:0", "s:"},
  };
  for (const Case& c : cases) {
    exvar_thin_reset();
    EXPECT_EQ(value_of(c.text), c.result) << c.text;
    EXPECT_EQ(value_of("EvalStatus"), c.status) << c.text;
    EXPECT_EQ(value_of("EvalMessage"), c.message) << c.text;
  }
  exvar_thin_reset();
  EXPECT_EQ(value_of("Eval(\"x := 4\") ^ x"), "s:0") << "Eval assigns nothing";
  EXPECT_EQ(value_of("EvalAssign(\"x := 4\") ^ x"), "s:44");
}

TEST_F(SfJumpTest, ACompileErrorGivesTheEmptyValueWithItsNumberAndText) {
  struct Case {
    const char* text;
    const char* status;
    const char* message;
  };
  const Case cases[] = {
      {"Eval(\"1 +\")", "i:14", "s:Operand missing."},
      {"Eval(\"2 * Nothing(1)\")", "i:21", "s:Function 'Nothing()' is not defined."},
      {"EvalAssign(\"1,5\")", "i:5", "s:Syntax error."},  // "," lists, but not here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_of(c.text), "s:") << c.text;
    EXPECT_EQ(value_of("EvalStatus"), c.status) << c.text;
    EXPECT_EQ(value_of("EvalMessage"), c.message) << c.text;
  }
}

TEST_F(SfJumpTest, JumpFileWithoutANameShowsAlert28AndTheCalculationGoesOn) {
  with_screen();
  for (const char* call : {"JumpFile(\"\")", "JumpFileReturn(\"C:\\\\PIECES\\\\\")"}) {
    exvar_thin_reset();
    Value out;
    const std::string alert =
        traced("alert", [&] { EXPECT_EQ(run(std::string(call) + "\rx := 5", &out), 0) << call; });
    ev_free_value(&out);
    EXPECT_NE(alert.find("JumpFile function cancelled.  No filename is specified."),
              std::string::npos)
        << call << ": " << alert;
    EXPECT_EQ(exkernel_pending()->kind, CMD_NONE) << call;
    EXPECT_EQ(value_of("x"), "i:5") << call;
  }
}

TEST_F(SfJumpTest, ARecordsFolderIsMadeWithTheFoldersItLacks) {
  with_screen();
  Value out;
  traced("alert",
         [&] { EXPECT_EQ(run("JumpFileReturn(\"B\", \"\", \"C:\\\\REC\\\\SUB\")", &out), 0); });
  ev_free_value(&out);
  EXPECT_TRUE(std::filesystem::is_directory(host("REC/SUB")));
}

TEST_F(SfJumpTest, ARecordsFolderThatCannotBeHadCancelsTheJump) {
  with_screen();
  write("BLOCK", "a file where a folder would go");
  struct Case {
    const char* folder;  // as the expression writes it
    const char* text;
  };
  const Case cases[] = {
      {"C:\\\\BLOCK\\\\SUB",
       "JumpFile function cancelled.  Error creating folders specified in "
       "Records Folder."},
      {"Q:\\\\REC", "JumpFile function cancelled.  Records Folder specified not on-line."},
  };
  for (const Case& c : cases) {
    Value out;
    const std::string alert = traced("alert", [&] {
      EXPECT_EQ(run(std::string("JumpFile(\"B\", \"\", \"") + c.folder + "\")", &out), 0);
    });
    ev_free_value(&out);
    EXPECT_NE(alert.find(c.text), std::string::npos) << c.folder << ": " << alert;
    EXPECT_EQ(exkernel_pending()->kind, CMD_NONE) << c.folder;
  }
}

TEST_F(SfJumpTest, ResumeFilePostsItsFileByHandleAndEndsTheCalculation) {
  Value out;
  EXPECT_EQ(run("x := 1\rResumeFile(\"C:\\\\SAVED\\\\R.PQ0\")\rx := 5", &out), 0);
  ev_free_value(&out);
  EXPECT_EQ(value_of("x"), "i:1") << "the statement after it did not run";
  const EngineCommand* c = exkernel_pending();
  ASSERT_EQ(c->kind, CMD_CALL);
  EXPECT_EQ(c->function, &sfjump_run_resume);
  ASSERT_NE(c->argument, 0u);
  EXPECT_LT(c->argument, 0x10000u) << "a handle, not an address";
  EXPECT_EQ(block_text(c->argument), "C:\\SAVED\\R.PQ0");
  // Without the file the command does nothing, and frees its block.
  const uint32_t blocks = win::global_block_count();
  sfjump_run_resume(static_cast<int32_t>(c->argument));
  EXPECT_EQ(win::global_block_count(), blocks - 1);
  exkernel_reset();
}

TEST_F(SfJumpTest, ResumeFileNamingNoFileStillEndsTheCalculation) {
  // A folder, not a file: the command finds nothing to resume.
  for (const std::string& file : {std::string("C:\\\\PIECES\\\\")}) {
    exvar_thin_reset();
    Value out;
    EXPECT_EQ(run("x := 1\rResumeFile(\"" + file + "\")\rx := 5", &out), 0) << file;
    ev_free_value(&out);
    EXPECT_EQ(value_of("x"), "i:1") << file;
    const EngineCommand* c = exkernel_pending();
    ASSERT_EQ(c->kind, CMD_CALL) << file;
    const uint32_t blocks = win::global_block_count();
    sfjump_run_resume(static_cast<int32_t>(c->argument));
    EXPECT_EQ(win::global_block_count(), blocks - 1) << file;
    EXPECT_EQ(jmp_stack_group(), nullptr) << file;
    exkernel_reset();
  }
}

// A command already pending keeps its place; the engine traces the one
// refused, whose block is freed, and the calculation still ends.
TEST_F(SfJumpTest, AJumpPostedBehindAPendingCommandIsDroppedAndTraced) {
  // The first jump's file specs make the file-spec table: counted from the second.
  (void)value_of("JumpFileReturn(\"C:\\\\B.Q4R\")");
  drop_pending();
  for (const char* call : {"JumpFileReturn(\"C:\\\\B.Q4R\")", "ResumeFile(\"C:\\\\R.PQ0\")"}) {
    exvar_thin_reset();
    EXPECT_EQ(value_of("x := 1"), "i:1");  // x made before the count
    EngineCommand first = {};
    first.kind = CMD_QUIT;
    ASSERT_EQ(exkernel_post_command(&first), 1);
    const uint32_t blocks = win::global_block_count();
    Value out;
    const std::string lines = traced("engine", [&] {
      EXPECT_EQ(run(std::string("x := 1\r") + call + "\rx := 5", &out), 0) << call;
    });
    ev_free_value(&out);
    EXPECT_TRUE(lines.starts_with("engine: drop call ")) << call << ": " << lines;
    EXPECT_EQ(value_of("x"), "i:1") << call;
    EXPECT_EQ(win::global_block_count(), blocks) << call;
    EXPECT_EQ(exkernel_pending()->kind, CMD_QUIT) << call;
    exkernel_reset();
  }
}

TEST_F(SfJumpTest, ResumeFileNameIsEmptyWithoutAResumeFile) {
  EXPECT_EQ(value_of("ResumeFileName(\"C:\\\\NONE\\\\RESUME.PQ0\")"), "s:");
  EXPECT_EQ(value_of("ResumeFileName()"), "s:");
}

// --- Jumps between kit-made pieces ----------------------------------------------------------

std::string path_of(const FileSpecRoot* spec) {
  char path[FSP_PATH_MAX] = {};
  if (spec) fsp_get_path(spec, path, sizeof path);
  return path;
}

// Pieces A and B in C:\, a library LIB.Q4R (no piece), A running; alerts
// and the Open dialog end with the empty script, as a cancel would.
class PieceJumpTest : public PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    ASSERT_EQ(ev_sfunc_init(), 1);
    jmp_stack_term();
    exkernel_reset();
    screen_ = std::make_unique<win::UserTestHost>("");
    for (const char* name : {"A.Q4R", "B.Q4R"}) put(name, piece_bytes("PCRS"));
    put("LIB.Q4R", piece_bytes("PLIB"));
    ASSERT_EQ(open_piece(spec("C:\\A.Q4R"), nullptr, 0), 0);
  }
  void TearDown() override {
    const EngineCommand* c = exkernel_pending();
    if (c->kind == CMD_CALL && c->argument) mem_free(mem_handle_ref(c->argument));
    exkernel_reset();
    close_piece(0);
    jmp_stack_term();
    screen_.reset();
    ev_sfunc_term();
    ev_error_word = 0;
    PieceTest::TearDown();
  }
  static pk::Bytes piece_bytes(const char* tag) {
    pk::Piece p = pk::sample_piece(pk::Order::little);
    p.tag = tag;
    return pk::write_piece(p);
  }
  // Calls the function with text arguments: its result as text, the error
  // word it left (and clears).
  static std::string call(int16_t id, std::vector<std::string> texts, int16_t* error = nullptr) {
    std::vector<Value> args;
    for (const std::string& t : texts) {
      Value v;
      ev_set_string(&v, t.c_str());
      args.push_back(v);
    }
    Value out;
    ev_clear_value(&out);
    ev_error_word = 0;
    ev_sfunc_call(0, id, static_cast<int16_t>(args.size()), args.data(), &out);
    if (error) *error = ev_error_word;
    ev_error_word = 0;
    for (Value& v : args) ev_free_value(&v);
    ev_convert(&out, VT_STRING);
    std::string text = ev_string_address(&out) ? ev_string_address(&out) : "";
    ev_free_value(&out);
    return text;
  }
  // Runs the posted command as the engine would after its step.
  static void run_posted() {
    EngineCommand command = *exkernel_pending();
    ASSERT_EQ(command.kind, CMD_CALL);
    exkernel_reset();
    exkernel_run_command(&command);
  }
  // A resume file at the DOS path holding one entry, the piece with its
  // records spec beside it.
  void write_resume(const std::string& path, const std::string& piece) {
    FileSpecOwner records{fsp_dup(open_current_piece.records)};
    ASSERT_EQ(jmp_stack_push(spec(piece), records.get(), "score*"), 1);
    ASSERT_EQ(jmp_stack_write(spec(path)), 0);
    jmp_stack_term();
  }

  std::unique_ptr<win::UserTestHost> screen_;
};

TEST_F(PieceJumpTest, JumpFileReturnEndsTheCalculationAndItsCommandPushesThePieceLeft) {
  int16_t error = 0;
  EXPECT_EQ(call(SFUNC_ID_JUMP_FILE_RETURN, {"B", "score*, name"}, &error), "0");
  EXPECT_EQ(error, EVERR_RT_ABORTED);
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\A.Q4R") << "nothing happens before the step";
  run_posted();
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\B.Q4R");
  ASSERT_EQ(jmp_stack_count(), 1);
  FileSpecRoot* piece = nullptr;
  FileSpecRoot* records = nullptr;
  char list[JMP_LIST_SIZE] = {};
  ASSERT_EQ(jmp_stack_pop(&piece, &records, list, sizeof list), 1);
  FileSpecOwner p{piece}, r{records};
  EXPECT_EQ(path_of(piece), "C:\\A.Q4R");
  EXPECT_STREQ(list, "score*, name");
}

TEST_F(PieceJumpTest, JumpFileLeavesNothingToReturnTo) {
  int16_t error = 0;
  EXPECT_EQ(call(SFUNC_ID_JUMP_FILE, {"C:\\B.Q4R"}, &error), "0");
  EXPECT_EQ(error, EVERR_RT_ABORTED);
  run_posted();
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\B.Q4R");
  EXPECT_EQ(jmp_stack_is_empty(), 1);
}

TEST_F(PieceJumpTest, ARecordsFolderGivenHoldsTheTargetsRecords) {
  struct Case {
    const char* folder;
    const char* records;
  };
  // A folder without a drive is taken from the piece left's.
  const Case cases[] = {{"C:\\REC\\SUB", "C:\\REC\\SUB\\B."}, {"NEAR", "C:\\NEAR\\B."}};
  for (const Case& c : cases) {
    call(SFUNC_ID_JUMP_FILE, {"B", "", c.folder});
    run_posted();
    EXPECT_EQ(path_of(open_current_piece.piece), "C:\\B.Q4R") << c.folder;
    EXPECT_TRUE(path_of(open_current_piece.records).starts_with(c.records))
        << c.folder << ": " << path_of(open_current_piece.records);
    close_piece(0);
    ASSERT_EQ(open_piece(spec("C:\\A.Q4R"), nullptr, 0), 0);
  }
  EXPECT_TRUE(std::filesystem::is_directory(host("NEAR")));
}

TEST_F(PieceJumpTest, ResumeFileJumpsToTheStoredPieceAndThenDeletesTheFile) {
  write_resume("C:\\SAVE.PQ0", "C:\\B.Q4R");
  EXPECT_EQ(call(SFUNC_ID_RESUME_FILE_NAME, {"C:\\SAVE.PQ0"}), "B.Q4R");
  int16_t error = 0;
  EXPECT_EQ(call(SFUNC_ID_RESUME_FILE, {"C:\\SAVE.PQ0"}, &error), "0");
  EXPECT_EQ(error, EVERR_RT_ABORTED);
  const std::string lines = traced("jump", [] { run_posted(); });
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\B.Q4R");
  EXPECT_FALSE(std::filesystem::exists(host("SAVE.PQ0")));
  EXPECT_EQ(lines,
            "jump: to \"C:\\B.Q4R\" flags 8 -> 1\n"
            "jump: resume delete \"C:\\SAVE.PQ0\"\n");
  EXPECT_EQ(call(SFUNC_ID_RESUME_FILE_NAME, {"C:\\SAVE.PQ0"}), "");
}

TEST_F(PieceJumpTest, AResumeWhoseJumpFailsKeepsItsFileAndItsEntry) {
  write_resume("C:\\SAVE.PQ0", "C:\\LIB.Q4R");
  const auto before = std::filesystem::file_size(host("SAVE.PQ0"));
  call(SFUNC_ID_RESUME_FILE, {"C:\\SAVE.PQ0"});
  run_posted();
  EXPECT_EQ(path_of(open_current_piece.piece), "C:\\A.Q4R") << "the piece left runs again";
  ASSERT_TRUE(std::filesystem::exists(host("SAVE.PQ0")));
  EXPECT_EQ(std::filesystem::file_size(host("SAVE.PQ0")), before);
  EXPECT_EQ(call(SFUNC_ID_RESUME_FILE_NAME, {"C:\\SAVE.PQ0"}), "LIB.Q4R");
  EXPECT_EQ(jmp_stack_group(), nullptr) << "the piece had no stack, and has none";
}

// The bytes of the running piece's return stack.
std::vector<uint8_t> stack_bytes() {
  const MemBlockRef group = jmp_stack_group();
  return group ? std::vector<uint8_t>(group, group + mg_size(group)) : std::vector<uint8_t>{};
}

TEST_F(PieceJumpTest, AResumeThatFailsLeavesTheRunningPiecesOwnStack) {
  write_resume("C:\\FAILS.PQ0", "C:\\LIB.Q4R");
  {
    // A stored stack of no entries.
    FileSpecOwner records{fsp_dup(open_current_piece.records)};
    ASSERT_EQ(jmp_stack_push(spec("C:\\B.Q4R"), records.get(), nullptr), 1);
    FileSpecRoot* piece = nullptr;
    FileSpecRoot* rec = nullptr;
    ASSERT_EQ(jmp_stack_pop(&piece, &rec, nullptr, 0), 1);
    FileSpecOwner p{piece}, r{rec};
    ASSERT_EQ(jmp_stack_write(spec("C:\\EMPTY.PQ0")), 0);
    jmp_stack_term();
  }
  put("DAMAGED.PQ0", pk::Bytes{1, 2, 3, 4});
  struct Case {
    const char* file;
    const char* lines;  // of the resume file (none is deleted)
  };
  const Case cases[] = {
      {"C:\\FAILS.PQ0", ""},
      {"C:\\EMPTY.PQ0", ""},
      {"C:\\DAMAGED.PQ0", "jump: resume refused \"C:\\DAMAGED.PQ0\"\n"},
      {"C:\\NONE.PQ0", ""},
  };
  for (const Case& c : cases) {
    const char* file = c.file;
    FileSpecOwner records{fsp_dup(open_current_piece.records)};
    ASSERT_EQ(jmp_stack_push(spec("C:\\B.Q4R"), records.get(), "own"), 1);
    ASSERT_EQ(jmp_stack_push(spec("C:\\LIB.Q4R"), records.get(), nullptr), 1);
    const std::vector<uint8_t> before = stack_bytes();
    call(SFUNC_ID_RESUME_FILE, {file});
    std::string lines = traced("jump", [] { run_posted(); });
    std::string resume_lines;
    for (size_t at = lines.find("jump: resume "); at != std::string::npos;
         at = lines.find("jump: resume ", at + 1))
      resume_lines += lines.substr(at, lines.find('\n', at) + 1 - at);
    EXPECT_EQ(resume_lines, c.lines) << file;
    EXPECT_EQ(path_of(open_current_piece.piece), "C:\\A.Q4R") << file;
    EXPECT_EQ(stack_bytes(), before) << file;
    jmp_stack_term();
  }
  EXPECT_TRUE(std::filesystem::exists(host("FAILS.PQ0")));
  EXPECT_TRUE(std::filesystem::exists(host("EMPTY.PQ0")));
}

TEST_F(PieceJumpTest, AResumeEntryWithAnEmptyListCarriesTheSystemVariables) {
  struct Case {
    const char* list;  // null: the entry has none
    bool carried;
  };
  const Case cases[] = {{"", true}, {nullptr, false}};
  for (const Case& c : cases) {
    FileSpecOwner records{fsp_dup(open_current_piece.records)};
    ASSERT_EQ(jmp_stack_push(spec("C:\\B.Q4R"), records.get(), c.list), 1);
    ASSERT_EQ(jmp_stack_write(spec("C:\\SAVE.PQ0")), 0);
    jmp_stack_term();
    call(SFUNC_ID_RESUME_FILE, {"C:\\SAVE.PQ0"});
    const std::string lines = traced("var", [] { run_posted(); });
    EXPECT_EQ(path_of(open_current_piece.piece), "C:\\B.Q4R") << (c.list ? "\"\"" : "none");
    EXPECT_EQ(lines.find("UserName") != std::string::npos, c.carried) << lines;
    close_piece(0);
    ASSERT_EQ(open_piece(spec("C:\\A.Q4R"), nullptr, 0), 0);
  }
}

TEST_F(PieceJumpTest, ResumeFileWithoutAFileNamesTheOneBesideTheRecords) {
  FileSpecOwner resume{fsp_dup(open_current_piece.records)};
  jmp_resume_spec(resume.get());
  const std::string path = path_of(resume.get());
  ASSERT_TRUE(path.ends_with("RESUME.PQ0")) << path;
  EXPECT_EQ(call(SFUNC_ID_RESUME_FILE_NAME, {}), "");
  write_resume(path, "C:\\B.Q4R");
  EXPECT_EQ(call(SFUNC_ID_RESUME_FILE_NAME, {}), "B.Q4R");
  EXPECT_EQ(call(SFUNC_ID_RESUME_FILE_NAME, {""}), "B.Q4R");
  call(SFUNC_ID_RESUME_FILE, {});
  EXPECT_EQ(block_text(exkernel_pending()->argument), path);
}

// --- Preload and Unload ----------------------------------------------------------------------

// Node 7 a Decision with a Display inside, node 9 a Map of two Displays
// (one with a bitmap, one with a rectangle only), node 12 a Display with a
// bitmap, node 13 an Interaction with a bitmap and a response showing one,
// node 16 a Framework with a Display in its entry list and a page.
constexpr const char* kPreloadPiece = R"(dib 60 8 16 16
icon 1 Map
  icon 7 Decision "Choose"
    icon 8 Display "In the decision"
      picture 0 0 16 16
        bitmap 60 0 0
  icon 9 Map "Group"
    icon 10 Display "One"
      picture 0 0 16 16
        bitmap 60 0 0
    icon 11 Display "Two"
      picture 0 0 20 20
        rect 0 0 10 10
  icon 12 Display "Alone"
    picture 0 0 16 16
      bitmap 60 0 0
  icon 13 Interaction "Ask"
    picture 0 0 16 16
      bitmap 60 0 0
    icon 14 Map "Answer"
      response button
      icon 15 Display "Reply"
        picture 0 0 16 16
          bitmap 60 0 0
  icon 16 Framework "Frame"
    list 3
      icon 17 Display "Entry"
        picture 0 0 16 16
          rect 0 0 4 4
    icon 18 Map "Page"
      icon 19 Display "On the page"
        picture 0 0 16 16
          rect 0 0 4 4
)";

class PreloadTest : public PigPieceScreenTest {
 protected:
  void SetUp() override {
    PigPieceScreenTest::SetUp();
    ASSERT_EQ(ev_sfunc_init(), 1);
    pk::DescriptionError error;
    auto piece = pk::read_description(kPreloadPiece, std::nullopt, &error);
    ASSERT_TRUE(piece) << error.line << ": " << error.message;
    put("LOAD.Q4R", pk::write_piece(*piece));
    ASSERT_EQ(open_world("LOAD.Q4R"), 0);
    ceiling_ = mem_ceiling;
  }
  void TearDown() override {
    mem_ceiling = ceiling_;
    ev_sfunc_term();
    PigPieceScreenTest::TearDown();
  }
  static int32_t call(int16_t id, std::vector<int32_t> numbers) {
    std::vector<Value> args;
    for (int32_t n : numbers) {
      Value v;
      ev_set_integer(&v, n);
      args.push_back(v);
    }
    Value out;
    ev_clear_value(&out);
    ev_sfunc_call(0, id, static_cast<int16_t>(args.size()), args.data(), &out);
    EXPECT_EQ(out.type, VT_INTEGER);
    return ev_get_int(&out);
  }
  static int32_t icon(int16_t node) { return static_cast<int32_t>(nd_make_id(1, node)); }

  uint32_t ceiling_ = 0;
};

TEST_F(PreloadTest, CountsTheIconsItHandlesAndCachesBitmapsInModeOne) {
  struct Case {
    std::vector<int32_t> args;
    int32_t handled;
    int16_t cached;  // bitmap-cache entries afterwards
  };
  const Case cases[] = {
      {{icon(7)}, 1, 0},     // a Decision at the top: only itself
      {{icon(9)}, 3, 1},     // a Map: everything inside
      {{icon(9), 0}, 3, 0},  // loaded, no bitmap made
      {{icon(9), 1}, 3, 1}, {{icon(12)}, 1, 1},
      {{icon(13)}, 1, 1},    // an Interaction at the top: not its responses
      {{icon(16)}, 2, 0},    // a Framework at the top: its entry list, not its pages
      {{icon(1)}, 14, 5},    // the root Map: its Decision's paths and the rest too
      {{0x7FFF0001}, 0, 0},  // no such icon
  };
  for (const Case& c : cases) {
    bmcache_flush();
    EXPECT_EQ(call(SFUNC_ID_PRELOAD, c.args), c.handled) << c.args[0];
    EXPECT_EQ(bmcache_count(), c.cached) << c.args[0];
    bmcache_flush();
    EXPECT_EQ(call(SFUNC_ID_NET_PRELOAD, c.args), c.handled) << c.args[0];
  }
}

TEST_F(PreloadTest, AWalkThatRunsOutOfBudgetStopsAndAnswersNegated) {
  // Every page in memory, no picture: then a budget of the ceiling less the
  // records, less the reserve of 64 KB, of 8 bytes, which no picture fits.
  EXPECT_EQ(call(SFUNC_ID_PRELOAD, {icon(1), 0}), 14);
  rm_purge_all();
  mem_ceiling = rm_memory_in_use() + 65536 + 8;
  EXPECT_EQ(call(SFUNC_ID_PRELOAD, {icon(9)}), -1) << "the Map, then its first picture";
  EXPECT_EQ(bmcache_count(), 0);
  EXPECT_EQ(call(SFUNC_ID_PRELOAD, {icon(7)}), 1) << "a Decision loads nothing of its own";
}

TEST_F(PreloadTest, AWalkNestedTooDeepStopsAtItsDepthAndAnswersNegated) {
  // Maps nested 300 deep under the root, a Display at the bottom.
  std::string text = "dib 60 8 16 16\nicon 1 Map\n";
  constexpr int kDeep = 300;
  for (int i = 0; i < kDeep; ++i)
    text += std::string(2 * (i + 1), ' ') + "icon " + std::to_string(2 + i) + " Map\n";
  text += std::string(2 * (kDeep + 1), ' ') + "icon " + std::to_string(2 + kDeep) + " Display\n";
  pk::DescriptionError error;
  auto piece = pk::read_description(text, std::nullopt, &error);
  ASSERT_TRUE(piece) << error.line << ": " << error.message;
  put("DEEP.Q4R", pk::write_piece(*piece));
  ASSERT_EQ(open_world("DEEP.Q4R", 2), 0);
  // The root and the Maps of 256 lists entered are handled; the walk stops
  // at the next list.
  EXPECT_EQ(call(SFUNC_ID_PRELOAD, {static_cast<int32_t>(nd_make_id(2, 1))}), -257);
  EXPECT_EQ(call(SFUNC_ID_UNLOAD, {static_cast<int32_t>(nd_make_id(2, 1))}), 0);
  EXPECT_EQ(call(SFUNC_ID_PRELOAD, {static_cast<int32_t>(nd_make_id(2, 1 + kDeep - 250))}), 252)
      << "a walk started lower reaches the bottom";
}

TEST_F(PreloadTest, UnloadDropsAnIconsBitmapsAndMinusOneEmptiesTheCache) {
  EXPECT_EQ(call(SFUNC_ID_PRELOAD, {icon(1)}), 14);
  ASSERT_EQ(bmcache_count(), 5);
  EXPECT_EQ(call(SFUNC_ID_UNLOAD, {icon(12)}), 0);
  EXPECT_EQ(bmcache_count(), 4);
  EXPECT_EQ(call(SFUNC_ID_UNLOAD, {icon(9)}), 0) << "a Map unloads what is inside";
  EXPECT_EQ(bmcache_count(), 3);
  EXPECT_EQ(call(SFUNC_ID_UNLOAD, {icon(13)}), 0) << "an Interaction its own picture only";
  EXPECT_EQ(bmcache_count(), 2);
  EXPECT_EQ(call(SFUNC_ID_UNLOAD, {icon(7)}), 0) << "a Decision unloads nothing";
  EXPECT_EQ(bmcache_count(), 2);
  EXPECT_EQ(call(SFUNC_ID_UNLOAD, {-1}), 0);
  EXPECT_EQ(bmcache_count(), 0);
  EXPECT_EQ(rm_loaded_bytes(), 0u) << "every unlocked record dropped";
}

}  // namespace
}  // namespace pgn_test
