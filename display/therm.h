// The progress window of long operations started by plug-ins: a text, a
// status line, a thermometer bar ("ThermometerClass") and, when allowed, a
// Stop button. One at a time; every call does nothing while none is open.
#pragma once
#include <array>
#include <cstdint>

#include "core/text/pf.h"
#include "win/user/user.h"

// The thermometer's messages: lParam a position, a pointer to {minimum,
// maximum}, an increment.
constexpr win::UINT THERM_SET_POS = 0x401, THERM_SET_RANGE = 0x402, THERM_DELTA_POS = 0x403;
// What THERM_SET_RANGE points at.
struct ThermRange {
  int32_t minimum;
  int32_t maximum;
};
// Templates: 227 with a Cancel button, 230 "Progress" with a Stop button.
constexpr int16_t THERM_TEMPLATE_CANCEL = 227, THERM_TEMPLATE_STOP = 230;

int16_t therm_register_class(win::HINSTANCE instance);  // nonzero on success
int16_t therm_open(const char* text, int32_t minimum, int32_t maximum, int16_t show_stop,
                   int16_t dialog_template);
void therm_set_range(int32_t minimum, int32_t maximum);
void therm_set_value_args(int32_t position, const char* status_format, PfArgList args);
template <typename... Args>
void therm_set_value(int32_t position, const char* status_format, const Args&... args) {
  const std::array<PfArg, sizeof...(Args)> list{PfArg(args)...};
  therm_set_value_args(position, status_format, list);
}
void therm_set_status_args(const char* status_format, PfArgList args);
template <typename... Args>
void therm_set_status(const char* status_format, const Args&... args) {
  const std::array<PfArg, sizeof...(Args)> list{PfArg(args)...};
  therm_set_status_args(status_format, list);
}
void therm_set_caption(const char* text);
void therm_show_stop(int16_t show);
int16_t therm_poll();  // 1 when the learner asked to stop since the last poll
void therm_close();
