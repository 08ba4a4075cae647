// Resume files in the layout resume.h gives, and their text descriptions.
#include "tools/piecekit/resume.h"

#include <cctype>
#include <cstdlib>

namespace pk {

namespace {

// Turns a resume stack into file bytes, and a line-based text description into a resume stack.
// write_resume_file wraps the group that resume_entry_group builds for each entry as one item of
// the outer group; both put in framing faults last, by patching a finished group. In the other
// direction ResumeReader splits each line into words and lets statement change the one stack it
// gathers, stopping at the first error. Statements about an entry act on the latest one, so the
// order of lines matters.
Bytes text_bytes(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

// Sets the length word of the group's last item (before the end word) to
// run `past` bytes beyond the group's end.
void lengthen_last_item(Bytes& group, size_t last_at, size_t past) {
  // The 4 skips the item's tag and length words. In a 20-byte group with its last item at 10 and
  // `past` 8, the length becomes 20 - 14 + 8 = 14, so the data seems to end at 28, 8 beyond the
  // group.
  const size_t length = group.size() - (last_at + 4) + past;
  group[last_at + 2] = static_cast<uint8_t>(length);
  group[last_at + 3] = static_cast<uint8_t>(length >> 8);
}

}  // namespace

Bytes resume_entry_group(const ResumeEntry& entry) {
  Fields f(Order::little);
  f.item(resume::piece_item,
         entry.piece_list ? *entry.piece_list : stored_list(list_of({windows_ref(entry.piece)})));
  // Taken before the append, so it is the offset of the item's tag; it moves on only if a
  // variables item follows.
  size_t last_at = f.size();
  f.item(resume::records_item, entry.records_list
                                   ? *entry.records_list
                                   : stored_list(list_of({windows_ref(entry.records)})));
  if (entry.variables) {
    last_at = f.size();
    f.item(resume::variables_item, text_bytes(*entry.variables));
  }
  Bytes group = f.end_items().bytes();
  if (entry.framing_damaged) lengthen_last_item(group, last_at, 8);
  return group;
}

Bytes write_resume_file(const ResumeStack& stack) {
  Fields f(Order::little);
  // A given count wins even where it disagrees with the entries, which is how a file comes to name
  // an entry it lacks.
  const int16_t count = stack.count ? *stack.count : static_cast<int16_t>(stack.entries.size());
  auto put_count = [&] {
    if (stack.damage != ResumeDamage::no_count)
      f.item(resume::count_item, Fields(Order::little).w(static_cast<uint16_t>(count)).bytes());
  };
  size_t last_at = 0;
  bool counted = false;
  for (size_t n = 0; n < stack.entries.size(); ++n) {
    // Follows entries only. With a single entry the count item stands after it, yet the entry's
    // length is the one stretched, over the count and the end word and 6 bytes past the file.
    last_at = f.size();
    // n starts at 0, so the oldest entry becomes item 101.
    f.item(static_cast<uint16_t>(resume::first_entry + n + 1),
           resume_entry_group(stack.entries[n]));
    if (!counted) {
      put_count();
      counted = true;
    }
  }
  // Without entries the loop never wrote a count. A plain empty stack stays without one, while a
  // given count or a damage setting brings it in, though put_count still writes nothing under
  // no_count.
  if (!counted && (stack.count || stack.damage != ResumeDamage::none)) {
    last_at = f.size();
    put_count();
  }
  Bytes file = f.end_items().bytes();
  // Two bytes are the end word alone, with no item whose length could be changed.
  if (stack.damage == ResumeDamage::item_past_end && file.size() > 2)
    lengthen_last_item(file, last_at, 6);
  if (stack.damage == ResumeDamage::no_end) file.resize(file.size() - 2);
  return file;
}

// --- Descriptions ---------------------------------------------------------------------------

namespace {

// `quoted` tells a text from a bare word of the same letters: entry insists on texts, count
// refuses them.
struct Word {
  std::string text;
  bool quoted = false;
};

class ResumeReader {
 public:
  explicit ResumeReader(DescriptionError* error) : error_(error) {}

  std::optional<ResumeStack> read(const std::string& text) {
    size_t at = 0;
    // The test includes text.size() so that empty text, or what follows a final newline, is read
    // as one more blank line; `at` then becomes size + 1 and the loop ends.
    while (at <= text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ++line_;
      std::vector<Word> w;
      // Blank and comment lines give no words and must not reach statement, which reads w[0]
      // unchecked.
      if (!words(line, &w) || (!w.empty() && !statement(w))) return std::nullopt;
      at = end + 1;
    }
    return stack_;
  }

 private:
  // Returns false in every case so that callers can report and leave in one step. line_ has
  // already been raised for the current line, so numbers start at 1.
  bool fail(const std::string& message) {
    if (error_) *error_ = {line_, message};
    return false;
  }

  bool words(const std::string& line, std::vector<Word>* out) {
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '#') {
        // Reached only outside quotes, so a # within a text is kept. A bare word also ends at #,
        // without a space before it.
        break;
      } else if (c == '"') {
        Word t{"", true};
        for (++i;;) {
          if (i >= line.size()) return fail("the text has no closing quote");
          const char ch = line[i++];
          if (ch == '"') break;
          if (ch != '\\') {
            t.text += ch;
            continue;
          }
          // A backslash that ends the line yields NUL, which matches no escape and so falls
          // through to the error.
          const char e = i < line.size() ? line[i++] : '\0';
          if (e == '"' || e == '\\') {
            t.text += e;
          } else if (e == 'x' && i + 2 <= line.size() &&
                     std::isxdigit(static_cast<unsigned char>(line[i])) &&
                     std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
            t.text += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
            i += 2;
          } else {
            return fail("in a text, \\ goes before \", \\ or xHH (two hex digits)");
          }
        }
        out->push_back(t);
      } else {
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') ++i;
        out->push_back({line.substr(start, i - start), false});
      }
    }
    return true;
  }

  bool statement(const std::vector<Word>& w) {
    const std::string& what = w[0].text;
    const size_t n = w.size() - 1;
    if (w[0].quoted) return fail("a line starts with a statement, not a text");
    if (what == "entry") {
      if (n < 2 || n > 3) return fail("entry takes the piece, the records and the variables");
      for (size_t k = 1; k <= n; ++k)
        if (!w[k].quoted) return fail("entry takes texts in quotes, not \"" + w[k].text + "\"");
      ResumeEntry e;
      e.piece = w[1].text;
      e.records = w[2].text;
      // A third text of "" still sets the variables, giving an item that holds just the NUL;
      // leaving it out stores no item.
      if (n == 3) e.variables = w[3].text;
      stack_.entries.push_back(e);
      return true;
    }
    if (what == "piece-list" || what == "records-list" || what == "entry-framing") {
      if (stack_.entries.empty()) return fail(what + " belongs to an entry above it");
      ResumeEntry& e = stack_.entries.back();
      if (what == "entry-framing") {
        if (n != 0) return fail("entry-framing takes no values");
        e.framing_damaged = true;
        return true;
      }
      // w[1] is read only when there is exactly one value, so a missing, surplus or unknown name
      // ends in the same message.
      const std::optional<ListDamage> damage = n == 1 ? list_damage_of(w[1].text) : std::nullopt;
      if (!damage)
        return fail(what +
                    " is length-past-rest, huge-count, mac-name-without-nul, "
                    "index-beyond-kinds, pair-inner-length or short-old-form");
      (what == "piece-list" ? e.piece_list : e.records_list) = damaged_list(*damage);
      return true;
    }
    if (what == "count") {
      char* end = nullptr;
      const long v = n == 1 ? std::strtol(w[1].text.c_str(), &end, 10) : 0;
      // `end` is still null unless n is 1, so that test must come first. A nonzero *end means
      // characters after the number, as in 12x; strtol clamps huge values, which the range test
      // then refuses.
      if (n != 1 || w[1].quoted || w[1].text.empty() || *end || v < -32768 || v > 32767)
        return fail("count takes a number from -32768 to 32767");
      stack_.count = static_cast<int16_t>(v);
      return true;
    }
    if (what == "damage") {
      static const std::pair<const char*, ResumeDamage> kNames[] = {
          {"item-past-end", ResumeDamage::item_past_end},
          {"no-end", ResumeDamage::no_end},
          {"no-count", ResumeDamage::no_count}};
      for (const auto& [name, damage] : kNames)
        if (n == 1 && w[1].text == name) {
          stack_.damage = damage;
          return true;
        }
      return fail("damage is item-past-end, no-end or no-count");
    }
    return fail(
        "a resume file has entry, piece-list, records-list, entry-framing, count and "
        "damage, not \"" +
        what + "\"");
  }

  DescriptionError* error_;
  int line_ = 0;
  ResumeStack stack_;
};

}  // namespace

std::optional<ResumeStack> read_resume_description(const std::string& text,
                                                   DescriptionError* error) {
  return ResumeReader(error).read(text);
}

}  // namespace pk
