// The manifest: `key = value` lines, and `[run N]` sections for a scenario
// of several runs. Keys before the first section hold for every run; a
// section's keys replace them for its run.
#include <cstdlib>
#include <map>

#include "tests/scenarios/runner/scenario.h"

namespace scenario {

namespace {

// Where a key may stand.
enum class Scope {
  any,       // at the top (for every run) or in a run's section
  top_only,  // a key of the scenario as a whole
};

struct Key {
  const char* name;
  Scope scope;
};

// The table only admits a key and says where it may stand; its value is read by name in build_run,
// or in parse_manifest for known-failure. A new key needs both, or it is accepted and has no
// effect.
constexpr Key kKeys[] = {
    {"kit", Scope::any},           {"piece", Scope::any},
    {"input", Scope::any},         {"files", Scope::any},
    {"windows-files", Scope::any}, {"links", Scope::any},
    {"compare", Scope::any},       {"trace", Scope::any},
    {"screen", Scope::any},        {"screenshot", Scope::any},
    {"options", Scope::any},       {"exit", Scope::any},
    {"expected", Scope::any},      {"match", Scope::any},
    {"named", Scope::any},         {"known-failure", Scope::top_only},
};

// Options the runner gives itself, or that a key gives.
constexpr struct {
  const char* option;
  // The manifest key that gives the option, or null when the runner passes the option itself; the
  // error message in build_run depends on which it is.
  const char* key;
} kOwnOptions[] = {
    {"--headless", nullptr}, {"--windir", nullptr},  {"--script", "input"},
    {"--trace", "trace"},    {"--screen", "screen"}, {"--screenshot", "screenshot"},
};

// The line travels with the text, so an error found after the sections are merged still points to
// where the value was written, even when a run took it from the top.
struct Value {
  std::string text;
  int line = 0;
};
using Section = std::map<std::string, Value>;

std::string trim(const std::string& s) {
  // The carriage return is stripped too, so a manifest with CRLF line ends reads the same. For
  // text of blanks only both searches give npos, which must be caught before the substr.
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

const Key* find_key(const std::string& name) {
  for (const Key& k : kKeys)
    if (name == k.name) return &k;
  return nullptr;
}

std::string key_list() {
  std::string list;
  for (const Key& k : kKeys) list += std::string(list.empty() ? "" : ", ") + k.name;
  return list;
}

// Returns false in every case, so that a check can report and leave in one statement; a null error
// drops the message but not the failure.
bool fail(FileError* error, int line, const std::string& message) {
  if (error) *error = {line, message};
  return false;
}

// A file the runner finds or writes in one of its folders.
bool plain_name(const Value& v, const char* key, FileError* error) {
  if (v.text.find('/') == std::string::npos && v.text != "." && v.text != "..") return true;
  return fail(error, v.line,
              std::string(key) + " is a file name in the folder, not a path: \"" + v.text + "\"");
}

// A path below the run folder: relative, no part "." or "..".
bool path_below(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  size_t at = 0;
  // The bound is <= so that a slash at the end still yields a last, empty part: for "out/" the
  // second round starts at 4, the size, and refuses the path. For "a/b" the position ends at 4,
  // past the size 3.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

// The words of a key as NAME=VALUE pairs.
bool pairs_of(const Value& v, const char* key,
              std::vector<std::pair<std::string, std::string>>* out, FileError* error) {
  std::vector<std::string> words;
  std::string why;
  if (!split_words(v.text, &words, &why)) return fail(error, v.line, why);
  for (const std::string& word : words) {
    // The first equals sign divides the word, so the value may hold more of them: a=b=c is the
    // name a with the value b=c. Neither side may be empty.
    const size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == word.size())
      return fail(error, v.line,
                  std::string(key) + " takes NAME=VALUE words, not \"" + word + "\"");
    out->emplace_back(word.substr(0, eq), word.substr(eq + 1));
  }
  return true;
}

// Fills the run from its keys.
bool build_run(const Section& keys, Run* run, FileError* error) {
  auto it = keys.find("kit");
  if (it != keys.end()) {
    std::string why;
    if (!split_words(it->second.text, &run->kit, &why)) return fail(error, it->second.line, why);
    // The keys are already merged here, so a kit in a run's section may rely on a piece named at
    // the top.
    if (keys.count("piece") == 0)
      return fail(error, it->second.line, "kit makes the piece that the key piece names");
  }
  for (auto [key, field] : {std::pair<const char*, std::string*>{"piece", &run->piece},
                            {"input", &run->input},
                            {"expected", &run->expected},
                            {"screenshot", &run->screenshot}}) {
    it = keys.find(key);
    if (it == keys.end()) continue;
    if (!plain_name(it->second, key, error)) return false;
    *field = it->second.text;
  }
  for (auto [key, list] : {std::pair<const char*, std::vector<std::string>*>{"files", &run->files},
                           {"windows-files", &run->windows_files}}) {
    if ((it = keys.find(key)) == keys.end()) continue;
    std::string why;
    if (!split_words(it->second.text, list, &why)) return fail(error, it->second.line, why);
    // The words have no line of their own and are reported at the line of their key.
    for (const std::string& name : *list)
      if (!plain_name({name, it->second.line}, key, error)) return false;
  }
  if ((it = keys.find("links")) != keys.end()) {
    if (!pairs_of(it->second, "links", &run->links, error)) return false;
    for (const auto& [name, target] : run->links)
      if (!plain_name({name, it->second.line}, "links", error)) return false;
  }
  if ((it = keys.find("compare")) != keys.end()) {
    if (!pairs_of(it->second, "compare", &run->compare, error)) return false;
    // The two sides follow different rules: the left is a path that may go into subfolders of the
    // run folder, the right a bare file name.
    for (const auto& [path, file] : run->compare) {
      if (!path_below(path))
        return fail(error, it->second.line,
                    "compare takes a path below the run folder, not \"" + path + "\"");
      if (!plain_name({file, it->second.line}, "compare", error)) return false;
    }
  }
  // The length is tested first: it refuses a bare ".png" and keeps size() - 4 from wrapping around
  // for a shorter name. The key must exist when the field is filled, so keys.at below cannot
  // throw.
  if (!run->screenshot.empty() && (run->screenshot.size() < 5 ||
                                   run->screenshot.compare(run->screenshot.size() - 4, 4, ".png")))
    return fail(error, keys.at("screenshot").line, "a screenshot's name ends in .png");
  if ((it = keys.find("trace")) != keys.end()) run->trace = it->second.text;
  if ((it = keys.find("screen")) != keys.end()) run->screen = it->second.text;
  if ((it = keys.find("exit")) != keys.end()) {
    const std::string& t = it->second.text;
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    // The whole text has to be the number: for "12x" strtol stops at the x and *end is not zero. A
    // number too large for long comes back as the limit of long and fails the range check.
    if (t.empty() || *end || v < 0 || v > 255)
      return fail(error, it->second.line, "exit is a status from 0 to 255, not \"" + t + "\"");
    run->exit = static_cast<int>(v);
  }
  if ((it = keys.find("match")) != keys.end()) {
    const std::string& t = it->second.text;
    if (t == "in-order") {
      run->match = Match::in_order;
    } else if (t == "exact") {
      run->match = Match::exact;
    } else {
      return fail(error, it->second.line, "match is in-order or exact, not \"" + t + "\"");
    }
  }
  if ((it = keys.find("named")) != keys.end()) {
    const std::string& t = it->second.text;
    if (t != "yes" && t != "no")
      return fail(error, it->second.line, "named is yes or no, not \"" + t + "\"");
    run->named = t == "yes";
  }
  if ((it = keys.find("options")) != keys.end()) {
    std::string why;
    if (!split_words(it->second.text, &run->options, &why))
      return fail(error, it->second.line, why);
    for (const std::string& word : run->options) {
      // A word equal to one of these options would give it a second time, so it is refused with a
      // hint: "--script" is sent to the key input, while "--windir" has no key and belongs to the
      // runner.
      for (const auto& own : kOwnOptions) {
        if (word != own.option) continue;
        return fail(error, it->second.line,
                    own.key ? word + " is given by the key " + own.key
                            : word + " is the runner's own: every run has it");
      }
    }
  }
  return true;
}

}  // namespace

// Splits at blanks and tabs, except inside double quotes. Quotes may start in the middle of a word
// and are dropped: a"b c"d is the one word ab cd, and "" is an empty word. On failure the words
// found so far stay in the list.
bool split_words(const std::string& text, std::vector<std::string>* words, std::string* error) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
      if (text[i] != '"') {
        word += text[i++];
        continue;
      }
      // Starts behind the opening quote and stops on the closing one, which the step after the
      // loop passes over.
      for (++i;; ++i) {
        if (i >= text.size()) {
          *error = "the quote has no end: " + text;
          return false;
        }
        if (text[i] == '"') break;
        // Inside quotes a backslash escapes only a quote or another backslash; before any other
        // character it stays, so "C:\dir" keeps its backslash. Outside quotes it is an ordinary
        // character.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
          ++i;
        word += text[i];
      }
      ++i;
    }
    words->push_back(word);
  }
  return true;
}

// Works in two passes: the lines are first sorted into the top and the sections, then each run's
// keys are merged and handed to build_run. The first error ends the parse, with no partial
// scenario returned.
std::optional<Scenario> parse_manifest(const std::string& text, FileError* error) {
  Section top;
  std::vector<Section> sections;
  std::vector<int> section_lines;
  int line_number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(at, end - at));
    at = end + 1;
    ++line_number;
    // A # starts a comment only at the head of a line; further on it belongs to the value.
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Sections must be numbered from 1 without gaps and written exactly so: after [run 1] only
      // [run 2] is accepted.
      int number = static_cast<int>(sections.size()) + 1;
      if (line != "[run " + std::to_string(number) + "]") {
        fail(error, line_number,
             "a section is [run " + std::to_string(number) + "] here, not " + line);
        return std::nullopt;
      }
      sections.emplace_back();
      section_lines.push_back(line_number);
      continue;
    }
    // Only the first equals sign divides the line, which leaves those of links and compare in the
    // value: "links = a=b" gives the value a=b.
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      fail(error, line_number, "a line is key = value, not \"" + line + "\"");
      return std::nullopt;
    }
    std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    const Key* key = find_key(name);
    if (!key) {
      fail(error, line_number, "unknown key \"" + name + "\" (keys: " + key_list() + ")");
      return std::nullopt;
    }
    if (key->scope == Scope::top_only && !sections.empty()) {
      fail(error, line_number, name + " is a key of the whole scenario: put it before [run 1]");
      return std::nullopt;
    }
    if (value.empty()) {
      fail(error, line_number, name + " needs a value");
      return std::nullopt;
    }
    Section& section = sections.empty() ? top : sections.back();
    // Twice means twice in the same section; a key at the top and again in a run is the normal way
    // to replace it.
    if (!section.emplace(name, Value{value, line_number}).second) {
      fail(error, line_number, name + " is given twice");
      return std::nullopt;
    }
  }

  Scenario scenario;
  if (auto it = top.find("known-failure"); it != top.end())
    scenario.known_failure = it->second.text;
  // Without sections the scenario is a single run made of the top's keys alone.
  if (sections.empty()) sections.emplace_back();
  for (size_t k = 0; k < sections.size(); ++k) {
    // The top's keys hold for every run, but the top's piece is made once,
    // before the first run.
    Section keys = sections[k];
    for (const auto& [name, value] : top)
      if (name != "known-failure" && (name != "kit" || k == 0)) keys.emplace(name, value);
    Run run;
    run.number = static_cast<int>(k) + 1;
    if (!build_run(keys, &run, error)) return std::nullopt;
    scenario.runs.push_back(run);
  }
  return scenario;
}

}  // namespace scenario
