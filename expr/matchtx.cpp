#include "expr/matchtx.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/frame/open.h"
#include "core/mem/set.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "display/services.h"
#include "expr/evscan.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

// The flags of the editor's word rule that words of entries follow in
// double-byte mode: runs of one character class, symbols joining letters.
constexpr int16_t kWordFlags = ED_WORD_SAME_CLASS | ED_WORD_WIDE_CLASSES;

bool dbcs() { return strl_is_dbcs_system() != 0; }

// The string library's own test, so that every walk over a text agrees on
// where its characters begin.
bool is_double(const char* p) { return !strl_is_single_byte(p); }

int char_len(const char* p) { return is_double(p) ? 2 : 1; }

// The next character; always at least one byte on, so a range whose end
// lies past a NUL still ends.
const char* next_char(const char* p) { return p + char_len(p); }

// The punctuation of the run-time library's character table: the printable
// ASCII characters that are neither letters, digits nor the blank.
bool ascii_punct(uint32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters at t and p compared as one-character texts.
bool same_char(const char* t, const char* p, bool ignore_case) {
  const int lt = char_len(t), lp = char_len(p);
  // The collation orders every byte apart, so only equal bytes compare
  // equal with case.
  if (!ignore_case) return lt == lp && std::memcmp(t, p, lt) == 0;
  char a[3] = {}, b[3] = {};
  std::memcpy(a, t, lt);
  std::memcpy(b, p, lp);
  return win::lstrcmpi(a, b) == 0;
}

// The single bytes that compare equal to `c`, taken from the comparison
// itself, so that a star search finds every position the comparison would
// accept under any character set. The other byte found with ignore case is
// kept per character set, since the judge makes many searches.
struct SameBytes {
  bool accepted[256] = {};
  SameBytes(char c, bool ignore_case) {
    accepted[static_cast<uint8_t>(c)] = true;
    if (!ignore_case) return;
    for (uint8_t d : partners(static_cast<uint8_t>(c))) accepted[d] = true;
  }
  static std::vector<uint8_t> find_partners(uint8_t c) {
    std::vector<uint8_t> out;
    const char one[2] = {static_cast<char>(c), 0};
    for (int d = 1; d < 256; ++d) {
      const char other[2] = {static_cast<char>(d), 0};
      if (d != c && same_char(other, one, true)) out.push_back(static_cast<uint8_t>(d));
    }
    return out;
  }
  static const std::vector<uint8_t>& partners(uint8_t c) {
    struct Cache {
      int key = -1;
      bool known[256] = {};
      std::vector<uint8_t> found[256];
    };
    static Cache cache;
    const int key = win::host_config().charset << 1 | (dbcs() ? 1 : 0);
    if (cache.key != key) {
      cache = Cache();
      cache.key = key;
    }
    if (!cache.known[c]) {
      cache.found[c] = find_partners(c);
      cache.known[c] = true;
    }
    return cache.found[c];
  }
  bool operator()(const char* t) const {
    return !is_double(t) && accepted[static_cast<uint8_t>(*t)];
  }
};

// How a run of the pattern from a text position ended.
struct Outcome {
  enum Kind { kFail, kDone, kStar } kind;
  const char* at;  // kDone: the match end; kStar: where the star begins to match
  int run;         // kStar: the star run met (from 1)
};

}  // namespace

// The matcher. Star runs are numbered from 1 in the pattern; the result of
// a star search (which depends only on the run and the text position) is
// kept for every position in a table per run. The table of run r is made
// from that of run r + 1, from the text end backwards, so only two tables
// are ever held and no search nests.
struct MatchtxWildcard::State {
  const char* base;
  const char* end;
  const char* pattern;
  bool ignore_case, ignore_punct, longest;
  std::vector<const char*> segments;   // segments[r - 1]: after star run r; null at the pattern end
  std::vector<int32_t> tables;         // two tables of (text length + 1) results, -1 for none
  const int32_t* first_run = nullptr;  // the table of run 1, once made
  bool ready = false;
  // What the star search of each run looks for, when it is one single byte.
  std::vector<std::unique_ptr<SameBytes>> firsts;
  // With ignore punctuation, where a run of skipped punctuation ends, so
  // that a pattern character passes over it in one step: per pattern
  // character (0 for every one that is no punctuation), the offset of the
  // next character start at or after each offset that is no punctuation or
  // is that character. Made when first needed.
  struct Skip {
    uint32_t code;
    std::vector<int32_t> next;
  };
  mutable std::vector<Skip> skips;

  State(const char* b, const char* e, const char* p, int16_t ic, int16_t ip, int16_t lg)
      : base(b), end(e), pattern(p ? p : ""), ignore_case(ic), ignore_punct(ip), longest(lg) {
    for (const char* q = pattern; *q;) {
      if (*q == '\\') {
        q = q[1] ? next_char(q + 1) : q + 1;
      } else if (*q == '*') {
        while (*q == '*') ++q;
        segments.push_back(*q ? q : nullptr);
      } else {
        q = next_char(q);
      }
    }
  }

  // Matches from t with the pattern from p up to a star that still has
  // text to match; the first star met is run `next_run`.
  // The end of the punctuation the pattern character at `literal` passes
  // over from t.
  const char* skip_punct(const char* t, const char* literal) const {
    const bool punct = matchtx_is_punct(literal);
    uint32_t code = 0;
    if (punct)
      code = is_double(literal) ? 0x10000u | static_cast<uint8_t>(literal[0]) << 8 |
                                      static_cast<uint8_t>(literal[1])
                                : static_cast<uint8_t>(literal[0]);
    const Skip* found = nullptr;
    for (const Skip& s : skips)
      if (s.code == code) found = &s;
    if (!found) {
      const int32_t n = static_cast<int32_t>(end - base);
      Skip s{code, std::vector<int32_t>(static_cast<size_t>(n) + 1, n)};
      std::vector<int32_t> starts;
      for (const char* q = base; q < end; q = next_char(q))
        starts.push_back(static_cast<int32_t>(q - base));
      int32_t after = n;  // the next character's entry
      for (size_t i = starts.size(); i-- > 0;) {
        const char* q = base + starts[i];
        const bool stops = !matchtx_is_punct(q) || (punct && same_char(q, literal, ignore_case));
        s.next[starts[i]] = stops ? starts[i] : after;
        after = s.next[starts[i]];
      }
      skips.push_back(std::move(s));
      found = &skips.back();
    }
    return base + found->next[t - base];
  }

  Outcome run(const char* t, const char* p, int next_run) const {
    while (t < end && *p) {
      if (*p == '*') {
        if (!segments[next_run - 1]) return {Outcome::kDone, end, 0};
        return {Outcome::kStar, t, next_run};
      }
      if (*p == '?') {
        t = next_char(t);
        p = next_char(p);
        continue;
      }
      const char* literal = p;
      if (*p == '\\') {
        literal = p + 1;
        if (!*literal) return {Outcome::kFail, nullptr, 0};
      }
      if (same_char(t, literal, ignore_case)) {
        t = next_char(t);
        p = next_char(literal);
      } else if (ignore_punct && matchtx_is_punct(t)) {
        // Past every punctuation character this one would also pass over:
        // what stops the skip is compared next.
        t = skip_punct(t, literal);
      } else {
        return {Outcome::kFail, nullptr, 0};
      }
    }
    if (!*p || (p[0] == '*' && !p[1])) return {Outcome::kDone, t < end ? t : end, 0};
    return {Outcome::kFail, nullptr, 0};
  }

  // Whether the star search of run r tries the position: every one before
  // "?", "\" or a double-byte character, else those of the next character.
  bool tried(int r, const char* t) const {
    const SameBytes* first = firsts[r - 1].get();
    return !first || (*first)(t);
  }

  // The text offset an outcome gives, -1 for none; a star is looked up in
  // the table of its run.
  int32_t offset_of(const Outcome& o, const int32_t* table) const {
    if (o.kind == Outcome::kFail) return -1;
    if (o.kind == Outcome::kDone) return static_cast<int32_t>(o.at - base);
    return table[o.at - base];
  }

  // The table of run r from that of run r + 1 (`later`), from the last
  // position back.
  template <typename Positions>
  void fill(int r, const int32_t* later, int32_t* current, const Positions& positions) const {
    int32_t after = -1;
    positions([&](int32_t at) {
      const char* t = base + at;
      int32_t here = -1;
      if (tried(r, t)) here = offset_of(run(t, segments[r - 1], r + 1), later);
      // The first match found from here on, or with `longest` the furthest.
      after = longest ? std::max(here, after) : (here >= 0 ? here : after);
      current[at] = after;
    });
  }

  void prepare() {
    ready = true;
    for (const char* s : segments) {
      const bool every = !s || *s == '?' || *s == '\\' || is_double(s);
      firsts.push_back(every ? nullptr : std::make_unique<SameBytes>(*s, ignore_case));
    }
    const int32_t n = static_cast<int32_t>(end - base);
    tables.assign(2 * (static_cast<size_t>(n) + 1), -1);
    int32_t* later = tables.data();
    int32_t* current = later + n + 1;
    // Single-byte texts start a character at every byte.
    std::vector<int32_t> starts;
    if (dbcs())
      for (const char* t = base; t < end; t = next_char(t))
        starts.push_back(static_cast<int32_t>(t - base));
    auto backwards = [&](auto visit) {
      if (!dbcs()) {
        for (int32_t at = n; at-- > 0;) visit(at);
      } else {
        for (size_t i = starts.size(); i-- > 0;) visit(starts[i]);
      }
    };
    for (int r = static_cast<int>(segments.size()); r >= 1; --r) {
      if (!segments[r - 1]) continue;  // a final run matches to the end without a table
      fill(r, later, current, backwards);
      std::swap(later, current);
    }
    first_run = later;
  }

  const char* match(const char* at) {
    const Outcome o = run(at, pattern, 1);
    if (o.kind == Outcome::kStar && !ready) prepare();
    const int32_t offset = offset_of(o, first_run);
    return offset < 0 ? nullptr : base + offset;
  }
};

MatchtxWildcard::MatchtxWildcard(const char* base, const char* end, const char* pattern,
                                 int16_t ignore_case, int16_t ignore_punct, int16_t longest)
    : state_(std::make_unique<State>(base, end, pattern, ignore_case, ignore_punct, longest)) {}

MatchtxWildcard::~MatchtxWildcard() = default;

const char* MatchtxWildcard::match(const char* at) {
  if (!at || at < state_->base || at > state_->end) return nullptr;
  return state_->match(at);
}

const char* matchtx_wildcard(const char* text, const char* end, const char* pattern,
                             int16_t ignore_case, int16_t ignore_punct, int16_t longest) {
  if (!text || !end || end < text) return nullptr;
  MatchtxWildcard::State state(text, end, pattern, ignore_case, ignore_punct, longest);
  return state.match(text);
}

// --- Characters ----------------------------------------------------------------------------

int16_t matchtx_is_space(const char* c) {
  if (!c) return 0;
  if (*c == '\t' || *c == '\n' || *c == '\r' || *c == ' ') return 1;
  return is_double(c) && strl_char_to_narrow(c, STRL_LETTERS | STRL_DIGITS | STRL_SYMBOLS) == ' ';
}

int16_t matchtx_is_punct(const char* c) {
  if (!c) return 0;
  const uint32_t code = dbcs() ? strl_char_to_narrow(c, STRL_LETTERS | STRL_DIGITS | STRL_SYMBOLS)
                               : static_cast<uint8_t>(*c);
  return code <= 255 && ascii_punct(code);
}

int16_t matchtx_is_word_break(const char* c) {
  if (!c || !*c || is_double(c)) return 1;
  return matchtx_is_space(c) || matchtx_is_punct(c);
}

int16_t matchtx_is_word_start(const char* p, const char* q, const char* start) {
  if (!p) return 0;
  if (!dbcs()) return matchtx_is_word_break(p) && p != q;
  auto kind = [](const char* c) { return strl_char_class(c) & 0x3F; };
  bool at_p = !*p || matchtx_is_space(p) || matchtx_is_punct(p);
  if (!at_p && start && p > start) at_p = kind(p) != kind(win::AnsiPrev(start, p));
  if (!at_p) return 0;
  if (q && start && q > start && *q) {
    const char* before = win::AnsiPrev(start, q);
    return matchtx_is_space(before) || matchtx_is_punct(before) || kind(before) != kind(q);
  }
  return 1;
}

int16_t matchtx_is_dbcs_word_char(const char* c) {
  if (!c) return 0;
  if (!dbcs() || !is_double(c)) return 1;
  const int16_t k = strl_char_class(c);
  return k == STRL_CLASS_WIDE_LETTER || k == STRL_CLASS_WIDE_SYMBOL || k == STRL_CLASS_WIDE_BLANK ||
         k == STRL_CLASS_WIDE_DIGIT;
}

// --- Words and searches --------------------------------------------------------------------

const char* matchtx_next_word(const char* position, const char* end, int32_t* length) {
  if (length) *length = 0;
  if (!position) return nullptr;
  const char* stop = end ? end : position + std::strlen(position);
  const char* p = position;
  while (p < stop && *p && matchtx_is_space(p)) p = next_char(p);
  if (p >= stop || !*p) return nullptr;
  const char* e = p;
  if (dbcs()) {
    e = p + ed_next_word(p, 0, static_cast<int32_t>(stop - p), kWordFlags);
    if (e <= p) e = next_char(p);
  } else {
    while (e < stop && *e && !matchtx_is_space(e)) e = next_char(e);
  }
  if (length) *length = static_cast<int32_t>(e - p);
  return p;
}

int32_t matchtx_word_count(const char* text) {
  if (!text) return 0;
  const char* end = text + std::strlen(text);
  int32_t n = 0, length = 0;
  for (const char* w = matchtx_next_word(text, end, &length); w;
       w = matchtx_next_word(w + length, end, &length))
    ++n;
  return n;
}

int16_t matchtx_all_punct(const char* start, int32_t length) {
  if (!start) return 1;
  for (const char* p = start; p < start + length; p = next_char(p))
    if (!matchtx_is_punct(p)) return 0;
  return 1;
}

const char* matchtx_find_char(const char* start, const char* end, char character,
                              int16_t ignore_case) {
  if (!start) return nullptr;
  const SameBytes same(character, ignore_case);
  for (const char* p = start; p < end; p = next_char(p))
    if (same(p)) return p;
  return nullptr;
}

const char* matchtx_find_unescaped(const char* text, char character) {
  if (!text) return nullptr;
  for (const char* p = text; *p;) {
    if (*p == '\\') {
      if (!p[1]) return nullptr;
      p = next_char(p + 1);
      continue;
    }
    if (*p == character && !is_double(p)) return p;
    p = next_char(p);
  }
  return nullptr;
}

void matchtx_remove_char(char* text, char character) {
  if (!text) return;
  char* out = text;
  for (const char* p = text; *p;) {
    const int n = char_len(p);
    if (n == 1 && *p == character) {
      ++p;
      continue;
    }
    std::memmove(out, p, n);
    out += n;
    p += n;
  }
  *out = 0;
}

// The work buffer is the original's size; the copy stops where the next
// character would not fit, so a longer text is cut, never written past.
void matchtx_strip_comment(char* text) {
  if (!text) return;
  char work[MATCHTX_STRIP_BUFFER];
  int used = 0;
  for (const char* p = text; *p;) {
    if (ev_scan_is_comment(p)) break;
    const char* c = p;
    if (*p == '\\') {
      c = p + 1;
      if (!*c) break;
    }
    const int n = char_len(c);
    if (used + n >= MATCHTX_STRIP_BUFFER) break;
    std::memcpy(work + used, c, n);
    used += n;
    p = c + n;
  }
  work[used] = 0;
  std::memcpy(text, work, used + 1);
}

// --- Judging -------------------------------------------------------------------------------

namespace {

// The words counted per alternative, and the alternatives: the hit set's
// 16 bits for each.
constexpr uint32_t kMaxCounted = 0xFFFF;

int32_t hits_of(MemBlockRef hits, uint32_t alternative) {
  int32_t n = 0;
  const int16_t count = set_count(hits);
  for (int16_t i = 1; i <= count; ++i) n += (lset_get(hits, i) >> 16) == alternative;
  return n;
}

// The number of entry words the alternative's words took, or -1 when an
// entry word fails it.
int32_t match_alternative(const char* alternative, uint32_t number, uint8_t options,
                          MemBlockRef hits, const char* entry) {
  const bool ignore_case = options & MATCHTX_IGNORE_CASE;
  const bool ignore_punct = options & MATCHTX_IGNORE_PUNCT;
  int32_t count = 0;
  uint32_t previous = 0;
  int32_t entry_length = 0;
  std::string word;
  const char* entry_end = entry + std::strlen(entry);
  const char* alternative_end = alternative + std::strlen(alternative);
  for (const char* e = matchtx_next_word(entry, entry_end, &entry_length); e;
       e = matchtx_next_word(e + entry_length, entry_end, &entry_length)) {
    const char* e_end = e + entry_length;
    uint32_t taken = 0;
    int32_t length = 0;
    uint32_t j = 0;
    for (const char* w = matchtx_next_word(alternative, alternative_end, &length);
         w && j < kMaxCounted; w = matchtx_next_word(w + length, alternative_end, &length)) {
      ++j;
      word.assign(w, length);
      const char* r = matchtx_wildcard(e, e_end, word.c_str(), ignore_case, ignore_punct, 1);
      const bool whole = r && (r == e_end || (ignore_punct && matchtx_all_punct(r, e_end - r)));
      if (whole && !lset_contains(hits, matchtx_hit_key(number, j))) {
        taken = j;
        break;
      }
    }
    if (!taken || (taken <= previous && !(options & MATCHTX_IGNORE_ORDER))) {
      if (options & MATCHTX_IGNORE_EXTRA_WORDS) continue;
      if (ignore_punct && matchtx_all_punct(e, entry_length)) continue;
      return -1;
    }
    // A hit that cannot be recorded could be taken again by a later entry
    // word, so it is not counted: the alternative fails.
    if (!lset_add(hits, matchtx_hit_key(number, taken))) return -1;
    ++count;
    previous = taken;
  }
  return count;
}

// One alternative: its try limit ("#d"), its inversion ("~"), then the
// count of matched words against the words it needs.
bool judge_alternative(char* alternative, uint32_t number, uint8_t options, int32_t needed,
                       MemBlockRef hits, int16_t try_number, const char* entry) {
  char* s = alternative;
  while (*s == ' ') ++s;
  if (*s == '#') {
    ++s;
    if (is_digit(*s)) {
      const int16_t limit = static_cast<int16_t>(*s - '0');
      while (is_digit(*s)) ++s;
      if (limit != try_number) return false;
    }
  }
  const bool inverted = *s == '~';
  if (inverted) ++s;
  int32_t count = match_alternative(s, number, options, hits, entry);
  if (count < 0) return false;
  if (options & MATCHTX_INCREMENTAL) count = hits_of(hits, number);
  const int32_t need = needed ? needed : matchtx_word_count(s);
  return (count >= need) != inverted;
}

}  // namespace

namespace {

int16_t judge_pattern(uint8_t options, int32_t needed, const char* pattern, MemBlockRef hits,
                      int16_t try_number, const char* entry) {
  std::string typed(entry ? entry : "");
  if (options & MATCHTX_IGNORE_BLANKS) {
    matchtx_remove_char(typed.data(), ' ');
    typed.resize(std::strlen(typed.c_str()));
  }
  std::string alternatives(pattern ? pattern : "");
  int16_t result = 0;
  char* p = alternatives.data();
  for (uint32_t number = 1; number <= kMaxCounted; ++number) {
    char* bar = const_cast<char*>(matchtx_find_unescaped(p, '|'));
    if (bar) *bar = 0;
    if (judge_alternative(p, number, options, needed, hits, try_number, typed.c_str())) {
      result = 1;
      break;
    }
    if (!bar) break;
    p = bar + 1;
  }
  return result;
}

}  // namespace

// Without a set of its own the judge could let one pattern word take many
// entry words, and without memory for its copies it cannot judge: either
// way the entry does not match.
int16_t matchtx_judge_pattern(uint8_t options, int32_t needed, const char* pattern,
                              MemBlockRef hits, int16_t try_number, const char* entry) {
  MemBlockRef own = hits ? nullptr : set_create();
  if (!hits && !own) return 0;
  int16_t result = 0;
  try {
    result = judge_pattern(options, needed, pattern, hits ? hits : own, try_number, entry);
  } catch (const std::bad_alloc&) {
    result = 0;
  }
  set_free(own);
  return result;
}

int16_t matchtx_judge_entry(MemBlockRef hits, int16_t try_number, const char* entry,
                            NodeId response) {
  const int16_t world = nd_id_world(response), node = nd_id_node(response);
  // The option bits of the entry options byte, each read by its bit spec;
  // the matcher's bits are the byte's own.
  static constexpr int16_t kSpecs[] = {
      ND_BIT_ENTRY_IGNORE_CASE,        ND_BIT_ENTRY_IGNORE_PUNCTUATION,
      ND_BIT_ENTRY_IGNORE_EXTRA_WORDS, ND_BIT_ENTRY_IGNORE_WORD_ORDER,
      ND_BIT_ENTRY_IGNORE_BLANKS,      ND_BIT_ENTRY_INCREMENTAL};
  static_assert((ND_BIT_ENTRY_IGNORE_CASE & 0xFF) == MATCHTX_IGNORE_CASE &&
                (ND_BIT_ENTRY_IGNORE_PUNCTUATION & 0xFF) == MATCHTX_IGNORE_PUNCT &&
                (ND_BIT_ENTRY_IGNORE_EXTRA_WORDS & 0xFF) == MATCHTX_IGNORE_EXTRA_WORDS &&
                (ND_BIT_ENTRY_IGNORE_WORD_ORDER & 0xFF) == MATCHTX_IGNORE_ORDER &&
                (ND_BIT_ENTRY_IGNORE_BLANKS & 0xFF) == MATCHTX_IGNORE_BLANKS &&
                (ND_BIT_ENTRY_INCREMENTAL & 0xFF) == MATCHTX_INCREMENTAL);
  uint8_t options = 0;
  for (int16_t spec : kSpecs) {
    if (nd_get_attr(world, node, ND_FIELD_ENTRY_OPTIONS, spec))
      options |= static_cast<uint8_t>(spec & 0xFF);
  }
  const int32_t needed = exeval_get_int(response, ND_PROP_WORDS_NEEDED, 0);
  char title[MATCHTX_TITLE_MAX + 1];
  title_get(response, title, sizeof title);
  matchtx_strip_comment(title);
  return matchtx_judge_pattern(options, needed, title, hits, try_number, entry);
}
