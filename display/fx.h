// Transitions: when an icon shows or removes its objects with a transition,
// the last step of the screen update copies the changed area from the
// composite buffer to the window in steps over a duration instead of at
// once. Fourteen effects are built in (wipes, boxes, blinds, barn doors, a
// spiral, a random and a pattern dissolve); codes from 255 up run the
// transition plug-ins; every other code is a plain copy. Esc stops an
// effect, and the rest of the area is copied at once.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "win/gdi/gdi.h"

using NodeId = uint32_t;

// Transition codes.
inline constexpr int16_t FX_SPIRAL = 6;
inline constexpr int16_t FX_WIPE_UP = 8;
inline constexpr int16_t FX_WIPE_DOWN = 9;
inline constexpr int16_t FX_WIPE_RIGHT = 10;  // left to right
inline constexpr int16_t FX_WIPE_LEFT = 11;   // right to left
inline constexpr int16_t FX_BOX_IN = 12;
inline constexpr int16_t FX_BOX_OUT = 13;
inline constexpr int16_t FX_BLINDS_HORIZONTAL = 14;
inline constexpr int16_t FX_BLINDS_VERTICAL = 15;
inline constexpr int16_t FX_DOORS_CLOSE = 16;
inline constexpr int16_t FX_DOORS_OPEN = 17;
inline constexpr int16_t FX_DISSOLVE = 18;
inline constexpr int16_t FX_DISSOLVE_2 = 19;
inline constexpr int16_t FX_PATTERN_DISSOLVE = 20;
inline constexpr int16_t FX_FIRST_PLUGIN = 255;  // 255 + k: the k-th plug-in

inline constexpr int32_t FX_MAX_DURATION = 30000;
inline constexpr int32_t FX_MAX_SMOOTHNESS = 128;

// The parameters a transition runs with (20 bytes as plug-ins receive them:
// these 16 and 4 zero bytes).
struct FxParams {
  int32_t smoothness = 0;  // 0..128; effects run n = 128 - s steps (at least 1)
  int32_t duration = 0;    // ms, 0..30000
  int16_t one = 1;
  int16_t zero = 0;
  int32_t elapsed = 0;  // set while a plug-in runs
  int32_t reserved = 0;
};
static_assert(sizeof(FxParams) == 20, "plug-ins receive the parameters as 20 bytes");

// What the plug-in host asks for the next update without an icon.
struct PendingTransition {
  int16_t in_use = 0;
  MemBlockRef data = nullptr;  // the plug-in's stored data
  int32_t data_size = 0;
  int32_t steps = 0;
  int32_t duration = 0;  // ms
  char name[32] = {};
  char alternative[64] = {};  // the name messages use
};

// Runs one transition from `source` to `target`: 0.
int16_t fx_run(win::HDC target, win::HDC source, const win::RECT* update,
               const win::RECT* presentation, int16_t code, NodeId icon, int16_t trigger);
// The icon's timing (defaults for what is not set): the whole-presentation
// flag. Without an icon: 1, and zero parameters.
int16_t fx_get_params(NodeId icon, int16_t trigger, FxParams* out);
// The code's default duration (ms), smoothness and flag word.
struct FxDefaults {
  int32_t duration = 0;
  int32_t smoothness = 0;
  uint16_t flags = 0;
};
FxDefaults fx_defaults(int16_t code);
// Paces step `step` of `steps` over `duration` from `start`: 1 to go on, 0
// when the learner pressed Esc. A negative step only tests Esc.
int16_t fx_pace(uint32_t start, int32_t duration, int32_t steps, int32_t step);
// At clock time `time`, copies cell (column, row) of a columns x rows grid
// over `rect`.
void fx_copy_cell(win::HDC target, win::HDC source, const win::RECT* rect, int32_t column,
                  int32_t row, int32_t columns, int32_t rows, uint32_t time);
// The built-in effect of `code` over `rect` with n steps: 1 done, 0 stopped
// by Esc or no effect for the code (the caller then copies the rest).
int16_t fx_effect(int16_t code, win::HDC target, win::HDC source, const win::RECT* rect,
                  int32_t steps, int32_t duration);

// Every copy a transition makes goes through this: win::BitBlt, unless a
// test records the copies (null restores it).
using FxBlit = win::BOOL (*)(win::HDC target, int x, int y, int width, int height, win::HDC source,
                             int source_x, int source_y, win::DWORD rop);
void fx_set_blit(FxBlit blit);
win::BOOL fx_blit(win::HDC target, int x, int y, int width, int height, win::HDC source,
                  int source_x, int source_y, win::DWORD rop);

// --- Transition plug-ins -------------------------------------------------------------

// Makes the plug-in list, the missing-names list and the pending record
// (afresh when they exist): 0, or 0x80040002 when one cannot be made.
int32_t fx_plugins_init();
void fx_plugins_term();
// The pending record (null before fx_plugins_init).
PendingTransition* fx_pending();
// The enumeration's callback: takes a transition class into the list (0 to
// go on).
struct NexoClassInfo;
int16_t fx_collect_plugin(const NexoClassInfo* info, void* context);
// Appends a class to the list under its name ("symbolString"); the class
// flag word's bit 2 clear marks the record. 0 before fx_plugins_init.
int16_t fx_plugin_add(const char* name, const void* description, uint16_t class_flags);
// Sorts the list by name, compared without case, and keeps the first of
// each name.
void fx_plugins_sort();
int16_t fx_plugin_index(const char* name);      // 1-based, 0 when absent
const void* fx_plugin_class(int16_t position);  // 0 when out of range
int16_t fx_plugin_count();
// Alert 24 with the name, once a name.
void fx_report_missing(const char* name);
