#include "app/outcome.h"

#include "win/host/printable.h"

namespace app {

RunReport report_run_end(const RunEnd& end) {
  RunReport report;
  report.status = end.program_status;
  for (const std::string& e : end.screenshot_errors) {
    report.lines.push_back(win::host::printable(e));
    report.status = kExitFailed;
  }
  // A window shows its boxes to the learner; a headless run has only this.
  // A learner who cancelled the Open dialog ended the run as chosen.
  if (end.headless && !end.piece_opened && !end.declined) {
    std::string why = !end.last_alert.empty()    ? end.last_alert
                      : end.command_line.empty() ? std::string("none was named")
                                                 : "\"" + end.command_line + "\" did not open";
    // The piece's name and the alert's text that names it came from outside.
    report.lines.push_back(win::host::printable("no piece was opened: " + why));
    report.status = kExitFailed;
  }
  return report;
}

}  // namespace app
