// The program's millisecond clock and stopwatches.
//
// The clock is "timeGetTime" of the multimedia library when it can be
// bound, else the tick count; both are u32 milliseconds that wrap.
#pragma once
#include <cstdint>

// 1 when "timeGetTime" of "MMSYSTEM.DLL" in the system folder was bound,
// 0 when the clock uses the tick count. The start-up list ignores it.
int16_t clk_init();
// Frees the multimedia library when it was bound.
void clk_term();
uint32_t clk_now_ms();

// Elapsed time with pause and two independent holds. It is stopped while
// paused or held; `value` is the start time while it runs and the elapsed
// milliseconds while it is stopped.
struct Stopwatch {
  uint32_t value;
  uint8_t hold;   // bits 0 and 1
  uint8_t pause;  // nonzero: paused
};

// Operations of clk_control.
inline constexpr int16_t CLK_RESTART = 0;  // pause and holds cleared, starts from now
inline constexpr int16_t CLK_RESUME = 1;
inline constexpr int16_t CLK_PAUSE = 2;
inline constexpr int16_t CLK_HOLD0_SET = 3;
inline constexpr int16_t CLK_HOLD0_CLEAR = 4;
inline constexpr int16_t CLK_HOLD1_SET = 5;
inline constexpr int16_t CLK_HOLD1_CLEAR = 6;

// Applies the operation; when it starts or stops the stopwatch, the
// elapsed time carries over. Other numbers do nothing.
void clk_control(Stopwatch* watch, int16_t operation);
// Milliseconds elapsed, not counting the time it was stopped.
uint32_t clk_elapsed(const Stopwatch* watch);
void clk_set_elapsed(Stopwatch* watch, uint32_t ms);
// Elapsed / period as 16.16 fixed point (with fixed_div's rounding and
// limits); 0x10000 for a period of 0.
int32_t clk_fraction(const Stopwatch* watch, int32_t period);
// 1 when `repeats` (nonzero) whole periods have elapsed. Otherwise 0, with
// the position in the current period scaled: floor(fraction of the period
// in 16.16 x scale / 65536). A period of 0 or below counts as one period
// elapsed with a fraction of 0.
int16_t clk_cycle_position(const Stopwatch* watch, int32_t period, int32_t scale, int16_t repeats,
                           int32_t* position);
