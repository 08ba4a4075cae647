/*
 * Keeps the program's millisecond time and the stopwatches measured against it. clk_init picks the
 * time source, a function bound from a library or the system tick count, and clk_now_ms reads
 * whichever is in force; that choice sits in file-level variables, which clk_term sets back to the
 * tick count. Stopwatch functions take the time from clk_now_ms, and the fraction and cycle
 * functions build on clk_elapsed.
 */
#include "core/frame/clk.h"

#include <cstring>

#include "core/text/ini.h"
#include "ext/services.h"
#include "win/kernel/module.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"

namespace {

using TimeGetTime = win::DWORD (*)();

int16_t clk_bound = 0;
win::HINSTANCE clk_library = 0;
TimeGetTime clk_time_get_time = nullptr;

bool clk_stopped(const Stopwatch* watch) { return watch->pause != 0 || watch->hold != 0; }

// 16.16 quotient a / b, exact for small dividends and with reduced
// precision for large ones, saturating when b is 0: the geometry's
// fixed_div, which the core cannot call.
int32_t clk_fixed_div(int32_t a, int32_t b) {
  if (b == 0) return a < 0 ? INT32_MIN : INT32_MAX;
  // In 64 bits, so that -32768 / -1 wraps as the 32-bit division did
  // instead of trapping.
  if (a >= -32768 && a <= 32767)
    return static_cast<int32_t>(static_cast<uint32_t>((int64_t{a} * 65536) / b));
  // Negating as unsigned gives INT32_MIN the magnitude 0x80000000 without signed overflow.
  uint32_t ua = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  uint32_t ub = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  uint32_t dividend, divisor;
  // Above this limit ua * 256 would not fit 32 bits, so the divisor alone takes the whole 16-bit
  // scale. Otherwise each side takes 8 bits: 100000 / 200000 becomes 25600000 / 781 = 32778, where
  // the exact result is 32768.
  if (ua > 0xFFFFFF) {
    dividend = ua;
    divisor = ub >> 16;
  } else {
    dividend = ua * 256;
    divisor = ub >> 8;
  }
  uint32_t magnitude = divisor == 0 ? 0x7FFFFFFFu : dividend / divisor;
  int32_t result = static_cast<int32_t>(magnitude);
  return (a < 0) != (b < 0) ? static_cast<int32_t>(0u - magnitude) : result;
}

}  // namespace

int16_t clk_init() {
  char path[INI_PATH_SIZE];
  constexpr char kLibrary[] = "MMSYSTEM.DLL";
  int folder = ini_system_folder(path, sizeof path);
  // sizeof kLibrary counts the NUL, so the copy needs 13 bytes after the folder.
  if (folder > 0 && folder + static_cast<int>(sizeof kLibrary) <= INI_PATH_SIZE) {
    std::strcpy(path + folder, kLibrary);
    win::HINSTANCE library = dll_load(path);
    if (library) {
      win::FARPROC proc = win::GetProcAddress(library, "timeGetTime");
      if (proc) {
        // Set together, so a nonzero clk_bound means the function pointer can be called.
        clk_library = library;
        clk_time_get_time = reinterpret_cast<TimeGetTime>(proc);
        clk_bound = 1;
      } else {
        dll_free(library);
      }
    }
  }
  win::trace("startup", clk_bound ? "clock timeGetTime" : "clock GetTickCount");
  return clk_bound;
}

void clk_term() {
  if (clk_bound) dll_free(clk_library);
  clk_bound = 0;
  clk_library = 0;
  clk_time_get_time = nullptr;
}

uint32_t clk_now_ms() { return clk_bound ? clk_time_get_time() : win::GetTickCount(); }

void clk_control(Stopwatch* watch, int16_t operation) {
  if (!watch) return;
  if (operation == CLK_RESTART) {
    watch->pause = 0;
    watch->hold = 0;
    watch->value = clk_now_ms();
    return;
  }
  // Only a change between running and stopped converts the value. Started at 1000 and paused at
  // 1500, it holds 500; a hold set and cleared during the pause leaves that alone, and resuming at
  // 4000 stores 3500 as the new start.
  bool was_stopped = clk_stopped(watch);
  switch (operation) {
    case CLK_RESUME:
      watch->pause = 0;
      break;
    case CLK_PAUSE:
      watch->pause = 1;
      break;
    case CLK_HOLD0_SET:
      watch->hold |= 1;
      break;
    case CLK_HOLD0_CLEAR:
      watch->hold &= ~1;
      break;
    case CLK_HOLD1_SET:
      watch->hold |= 2;
      break;
    case CLK_HOLD1_CLEAR:
      watch->hold &= ~2;
      break;
    default:
      return;
  }
  // A start time becomes an elapsed time and back by the same subtraction.
  if (was_stopped != clk_stopped(watch)) watch->value = clk_now_ms() - watch->value;
}

uint32_t clk_elapsed(const Stopwatch* watch) {
  if (!watch) return 0;
  // Unsigned subtraction survives one wrap of the clock: from 0xFFFFFF00 to 0x100 is 512 ms.
  return clk_stopped(watch) ? watch->value : clk_now_ms() - watch->value;
}

void clk_set_elapsed(Stopwatch* watch, uint32_t ms) {
  if (!watch) return;
  watch->value = clk_stopped(watch) ? ms : clk_now_ms() - ms;
}

int32_t clk_fraction(const Stopwatch* watch, int32_t period) {
  if (period == 0) return 0x10000;
  return clk_fixed_div(static_cast<int32_t>(clk_elapsed(watch)), period);
}

int16_t clk_cycle_position(const Stopwatch* watch, int32_t period, int32_t scale, int16_t repeats,
                           int32_t* position) {
  uint32_t elapsed = clk_elapsed(watch);
  uint32_t periods = 1;
  int32_t fraction = 0;
  if (period > 0) {
    periods = elapsed / static_cast<uint32_t>(period);
    fraction = clk_fixed_div(static_cast<int32_t>(elapsed % static_cast<uint32_t>(period)), period);
  }
  // A finished cycle leaves *position unwritten; repeats of 0 never finishes. With period 1000,
  // 2500 ms elapsed, repeats 3 and scale 100, periods is 2, the fraction 32768 and the position
  // 50.
  if (repeats != 0 && int64_t{periods} >= int64_t{repeats}) return 1;
  if (position) {
    int64_t scaled = int64_t{fraction} * scale;
    // Floor, also for a negative scale.
    int64_t q = scaled / 65536;
    // Division truncates toward zero: -98304 / 65536 gives -1, lowered here to -2.
    if (scaled % 65536 != 0 && scaled < 0) --q;
    *position = static_cast<int32_t>(q);
  }
  return 0;
}
