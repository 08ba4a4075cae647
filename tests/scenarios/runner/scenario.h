// Scenario tests: a folder of tests/scenarios/ describes one or more runs of
// the player, headless, with the piece the piece kit makes, an input
// script, the trace lines expected and the screenshots expected. README
// ("Scenario tests") says how to write one; this is the runner's model.
#pragma once
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scenario {

// An error in a file of the scenario, with its line (0: the file as a whole).
struct FileError {
  int line = 0;
  std::string message;
};

// --- The manifest (manifest.txt) ---------------------------------------------------------

// How the expected trace lines meet the output.
enum class Match {
  in_order,  // each line appears, in this order, among other lines
  exact,     // the output is these lines, one for one
};

// One run of the player. The runs of a scenario share their folders: the
// piece's folder (drive C:, the current folder) and the Windows folder.
struct Run {
  int number = 1;
  std::vector<std::string> kit;            // the kit's command line; empty: no piece made first
  std::string piece;                       // the piece's file name in the run folder; empty: none
  bool named = true;                       // the piece is named on the player's command line
  std::string input;                       // the input script, a file of the scenario
  std::vector<std::string> files;          // files put beside the piece, kept for later runs
  std::vector<std::string> windows_files;  // files put into the Windows folder
  // Symbolic links made in the run folder before the run: its name there,
  // the target as written (it may lead out of the folder, or to nothing).
  std::vector<std::pair<std::string, std::string>> links;
  // After the run, the file at a path of the run folder ('/' between its
  // folders) holds exactly the bytes of a file of the scenario.
  std::vector<std::pair<std::string, std::string>> compare;
  std::string trace;                 // --trace
  std::string screen;                // --screen
  std::string screenshot;            // --screenshot: a PNG written at the end
  std::vector<std::string> options;  // further options of the player
  int exit = 0;                      // the player's exit status
  std::string expected;              // the trace lines expected, a file of the scenario
  Match match = Match::in_order;
};

struct Scenario {
  std::string known_failure;  // why the scenario fails for now; empty: it passes
  std::vector<Run> runs;
};

// The scenario a manifest describes, or nothing with the error.
std::optional<Scenario> parse_manifest(const std::string& text, FileError* error);

// Splits a value into words: blanks separate them; "..." holds blanks, with
// \" and \\ inside. False with a message for an open quote.
bool split_words(const std::string& text, std::vector<std::string>* words, std::string* error);

// --- The trace lines expected ------------------------------------------------------------

// One line of an expected file.
struct Expectation {
  enum class Kind {
    line,       // an output line matches the pattern
    forbidden,  // no output line matches it
  };
  Kind kind = Kind::line;
  std::string pattern;  // a whole line; * matches any characters, \* a star
  int line = 0;         // in the expected file
};

std::optional<std::vector<Expectation>> parse_expected(const std::string& text, Match match,
                                                       FileError* error);
bool pattern_matches(const std::string& pattern, const std::string& line);

struct TraceCheck {
  bool ok = false;
  std::string report;  // on a failure: what differs, readable
};
// `name` is the expected file's name, for the report.
TraceCheck check_trace(const std::vector<Expectation>& expected,
                       const std::vector<std::string>& output, Match match,
                       const std::string& name);

// --- Running ------------------------------------------------------------------------------

struct Paths {
  std::string player;    // the player program (tivply16)
  std::string kit;       // the piece kit's program
  std::string scenario;  // the scenario's folder
  std::string work;      // a folder of the build for the runs, emptied first
};

// Runs every run of the scenario and checks it; what failed goes to `out`.
// True when the scenario passes (a known failure passes while it fails).
bool run_scenario(const Paths& paths, std::ostream& out);

}  // namespace scenario
