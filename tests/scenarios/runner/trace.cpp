// The trace lines expected of a run, and a readable account of how the
// output differs from them.
#include <algorithm>
#include <cstdio>
#include <set>

#include "tests/scenarios/runner/scenario.h"

namespace scenario {

namespace {

using Kind = Expectation::Kind;

// The line's number, right-aligned, for the listing of an output.
std::string numbered(size_t number, char mark, const std::string& line) {
  // Numbers of up to twelve digits fit with the mark, the blanks and the final zero; snprintf
  // would cut a longer one instead of writing past the array.
  char head[16];
  std::snprintf(head, sizeof head, "%5zu %c ", number, mark);
  return head + line + "\n";
}

// Compares line by line first and builds the costly table only on a difference. The table then
// guides one walk through both lists, which yields the rows of the diff, and the last loop prints
// them with long equal stretches shortened.
TraceCheck exact_check(const std::vector<Expectation>& expected,
                       const std::vector<std::string>& output, const std::string& name) {
  const size_t n = expected.size(), m = output.size();
  bool same = n == m;
  // Equal sizes are settled before the loop, so i is in range for both lists, and the first
  // mismatch ends it.
  for (size_t i = 0; same && i < n; ++i) same = pattern_matches(expected[i].pattern, output[i]);
  if (same) return {true, ""};
  // The longest common part, then the differences around it, as a diff
  // shows them.
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  // common[i][j] is the largest number of pairs that expected from i on and output from j on can
  // form in order. Going backwards has the three neighbours ready; the extra last row and column
  // stay 0 for an exhausted list.
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      common[i][j] = pattern_matches(expected[i].pattern, output[j])
                         ? common[i + 1][j + 1] + 1
                         : std::max(common[i + 1][j], common[i][j + 1]);
  struct Row {
    char mark;
    std::string text;
  };
  std::vector<Row> rows;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    // Taking a matching pair at once loses nothing, even with stars: pairs may not cross, so a
    // best pairing uses at most one of these two lines elsewhere and can swap that pair for this
    // one.
    if (i < n && j < m && pattern_matches(expected[i].pattern, output[j])) {
      rows.push_back({' ', output[j]});
      ++i;
      ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      // A tie drops the expected line first, so a replaced line reads as - and then +: expected a,
      // b against output a, c gives a, -b, +c. Testing j == m first keeps j + 1 inside the table.
      rows.push_back({'-', expected[i++].pattern});
    } else {
      rows.push_back({'+', output[j++]});
    }
  }
  std::string report = "the output is not " + name + " (match = exact); - expected, + output:\n";
  constexpr size_t kContext = 3;
  for (size_t r = 0; r < rows.size();) {
    // run_end stops at the first row that differs, so it equals r when row r itself is a
    // difference.
    size_t run_end = r;
    while (run_end < rows.size() && rows[run_end].mark == ' ') ++run_end;
    // Context is only wanted next to a difference, so a run that opens the report needs no head
    // and one that closes it no tail.
    size_t keep_head = r == 0 ? 0 : kContext, keep_tail = run_end == rows.size() ? 0 : kContext;
    // The extra 1 avoids a marker that would stand for a single line. Between two differences, 7
    // equal lines are printed in full, while 8 become 3 lines, "... 2 equal lines" and 3 lines.
    if (run_end - r > keep_head + keep_tail + 1) {
      for (size_t k = r; k < r + keep_head; ++k) report += "  " + rows[k].text + "\n";
      report += "  ... " + std::to_string(run_end - r - keep_head - keep_tail) + " equal lines\n";
      for (size_t k = run_end - keep_tail; k < run_end; ++k) report += "  " + rows[k].text + "\n";
      r = run_end;
    } else if (r == run_end) {
      report += std::string(1, rows[r].mark) + " " + rows[r].text + "\n";
      ++r;
    } else {
      for (; r < run_end; ++r) report += "  " + rows[r].text + "\n";
    }
  }
  return {false, report};
}

// Each wanted pattern takes the earliest output line after the previous match, which leaves the
// most lines for the patterns that follow. Output lines between matches are allowed, and an empty
// list of expectations passes.
TraceCheck in_order_check(const std::vector<Expectation>& expected,
                          const std::vector<std::string>& output, const std::string& name) {
  std::string problems;
  std::set<size_t> matched, forbidden;
  size_t next = 0;  // the first output line a later expectation may match
  for (const Expectation& e : expected) {
    std::string where = name + ":" + std::to_string(e.line) + ": ";
    if (e.kind == Kind::forbidden) {
      // The whole output is searched, whatever has matched so far, so the place of a ! line among
      // the expectations does not matter.
      for (size_t j = 0; j < output.size(); ++j) {
        if (!pattern_matches(e.pattern, output[j])) continue;
        forbidden.insert(j);
        problems += where + "output line " + std::to_string(j + 1) +
                    " matches the forbidden\n    !" + e.pattern + "\n";
      }
      continue;
    }
    size_t j = next;
    while (j < output.size() && !pattern_matches(e.pattern, output[j])) ++j;
    // next stays where it was after a miss, so the following expectations are still tried from the
    // same line and one missing line does not bring down the rest.
    if (j == output.size()) {
      problems += where + "no output line" +
                  (next ? " after line " + std::to_string(next) : std::string()) +
                  " matches\n    " + e.pattern + "\n";
      continue;
    }
    matched.insert(j);
    next = j + 1;
  }
  if (problems.empty()) return {true, ""};
  std::string report = problems + "the output (= matched in order, ! forbidden):\n";
  for (size_t j = 0; j < output.size(); ++j)
    report += numbered(j + 1, forbidden.count(j) ? '!' : matched.count(j) ? '=' : ' ', output[j]);
  return {false, report};
}

}  // namespace

// The pattern must cover the whole line, and a star stands for any run of characters, the empty
// one included.
bool pattern_matches(const std::string& pattern, const std::string& line) {
  // Literal characters, and -1 for a star.
  std::vector<int> p;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Only a backslash right before a star is an escape; any other backslash is a literal
    // character.
    if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
      p.push_back('*');
      ++i;
    } else {
      // The cast keeps literals at 0 to 255. A byte 0xFF in a signed char would otherwise become
      // -1 and act as a star.
      p.push_back(pattern[i] == '*' ? -1 : static_cast<unsigned char>(pattern[i]));
    }
  }
  // The usual walk: on a mismatch, let the last star take one more character.
  size_t pi = 0, li = 0, star = std::string::npos, star_li = 0;
  while (li < line.size()) {
    if (pi < p.size() && p[pi] != -1 && p[pi] == static_cast<unsigned char>(line[li])) {
      ++pi;
      ++li;
    } else if (pi < p.size() && p[pi] == -1) {
      // The star starts out with an empty run; star_li remembers where that run ends in the line.
      star = pi++;
      star_li = li;
    } else if (star != std::string::npos) {
      // Only the last star needs another try, since the earlier ones took the shortest run that
      // works. With a*c against abcc, the star grows over b, c then matches too early with a
      // character left, and the star grows once more to reach the end.
      pi = star + 1;
      li = ++star_li;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == -1) ++pi;
  return pi == p.size();
}

std::optional<std::vector<Expectation>> parse_expected(const std::string& text, Match match,
                                                       FileError* error) {
  std::vector<Expectation> out;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Skipped lines count too, so that e.line is the line's place in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A # opens a comment only in the first column; after a blank it belongs to a pattern.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    Expectation e;
    e.line = number;
    if (line[0] == '!') {
      if (match == Match::exact) {
        if (error) *error = {number, "a forbidden line (!) says nothing when match = exact"};
        return std::nullopt;
      }
      e.kind = Kind::forbidden;
      // Blanks after the ! are dropped. A ! alone leaves an empty pattern, which matches only an
      // empty output line.
      size_t from = line.find_first_not_of(' ', 1);
      e.pattern = from == std::string::npos ? "" : line.substr(from);
    } else {
      // Only the backslash before a leading # or ! is removed here; one before a star must stay
      // for pattern_matches to read.
      bool escaped = line.size() > 1 && line[0] == '\\' && (line[1] == '#' || line[1] == '!');
      e.pattern = escaped ? line.substr(1) : line;
    }
    out.push_back(e);
  }
  return out;
}

TraceCheck check_trace(const std::vector<Expectation>& expected,
                       const std::vector<std::string>& output, Match match,
                       const std::string& name) {
  return match == Match::exact ? exact_check(expected, output, name)
                               : in_order_check(expected, output, name);
}

}  // namespace scenario
