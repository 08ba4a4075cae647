// The scenario runner: manifests, expected trace lines and their reports,
// and whole scenarios run against a stand-in player (a shell script that
// runs the scenario's input as shell commands).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/scenarios/runner/scenario.h"
#include "win/host/backend.h"
#include "win/host/png.h"

namespace {

namespace fs = std::filesystem;
using scenario::Expectation;
using scenario::FileError;
using scenario::Match;

// Checks the scenario runner in two layers. The first hands text from memory to parse_manifest,
// split_words, pattern_matches, parse_expected and check_trace and looks at the values and
// messages they give back. The second, built on the ScenarioRunTest fixture, writes a scenario
// folder to disk, calls run_scenario on it and reads the report, the return value and the files
// left in the work folder. Many reports are compared word for word, so a change to a message, a
// line number or the listing's layout has to be made here too.
std::optional<scenario::Scenario> manifest(const std::string& text, FileError* error = nullptr) {
  // Stands in when the caller passes no error, so parse_manifest gets an object to write to in
  // either case.
  FileError ignored;
  return scenario::parse_manifest(text, error ? error : &ignored);
}

// Without a [run N] section the top keys themselves describe one run, numbered 1. The comment on
// the text's first line leaves no trace in the result.
TEST(ScenarioManifest, TopKeysMakeOneRun) {
  auto s = manifest(
      "# a comment\n"
      "kit = piece --title \"Two words\"\n"
      "piece = SAMPLE.Q4R\n"
      "input = input.txt\n"
      "files = FONTMAP.TXT \"two words.txt\"\n"
      "trace = window,alert\n"
      "screen = 320x200x32\n"
      "screenshot = end.png\n"
      "options = --drive D:=media\n"
      "exit = 2\n"
      "expected = expected.txt\n"
      "match = exact\n"
      "named = no\n");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->known_failure, "");
  ASSERT_EQ(s->runs.size(), 1u);
  const scenario::Run& r = s->runs[0];
  EXPECT_EQ(r.number, 1);
  // The kit's value is split into words and the quotes are taken off: piece --title "Two words"
  // becomes three words, the last one with its blank inside.
  EXPECT_EQ(r.kit, (std::vector<std::string>{"piece", "--title", "Two words"}));
  EXPECT_EQ(r.piece, "SAMPLE.Q4R");
  EXPECT_EQ(r.input, "input.txt");
  EXPECT_EQ(r.files, (std::vector<std::string>{"FONTMAP.TXT", "two words.txt"}));
  EXPECT_EQ(r.trace, "window,alert");
  EXPECT_EQ(r.screen, "320x200x32");
  EXPECT_EQ(r.screenshot, "end.png");
  EXPECT_EQ(r.options, (std::vector<std::string>{"--drive", "D:=media"}));
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.expected, "expected.txt");
  EXPECT_EQ(r.match, Match::exact);
  EXPECT_FALSE(r.named);
}

// Keys before [run 1] are defaults for the runs, and a key inside a section replaces the default
// for that run alone. Run 2 overrides trace and expected, while run 3 falls back to the top's
// one.txt. The kit key is the exception to this inheritance.
TEST(ScenarioManifest, RunsTakeTheTopKeysAndTheirOwn) {
  auto s = manifest(
      "known-failure = waits for the engine\n"
      "kit = piece\n"
      "piece = P.Q4R\n"
      "trace = window\n"
      "expected = one.txt\n"
      "[run 1]\n"
      "input = first.txt\n"
      "[run 2]\n"
      "expected = two.txt\n"
      "trace = alert\n"
      "[run 3]\n"
      "kit = piece --big\n");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->known_failure, "waits for the engine");
  ASSERT_EQ(s->runs.size(), 3u);
  const auto& r = s->runs;
  EXPECT_EQ(r[0].number, 1);
  EXPECT_EQ(r[1].number, 2);
  EXPECT_EQ(r[2].number, 3);
  // The top's piece is made before the first run only.
  EXPECT_EQ(r[0].kit, (std::vector<std::string>{"piece"}));
  // An inherited kit would make the piece again before run 2. Run 3 has a kit because its own
  // section names one.
  EXPECT_TRUE(r[1].kit.empty());
  EXPECT_EQ(r[2].kit, (std::vector<std::string>{"piece", "--big"}));
  // Run 3 names a kit but no piece, which is accepted because the piece comes from the top keys.
  for (const auto& run : r) EXPECT_EQ(run.piece, "P.Q4R");
  EXPECT_EQ(r[0].input, "first.txt");
  // An input set in run 1 belongs to that run; it does not carry on into the next section.
  EXPECT_EQ(r[1].input, "");
  EXPECT_EQ(r[0].trace, "window");
  EXPECT_EQ(r[1].trace, "alert");
  EXPECT_EQ(r[0].expected, "one.txt");
  EXPECT_EQ(r[1].expected, "two.txt");
  EXPECT_EQ(r[2].expected, "one.txt");
  // Neither the top nor a section sets match, exit or named, so these are the defaults: in-order
  // matching, status 0 and named on.
  EXPECT_EQ(r[2].match, Match::in_order);
  EXPECT_EQ(r[2].exit, 0);
  EXPECT_TRUE(r[2].named);
}

// Each text holds one mistake, and the parser must refuse it with the exact line and message.
// Sections have to count up from 1 without gaps or repeats, which is why a lone [run 2] and a
// second [run 1] both fail. Options that the runner sets itself, such as --windir, or that have
// their own key, such as --trace, are refused in options.
TEST(ScenarioManifest, AWrongLineSaysWhereAndWhat) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"trace = window\nscreens = 1\n", 2,
       "unknown key \"screens\" (keys: kit, piece, input, files, windows-files, links, compare, "
       "trace, screen, screenshot, options, exit, expected, match, named, known-failure)"},
      {"[run 2]\n", 1, "a section is [run 1] here, not [run 2]"},
      {"[run 1]\n[run 1]\n", 2, "a section is [run 2] here, not [run 1]"},
      {"[runs]\n", 1, "a section is [run 1] here, not [runs]"},
      {"trace window\n", 1, "a line is key = value, not \"trace window\""},
      {"trace =\n", 1, "trace needs a value"},
      {"trace = a\ntrace = b\n", 2, "trace is given twice"},
      {"[run 1]\nknown-failure = x\n", 2,
       "known-failure is a key of the whole scenario: put it before [run 1]"},
      {"kit = piece\n", 1, "kit makes the piece that the key piece names"},
      {"kit = piece --title \"open\npiece = P\n", 1, "the quote has no end: piece --title \"open"},
      {"piece = ../P.Q4R\n", 1, "piece is a file name in the folder, not a path: \"../P.Q4R\""},
      {"input = ..\n", 1, "input is a file name in the folder, not a path: \"..\""},
      {"files = A.TXT b/C.TXT\n", 1, "files is a file name in the folder, not a path: \"b/C.TXT\""},
      {"windows-files = a/Q4W.INI\n", 1,
       "windows-files is a file name in the folder, not a path: \"a/Q4W.INI\""},
      {"links = OUT\n", 1, "links takes NAME=VALUE words, not \"OUT\""},
      {"links = =../x\n", 1, "links takes NAME=VALUE words, not \"=../x\""},
      {"links = a/OUT=../x\n", 1, "links is a file name in the folder, not a path: \"a/OUT\""},
      {"compare = A.TXT=\n", 1, "compare takes NAME=VALUE words, not \"A.TXT=\""},
      {"compare = ../A.TXT=a.txt\n", 1,
       "compare takes a path below the run folder, not \"../A.TXT\""},
      {"compare = OUT//A.TXT=a.txt\n", 1,
       "compare takes a path below the run folder, not \"OUT//A.TXT\""},
      {"compare = /A.TXT=a.txt\n", 1, "compare takes a path below the run folder, not \"/A.TXT\""},
      {"compare = A.TXT=s/a.txt\n", 1,
       "compare is a file name in the folder, not a path: \"s/a.txt\""},
      {"screenshot = shot.bmp\n", 1, "a screenshot's name ends in .png"},
      {"exit = 256\n", 1, "exit is a status from 0 to 255, not \"256\""},
      {"exit = two\n", 1, "exit is a status from 0 to 255, not \"two\""},
      {"match = loose\n", 1, "match is in-order or exact, not \"loose\""},
      {"named = maybe\n", 1, "named is yes or no, not \"maybe\""},
      {"options = --trace all\n", 1, "--trace is given by the key trace"},
      {"options = --windir w\n", 1, "--windir is the runner's own: every run has it"},
  };
  for (const Case& c : cases) {
    // A fresh error for each case keeps the line and message of an earlier one from satisfying the
    // checks.
    FileError error;
    EXPECT_FALSE(manifest(c.text, &error).has_value()) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

// Spaces and tabs separate words, and a run of them counts as one gap. Quotes join rather than
// split, so x"y z"w is the single word xy zw, and "" gives an empty word. Inside quotes a
// backslash escapes a quote or another backslash; outside them it stays, which lets C:\COURSE be
// written plainly.
TEST(ScenarioManifest, WordsSplitAtBlanksOutsideQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"--title \"Two words\"", {"--title", "Two words"}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"a \\\"b\\\" \\\\ c\"", {"a \"b\" \\ c"}},
      {"C:\\COURSE \"\"", {"C:\\COURSE", ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(scenario::split_words(c.text, &words, &error)) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
}

// A pattern has to cover the whole line, so "window: close" matches neither "window: closed" nor
// "a window: close". A star stands for any text, the empty one included, but the characters around
// it must be present: "alert: *" fails on "alert:" for want of the blank. A backslash makes a
// following star literal and is an ordinary character in C:\COURSE.
TEST(ScenarioTrace, PatternsMatchWholeLinesWithStars) {
  struct Case {
    const char* pattern;
    const char* line;
    bool matches;
  } cases[] = {
      {"window: close", "window: close", true},
      {"window: close", "window: closed", false},
      {"window: close", "a window: close", false},
      {"alert: *", "alert: box \"X\": text", true},
      {"alert: *", "alert:", false},
      {"*", "", true},
      {"a*b*c", "aXXbYYbc", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXcYY", false},
      {"*caption*\"Sample\"", "window: caption PGNMainClass \"Sample\"", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "aXb", false},
      {"C:\\COURSE", "C:\\COURSE", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scenario::pattern_matches(c.pattern, c.line), c.matches)
        << c.pattern << " / " << c.line;
}

// Comments and empty lines give no expectation but still count as lines. A leading ! marks a
// forbidden line, and a backslash before # or ! takes away that special meaning and is itself
// dropped.
TEST(ScenarioTrace, ExpectedFilesHoldLinesCommentsAndForbiddenLines) {
  FileError error;
  auto e = scenario::parse_expected(
      "# a comment\n"
      "\n"
      "window: open *\r\n"
      "!alert: *\n"
      "\\#not a comment\n"
      "\\!not forbidden\n"
      "  leading blanks stay\n",
      Match::in_order, &error);
  ASSERT_TRUE(e.has_value()) << error.message;
  ASSERT_EQ(e->size(), 5u);
  // Compares the pattern without its ! or escape, together with the line of the file it came from,
  // since check_trace prints that number in its report.
  auto is = [](const Expectation& x, Expectation::Kind kind, const char* pattern, int line) {
    return x.kind == kind && x.pattern == pattern && x.line == line;
  };
  EXPECT_TRUE(is((*e)[0], Expectation::Kind::line, "window: open *", 3));
  EXPECT_TRUE(is((*e)[1], Expectation::Kind::forbidden, "alert: *", 4));
  EXPECT_TRUE(is((*e)[2], Expectation::Kind::line, "#not a comment", 5));
  EXPECT_TRUE(is((*e)[3], Expectation::Kind::line, "!not forbidden", 6));
  EXPECT_TRUE(is((*e)[4], Expectation::Kind::line, "  leading blanks stay", 7));

  // Under exact matching an output line that was not expected fails already, so a forbidden line
  // is refused as a mistake in the file.
  EXPECT_FALSE(scenario::parse_expected("a\n!b\n", Match::exact, &error).has_value());
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.message, "a forbidden line (!) says nothing when match = exact");
}

// For texts that must parse: value() throws std::bad_optional_access if parse_expected refuses the
// text, which fails the calling test.
std::vector<Expectation> expected(const std::string& text, Match match) {
  FileError error;
  return scenario::parse_expected(text, match, &error).value();
}

TEST(ScenarioTrace, InOrderFindsEachLineAfterTheLastAndListsTheOutput) {
  const std::vector<std::string> output = {"startup: a", "window: open", "alert: box",
                                           "window: close"};
  EXPECT_TRUE(scenario::check_trace(expected("window: open\nwindow: close\n", Match::in_order),
                                    output, Match::in_order, "e.txt")
                  .ok);
  scenario::TraceCheck c = scenario::check_trace(
      expected("window: close\nwindow: open\n!alert: *\nwindow: *\n", Match::in_order), output,
      Match::in_order, "e.txt");
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.report,
            "e.txt:2: no output line after line 4 matches\n"
            "    window: open\n"
            "e.txt:3: output line 3 matches the forbidden\n"
            "    !alert: *\n"
            "e.txt:4: no output line after line 4 matches\n"
            "    window: *\n"
            "the output (= matched in order, ! forbidden):\n"
            "    1   startup: a\n"
            "    2   window: open\n"
            "    3 ! alert: box\n"
            "    4 = window: close\n");
  // With nothing matched yet the message has no "after line" part, and an empty output still gets
  // the listing's heading.
  c = scenario::check_trace(expected("nothing\n", Match::in_order), {}, Match::in_order, "e.txt");
  EXPECT_EQ(c.report,
            "e.txt:1: no output line matches\n"
            "    nothing\n"
            "the output (= matched in order, ! forbidden):\n");
}

TEST(ScenarioTrace, ExactShowsADiffWithShortContext) {
  std::vector<std::string> output;
  for (int i = 1; i <= 12; ++i) output.push_back("line " + std::to_string(i));
  std::string lines;
  for (int i = 1; i <= 12; ++i)
    lines += i == 9 ? "line nine\n" : "line " + std::to_string(i) + "\n";
  // The first expected line is a pattern: stars work under exact matching too, where each expected
  // line is matched against the output line in its place.
  std::string all = "line *\n";
  for (int i = 2; i <= 12; ++i) all += "line " + std::to_string(i) + "\n";
  EXPECT_TRUE(scenario::check_trace(expected(all, Match::exact), output, Match::exact, "e.txt").ok);
  scenario::TraceCheck c = scenario::check_trace(expected(lines + "line 13\n", Match::exact),
                                                 output, Match::exact, "e.txt");
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.report,
            "the output is not e.txt (match = exact); - expected, + output:\n"
            "  ... 5 equal lines\n"
            "  line 6\n"
            "  line 7\n"
            "  line 8\n"
            "- line nine\n"
            "+ line 9\n"
            "  line 10\n"
            "  line 11\n"
            "  line 12\n"
            "- line 13\n");
  // An empty expected file means no output at all, so the one line printed shows up as an
  // addition.
  c = scenario::check_trace(expected("", Match::exact), {"tivply16: oops"}, Match::exact, "e.txt");
  EXPECT_EQ(c.report,
            "the output is not e.txt (match = exact); - expected, + output:\n"
            "+ tivply16: oops\n");
}

// --- Whole scenarios, against a stand-in player ---------------------------------------------

class ScenarioRunTest : public ::testing::Test {
 protected:
  // Builds a private folder for each test: the two scripts and the pictures at its root, the
  // scenario in s. The work folder is only named here, not made. The player takes a value after
  // each option except --headless and treats any other word as the piece; the trace lines a test
  // sees are simply what its input script prints.
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X characters in place; root_ is set from
    // it afterwards.
    char dir[] = "/tmp/scenario_runner_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    fs::create_directories(root_ / "s");
    // The stand-in player runs its --script as shell commands in its
    // folder, with WINDIR and PIECE set; the stand-in kit writes its words
    // into the piece.
    write("player.sh",
          "#!/bin/sh\n"
          "while [ $# -gt 0 ]; do\n"
          "  case \"$1\" in\n"
          "    --script) script=$2; shift;;\n"
          "    --windir) WINDIR=$2; shift;;\n"
          "    --headless|--trace|--screen|--screenshot) [ \"$1\" = --headless ] || shift;;\n"
          "    *) PIECE=$1;;\n"
          "  esac\n"
          "  shift\n"
          "done\n"
          "[ -z \"$script\" ] || . ./\"$script\"\n");
    // The script writes its words to the second one. The runner puts the piece's path there, after
    // the kit's first word, so "piece --from piece.txt" arrives as "piece PATH --from piece.txt"
    // and that line becomes the piece.
    write("kit.sh", "#!/bin/sh\necho \"$@\" >\"$2\"\n");
    ::chmod((root_ / "player.sh").c_str(), 0755);
    ::chmod((root_ / "kit.sh").c_str(), 0755);
    // Filled by position: player, kit, scenario folder, work folder.
    paths_ = {(root_ / "player.sh").string(), (root_ / "kit.sh").string(), (root_ / "s").string(),
              (root_ / "work").string()};
    // The pictures lie outside s, where a png would count as a reference that some run has to
    // write.
    red_ = picture(0xFF0000);
    blue_ = picture(0x0000FF);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Replaces a file that exists, which lets a test rewrite its manifest between runs. Binary mode
  // keeps \r\n as given, and the temporary stream closes at the end of the statement, so the file
  // is complete before a script reads it.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  // A file of the scenario.
  void put(const std::string& name, const std::string& text) { write("s/" + name, text); }

  // A 4 x 2 picture of one colour; its path.
  std::string picture(uint32_t rgb) {
    // Each pixel takes four bytes in the order blue, green, red, unused: 0xFF0000 is stored as 0,
    // 0, 255, 0. Eight such pixels fill the 4 x 2 screen row by row with no padding.
    win::host::Screen s;
    s.width = 4;
    s.height = 2;
    s.bits_per_pixel = 32;
    for (int i = 0; i < 8; ++i)
      s.pixels.insert(s.pixels.end(), {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                                       static_cast<uint8_t>(rgb >> 16), 0});
    std::string path = (root_ / ("colour" + std::to_string(rgb) + ".png")).string(), error;
    EXPECT_TRUE(win::host::write_png(s, 0, 0, 4, 2, path, &error)) << error;
    return path;
  }

  // Replaces the report rather than adding to it, so a test can run the scenario several times
  // with one string.
  bool run(std::string* report) {
    std::ostringstream out;
    bool ok = scenario::run_scenario(paths_, out);
    *report = out.str();
    return ok;
  }

  // Returns the bytes unchanged; a file that cannot be opened reads as empty text.
  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Parent of all that a test writes; TearDown removes it whole.
  fs::path root_;
  scenario::Paths paths_;
  // Paths rather than pixels: tests paste them into cp commands and pass them to copy_file.
  std::string red_, blue_;
};

// Run 1 leaves STATE in the Windows folder and run 2 reads it back, so that folder must outlive a
// run. The piece is made once, before run 1, and is still there for run 2, which has no kit of its
// own.
TEST_F(ScenarioRunTest, RunsShareTheWindowsFolderAndTheirPiece) {
  put("manifest.txt",
      "kit = piece --from piece.txt\n"
      "piece = P.Q4R\n"
      "[run 1]\n"
      "input = first.txt\n"
      "[run 2]\n"
      "input = second.txt\n"
      "files = FONTMAP.TXT\n"
      "expected = second-expected.txt\n"
      "match = exact\n");
  put("first.txt", "echo kept >\"$WINDIR/STATE\"\n");
  // FONTMAP.TXT is named without a folder, so it is found only if the runner copied it into the
  // folder the player starts in; pwd then prints that folder, work/c.
  put("second.txt", "cat \"$WINDIR/STATE\" FONTMAP.TXT \"$PIECE\"; pwd\n");
  put("FONTMAP.TXT", "beside\n");
  put("second-expected.txt",
      "kept\n"
      "beside\n"
      "piece " +
          (root_ / "work/c/P.Q4R").string() + " --from piece.txt\n" + (root_ / "work/c").string() +
          "\n");
  std::string report;
  EXPECT_TRUE(run(&report)) << report;
  // A scenario that passes reports this one line and nothing for its single runs. The output of
  // each run is kept in work as run-N.txt.
  EXPECT_EQ(report, "scenario s: passed (2 runs)\n");
  EXPECT_EQ(read(root_ / "work/run-2.txt").substr(0, 5), "kept\n");
  // A copied file stays in the run folder for the runs after it.
  EXPECT_EQ(read(root_ / "work/c/FONTMAP.TXT"), "beside\n");
}

// A link gets its target text as written, whether or not the target exists. Comparison is byte by
// byte, and one failure does not stop the next: of six pairs the first passes silently and the
// other five each report a line.
TEST_F(ScenarioRunTest, FilesGoToTheWindowsFolderLinksAreMadeAndFilesCompared) {
  put("manifest.txt",
      "input = input.txt\n"
      "windows-files = Q4W.INI\n"
      "links = OUT=../outside LOST.TXT=GONE\n"
      "compare = SUB/SAME.TXT=same.txt SUB/OTHER.TXT=other.txt SUB/SHORT.TXT=other.txt "
      "NONE.TXT=same.txt OUT=same.txt SUB/SAME.TXT=absent.txt\n");
  // SAME.TXT holds the bytes a, \r, \n, b. OTHER.TXT differs in the last one, which is byte 3
  // because positions count from 0. SHORT.TXT ends after two bytes, so its end is set against the
  // \n at byte 2.
  put("input.txt",
      "mkdir -p SUB\n"
      "printf 'a\\r\\nb' >SUB/SAME.TXT\n"
      "printf 'a\\r\\nc' >SUB/OTHER.TXT\n"
      "printf 'a\\r' >SUB/SHORT.TXT\n"
      "echo \"$(readlink OUT) $(readlink LOST.TXT) $(cat \"$WINDIR/Q4W.INI\")\"\n");
  put("Q4W.INI", "[Programs]");
  put("same.txt", "a\r\nb");
  put("other.txt", "a\r\nb");
  std::string report;
  EXPECT_FALSE(run(&report));
  // OUT is reported as missing although the link was made, since nothing exists at ../outside.
  EXPECT_EQ(report,
            "run 1: SUB/OTHER.TXT is not other.txt: 4 bytes against 4, the first difference at "
            "byte 3 (0x63 against 0x62)\n"
            "run 1: SUB/SHORT.TXT is not other.txt: 2 bytes against 4, the first difference at "
            "byte 2 (its end against 0x0A)\n"
            "run 1: the run left no file NONE.TXT to compare with same.txt\n"
            "run 1: the run left no file OUT to compare with same.txt\n"
            "run 1: no absent.txt in the scenario to compare SUB/SAME.TXT with\n"
            "scenario s: FAILED (1 run)\n");
  // Q4W.INI has no newline at its end; the one here comes from echo.
  EXPECT_EQ(read(root_ / "work/run-1.txt"), "../outside GONE [Programs]\n");
}

// One run fails in three ways and all three are reported: a wrong exit status does not keep the
// runner from checking the trace and the screenshots. Where a reference is missing, the runner
// writes a candidate to the work folder and leaves the scenario folder alone.
TEST_F(ScenarioRunTest, FailuresSayWhatToLookAt) {
  put("manifest.txt",
      "input = input.txt\n"
      "exit = 3\n"
      "expected = expected.txt\n");
  // No key in the manifest names new.png; the runner finds the picture in the run folder by itself
  // and looks for a reference of the same name in s.
  put("input.txt", "echo window: close\ncp " + red_ + " new.png\n");
  std::string report;
  EXPECT_FALSE(run(&report));
  const std::string work = (root_ / "work").string();
  EXPECT_EQ(report,
            "run 1: the player exited with status 0, not status 3; its output (" + work +
                "/run-1.txt):\n"
                "window: close\n"
                "run 1: no expected.txt in the scenario; wrote the candidate " +
                work +
                "/expected.txt (the whole output): keep the lines that matter, then copy it "
                "there\n"
                "run 1: no reference " +
                root_.string() + "/s/new.png; wrote the candidate " + work +
                "/new.png: look at it, then copy it there\n"
                "scenario s: FAILED (1 run)\n");
  EXPECT_EQ(read(work + "/expected.txt"), "window: close\n");
  EXPECT_EQ(read(work + "/new.png"), read(red_));
}

// The reference is all red and the run's picture all blue, so each of the 4 x 2 = 8 pixels
// differs.
TEST_F(ScenarioRunTest, AScreenshotThatDiffersLeavesItsPictures) {
  put("manifest.txt", "input = input.txt\n");
  put("input.txt", "cp " + blue_ + " shot.png\n");
  fs::copy_file(red_, root_ / "s/shot.png");
  // A reference that no run writes is reported too. It belongs to no single run, so its line has
  // no "run 1:" in front.
  fs::copy_file(red_, root_ / "s/stale.png");
  std::string report;
  EXPECT_FALSE(run(&report));
  const std::string work = (root_ / "work").string();
  EXPECT_EQ(report, "run 1: 8 pixels differ from " + root_.string() +
                        "/s/shot.png (4x2 against 4x2); see " + work + "/shot-ACTUAL.png and " +
                        work +
                        "/shot-DIFF.png\n"
                        "the reference stale.png was written by no run\n"
                        "scenario s: FAILED (1 run)\n");
  EXPECT_EQ(read(work + "/shot-ACTUAL.png"), read(blue_));
  // Only the existence of the difference picture is checked; its contents are left open.
  EXPECT_TRUE(fs::exists(work + "/shot-DIFF.png"));
}

// The known-failure key turns the result around: run_scenario returns true while the scenario
// fails, still printing the details, and false once it passes, so that the key cannot outlive its
// reason.
TEST_F(ScenarioRunTest, AKnownFailurePassesWhileItFailsAndFailsOnceItPasses) {
  put("input.txt", "echo window: open\n");
  put("expected.txt", "window: close\n");
  put("manifest.txt", "known-failure = no close yet\ninput = input.txt\nexpected = expected.txt\n");
  std::string report;
  EXPECT_TRUE(run(&report));
  EXPECT_EQ(report,
            "run 1: expected.txt:1: no output line matches\n"
            "    window: close\n"
            "the output (= matched in order, ! forbidden):\n"
            "    1   window: open\n"
            "scenario s: fails as known (no close yet)\n");
  // Only the expectation changes here; the second call meets the work folder that the first one
  // left.
  put("expected.txt", "window: open\n");
  EXPECT_FALSE(run(&report));
  EXPECT_EQ(report,
            "scenario s passes, but is marked known-failure (no close yet): remove that key\n");
}

// Goes through the failures that come before a player starts: no manifest, an unknown key, a kit
// that fails and a file that cannot be copied.
TEST_F(ScenarioRunTest, AWrongManifestOrKitStopsTheScenario) {
  std::string report;
  EXPECT_FALSE(run(&report));
  EXPECT_EQ(report, "scenario s: no manifest.txt in " + root_.string() + "/s\n");
  put("manifest.txt", "colour = red\n");
  EXPECT_FALSE(run(&report));
  // Cuts off the list of valid keys, which AWrongLineSaysWhereAndWhat already compares in full.
  EXPECT_EQ(report.substr(0, report.find(" (keys")),
            root_.string() + "/s/manifest.txt:1: unknown key \"colour\"");
  // Overwriting the script keeps the mode set in SetUp, so it can still be executed. What it
  // prints to the error stream must turn up in the report.
  write("kit.sh", "#!/bin/sh\necho \"cannot write $2\" >&2\nexit 1\n");
  put("manifest.txt", "kit = piece\npiece = P.Q4R\n[run 1]\n[run 2]\n");
  // Run 2 is not tried after the kit fails for run 1: the report has no line for it, though the
  // summary counts both runs.
  EXPECT_FALSE(run(&report));
  EXPECT_EQ(report, "run 1: the piece kit exited with status 1:\ncannot write " +
                        (root_ / "work/c/P.Q4R").string() +
                        "\n"
                        "scenario s: FAILED (2 runs)\n");
  put("manifest.txt", "files = GONE.TXT\n");
  EXPECT_FALSE(run(&report));
  // The search starts at 28, just past "run 1: cannot copy GONE.TXT ", so it skips the colon after
  // "run 1" and stops at the one before the reason, whose wording is not checked.
  EXPECT_EQ(report.substr(0, report.find(": ", 28)),
            "run 1: cannot copy GONE.TXT beside the piece");
}

}  // namespace
