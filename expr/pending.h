// Start and stop of the expression language's modules that are not built
// yet. Each stand-in does the least the program frame needs and reports
// itself once on the "stub" channel (core/stub.h).
#pragma once
#include <cstdint>

#include "engine/services.h"

// The system-variable table: nonzero when made.
int16_t sysvar_init();
// The system-function table: nonzero when made.
int16_t ev_sfunc_init();

// Variables and the system functions, until their modules land: the
// compiled reference to a variable and what the compiler asks of them.
struct VariableRef {
  uint16_t id;
  uint16_t dynamic;  // 1: the icon is given at run time
  uint16_t icon;     // node number in the context icon's world, 0 for none
};
int16_t var_id_kind(int32_t id);
int16_t var_find(int16_t world, const char* name);
int var_display_name(int16_t world, int16_t id, int16_t icon_world, uint16_t icon_node,
                     char* buffer, int size);
int16_t sysvar_is_assignable(int16_t id);
int16_t ev_sfunc_lookup_name(const char* name, int16_t* id);
int16_t ev_sfunc_name(int16_t id, char* buffer);
int16_t ev_sfunc_min_args(int16_t id);
int16_t ev_sfunc_max_args(int16_t id);
uint8_t ev_sfunc_arg_type(int16_t id, int16_t index);
int16_t ev_sfunc_calc_only(int16_t id);
void ev_sfunc_call(NodeId context, int16_t id, int16_t count, Value* first, Value* out);
// Names the variables' stand-in answers, and their removal.
void pending_var_define(const char* name, int16_t id);
void pending_var_clear();
