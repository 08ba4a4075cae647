// SetCursor and ShowCursor (expr/sf_cursor.h).
#include "expr/sf_cursor.h"

#include "display/services.h"
#include "expr/eval.h"
#include "expr/value.h"

namespace {

// Ids outside 16 bits name no cursor: they are taken as built-in 0.
int16_t cursor_id(const Value* a) {
  const int32_t id = ev_get_int(&a[0]);
  return id < INT16_MIN || id > INT16_MAX ? int16_t{0} : static_cast<int16_t>(id);
}

// The piece's base cursor: shown at once unless a temporary cursor is on show.
int32_t SetCursor(int16_t count, Value* a) {
  curs_set_base_by_id(count >= 1 ? cursor_id(a) : int16_t{0});
  return 0;
}

// Nonzero shows the learner's pointer, zero hides it.
int32_t ShowCursor(int16_t count, Value* a) {
  curs_show_pointer(count >= 1 && ev_get_int(&a[0]) != 0 ? 1 : 0);
  return 0;
}

const SfuncBinding kBindings[] = {
    {31050, sfunc_int(SetCursor)},
    {31062, sfunc_int(ShowCursor)},
};

}  // namespace

const SfuncBinding* sfcurs_bindings(int* count) {
  if (count) *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}
