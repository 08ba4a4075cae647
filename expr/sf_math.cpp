#include "expr/sf_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/frame/main.h"
#include "core/mem/mem.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/intl.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kDateText = 256;

// A number argument as a real, whichever kind it arrived as.
double real_of(const Value* v) { return v->type == VT_REAL ? ev_get_real(v) : ev_get_int(v); }

// An integer when the value is whole and within the 32-bit range, else a
// real (not-a-number and the infinities stay reals).
Value* set_number(Value* out, double v) {
  if (std::fabs(v) < 2147483647.0 && v == std::trunc(v))
    ev_set_integer(out, static_cast<int32_t>(v));
  else
    ev_set_real(out, v);
  return out;
}

// --- Arithmetic ------------------------------------------------------------------------

// The negation of an integer is taken in 32-bit two's complement, so
// -2147483648 stays itself.
Value* ABS(Value* out, int16_t, Value* a) {
  if (a[0].type == VT_REAL) {
    ev_set_real(out, std::fabs(ev_get_real(&a[0])));
  } else {
    const int32_t n = ev_get_int(&a[0]);
    ev_set_integer(out, n < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(n)) : n);
  }
  return out;
}

int32_t INT(int16_t, Value* a) {
  return a[0].type == VT_REAL ? ev_real_to_int(ev_get_real(&a[0])) : ev_get_int(&a[0]);
}

int32_t Sign(int16_t, Value* a) {
  if (a[0].type == VT_REAL) {
    const double x = ev_get_real(&a[0]);
    return x < 0.0 ? -1 : x > 0.0 ? 1 : 0;
  }
  const int32_t n = ev_get_int(&a[0]);
  return n < 0 ? -1 : n > 0 ? 1 : 0;
}

template <double (*F)(double)>
double* real_function(int16_t, Value* a, double* work) {
  *work = F(ev_get_real(&a[0]));
  return work;
}
double atan_of(double x) { return std::atan(x); }
double cos_of(double x) { return std::cos(x); }
double sin_of(double x) { return std::sin(x); }
double tan_of(double x) { return std::tan(x); }
double exp_of(double x) { return std::exp(x); }
double ln_of(double x) { return std::log(x); }
double exp10_of(double x) { return std::pow(10.0, x); }
double log10_of(double x) { return std::log10(x); }
double asin_of(double x) { return std::asin(x); }
double acos_of(double x) { return std::acos(x); }
// The root of the magnitude: pieces rely on SQRT(-9) being 3.
double sqrt_of(double x) { return std::sqrt(std::fabs(x)); }

// Halves round away from zero. The integer part is taken in double, so
// values beyond 32 bits keep their size; a factor that overflows leaves x
// as it is, one that underflows to 0 rounds everything to 0.
double* Round(int16_t count, Value* a, double* work) {
  const double x = ev_get_real(&a[0]);
  const double factor = count >= 2 ? std::pow(10.0, ev_get_int(&a[1])) : 1.0;
  const double product = x * factor;
  if (factor == 0.0)
    *work = 0.0;
  else if (!std::isfinite(product))
    *work = x;
  else
    *work = std::trunc(product > 0.0 ? product + 0.5 : product - 0.5) / factor;
  *work += 0.0;  // an integer part of 0 is +0.0, whatever the sign of x
  return work;
}

// The remainder of truncating division, with the sign of a; a divisor of 0
// gives 0 (0.0 when either argument is real), and -2147483648 by -1 gives 0.
Value* MOD(Value* out, int16_t, Value* a) {
  if (a[0].type == VT_REAL || a[1].type == VT_REAL) {
    const double x = real_of(&a[0]);
    const double y = real_of(&a[1]);
    ev_set_real(out, y == 0.0 ? 0.0 : std::fmod(x, y));
    return out;
  }
  const int32_t x = ev_get_int(&a[0]);
  const int32_t y = ev_get_int(&a[1]);
  ev_set_integer(out, y == 0 || y == -1 ? 0 : x % y);
  return out;
}

// From min to max in steps (a step of 0: any real between them). The
// integer parts are taken in double, so wide ranges do not wrap; a step that
// is not a number draws as a step of 0, an infinite one reaches min alone.
// A range wider than the largest double is drawn in halves, so the value
// still lies between the bounds.
Value* Random(Value* out, int16_t, Value* a) {
  double low = ev_get_real(&a[0]);
  double high = ev_get_real(&a[1]);
  double step = std::fabs(ev_get_real(&a[2]));
  if (high < low) std::swap(low, high);
  if (std::isnan(step)) step = 0.0;
  const double r = ex_rand();
  const bool overflows = std::isinf(high - low) && std::isfinite(low) && std::isfinite(high);
  if (step == 0.0) {
    const double f = r / 32767.0;
    return set_number(out,
                      overflows ? low * (1.0 - f) + high * f : low + (high - low) * r / 32767.0);
  }
  if (std::isinf(step)) return set_number(out, low);
  if (overflows) {
    const double steps = std::trunc(high / step - low / step);
    const double k = std::trunc((steps + 1.0) * r / 32768.0);
    return set_number(out, std::min(high, 2.0 * (low / 2.0 + step / 2.0 * k)));
  }
  const double top = low + step * std::trunc((high - low) / step);
  const double k = std::trunc((top - low + step) * r / 32768.0 / step);
  // A step too small for the range to count in steps draws as a step of 0.
  if (!std::isfinite(top) || !std::isfinite(k))
    return set_number(out, low + (high - low) * r / 32767.0);
  return set_number(out, low + step * k);
}

// --- Dates -----------------------------------------------------------------------------

// The seconds of a day-number argument: taken unsigned (so a negative one
// is the last day) and clamped to the days of the 32-bit clock.
uint32_t day_seconds(const Value* v) {
  const uint32_t day =
      std::clamp(static_cast<uint32_t>(ev_get_int(v)), SFMATH_FIRST_DAY, SFMATH_LAST_DAY);
  return static_cast<uint32_t>(int64_t{day} * kSecondsPerDay);
}

MemBlockRef Date(int16_t, Value* a) {
  char text[kDateText];
  intl_short_date(text, sizeof text, day_seconds(&a[0]));
  return strl_dup(text);
}
MemBlockRef FullDate(int16_t, Value* a) {
  char text[kDateText];
  intl_long_date(text, sizeof text, day_seconds(&a[0]));
  return strl_dup(text);
}
int32_t Day(int16_t, Value* a) { return intl_date_field(day_seconds(&a[0]), 0); }
int32_t Month(int16_t, Value* a) { return intl_date_field(day_seconds(&a[0]), 1); }
int32_t Year(int16_t, Value* a) { return intl_date_field(day_seconds(&a[0]), 2); }
MemBlockRef DayName(int16_t, Value* a) {
  char text[kDateText] = "";
  intl_day_or_month_name(text, sizeof text, day_seconds(&a[0]), 0);
  return strl_dup(text);
}
MemBlockRef MonthName(int16_t, Value* a) {
  char text[kDateText] = "";
  intl_day_or_month_name(text, sizeof text, day_seconds(&a[0]), 1);
  return strl_dup(text);
}

// Two-digit years are of the 1900s. A date past the 32-bit clock (after 6
// February 2036 06:28:15) is its last day, as later years are.
int32_t DateToNum(int16_t, Value* a) {
  const int32_t day = std::clamp(ev_get_int(&a[0]), 1, 31);
  const int32_t month = std::clamp(ev_get_int(&a[1]), 1, 12);
  int32_t year = ev_get_int(&a[2]);
  if (year < 70) return SFMATH_FIRST_DAY;
  if (year <= 99) year += 1900;
  if (year < 1970) return SFMATH_FIRST_DAY;
  if (year > 2036 || (year == 2036 && month > 2 && day > 5)) return SFMATH_LAST_DAY;
  const int64_t days = intl_date_seconds(day, month, year) / kSecondsPerDay;
  return static_cast<int32_t>(std::clamp<int64_t>(days, SFMATH_FIRST_DAY, SFMATH_LAST_DAY));
}

// --- Synchronisation and the time-out ---------------------------------------------------

// Trigger codes: 1 when the icon starts, 2 when it finishes, 3 when the
// interaction is left.
int32_t SyncPoint(int16_t count, Value* a) {
  const NodeId icon = exkernel_current_icon;
  const int16_t type = nd_is_valid(icon) ? nd_type(icon) : 0;
  const int32_t mode = count >= 1 ? ev_get_int(&a[0]) : 0;
  int16_t code = 1;
  if (mode == 1)
    code = 2;
  else if (mode == 2)
    code = type == ND_INTERACTION ? 3 : 2;
  experm_set_sync_trigger(code, icon);
  // These icons have started already when their expressions run.
  if (code == 1 && type >= ND_INTERACTION && type <= ND_CALC) experm_sync_event(1, type, icon);
  return 0;
}

// Runs the engine with the stepper held until the clock has counted the
// seconds (none for a count that is not a number), another icon is
// executing, or a close command waits. A jump the engine makes meanwhile is
// seen by the evaluator after the call. The wait also ends once the program
// is closing or its session has ended: the engine's modules may be gone.
int32_t SyncWait(int16_t, Value* a) {
  double seconds = ev_get_real(&a[0]);
  if (std::isnan(seconds)) seconds = 0.0;
  if (experm_sync_is_paused()) return 0;
  const NodeId executing = exkernel_current_icon;
  // A hold taken before (a learner's drag) outlasts the wait.
  const int16_t took_hold = exkernel_hold();
  while (!experm_sync_reached(seconds) && exkernel_current_icon == executing &&
         main_pump_one() != 2 && !main_close_requested() && !quit_shutdown_done())
    ex_engine_step(0x7FFF);
  if (took_hold) exkernel_release_hold();
  return 0;
}

int32_t TimeOutGoTo(int16_t count, Value* a) {
  exclock_set_timeout_target(count >= 1 ? static_cast<NodeId>(ev_get_int(&a[0])) : 0);
  return 0;
}

// --- The user records ------------------------------------------------------------------

// Saves the records once at the next opportunity, or every so many minutes
// with a positive count; a second call replaces the first.
int32_t SaveRecords(int16_t count, Value* a) {
  extask_save_records(count >= 1 ? ev_get_int(&a[0]) : 0);
  return 0;
}

const SfuncBinding kBindings[] = {
    {31000, sfunc_value(ABS)},
    {31001, sfunc_int(INT)},
    {31002, sfunc_real(real_function<atan_of>)},
    {31003, sfunc_real(real_function<cos_of>)},
    {31004, sfunc_real(real_function<sin_of>)},
    {31005, sfunc_real(real_function<tan_of>)},
    {31006, sfunc_real(real_function<exp_of>)},
    {31007, sfunc_real(real_function<ln_of>)},
    {31008, sfunc_real(real_function<exp10_of>)},
    {31009, sfunc_real(real_function<log10_of>)},
    {31010, sfunc_int(Sign)},
    {31011, sfunc_real(real_function<sqrt_of>)},
    {31012, sfunc_real(Round)},
    {31013, sfunc_value(MOD)},
    {31014, sfunc_value(Random)},
    {31066, sfunc_text(Date)},
    {31067, sfunc_text(FullDate)},
    {31068, sfunc_int(Day)},
    {31069, sfunc_int(Month)},
    {31070, sfunc_int(Year)},
    {31071, sfunc_text(DayName)},
    {31072, sfunc_text(MonthName)},
    {31073, sfunc_int(DateToNum)},
    {31079, sfunc_int(TimeOutGoTo)},
    {31086, sfunc_int(SaveRecords)},
    {31124, sfunc_int(SyncPoint)},
    {31125, sfunc_int(SyncWait)},
    {31131, sfunc_real(real_function<asin_of>)},
    {31132, sfunc_real(real_function<acos_of>)},
};

}  // namespace

const SfuncBinding* sfmath_bindings(int* count) {
  if (count) *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}
