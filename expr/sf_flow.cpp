// Quit, QuitRestart and Restart, the text-entry field's clipboard
// functions, PressKey and FlushKeys (expr/sf_flow.h).
#include "expr/sf_flow.h"

#include <cstring>

#include "display/services.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/sfunc.h"
#include "expr/value.h"
#include "win/user/user.h"

namespace {

// Quit's mode 3 is taken as 2; both are plain quits of the piece.
int16_t quit_mode(int16_t count, const Value* a) {
  const int32_t mode = count > 0 ? ev_get_int(&a[0]) : 0;
  return static_cast<int16_t>(mode == 3 ? 2 : mode);
}

int32_t Quit(int16_t count, Value* a) {
  ex_post_quit(quit_mode(count, a), 0);
  return sfunc_posted();
}

int32_t QuitRestart(int16_t count, Value* a) {
  ex_post_quit(quit_mode(count, a), 1);
  return sfunc_posted();
}

int32_t Restart(int16_t, Value*) {
  EngineCommand command = {};
  command.kind = CMD_RESTART;
  exkernel_post_command(&command);
  return sfunc_posted();
}

// The longest key description PressKey reads.
constexpr size_t kKeyTextMax = 15;

// A known key goes to the engine's queue as if typed; an unknown name does
// nothing.
int32_t PressKey(int16_t count, Value* a) {
  if (count < 1) return 0;
  char text[kKeyTextMax + 1] = {};
  if (const char* given = exvar_lock_data(&a[0])) std::strncpy(text, given, kKeyTextMax);
  exvar_unlock_data(&a[0]);
  if (const KeyCode key = key_parse(text)) exkey_press_key(key);
  return 0;
}

// Keys still in the window's message queue would refill the engine's.
int32_t FlushKeys(int16_t, Value*) {
  win::MSG msg;
  while (win::PeekMessage(&msg, 0, win::WM_KEYFIRST, win::WM_KEYLAST,
                          win::PM_REMOVE | win::PM_NOYIELD)) {
  }
  exkey_flush();
  return 0;
}

const SfuncBinding kBindings[] = {
    {31053, sfunc_int(Quit)},
    {31056, sfunc_int(PressKey)},
    {31057, sfunc_int(Restart)},
    {31060, sfunc_int(QuitRestart)},
    // The engine's text-entry field answers these itself.
    {31101, sfunc_int(TextCopy)},
    {31102, sfunc_int(TextCut)},
    {31103, sfunc_int(TextPaste)},
    {31123, sfunc_int(FlushKeys)},
};

}  // namespace

const SfuncBinding* sfflow_bindings(int* count) {
  if (count) *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}
