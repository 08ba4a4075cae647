// Running a scenario: the kit makes the piece, the player runs headless in
// the run folder, and the runner compares what came out.
//
// The work folder (in the build tree):
//   c/         the run folder: the piece, the input script, the files of
//              the key files, the links of the key links, the PNGs a run
//              writes; the player's current folder and drive C:
//   windows/   the Windows folder, shared by the runs, with the files of
//              the key windows-files
//   run-N.txt  what run N wrote to its standard output and error
//   and what a failure leaves: candidates (expected files, PNGs) and the
//   -ACTUAL and -DIFF pictures of a screenshot that differs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <tuple>

#include "tests/scenarios/runner/scenario.h"
#include "tests/support/screenshot.h"

namespace scenario {

namespace fs = std::filesystem;

namespace {

constexpr const char* kManifest = "manifest.txt";

bool read_file(const fs::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// How a program ended.
struct Ending {
  int status = 0;  // the exit status, or the signal
  bool signalled = false;
  std::string describe() const {
    return signalled ? "was killed by signal " + std::to_string(status)
                     : "exited with status " + std::to_string(status);
  }
};

// Runs the program in `dir`, its standard output and error into `output`;
// false when it could not be started.
bool spawn(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& output,
           Ending* ending, std::string* error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot write " + output.string() + ": " + std::strerror(errno);
    return false;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 ||
        ::chdir(dir.c_str()) != 0) {
      _exit(126);
    }
    ::execv(args[0], args.data());
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  ::close(fd);
  if (pid < 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("cannot wait for the process: ") + std::strerror(errno);
      return false;
    }
  }
  ending->signalled = WIFSIGNALED(status);
  ending->status = ending->signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return true;
}

// The PNG's kind: bit depth and colour type (IHDR bytes 24 and 25).
std::string png_kind(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[26] = {};
  in.read(head, sizeof head);
  if (!in) return "unreadable";
  return "bit depth " + std::to_string(static_cast<uint8_t>(head[24])) + ", colour type " +
         std::to_string(static_cast<uint8_t>(head[25]));
}

std::set<std::string> pngs_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".png")
      names.insert(entry.path().filename().string());
  return names;
}

class ScenarioRun {
 public:
  ScenarioRun(const Paths& paths, std::ostream& out)
      : paths_(paths),
        out_(out),
        source_(paths.scenario),
        work_(paths.work),
        run_dir_(work_ / "c"),
        windows_(work_ / "windows") {}

  // True when every run passed; false for a failure, which is reported.
  bool run(const Scenario& scenario) {
    for (const Run& r : scenario.runs) {
      if (!one_run(r)) return false;
    }
    for (const std::string& name : pngs_in(source_))
      if (!written_.count(name)) failure(0, "the reference " + name + " was written by no run");
    return failures_ == 0;
  }

  bool prepare() {
    std::error_code ec;
    fs::remove_all(work_, ec);
    if (!fs::create_directories(run_dir_, ec) || !fs::create_directories(windows_, ec)) {
      failure(0, "cannot make the folders of " + work_.string() + ": " + ec.message());
      return false;
    }
    return true;
  }

  int failures() const { return failures_; }

 private:
  void failure(int run, const std::string& what) {
    ++failures_;
    out_ << (run ? "run " + std::to_string(run) + ": " : std::string()) << what;
    if (what.empty() || what.back() != '\n') out_ << "\n";
  }

  // False when the run could not go on (its piece or its player did not
  // start); its other failures are counted and the next run goes on.
  bool one_run(const Run& r) {
    if (!r.kit.empty() && !make_piece(r)) return false;
    for (auto [list, folder, where] :
         {std::tuple{&r.files, &run_dir_, "beside the piece"},
          std::tuple{&r.windows_files, &windows_, "into the Windows folder"}}) {
      for (const std::string& name : *list) {
        std::error_code ec;
        fs::copy_file(source_ / name, *folder / name, fs::copy_options::overwrite_existing, ec);
        if (ec) {
          failure(r.number, "cannot copy " + name + " " + where + ": " + ec.message());
          return false;
        }
      }
    }
    for (const auto& [name, target] : r.links) {
      std::error_code ec;
      fs::remove(run_dir_ / name, ec);
      fs::create_symlink(target, run_dir_ / name, ec);
      if (ec) {
        failure(r.number, "cannot link " + name + " to " + target + ": " + ec.message());
        return false;
      }
    }
    for (const std::string& name : pngs_in(run_dir_)) fs::remove(run_dir_ / name);
    std::vector<std::string> argv = {paths_.player, "--headless", "--windir", windows_.string()};
    if (!r.trace.empty()) argv.insert(argv.end(), {"--trace", r.trace});
    if (!r.screen.empty()) argv.insert(argv.end(), {"--screen", r.screen});
    if (!r.input.empty()) {
      std::error_code ec;
      fs::copy_file(source_ / r.input, run_dir_ / r.input, fs::copy_options::overwrite_existing,
                    ec);
      if (ec) {
        failure(r.number, "cannot copy the input script " + r.input + ": " + ec.message());
        return false;
      }
      argv.insert(argv.end(), {"--script", r.input});
    }
    if (!r.screenshot.empty()) argv.insert(argv.end(), {"--screenshot", r.screenshot});
    argv.insert(argv.end(), r.options.begin(), r.options.end());
    if (!r.piece.empty() && r.named) argv.push_back(r.piece);

    const fs::path output_path = work_ / ("run-" + std::to_string(r.number) + ".txt");
    Ending ending;
    std::string error, output;
    if (!spawn(argv, run_dir_, output_path, &ending, &error)) {
      failure(r.number, error);
      return false;
    }
    read_file(output_path, &output);
    std::vector<std::string> lines = lines_of(output);
    if (ending.signalled || ending.status != r.exit) {
      failure(r.number, "the player " + ending.describe() + ", not status " +
                            std::to_string(r.exit) + "; its output (" + output_path.string() +
                            "):\n" + output);
    }
    if (!r.expected.empty()) check_expected(r, lines);
    if (!r.screenshot.empty() && !fs::exists(run_dir_ / r.screenshot))
      failure(r.number, "the player wrote no " + r.screenshot);
    for (const std::string& name : pngs_in(run_dir_)) check_png(r, name);
    for (const auto& [path, file] : r.compare) check_bytes(r, path, file);
    return true;
  }

  // A file the run left against a file of the scenario, byte for byte.
  void check_bytes(const Run& r, const std::string& path, const std::string& file) {
    std::string actual, expected;
    if (!read_file(source_ / file, &expected)) {
      failure(r.number, "no " + file + " in the scenario to compare " + path + " with");
      return;
    }
    std::error_code ec;
    if (!fs::is_regular_file(run_dir_ / path, ec) || !read_file(run_dir_ / path, &actual)) {
      failure(r.number, "the run left no file " + path + " to compare with " + file);
      return;
    }
    if (actual == expected) return;
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    auto byte = [](const std::string& s, size_t i) {
      if (i >= s.size()) return std::string("its end");
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(s[i]));
      return std::string(hex);
    };
    failure(r.number, path + " is not " + file + ": " + std::to_string(actual.size()) +
                          " bytes against " + std::to_string(expected.size()) +
                          ", the first difference at byte " + std::to_string(at) + " (" +
                          byte(actual, at) + " against " + byte(expected, at) + ")");
  }

  bool make_piece(const Run& r) {
    // The kit's command, the piece's path, then the rest; file names it
    // reads are the scenario's.
    std::vector<std::string> argv = {paths_.kit, r.kit[0], (run_dir_ / r.piece).string()};
    argv.insert(argv.end(), r.kit.begin() + 1, r.kit.end());
    const fs::path output_path = work_ / ("kit-" + std::to_string(r.number) + ".txt");
    Ending ending;
    std::string error, output;
    if (!spawn(argv, source_, output_path, &ending, &error)) {
      failure(r.number, error);
      return false;
    }
    if (ending.signalled || ending.status != 0) {
      read_file(output_path, &output);
      failure(r.number, "the piece kit " + ending.describe() + ":\n" + output);
      return false;
    }
    return true;
  }

  void check_expected(const Run& r, const std::vector<std::string>& lines) {
    std::string text;
    if (!read_file(source_ / r.expected, &text)) {
      const fs::path candidate = work_ / r.expected;
      std::ofstream(candidate, std::ios::binary) << [&] {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
      }();
      failure(r.number, "no " + r.expected + " in the scenario; wrote the candidate " +
                            candidate.string() +
                            " (the whole output): keep the lines that matter, then copy it there");
      return;
    }
    FileError error;
    std::optional<std::vector<Expectation>> expected = parse_expected(text, r.match, &error);
    if (!expected) {
      failure(r.number, r.expected + ":" + std::to_string(error.line) + ": " + error.message);
      return;
    }
    TraceCheck check = check_trace(*expected, lines, r.match, r.expected);
    if (!check.ok) failure(r.number, check.report);
  }

  void check_png(const Run& r, const std::string& name) {
    written_.insert(name);
    const fs::path actual = run_dir_ / name, reference = source_ / name;
    pgn_test::ScreenshotComparison c =
        pgn_test::compare_png_file(actual.string(), reference.string(), work_.string());
    if (!c.ok()) {
      failure(r.number, c.message);
    } else if (png_kind(actual) != png_kind(reference)) {
      failure(r.number, name + " has the reference's pixels, but its " + png_kind(actual) +
                            " is not the reference's " + png_kind(reference));
    }
  }

  const Paths& paths_;
  std::ostream& out_;
  const fs::path source_, work_, run_dir_, windows_;
  std::set<std::string> written_;  // PNGs that some run wrote
  int failures_ = 0;
};

}  // namespace

bool run_scenario(const Paths& paths, std::ostream& out) {
  const std::string name = fs::path(paths.scenario).filename().string();
  std::string text;
  if (!read_file(fs::path(paths.scenario) / kManifest, &text)) {
    out << "scenario " << name << ": no " << kManifest << " in " << paths.scenario << "\n";
    return false;
  }
  FileError error;
  std::optional<Scenario> scenario = parse_manifest(text, &error);
  if (!scenario) {
    out << paths.scenario << "/" << kManifest << ":" << error.line << ": " << error.message << "\n";
    return false;
  }
  std::ostringstream report;
  ScenarioRun run(paths, report);
  bool passed = run.prepare() && run.run(*scenario);
  if (scenario->known_failure.empty()) {
    out << report.str();
    out << "scenario " << name << ": " << (passed ? "passed" : "FAILED") << " ("
        << scenario->runs.size() << (scenario->runs.size() == 1 ? " run" : " runs") << ")\n";
    return passed;
  }
  // A known failure keeps its report for whoever mends it, and fails the
  // day it passes, so that the key goes.
  if (passed) {
    out << "scenario " << name << " passes, but is marked known-failure ("
        << scenario->known_failure << "): remove that key\n";
    return false;
  }
  out << report.str();
  out << "scenario " << name << ": fails as known (" << scenario->known_failure << ")\n";
  return true;
}

}  // namespace scenario
