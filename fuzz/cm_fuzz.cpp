// Character maps come from pieces (the stored tables of the character-map
// record) and from the font-map file (a section of pairs), and translate
// texts of pieces, so every part may be any bytes. The first byte picks a
// Shift-JIS system (bit 0), the section's platform (bit 1) and whether the
// stored tables are taken (bit 2); then 256 bytes of tables (the high
// halves of both), a length and that many bytes of tokens (each byte a
// token, a number token followed by two bytes of value); the rest is text.
// A translation changes only single bytes of 0x80 and above, within the
// text's bounds and up to its NUL, and leaves double-byte characters whole;
// a section sets only high bytes, and reports a bad pair.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/mem.h"
#include "core/mem/tp.h"
#include "core/text/strl.h"
#include "core/world/cm.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Tokens from bytes: the low three bits choose the kind.
class ByteTokens final : public CmMapParser {
 public:
  ByteTokens(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int16_t next() override {
    if (again_) {
      again_ = false;
      return last_;
    }
    if (at_ >= size_) return last_ = CM_TOKEN_END_OF_FILE;
    static constexpr int16_t kKinds[8] = {
        CM_TOKEN_MAC,   CM_TOKEN_WIN,    CM_TOKEN_END_OF_LINE, CM_TOKEN_COLON,
        CM_TOKEN_ARROW, CM_TOKEN_NUMBER, CM_TOKEN_NUMBER,      3};
    last_ = kKinds[data_[at_++] & 7];
    if (last_ == CM_TOKEN_NUMBER) {
      int16_t v = 0;
      if (at_ + 2 <= size_) std::memcpy(&v, data_ + at_, 2);
      at_ += 2;
      number_ = v;
    }
    return last_;
  }
  int32_t number() const override { return number_; }
  void unget() override { again_ = true; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  int16_t last_ = 0;
  int32_t number_ = 0;
  bool again_ = false;
};

// The single bytes of 0x80 and above, as the translation sees them.
std::vector<bool> high_singles(const char* text, size_t count) {
  std::vector<bool> high(count, false);
  const bool dbcs = strl_is_dbcs_system();
  for (size_t i = 0; i < count;) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (dbcs && win::IsDBCSLeadByte(c)) {
      i += i + 1 < count ? 2 : 1;
      continue;
    }
    high[i] = c >= 0x80;
    ++i;
  }
  return high;
}

// Translates a copy of the text (counted, or up to its NUL) and checks
// every byte against the table.
void translate(const std::string& text, bool counted, int16_t from, int16_t to, CharMap* cm) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  buffer.insert(buffer.end(), 8, '#');
  const size_t reach = counted ? text.size() : std::strlen(text.c_str());
  const std::vector<bool> high = high_singles(text.c_str(), reach);
  bool any = false;
  for (bool h : high) any = any || h;
  if (counted) {
    check(cm_has_high_chars_n(text.data(), static_cast<int32_t>(text.size())) == (any ? 1 : 0));
    cm_translate_n(buffer.data(), static_cast<int32_t>(text.size()), from, to, cm);
  } else {
    check(cm_has_high_chars(text.c_str()) == (any ? 1 : 0));
    cm_translate(buffer.data(), from, to, cm);
  }
  const uint8_t* table = cm_table_for(from, to, cm);
  for (size_t i = 0; i < buffer.size(); ++i) {
    const auto was = static_cast<uint8_t>(i < text.size() ? text[i] : i == text.size() ? 0 : '#');
    const auto now = static_cast<uint8_t>(buffer[i]);
    check(now == (i < reach && high[i] && table ? table[was] : was));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return cm_init() == 0 ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 258 || size > 8192) return 0;
  const uint8_t control = data[0];
  const uint8_t charset = (control & 1) ? win::SHIFTJIS_CHARSET : win::ANSI_CHARSET;
  if (win::host_config().charset != charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }
  CharMap* cm = cm_global;
  check(cm_reset(cm) == 0);
  for (int i = 0; i < 256; ++i) check(cm->table[0][i] == i && cm->table[1][i] == i);
  if (control & 4) {
    // As cm_load takes them: the high half of each stored table.
    std::memcpy(cm->table[0] + 128, data + 1, 128);
    std::memcpy(cm->table[1] + 128, data + 129, 128);
    cm->flags |= CM_FLAG_FILLED;
  }
  size_t at = 257;
  const size_t token_bytes = data[at++];
  const size_t tokens_end = at + token_bytes < size ? at + token_bytes : size;

  // A font-map section: only high bytes change.
  const int16_t platform = (control & 2) ? CM_PLATFORM_MAC : CM_PLATFORM_WINDOWS;
  uint8_t before[2][256];
  std::memcpy(before[0], cm->table[0], 256);
  std::memcpy(before[1], cm->table[1], 256);
  ByteTokens tokens(data + at, tokens_end - at);
  int16_t status = -1;
  check(cm_parse_map(&tokens, platform, &status, cm) == 0);
  check(status == 0 || status == 1);
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 128; ++i) check(cm->table[t][i] == before[t][i]);

  const std::string text(reinterpret_cast<const char*>(data + tokens_end), size - tokens_end);
  for (int16_t from : {CM_PLATFORM_WINDOWS, CM_PLATFORM_MAC, int16_t{0}}) {
    for (int16_t to : {CM_PLATFORM_WINDOWS, CM_PLATFORM_MAC}) {
      translate(text, true, from, to, cm);
      translate(text, false, from, to, cm);
    }
  }

  // A pool string at any offset: translated up to its NUL or the used part.
  TextPool pool{};
  MemBlockRef block = mem_dup_bytes(data + tokens_end, static_cast<int32_t>(text.size()));
  if (block && tp_attach(&pool, block)) {
    const int32_t used = tp_used(&pool);
    const int32_t offset = text.size() > 8 ? static_cast<uint8_t>(text[8]) : 8;
    std::vector<uint8_t> copy(block, block + mem_size(block));
    cm_translate_pool_string(&pool, offset, CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm);
    cm_translate_pool_string(&pool, -1, CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm);
    cm_translate_pool_string(&pool, used, CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm);
    for (int32_t i = 0; i < static_cast<int32_t>(copy.size()); ++i)
      if (i < offset || i >= used) check(pool.block[i] == copy[static_cast<size_t>(i)]);
    tp_free(&pool);
  } else {
    mem_free(block);
  }
  return 0;
}
