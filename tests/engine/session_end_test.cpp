// How a run ends with the learner's records open: the end of the session
// (SIGTERM, SIGHUP, the script's fallback) saves and closes them as the
// close does, and a long typed text is taken well before the fallback.
#include <gtest/gtest.h>

#include <string>

#include "engine/exrec.h"
#include "tests/core/main_fixture.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/piecekit_expr.h"
#include "win/kernel/trace.h"

namespace {

class SessionEndTest : public pgn_test::MainFixture {
 protected:
  void SetUp() override {
    MainFixture::SetUp();
    // A piece that keeps records and waits a minute.
    pk::Piece piece;
    piece.node_count = 9;
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7).common[0] = pk::kRootResume;
    pk::set_wait_time(pk::add_icon(piece, 7, ND_WAIT, 1, 0, 0, "Minute"), "60");
    pk::DescriptionError error;
    ASSERT_TRUE(pk::compile_expressions(piece, &error)) << error.message;
    ASSERT_TRUE(pk::save(host("KEEPS.Q4R"), pk::write_piece(piece)));
    command_line_ = "W:\\KEEPS.Q4R";
    win::trace_enable("records,engine");
  }
  void TearDown() override {
    win::trace_disable("records,engine");
    MainFixture::TearDown();
  }
};

// The session's end saves the records, ends the session and lets go of its
// file spec before the terminate list frees the pool of file specs.
TEST_F(SessionEndTest, TheEndOfTheSessionSavesAndClosesTheRecords) {
  const pgn_test::WinMainRun run = run_winmain_on(end_session_backend());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.channel("records"), (std::vector<std::string>{
                                        "resume W:\\Q4W_DATA\\KEEPS.rec 5002",
                                        "begin W:\\Q4W_DATA\\KEEPS.rec 0",
                                        "save W:\\Q4W_DATA\\KEEPS.rec 0",
                                        "end W:\\Q4W_DATA\\KEEPS.rec 0",
                                    }));
  EXPECT_EQ(exrec_is_open(), 0);
  EXPECT_EQ(exrec_spec(), nullptr);
}

// Keys queued at one instant cost the headless clock nothing while the
// player only looks for input: 8,000 typed characters and the close after
// them are taken, and the close saves, long before the session's end.
TEST_F(SessionEndTest, ALongTypedTextIsTakenBeforeTheScriptsEnd) {
  const pgn_test::WinMainRun run = run_winmain("type \"" + std::string(8000, 'a') + "\"\nclose\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.count("engine", "close"), 1);
  EXPECT_EQ(run.count("records", "save W:\\Q4W_DATA\\KEEPS.rec 0"), 1);
  // Looking for input costs no time: only the program's own reads of the
  // clock move it, a few milliseconds in all (10 s before).
  EXPECT_LE(win::GetTickCount() - run.start_tick, 10u);
}

}  // namespace
