// The program's start-up gives the variables their view of the worlds: the
// names of the piece the command line names resolve while it runs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/files/context.h"
#include "core/frame/main.h"
#include "expr/var.h"
#include "main_fixture.h"
#include "tools/piecekit/piecekit.h"
#include "win/kernel/time.h"

namespace {

// What the variables resolved once the piece was open.
struct Seen {
  int16_t world = 0;
  int16_t total = 0, score = 0, missing = -1;
};

// Looks up the names the first time the loop asks for input with a piece
// open, then closes the window.
class ProbeBackend final : public win::host::Backend {
 public:
  explicit ProbeBackend(Seen* seen) : seen_(seen) {}
  std::string_view name() const override { return "probe"; }
  bool open(win::host::Screen& screen, std::string_view) override {
    screen.pixels.assign(static_cast<size_t>(screen.width) * screen.height, 0);
    return true;
  }
  void set_title(std::string_view) override {}
  bool next_event(win::host::Event& event, uint32_t) override {
    if (sent_) return false;
    if (const int16_t world = piece_context_world()) {
      seen_->world = world;
      seen_->total = var_find(world, "TOTAL");
      seen_->score = var_find(world, "score");
      seen_->missing = var_find(world, "Other");
    }
    sent_ = true;
    event = win::host::Event{};
    event.kind = win::host::Event::Kind::quit_request;
    return true;
  }
  std::optional<uint32_t> next_event_due() const override {
    return sent_ ? std::nullopt : std::optional<uint32_t>(win::GetTickCount());
  }
  void present(const win::host::Screen&) override {}

 private:
  Seen* seen_;
  bool sent_ = false;
};

using MainVariablesTest = pgn_test::MainFixture;

TEST_F(MainVariablesTest, ThePiecesVariableNamesResolveWhileItRuns) {
  pk::Piece piece;
  piece.node_count = 8;
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_CALC, 1, 0, 0, "Intro");
  pk::add_variables(piece, {{1, "Total", pk::stored_integer(piece.order, 3)}, {2, "Score", {}}});
  ASSERT_TRUE(pk::save(host("VARS.Q4R"), pk::write_piece(piece)));
  command_line_ = "W:\\VARS.Q4R";

  Seen seen;
  const pgn_test::WinMainRun run = run_winmain_on(std::make_unique<ProbeBackend>(&seen));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(seen.world, 1);
  EXPECT_EQ(seen.total, 1);
  EXPECT_EQ(seen.score, 2);
  EXPECT_EQ(seen.missing, 0);
}

}  // namespace
