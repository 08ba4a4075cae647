// Evaluation of icon attributes that hold compiled expressions (1000 and
// up): an attribute is an item of the icon's property group, evaluated in
// the icon's context. exeval_get_int and exeval_get_real are declared in
// engine/services.h, since the frame and the expression language read them.
#pragma once
#include <cstdint>

#include "engine/services.h"

// Attributes the stepper reads.
inline constexpr int16_t EXEVAL_ATTR_CALC = 1001;           // a Calc's or an icon's calculation
inline constexpr int16_t EXEVAL_ATTR_WAIT_DURATION = 1007;  // a Wait's seconds
// exeval_eval_attr's answer when the icon has no such item.
inline constexpr int16_t EXEVAL_MISSING = 1000;

// 1 when the icon (or, for content attributes, its library icon) holds the
// attribute's item.
int16_t exeval_has_attr(NodeId icon, int16_t attribute);
// The truth of the attribute's value, the default when it is missing.
int16_t exeval_get_truth(NodeId icon, int16_t attribute, int16_t default_value);
// When the icon has a calculation, evaluates it in calculation context and
// lets the triggers re-evaluate. 1 when something was evaluated.
int16_t exeval_run_attached_calc(NodeId icon);
