#include "expr/sf_string.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/mem/mem.h"
#include "core/text/strl.h"
#include "core/world/cm.h"
#include "display/services.h"
#include "engine/services.h"
#include "expr/intl.h"
#include "expr/matchtx.h"
#include "expr/sfunc.h"
#include "win/kernel/ansi.h"

namespace {

using Text = SfText;

// The byte length of the character at p (a lead byte and its trail are one
// under the string library's double-byte flag, as text matching steps).
int char_len(const char* p) {
  if (!*p) return 0;
  return strl_is_single_byte(p) ? 1 : 2;
}

MemBlockRef block_of(const std::string& text) { return strl_dup(text.c_str()); }

// The byte offset of character position `pos` (from 1); the length of the
// text when it lies beyond.
int offset_of(const char* text, int pos) {
  int at = 0;
  for (int i = 1; i < pos && text[at]; ++i) at += char_len(text + at);
  return at;
}

bool in_set(const char* set, const char* c, int n) {
  for (const char* p = set; *p; p += char_len(p)) {
    if (char_len(p) == n && std::memcmp(p, c, n) == 0) return true;
  }
  return false;
}

MemBlockRef SubStr(int16_t, Value* a) {
  Text text(&a[0]);
  int first = ev_get_int(&a[1]);
  const int last = ev_get_int(&a[2]);
  if (first < 1) first = 1;
  const int chars = strl_char_count(text.c_str());
  if (last < first || first > chars) return block_of("");
  const int from = offset_of(text.c_str(), first);
  const int to = last > chars ? text.size() : offset_of(text.c_str(), last + 1);
  return block_of(std::string(text.c_str() + from, text.c_str() + to));
}

MemBlockRef cased(const Value* a, bool upper) {
  Text text(a);
  MemBlockRef block = strl_dup(text.c_str());
  if (block) {
    char* p = reinterpret_cast<char*>(block);
    upper ? win::AnsiUpper(p) : win::AnsiLower(p);
  }
  return block;
}
MemBlockRef UpperCase(int16_t, Value* a) { return cased(&a[0], true); }
MemBlockRef LowerCase(int16_t, Value* a) { return cased(&a[0], false); }

int32_t CharCount(int16_t, Value* a) {
  Text text(&a[0]);
  return strl_char_count(text.c_str());
}

MemBlockRef Strip(int16_t, Value* a) {
  Text set(&a[0]), text(&a[1]);
  std::string out;
  for (const char* p = text.c_str(); *p;) {
    const int n = char_len(p);
    if (!in_set(set.c_str(), p, n)) out.append(p, n);
    p += n;
  }
  return block_of(out);
}

MemBlockRef Reduce(int16_t, Value* a) {
  Text set(&a[0]), text(&a[1]);
  std::string out;
  for (const char* p = text.c_str(); *p;) {
    const int n = char_len(p);
    out.append(p, n);
    const bool member = in_set(set.c_str(), p, n);
    const char* run = p;
    p += n;
    if (member) {
      while (char_len(p) == n && std::memcmp(p, run, n) == 0) p += n;
    }
  }
  return block_of(out);
}

// The largest global block the platform gives (16 MB less 64 KB).
constexpr int64_t kMaxBlock = 0xFF0000;

// The size is reckoned in 64 bits: a result larger than any block is the
// empty text rather than a wrapped size or a run on all of memory.
MemBlockRef RepeatString(int16_t, Value* a) {
  Text text(&a[0]);
  int32_t n = ev_get_int(&a[1]);
  if (n < 1) return block_of("");
  if (n > 32767) n = 32767;
  const int64_t length = text.size();
  const int64_t size = length * n + 1;
  if (size > kMaxBlock) return block_of("");
  MemBlockRef block = mem_alloc(static_cast<int32_t>(size), MEM_MOVABLE);
  if (!block) return nullptr;
  for (int64_t i = 0; i < n; ++i) std::memcpy(block + i * length, text.c_str(), length);
  block[size - 1] = 0;
  return block;
}

// A number's low 8 bits, a control character itself, or the character of a
// key text ("a", "CtrlA"); a key without a character of one byte (an arrow,
// Help) gives none, and so the empty text.
MemBlockRef Char(int16_t, Value* a) {
  Text text(&a[0]);
  const char* t = text.c_str();
  const auto first = static_cast<uint8_t>(t[0]);
  uint16_t c = 0;  // also for a double-byte first character
  if (char_len(t) == 1) {
    if (first >= '0' && first <= '9') {
      c = static_cast<uint8_t>(strl_to_int(t));
    } else if (first < 32 || first == 127) {
      c = first;
    } else {
      c = key_char_of(key_parse(t));
      if (c > 0xFF) c = 0;
    }
  }
  const char out[2] = {static_cast<char>(c), 0};
  return block_of(out);
}

int32_t Code(int16_t, Value* a) {
  Text text(&a[0]);
  const uint8_t c = static_cast<uint8_t>(text.c_str()[0]);
  return char_len(text.c_str()) == 1 ? c : 0;
}

// A negative count inserts without removing.
MemBlockRef ReplaceString(int16_t, Value* a) {
  Text text(&a[0]), replacement(&a[3]);
  const int start = ev_get_int(&a[1]);
  const int count = ev_get_int(&a[2]);
  const int chars = strl_char_count(text.c_str());
  std::string out(text.c_str());
  if (start < 1 || start > chars) return block_of(out + replacement.c_str());
  const int from = offset_of(text.c_str(), start);
  const int64_t end = count > 0 ? static_cast<int64_t>(start) + count : start;
  const int to = end > chars ? text.size() : offset_of(text.c_str(), static_cast<int>(end));
  out.replace(from, to - from, replacement.c_str());
  return block_of(out);
}

// The delimiter of the line functions: one character, a double-byte one
// whole.
struct Delimiter {
  char bytes[3] = {'\r', 0, 0};
  int size = 1;
  // 1 when the character at p is the delimiter.
  bool at(const char* p) const { return char_len(p) == size && std::memcmp(p, bytes, size) == 0; }
};

// The first character of the optional argument at `index` when given and
// not empty, else carriage return.
Delimiter delimiter_of(int16_t count, Value* a, int index) {
  Delimiter d;
  if (count <= index) return d;
  Text given(&a[index]);
  const int n = char_len(given.c_str());
  if (n > 0) {
    std::memcpy(d.bytes, given.c_str(), n);
    d.bytes[n] = 0;
    d.size = n;
  }
  return d;
}

int32_t LineCount(int16_t count, Value* a) {
  Text text(&a[0]);
  const Delimiter delimiter = delimiter_of(count, a, 1);
  const char* p = text.c_str();
  if (!*p) return 0;
  int32_t delimiters = 0, trailing = 0;
  for (; *p; p += char_len(p)) {
    if (delimiter.at(p)) {
      ++delimiters;
      ++trailing;
    } else {
      trailing = 0;
    }
  }
  return 1 + delimiters - trailing;
}

// The byte offset where line k (from 1) starts; -1 when the text has fewer.
int line_start(const std::string& t, int64_t k, const Delimiter& d) {
  int at = 0;
  for (int64_t i = 1; i < k; ++i) {
    while (at < static_cast<int>(t.size()) && !d.at(t.c_str() + at)) at += char_len(t.c_str() + at);
    if (at >= static_cast<int>(t.size())) return -1;
    at += d.size;
  }
  return at;
}

int delimiter_count(const std::string& t, const Delimiter& d) {
  int n = 0;
  for (const char* p = t.c_str(); *p; p += char_len(p)) n += d.at(p);
  return n;
}

// Lines n to m: m defaults to n, they are swapped when m is less, and line
// 0 counts as 1. False when both are 0.
bool line_range(int16_t count, Value* a, int64_t* n, int64_t* m) {
  *n = ev_get_int(&a[1]);
  *m = count >= 3 ? ev_get_int(&a[2]) : *n;
  if (*m < *n) std::swap(*n, *m);
  if (*n == 0 && *m == 0) return false;
  if (*n < 1) *n = 1;
  return true;
}

MemBlockRef GetLine(int16_t count, Value* a) {
  Text text(&a[0]);
  const Delimiter d = delimiter_of(count, a, 3);
  const std::string t(text.c_str());
  int64_t n, m;
  if (!line_range(count, a, &n, &m)) return block_of("");
  const int from = line_start(t, n, d);
  if (from < 0) return block_of("");
  const int next = line_start(t, m + 1, d);
  const int to = next < 0 ? static_cast<int>(t.size()) : next - d.size;
  return block_of(t.substr(from, to > from ? to - from : 0));
}

void delete_lines(std::string* t, int64_t n, int64_t m, const Delimiter& d) {
  const int from = line_start(*t, n, d);
  if (from < 0) return;
  const int next = line_start(*t, m + 1, d);
  const int to = next < 0 ? static_cast<int>(t->size()) : next;
  if (to > from) t->erase(from, to - from);
}

MemBlockRef DeleteLine(int16_t count, Value* a) {
  Text text(&a[0]);
  const Delimiter d = delimiter_of(count, a, 3);
  std::string t(text.c_str());
  int64_t n, m;
  if (line_range(count, a, &n, &m)) delete_lines(&t, n, m, d);
  return block_of(t);
}

// More padding than this is answered as memory that cannot be had.
constexpr int kMaxPadding = 1 << 20;

// Inserts the line and a delimiter after line n, padding a shorter text
// with delimiters first; false when the padding is too large.
bool insert_line(std::string* t, int64_t n, const char* line, const Delimiter& d) {
  int at = 0;
  if (n > 0) {
    at = line_start(*t, n + 1, d);
    if (at < 0) {
      const bool ended =
          t->size() >= static_cast<size_t>(d.size) &&
          line_start(*t, delimiter_count(*t, d) + 1, d) == static_cast<int>(t->size());
      if (!t->empty() && !ended) t->append(d.bytes, d.size);
      const int64_t missing = n - delimiter_count(*t, d);
      if (missing > kMaxPadding) return false;
      for (int64_t i = 0; i < missing; ++i) t->append(d.bytes, d.size);
      at = static_cast<int>(t->size());
    }
  }
  t->insert(at, std::string(line) + d.bytes);
  return true;
}

MemBlockRef InsertLine(int16_t count, Value* a) {
  Text text(&a[0]), line(&a[2]);
  const Delimiter d = delimiter_of(count, a, 3);
  std::string t(text.c_str());
  if (!insert_line(&t, ev_get_int(&a[1]), line.c_str(), d)) return block_of("");
  return block_of(t);
}

MemBlockRef ReplaceLine(int16_t count, Value* a) {
  Text text(&a[0]), line(&a[2]);
  const Delimiter d = delimiter_of(count, a, 3);
  std::string t(text.c_str());
  const int64_t n = ev_get_int(&a[1]);
  // Line n goes as DeleteLine takes it with m = n: line 0 and the lines
  // before it name nothing to remove.
  if (n > 0) delete_lines(&t, n, n, d);
  if (!insert_line(&t, n - 1, line.c_str(), d)) return block_of("");
  return block_of(t);
}

// The words of a text, as text matching finds them (runs between white
// space; in double-byte texts also the editor's word rule).
std::vector<std::string> words_of(const char* p) {
  std::vector<std::string> words;
  int32_t n = 0;
  for (const char* w = matchtx_next_word(p, nullptr, &n); w;
       w = matchtx_next_word(w + n, nullptr, &n))
    words.emplace_back(w, w + n);
  return words;
}

int32_t WordCount(int16_t, Value* a) {
  Text text(&a[0]);
  return matchtx_word_count(text.c_str());
}

MemBlockRef GetWord(int16_t, Value* a) {
  Text text(&a[1]);
  const int16_t n = static_cast<int16_t>(ev_get_int(&a[0]) & 0xFFFF);
  const std::vector<std::string> words = words_of(text.c_str());
  if (n < 1 || n > static_cast<int>(words.size())) return block_of("");
  return block_of(words[n - 1]);
}

MemBlockRef Capitalize(int16_t count, Value* a) {
  Text text(&a[0]);
  const bool first_only = count == 2 && ev_get_int(&a[1]) == 1;
  std::string t(text.c_str());
  int32_t n = 0;
  for (const char* w = matchtx_next_word(t.c_str(), nullptr, &n); w;
       w = matchtx_next_word(w + n, nullptr, &n)) {
    char* first = t.data() + (w - t.c_str());
    if (char_len(first) == 1) *first = win::AnsiUpper(*first);
    if (first_only) break;
  }
  return block_of(t);
}

bool of_set(const char* set, const char* p) { return *p && in_set(set, p, char_len(p)); }

// The end of a number that starts exactly at p, null when none does.
const char* number_end(const char* p) {
  if (of_set(intl_sign_set, p)) p += char_len(p);
  const char* digits = p;
  while (of_set(intl_digit_set, p)) p += char_len(p);
  const bool whole = p != digits;
  if (of_set(intl_decimal_set, p)) {
    const char* after = p + char_len(p);
    const char* q = after;
    while (of_set(intl_digit_set, q)) q += char_len(q);
    if (q != after) return q;
  }
  return whole ? p : nullptr;
}

std::string nth_number(const char* text, int32_t n) {
  const char* p = text;
  for (int32_t i = 1;; ++i) {
    const char* start = sfstr_next_number(&p);
    if (!start) return "";
    if (i == n) return std::string(start, p);
  }
}

int32_t NumCount(int16_t, Value* a) {
  Text text(&a[0]);
  return sfstr_count_numbers(text.c_str());
}

Value* GetNumber(Value* out, int16_t, Value* a) {
  Text text(&a[1]);
  sfstr_get_number(out, text.c_str(), ev_get_int(&a[0]));
  return out;
}

// 0 and 1 mean Windows, 2 the other platform, anything else none.
int16_t platform_of(int32_t v) { return v == 0 || v == 1 ? 1 : v == 2 ? 2 : 0; }

MemBlockRef MapChars(int16_t count, Value* a) {
  Text text(&a[0]);
  const int16_t from = platform_of(ev_get_int(&a[1]));
  const int16_t to = count >= 3 ? platform_of(ev_get_int(&a[2])) : 1;
  MemBlockRef block = strl_dup(text.c_str());
  if (block && from && to && from != to && cm_global)
    cm_translate(reinterpret_cast<char*>(block), from, to, cm_global);
  return block;
}

// The searches match case-sensitively, punctuation included, taking the
// first match a star finds.
int32_t Find(int16_t, Value* a) {
  Text pattern(&a[0]), text(&a[1]);
  const char* end = text.c_str() + text.size();
  MatchtxWildcard matcher(text.c_str(), end, pattern.c_str(), 0, 0, 0);
  int32_t position = 1;
  for (const char* p = text.c_str(); p < end; p += char_len(p), ++position)
    if (matcher.match(p)) return position;
  return 0;
}

int32_t RFind(int16_t, Value* a) {
  Text pattern(&a[0]), text(&a[1]);
  const char* end = text.c_str() + text.size();
  std::vector<const char*> starts;
  for (const char* p = text.c_str(); p < end; p += char_len(p)) starts.push_back(p);
  MatchtxWildcard matcher(text.c_str(), end, pattern.c_str(), 0, 0, 0);
  for (size_t i = starts.size(); i-- > 0;)
    if (matcher.match(starts[i])) return static_cast<int32_t>(i + 1);
  return 0;
}

// A result larger than this is answered as a block that cannot grow.
constexpr size_t kMaxReplaced = size_t{1} << 24;

// The scan goes on after each replaced part, so the replacement is never
// matched again; a match that takes no character replaces nothing and the
// scan moves on, so every step makes progress.
MemBlockRef Replace(int16_t, Value* a) {
  Text pattern(&a[0]), replacement(&a[1]), text(&a[2]);
  if (!pattern.c_str()[0]) return block_of(text.c_str());
  const char* end = text.c_str() + text.size();
  MatchtxWildcard matcher(text.c_str(), end, pattern.c_str(), 0, 0, 0);
  std::string out;
  for (const char* p = text.c_str(); p < end;) {
    const char* matched = matcher.match(p);
    if (matched && matched > p) {
      out += replacement.c_str();
      if (out.size() > kMaxReplaced) return block_of("");
      p = matched;
    } else {
      out.append(p, char_len(p));
      p += char_len(p);
    }
  }
  return block_of(out);
}

// Word by word: a word is replaced when the pattern matches all of it.
MemBlockRef ReplaceWord(int16_t, Value* a) {
  Text pattern(&a[0]), replacement(&a[1]), text(&a[2]);
  if (!pattern.c_str()[0]) return block_of(text.c_str());
  const char* end = text.c_str() + text.size();
  std::string out;
  const char* p = text.c_str();
  int32_t length = 0;
  for (const char* w = matchtx_next_word(p, end, &length); w;
       w = matchtx_next_word(p, end, &length)) {
    out.append(p, w);
    const char* word_end = w + length;
    if (matchtx_wildcard(w, word_end, pattern.c_str(), 0, 0, 0) == word_end) {
      out += replacement.c_str();
      if (out.size() > kMaxReplaced) return block_of("");
    } else {
      out.append(w, word_end);
    }
    p = word_end;
  }
  out.append(p, end);
  return block_of(out);
}

const SfuncBinding kBindings[] = {
    {31015, sfunc_text(SubStr)},        {31016, sfunc_text(UpperCase)},
    {31017, sfunc_text(LowerCase)},     {31041, sfunc_text(MapChars)},
    {31018, sfunc_int(CharCount)},      {31019, sfunc_text(Strip)},
    {31020, sfunc_text(Reduce)},        {31021, sfunc_text(RepeatString)},
    {31022, sfunc_int(Find)},           {31023, sfunc_int(RFind)},
    {31024, sfunc_text(Replace)},       {31025, sfunc_text(ReplaceWord)},
    {31026, sfunc_int(WordCount)},      {31027, sfunc_text(GetWord)},
    {31028, sfunc_int(NumCount)},       {31029, sfunc_value(GetNumber)},
    {31033, sfunc_text(Capitalize)},    {31034, sfunc_text(GetLine)},
    {31035, sfunc_text(DeleteLine)},    {31036, sfunc_text(ReplaceLine)},
    {31037, sfunc_text(InsertLine)},    {31038, sfunc_int(LineCount)},
    {31039, sfunc_text(ReplaceString)}, {31040, sfunc_int(Code)},
    {31031, sfunc_text(Char)},
};

}  // namespace

const char* sfstr_next_number(const char** position) {
  if (!position || !*position) return nullptr;
  for (const char* p = *position; *p; p += char_len(p)) {
    if (const char* end = number_end(p)) {
      *position = end;
      return p;
    }
  }
  return nullptr;
}

int32_t sfstr_count_numbers(const char* text) {
  int32_t n = 0;
  while (sfstr_next_number(&text)) ++n;
  return n;
}

void sfstr_get_number(Value* out, const char* text, int32_t n) {
  ev_clear_value(out);
  ev_set_string(out, text ? nth_number(text, n).c_str() : "");
  ev_convert(out, VT_NUMBER);
}

const SfuncBinding* sfstr_bindings(int* count) {
  if (count) *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}
