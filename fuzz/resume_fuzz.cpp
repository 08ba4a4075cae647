// Resume files come from earlier runs, possibly cut short or damaged. Each
// input is taken as a resume file: its top entry is peeked, then it is
// loaded as the return stack; a stack that loads must give up exactly its
// count of entries, newest first (the first matching the peek), each with
// both file specs and its whole list text, and then be empty; a pop into a
// buffer either fits the text within it or leaves the entry in place. A
// file that is refused leaves the stack as it was. Nothing may crash,
// whatever the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files/fsp.h"
#include "core/frame/jmp.h"
#include "core/mem/mg.h"
#include "core/text/strl.h"
#include "fuzz/store_fuzz_common.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string path_of(const FileSpecRoot* spec) {
  char path[FSP_PATH_MAX] = {};
  fsp_get_path(spec, path, sizeof path);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    strl_init(0, 7);
    store_fuzz::start();
    return true;
  }();
  (void)ready;
  FileSpecRoot* file = store_fuzz::memory_file(data, size);
  if (!file) return 0;

  FileSpecRoot* top = nullptr;
  const int16_t peeked = jmp_stack_peek_file(file, &top);
  check((peeked == 1) == (top != nullptr));
  const std::string top_path = top ? path_of(top) : "";
  fsp_free(top);

  // A stack of one entry stands in the way: a refused file keeps it.
  jmp_stack_term();
  FileSpecOwner kept_piece{nullptr}, kept_records{nullptr};
  FileSpecRoot* raw = nullptr;
  check(fsp_new_from_path("C:\\KEPT.Q4R", &raw) == 0);
  kept_piece.reset(raw);
  check(fsp_new_from_path("C:\\KEPT.REC", &raw) == 0);
  kept_records.reset(raw);
  check(jmp_stack_push(kept_piece.get(), kept_records.get(), "kept") == 1);
  const int32_t before = mg_size(jmp_stack_group());

  const int16_t loaded = jmp_stack_load(file);
  if (!loaded) {
    check(jmp_stack_count() == 1);
    check(mg_size(jmp_stack_group()) == before);
  } else {
    const int16_t count = jmp_stack_count();
    check(count >= 0);
    check(peeked == (count > 0 ? 1 : 0));
    for (int16_t n = count; n > 0; --n) {
      FileSpecRoot* piece = nullptr;
      FileSpecRoot* records = nullptr;
      char text[JMP_LIST_SIZE + 8];
      std::memset(text, '#', sizeof text);
      const int16_t fitted = jmp_stack_pop(&piece, &records, text, JMP_LIST_SIZE);
      for (size_t i = JMP_LIST_SIZE; i < sizeof text; ++i) check(text[i] == '#');
      if (fitted) {
        check(std::memchr(text, 0, JMP_LIST_SIZE) != nullptr);
      } else {
        check(!piece && !records && text[0] == 0 && jmp_stack_count() == n);
        std::string whole;
        check(jmp_stack_pop_entry(&piece, &records, &whole) == 1);
        check(whole.size() < MG_MAX_ITEM);
      }
      check(piece && records);
      if (n == count) check(path_of(piece) == top_path);
      fsp_free(piece);
      fsp_free(records);
      check(jmp_stack_count() == n - 1);
    }
    check(jmp_stack_is_empty() == 1);
  }
  jmp_stack_term();
  store_fuzz::finish(file);
  return 0;
}
