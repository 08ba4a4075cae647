// Time limits and the clock object (engine/exclock.h).
#include "engine/exclock.h"

#include "core/mem/stub.h"

int32_t exclock_ms(double seconds) {
  const double ms = seconds * 1000.0;
  if (!(ms > 0.0)) return 0;
  if (ms >= 2147483647.0) return 2147483647;
  return static_cast<int32_t>(ms);
}

int32_t exclock_period(int32_t limit_ms) {
  const int32_t quotient = limit_ms >> 7;
  if (limit_ms > 0x7FFFFF || quotient > 10000) return 10000;
  return quotient < 1 ? 1 : quotient;
}

// Waits for the clock object: until then no clock is made.
int16_t exclock_create(NodeId, int32_t, ExclockShow, ExclockOwnerKind) {
  stub_note("exclock_create");
  return 0;
}

int32_t exclock_object_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  stub_note("exclock_object_proc");
  return dobj_default_proc(object, code, message);
}

void exclock_register_class() { stub_note("exclock_register_class"); }

void exclock_restart(NodeId, int32_t, ExclockSkip) { stub_note("exclock_restart"); }
void exclock_hold(NodeId) { stub_note("exclock_hold"); }
void exclock_release(NodeId) { stub_note("exclock_release"); }
void exclock_pause_interaction(NodeId) { stub_note("exclock_pause_interaction"); }

uint32_t exclock_time_remaining(NodeId) {
  stub_note("exclock_time_remaining");
  return 0;
}

int16_t exclock_exists(NodeId) {
  stub_note("exclock_exists");
  return 0;
}

int16_t exclock_run_out(NodeId) {
  stub_note("exclock_run_out");
  return 0;
}

void exclock_erase(NodeId) { stub_note("exclock_erase"); }
void exclock_freeze_all(int16_t) { stub_note("exclock_freeze_all"); }

double* exclock_get_timeout_remaining(double* out) {
  stub_note("exclock_get_timeout_remaining");
  *out = 0.0;
  return out;
}

void exclock_set_timeout(NodeId, int32_t) { stub_note("exclock_set_timeout"); }

int16_t exclock_state_handler(ModuleMessage*) {
  stub_note("exclock_state_handler");
  return 0;
}

void exclock_reset() { stub_note("exclock_reset"); }
