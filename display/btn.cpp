#include "display/btn.h"

#include "core/mem/stub.h"

int16_t btn_init() {
  stub_note("btn_init");
  return 1;
}

void btn_term() { stub_note("btn_term"); }

void btn_init_builtin_styles(int16_t, int16_t) { stub_note("btn_init_builtin_styles"); }

void btn_world_setup(int16_t) { stub_note("btn_world_setup"); }

void btn_register_swap() { stub_note("btn_register_swap"); }

uint32_t* btn_put_long(uint32_t*, uint32_t) {
  stub_note("btn_put_long");
  return {};
}

int16_t btn_is_builtin(int16_t, int16_t) {
  stub_note("btn_is_builtin");
  return {};
}

int16_t btn_style_exists(ButtonRef) {
  stub_note("btn_style_exists");
  return {};
}

void btn_get_default_style(int16_t, ButtonRef*) { stub_note("btn_get_default_style"); }

ButtonStyle* btn_lock_style(int16_t, int16_t) {
  stub_note("btn_lock_style");
  return {};
}

void btn_unlock_style(int16_t, int16_t, ButtonStyle*, int16_t) { stub_note("btn_unlock_style"); }

int16_t btn_effective_kind(const ButtonStyle*) {
  stub_note("btn_effective_kind");
  return {};
}

int16_t btn_style_is_standard(const ButtonStyle*) {
  stub_note("btn_style_is_standard");
  return {};
}

int16_t btn_style_is_custom(const ButtonStyle*) {
  stub_note("btn_style_is_custom");
  return {};
}

int16_t btn_style_is_check_type(const ButtonStyle*) {
  stub_note("btn_style_is_check_type");
  return {};
}

int16_t btn_style_toggles(const ButtonStyle*) {
  stub_note("btn_style_toggles");
  return {};
}

int16_t btn_style_is_mac_button(const ButtonStyle*) {
  stub_note("btn_style_is_mac_button");
  return {};
}

int16_t btn_style_is_w95_check(const ButtonStyle*) {
  stub_note("btn_style_is_w95_check");
  return {};
}

int16_t btn_state_has_part(const ButtonStyle*, int16_t, int16_t) {
  stub_note("btn_state_has_part");
  return {};
}

int16_t btn_state_part_linked(const ButtonStyle*, int16_t, int16_t) {
  stub_note("btn_state_part_linked");
  return {};
}

int16_t btn_part_source(const ButtonStyle*, int16_t, int16_t) {
  stub_note("btn_part_source");
  return {};
}

int16_t btn_count_with_flag(const ButtonStyle*, uint8_t) {
  stub_note("btn_count_with_flag");
  return {};
}

void btn_get_state_parts(const ButtonStyle*, int16_t, ButtonParts*, int16_t) {
  stub_note("btn_get_state_parts");
}

void btn_graphic_origin(const ButtonStyle*, win::POINT*) { stub_note("btn_graphic_origin"); }

void btn_set_own_graphic(ButtonStyle*, int16_t, int16_t) { stub_note("btn_set_own_graphic"); }

void btn_set_part_own(ButtonStyle*, int16_t, int16_t, int16_t) { stub_note("btn_set_part_own"); }

void btn_set_part_borrowed(ButtonStyle*, int16_t, int16_t, int16_t) {
  stub_note("btn_set_part_borrowed");
}

void btn_set_alignment(ButtonStyle*, int16_t, int16_t) { stub_note("btn_set_alignment"); }

void btn_set_text_style(ButtonStyle*, int16_t, int16_t) { stub_note("btn_set_text_style"); }

int16_t btn_set_short_if_changed(uint8_t*, int16_t) {
  stub_note("btn_set_short_if_changed");
  return {};
}

void btn_play_state_sound(ButtonRef, int16_t) { stub_note("btn_play_state_sound"); }

void btn_set_sound_player(BtnSoundPlayer) { stub_note("btn_set_sound_player"); }

int16_t btn_get_state_bounds(int16_t, ButtonRef, int16_t, win::RECT*, win::POINT*) {
  stub_note("btn_get_state_bounds");
  return {};
}

int16_t btn_hit_test(win::POINT, const win::RECT*, int16_t, ButtonRef) {
  stub_note("btn_hit_test");
  return {};
}

int16_t btn_track_mouse(const win::RECT*, win::POINT, uint16_t*, int16_t*, ButtonRef) {
  stub_note("btn_track_mouse");
  return {};
}

int16_t btn_swap_style_record(uint16_t, uint8_t*, int32_t, int16_t) {
  stub_note("btn_swap_style_record");
  return {};
}

int16_t btn_swap_button_record(uint16_t, uint8_t*, int32_t) {
  stub_note("btn_swap_button_record");
  return {};
}
