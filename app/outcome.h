// How a run of the player ends: its exit status and what it says on
// standard error (README, "Exit statuses").
#pragma once
#include <string>
#include <vector>

namespace app {

inline constexpr int kExitOk = 0;
// The run failed: headless, no piece opened (and the learner did not cancel
// the Open dialog); or a screenshot was not written.
inline constexpr int kExitFailed = 1;
// The command line, the script or a folder was refused: the run did not start.
inline constexpr int kExitRefused = 2;

struct RunEnd {
  bool headless = false;
  bool piece_opened = false;                   // a piece opened at some time in the run
  bool declined = false;                       // the learner cancelled the Open dialog
  std::string command_line;                    // the piece as it was named ("": none)
  std::string last_alert;                      // the last message box's text, UTF-8
  std::vector<std::string> screenshot_errors;  // "screenshot PATH: WHY"
  int program_status = 0;                      // what the program itself answered
};

struct RunReport {
  int status = kExitOk;
  std::vector<std::string> lines;  // for standard error, without the program's name
};

RunReport report_run_end(const RunEnd& end);

}  // namespace app
