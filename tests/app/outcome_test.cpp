// How a run ends: the exit status and what standard error is told.
#include "app/outcome.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Each case sets only the fields it is about and leaves the others at RunEnd's defaults, so the
// table shows which field decides the status and the lines.
TEST(RunEnd, HeadlessWithoutAPieceFailsAndSaysWhy) {
  const std::string alert =
      "The file \"X.Q4R\" cannot be opened because the following error has occurred: no such "
      "file or directory.";
  using End = app::RunEnd;
  struct Case {
    const char* what;
    std::function<void(End&)> set;
    int status;
    Lines lines;
  } cases[] = {
      {"a piece opened",
       [](End& e) {
         e.headless = e.piece_opened = true;
         e.command_line = "x.q4r";
       },
       0,
       {}},
      {"its alert",
       [&](End& e) {
         e.headless = true;
         e.command_line = "x.q4r";
         // With both a name and an alert set, the alert is the reason given; the name serves only
         // when there is no alert.
         e.last_alert = alert;
       },
       1,
       {"no piece was opened: " + alert}},
      {"none named", [](End& e) { e.headless = true; }, 1, {"no piece was opened: none was named"}},
      {"the learner cancelled the Open dialog",
       [&](End& e) {
         // Declining outweighs the alert set below: status 0 and no line, though no piece opened.
         e.headless = e.declined = true;
         e.last_alert = alert;
       },
       0,
       {}},
      {"no alert",
       [](End& e) {
         e.headless = true;
         e.command_line = "x.q4r";
       },
       1,
       {"no piece was opened: \"x.q4r\" did not open"}},
      {"a window shows its alerts",
       [&](End& e) {
         // headless stays unset, so the same name and alert that fail a headless run give status 0
         // and no line here.
         e.command_line = "x.q4r";
         e.last_alert = alert;
       },
       0,
       {}},
      {"screenshots not written",
       [](End& e) {
         e.headless = e.piece_opened = true;
         // An opened piece does not hide these: each error becomes its own line, in order, and the
         // status is 1.
         e.screenshot_errors = {"screenshot a.png: cannot write a.png: No such file or directory",
                                "screenshot b.png: no window \"Help\""};
       },
       1,
       {"screenshot a.png: cannot write a.png: No such file or directory",
        "screenshot b.png: no window \"Help\""}},
      {"both",
       [](End& e) {
         // Two failures still give status 1, with the screenshot line before the piece's.
         e.headless = true;
         e.screenshot_errors = {"screenshot a.png: no window \"X\""};
       },
       1,
       {"screenshot a.png: no window \"X\"", "no piece was opened: none was named"}},
      {"control bytes of the piece's name, the alert and the screenshots",
       [](End& e) {
         e.headless = true;
         // The hex escape ends at the bracket, so this is one byte 0x1B; the expected line spells
         // it as four printable characters.
         e.command_line = "\x1B[2Jx.q4r";
         e.screenshot_errors = {"screenshot \x1B]0;t\x07.png: cannot write"};
       },
       1,
       {"screenshot \\x1B]0;t\\x07.png: cannot write",
        "no piece was opened: \"\\x1B[2Jx.q4r\" did not open"}},
      {"the program's own status",
       [](End& e) {
         e.piece_opened = true;
         e.program_status = 3;
       },
       3,
       {}},
  };
  for (const Case& c : cases) {
    // A fresh RunEnd for each case keeps one case's fields out of the next.
    End end;
    c.set(end);
    app::RunReport r = app::report_run_end(end);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.lines, c.lines) << c.what;
  }
}

}  // namespace
