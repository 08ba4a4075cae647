/*
 * Carries out one screen transition: fx_run takes the area, step count and duration from the
 * icon's attributes or, without an icon, from the pending record, and hands them to fx_effect.
 * When the effect answers 0, the whole area is copied in one go. The hook, the pacing clock, the
 * pending record and the two name lists live in one State object. fx_plugins_init has to run
 * before names can be added, and the plug-in list has to be sorted before fx_plugin_index searches
 * it, because a plug-in's code is 255 plus its place in that sorted list.
 */
#include "display/fx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/frame/clk.h"
#include "core/text/utl.h"
#include "core/world/nd.h"
#include "display/alert.h"
#include "display/wnd.h"
#include "engine/services.h"
#include "ext/services.h"
#include "win/kernel/trace.h"

namespace {

// Attributes an icon's transition is stored in.
constexpr int16_t kTriggerAlternate = 67;  // an Interaction's second transition
// The two duration attributes hold seconds as a real number; fx_get_params turns them into
// milliseconds.
constexpr int16_t kAttrDuration = 1047;
constexpr int16_t kAttrSmoothness = 1048;
constexpr int16_t kAttrDurationAlternate = 1049;
constexpr int16_t kAttrSmoothnessAlternate = 1050;
constexpr int16_t kRootNode = 1;
constexpr int16_t kAlertMissingTransition = 24;
constexpr int32_t kNoMemory = static_cast<int32_t>(0x80040002u);
// Where the enumeration looks for classes: the plug-in folder (bit 0) and
// its copy in the system folder (bit 1).
constexpr uint16_t kEnumPluginFolders = 0x0001 | 0x0002;

// The description pointer is only borrowed: clearing the list frees the records and leaves the
// description alone.
struct PluginRecord {
  int32_t reserved[2] = {};
  const void* description = nullptr;
  char name[32] = {};
  int16_t flag = 0;
};

struct State {
  FxBlit blit = nullptr;
  uint32_t last_pace = 0;  // when fx_pace last returned
  std::unique_ptr<PendingTransition> pending;
  std::vector<PluginRecord> plugins;
  std::vector<std::string> missing;  // sorted, compared without case
  // True only between a successful fx_plugins_init and the next fx_plugins_term; fx_plugin_add
  // refuses names while it is false.
  bool lists_made = false;
};

State& st() {
  static State s;
  return s;
}

void trace_line(const std::string& text) { win::trace("transition", text); }

// Whether the clock has reached `time` (the clock wraps).
bool reached(uint32_t now, uint32_t time) { return static_cast<int32_t>(now - time) >= 0; }

// Yields between clock readings, and returns at once when the time has already come. The signed
// difference in reached copes with the wrap: for time 0xFFFFFFF0 and now 5 it is 21, so the time
// counts as reached. This holds while the two are less than 2^31 ms apart.
void wait_until(uint32_t time) {
  while (!reached(clk_now_ms(), time)) utl_peek_yield();
}

// Folds only the ASCII letters, so other bytes compare by their unsigned value whatever the
// locale. A name that is the start of another sorts before it. Sorting, removing duplicates and
// both binary searches must share this order, or the searches would miss entries.
int compare_names(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    const int la = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
    const int lb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
    if (la != lb) return la < lb ? -1 : 1;
    if (!ca) return 0;
  }
}

// The presentation window's client size; the presentation area's right and
// bottom where there is no window.
int32_t window_extent(bool height) {
  win::HWND window = wnd_main_window();
  int32_t extent = 0;
  if (window && win::IsWindow(window)) {
    win::RECT client{};
    win::GetClientRect(window, &client);
    extent = height ? client.bottom - client.top : client.right - client.left;
  }
  // A window whose client area is empty ends up here too, not just a missing one.
  if (extent == 0) {
    win::RECT area{};
    wnd_presentation_area(&area);
    extent = height ? area.bottom : area.right;
  }
  return extent;
}

// An icon's transition attributes by its type.
struct IconAttrs {
  int16_t whole_field = 0;  // 0: none, which counts as set
  int16_t whole_spec = 0;
  int16_t code_field = 0;  // 0: no transition code
};

IconAttrs icon_attrs(NodeId icon, int16_t trigger) {
  // The root is recognised by its node number before its type is asked for. It has a transition
  // code but no whole-area attribute.
  if (nd_id_node(icon) == kRootNode) return {.code_field = 1031};
  switch (nd_type(icon)) {
    case ND_DISPLAY:
    case ND_SPRITE:
      return {.whole_field = 518, .whole_spec = 776, .code_field = 1026};
    case ND_ERASE:
      return {.whole_field = 513, .whole_spec = 1040, .code_field = 1024};
    case ND_INTERACTION:
      // The second transition keeps the same whole-area field, 520, but reads it with another spec
      // and takes its code from 1030 instead of 1026.
      if (trigger == kTriggerAlternate)
        return {.whole_field = 520, .whole_spec = 776, .code_field = 1030};
      return {.whole_field = 520, .whole_spec = 516, .code_field = 1026};
    case ND_FRAMEWORK:
      return {.whole_field = 517, .whole_spec = 1920, .code_field = 1028};
    default:
      return {};
  }
}

// A stored real truncated towards zero: -1 (not set) when that is negative
// or the value is no number; kept to `limit` before the conversion so that a
// huge value cannot overflow.
int32_t truncated(double value, int32_t limit) {
  // Written as a negated comparison so that a NaN, which fails every comparison, also gives -1. A
  // value of -0.5 passes and becomes 0, which counts as set.
  if (!(value > -1.0)) return -1;
  if (value > limit) return limit;
  return static_cast<int32_t>(value);
}

// A plug-in transition: 0 makes the caller copy the area at once. Thin: the
// plug-in host cannot make instances yet, so no class runs, whether the
// position names one or not, and nothing of a run is built (the icon's
// stored properties, the elapsed time, the begin, step and end calls).
int16_t run_plugin(int16_t /*position*/) { return 0; }

}  // namespace

// --- Timing -----------------------------------------------------------------------------------

FxDefaults fx_defaults(int16_t code) {
  // Bit 0 of the flag word is the whole-presentation flag fx_get_params returns; here only the
  // blinds (0xCD) have it. Smoothness counts against the number of steps: the spiral's 112 gives
  // 128 - 112 = 16 steps.
  switch (code) {
    case 1:
    case 2:
      return {.duration = 500, .smoothness = 73, .flags = 0xCA};
    case FX_SPIRAL:
      return {.duration = 2000, .smoothness = 112, .flags = 0xCE};
    case FX_WIPE_UP:
    case FX_WIPE_DOWN:
    case FX_WIPE_RIGHT:
    case FX_WIPE_LEFT:
    case FX_BOX_IN:
      return {.duration = 500, .smoothness = 64, .flags = 0xCE};
    case FX_BOX_OUT:
      return {.duration = 500, .smoothness = 65, .flags = 0xCE};
    case FX_BLINDS_HORIZONTAL:
      // Makes one step for each 10 pixels: a height of 600 gives smoothness 68, and fx_run turns
      // that back into 128 - 68 = 60 steps.
      return {.duration = 1000, .smoothness = 128 - window_extent(true) / 10, .flags = 0xCD};
    case FX_BLINDS_VERTICAL:
      return {.duration = 1000, .smoothness = 128 - window_extent(false) / 10, .flags = 0xCD};
    case FX_DOORS_CLOSE:
    case FX_DOORS_OPEN:
      return {.duration = 500, .smoothness = 48, .flags = 0xCE};
    case FX_DISSOLVE:
    case FX_DISSOLVE_2:
      return {.duration = 500, .smoothness = 96, .flags = 0xCE};
    case FX_PATTERN_DISSOLVE:
      return {.duration = 500, .smoothness = 0, .flags = 0x8E};
    case 21:
      return {.duration = 0, .smoothness = 0, .flags = 0xCA};
    default:
      return {};
  }
}

int16_t fx_get_params(NodeId icon, int16_t trigger, FxParams* out) {
  FxParams params;
  if (!icon) {
    if (out) *out = params;
    return 1;
  }
  const int16_t world = nd_id_world(icon), node = nd_id_node(icon);
  const IconAttrs attrs = icon_attrs(icon, trigger);
  int16_t whole = 1;
  if (attrs.whole_field)
    whole = nd_get_attr(world, node, attrs.whole_field, attrs.whole_spec) ? 1 : 0;
  const bool alternate = nd_type(icon) == ND_INTERACTION && trigger == kTriggerAlternate;
  double seconds = -1, smoothness = -1;
  exeval_get_real(&seconds, -1.0, alternate ? kAttrDurationAlternate : kAttrDuration, icon);
  exeval_get_real(&smoothness, -1.0, alternate ? kAttrSmoothnessAlternate : kAttrSmoothness, icon);
  // Below zero from here on means not set. A stored 1.5 becomes 1500 ms, and 45 is cut to 30000.
  int32_t duration = truncated(seconds * 1000, FX_MAX_DURATION);
  int32_t steps = truncated(smoothness, FX_MAX_SMOOTHNESS);
  // One missing value is enough to get here. Only the missing ones are filled in, but the
  // whole-area flag is replaced in either case, even when the icon's own attribute was set.
  if (duration < 0 || steps < 0) {
    const int16_t code =
        attrs.code_field
            ? static_cast<int16_t>(nd_get_attr(world, node, attrs.code_field, ND_BYTE) & 0xFF)
            : 0;
    // The code was masked to a byte, so this is 255 alone, the plug-in code. It has no table
    // entry: missing values become 0 and the update area is used.
    if (code > 254) {
      if (duration < 0) duration = 0;
      if (steps < 0) steps = 0;
      whole = 0;
    } else {
      const FxDefaults d = fx_defaults(code);
      if (duration < 0) duration = d.duration;
      if (steps < 0) steps = d.smoothness;
      whole = d.flags & 1;
    }
  }
  params.duration = std::min(duration, FX_MAX_DURATION);
  params.smoothness = std::min(steps, FX_MAX_SMOOTHNESS);
  if (out) *out = params;
  return whole;
}

int16_t fx_pace(uint32_t start, int32_t duration, int32_t steps, int32_t step) {
  State& s = st();
  // Tested before anything else, so that a call with a negative step still notices Esc.
  if (utl_esc_pending(0)) {
    if (win::trace_on("transition")) trace_line("esc");
    return 0;
  }
  // Keeps the division below from dividing by zero.
  if (steps == 0) steps = 1;
  exsound_service();
  if (step < 1 || duration == 0) return 1;
  // The elapsed share of the duration: start 1000, duration 500 and step 32 of 64 give 1250. The
  // product is 64-bit because a pending record's steps and duration are not limited here.
  const uint32_t target =
      start + static_cast<uint32_t>(static_cast<int64_t>(duration) * step / steps);
  uint32_t now = clk_now_ms();
  // Leave room for the copy this step is about to make: about twice what
  // the last one took.
  const uint32_t cost = step == 1 ? 0 : 2 * (now - s.last_pace);
  // The first test keeps target - cost from wrapping below zero; the second skips the wait while
  // the start time still lies ahead.
  if (target > cost && reached(now, start)) {
    wait_until(target - cost);
    now = clk_now_ms();
  }
  // Taken after the wait, so the next call's difference covers the caller's copying and not the
  // waiting.
  s.last_pace = now;
  return 1;
}

void fx_copy_cell(win::HDC target, win::HDC source, const win::RECT* rect, int32_t column,
                  int32_t row, int32_t columns, int32_t rows, uint32_t time) {
  if (!rect || column < 0 || row < 0 || column >= columns || row >= rows) return;
  wait_until(time);
  const int64_t width = rect->right - rect->left, height = rect->bottom - rect->top;
  // Each edge is computed from the full width, so neighbouring cells share it and rounding leaves
  // no gaps: 100 pixels in 3 columns split at 0, 33, 66 and 100.
  const int32_t left = rect->left + static_cast<int32_t>(column * width / columns);
  const int32_t right = rect->left + static_cast<int32_t>((column + 1) * width / columns);
  const int32_t top = rect->top + static_cast<int32_t>(row * height / rows);
  const int32_t bottom = rect->top + static_cast<int32_t>((row + 1) * height / rows);
  // With more cells than pixels some cells have no area; they are skipped, though their time has
  // been waited for.
  if (right <= left || bottom <= top) return;
  fx_blit(target, left, top, right - left, bottom - top, source, left, top, win::SRCCOPY);
}

// --- Running one ------------------------------------------------------------------------------

int16_t fx_run(win::HDC target, win::HDC source, const win::RECT* update,
               const win::RECT* presentation, int16_t code, NodeId icon, int16_t trigger) {
  FxParams params;
  win::RECT rect{};
  int32_t steps = 1;
  PendingTransition* pending = nullptr;
  if (icon) {
    const int16_t whole = fx_get_params(icon, trigger, &params);
    // If the chosen rectangle is null, rect stays empty.
    const win::RECT* chosen = whole ? presentation : update;
    if (chosen) rect = *chosen;
    steps = params.smoothness;
    // Built-in effects run fewer steps the higher the smoothness: 73 gives 55 steps and 128 gives
    // 1. Plug-in codes keep the smoothness unchanged.
    if (code < FX_FIRST_PLUGIN) steps = std::max<int32_t>(FX_MAX_SMOOTHNESS - steps, 1);
  } else {
    if (presentation) rect = *presentation;
    pending = fx_pending();
    if (pending) {
      steps = std::max<int32_t>(pending->steps, 1);
      params.smoothness = steps;
      params.duration = pending->duration;
      // Plain 255 means that the pending record names the plug-in.
      if (code == FX_FIRST_PLUGIN) {
        char name[sizeof pending->name + 1] = {};
        // The record's name may fill all its 32 bytes without a NUL; the extra zeroed byte ends
        // the string.
        std::memcpy(name, pending->name, sizeof pending->name);
        const int16_t position = fx_plugin_index(name);
        if (position) {
          // Positions start at 1, so the result is above 255: position 3 gives 258.
          code = static_cast<int16_t>(FX_FIRST_PLUGIN + position);
        } else {
          char alternative[sizeof pending->alternative + 1] = {};
          std::memcpy(alternative, pending->alternative, sizeof pending->alternative);
          // The missing name is reported and code 0 then leads to the plain copy, so the update
          // still reaches the screen.
          fx_report_missing(alternative[0] ? alternative : name);
          code = 0;
        }
      }
    } else {
      code = 0;
    }
  }
  if (win::trace_on("transition")) {
    trace_line(std::to_string(code) + " " + std::to_string(rect.left) + "," +
               std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
               std::to_string(rect.bottom) + " steps " + std::to_string(steps) + " ms " +
               std::to_string(params.duration));
  }
  const int16_t done = code > FX_FIRST_PLUGIN
                           ? run_plugin(static_cast<int16_t>(code - FX_FIRST_PLUGIN))
                           : fx_effect(code, target, source, &rect, steps, params.duration);
  // Covers the full rectangle, including parts that a stopped effect had already copied.
  if (!done) {
    fx_blit(target, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source,
            rect.left, rect.top, win::SRCCOPY);
  }
  // Clears only the mark; the record and its data stay until fx_plugins_term.
  if (pending) pending->in_use = 0;
  return 0;
}

// --- Transition plug-ins ----------------------------------------------------------------------

int32_t fx_plugins_init() {
  State& s = st();
  fx_plugins_term();  // a second start drops what the first one made
  try {
    // The allocations are made together, so that a failure in one drops them all and leaves the
    // module as if never started.
    s.pending = std::make_unique<PendingTransition>();
    s.plugins.reserve(8);
    s.missing.reserve(8);
  } catch (const std::bad_alloc&) {
    fx_plugins_term();
    return kNoMemory;
  }
  // Must be set before the enumeration, because fx_plugin_add takes nothing while it is false.
  s.lists_made = true;
  // The callback appends to the module's list; what the enumeration answers
  // leaves the list as it is, and the start goes on.
  nexo_enum_registered(fx_collect_plugin, nullptr, kEnumPluginFolders);
  fx_plugins_sort();
  return 0;
}

void fx_plugins_term() {
  State& s = st();
  // The data block is freed by hand, before the record that points to it goes, since the record
  // has no destructor that would do it. Pointers from fx_pending are dead after this; the blit
  // hook stays set.
  if (s.pending && s.pending->data) mem_free(s.pending->data);
  s.pending.reset();
  s.plugins.clear();
  s.missing.clear();
  s.lists_made = false;
}

PendingTransition* fx_pending() { return st().pending.get(); }

// The plug-in host gives no class descriptions yet, so nothing can be
// asked of a class: none is taken.
int16_t fx_collect_plugin(const NexoClassInfo*, void*) { return 0; }

int16_t fx_plugin_add(const char* name, const void* description, uint16_t class_flags) {
  State& s = st();
  if (!s.lists_made || !name) return 0;
  PluginRecord record{.description = description,
                      .flag = (class_flags & 4) ? int16_t{0} : int16_t{1}};
  // Copies 31 characters at most; the zeroed array supplies the NUL.
  std::strncpy(record.name, name, sizeof record.name - 1);
  s.plugins.push_back(record);
  return 1;
}

// Sorting can move entries, so positions and the codes made from them hold only until the list
// next changes.
void fx_plugins_sort() {
  auto& list = st().plugins;
  // The stable sort keeps equal names in the order they were added, which is why unique keeps the
  // earliest: Wipe, box, WIPE becomes box, Wipe.
  std::stable_sort(list.begin(), list.end(), [](const PluginRecord& a, const PluginRecord& b) {
    return compare_names(a.name, b.name) < 0;
  });
  list.erase(std::unique(list.begin(), list.end(),
                         [](const PluginRecord& a, const PluginRecord& b) {
                           return compare_names(a.name, b.name) == 0;
                         }),
             list.end());
}

int16_t fx_plugin_index(const char* name) {
  if (!name) return 0;
  const auto& list = st().plugins;
  auto it = std::lower_bound(
      list.begin(), list.end(), name,
      [](const PluginRecord& r, const char* n) { return compare_names(r.name, n) < 0; });
  // The search stops at the first name that is not smaller, which may be a different one, so
  // equality needs its own test.
  if (it == list.end() || compare_names(it->name, name) != 0) return 0;
  return static_cast<int16_t>(it - list.begin() + 1);
}

const void* fx_plugin_class(int16_t position) {
  const auto& list = st().plugins;
  if (position < 1 || position > static_cast<int32_t>(list.size())) return nullptr;
  // The pointer is the one given to fx_plugin_add.
  return list[static_cast<size_t>(position - 1)].description;
}

int16_t fx_plugin_count() { return static_cast<int16_t>(st().plugins.size()); }

void fx_report_missing(const char* name) {
  State& s = st();
  if (!name) return;
  // Reads no more than 63 bytes, so names that agree in their first 63 characters count as one.
  std::string key(name, strnlen(name, 63));
  auto it = std::lower_bound(s.missing.begin(), s.missing.end(), key,
                             [](const std::string& a, const std::string& b) {
                               return compare_names(a.c_str(), b.c_str()) < 0;
                             });
  if (it != s.missing.end() && compare_names(it->c_str(), key.c_str()) == 0) return;
  // Inserting at the place found keeps the list sorted for the next search. fx_plugins_term
  // empties the list, after which a name can be reported again.
  s.missing.insert(it, key);
  msg_alert(kAlertMissingTransition, key.c_str());
}

// --- The copy seam ----------------------------------------------------------------------------

void fx_set_blit(FxBlit blit) { st().blit = blit; }

win::BOOL fx_blit(win::HDC target, int x, int y, int width, int height, win::HDC source,
                  int source_x, int source_y, win::DWORD rop) {
  // The hook is looked up on each call, so a change takes effect with the next copy, even before
  // fx_plugins_init.
  if (FxBlit blit = st().blit)
    return blit(target, x, y, width, height, source, source_x, source_y, rop);
  return win::BitBlt(target, x, y, width, height, source, source_x, source_y, rop);
}
