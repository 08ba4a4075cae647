#include "display/curs.h"

#include "core/mem/stub.h"

int16_t curs_init() {
  stub_note("curs_init");
  return 1;
}

void curs_term() { stub_note("curs_term"); }

int16_t curs_id_from_ref(int16_t, int16_t, int16_t) {
  stub_note("curs_id_from_ref");
  return {};
}

void curs_ref_from_id(CursorRef*, int16_t, int16_t) { stub_note("curs_ref_from_id"); }

int16_t curs_ref_equal(const CursorRef*, const CursorRef*) {
  stub_note("curs_ref_equal");
  return {};
}

// Until the cursors: the system's arrow or hourglass.
int16_t curs_set_by_id(int16_t id) {
  stub_note("curs_set_by_id");
  win::SetCursor(win::LoadCursor(0, id == 5 ? win::IDC_WAIT : win::IDC_ARROW));
  return 0;
}

void curs_set(CursorRef*, int16_t, const CursorRef*) { stub_note("curs_set"); }

void curs_get(CursorRef*) { stub_note("curs_get"); }

void curs_set_base(CursorRef*, int16_t, const CursorRef*) { stub_note("curs_set_base"); }

void curs_get_base(CursorRef*) { stub_note("curs_get_base"); }

void curs_restore_base() { stub_note("curs_restore_base"); }

void curs_load_piece_cursors(int16_t) { stub_note("curs_load_piece_cursors"); }

void curs_free_piece_cursors(int16_t) { stub_note("curs_free_piece_cursors"); }

void curs_ref_of_icon(CursorRef*, int16_t, NodeId) { stub_note("curs_ref_of_icon"); }

void curs_hide() { stub_note("curs_hide"); }

void curs_unhide() { stub_note("curs_unhide"); }

int16_t curs_hide_count() {
  stub_note("curs_hide_count");
  return {};
}

void curs_show_pointer(int16_t) { stub_note("curs_show_pointer"); }

void curs_set_base_by_id(int16_t) { stub_note("curs_set_base_by_id"); }

void waitcurs_begin() { stub_note("waitcurs_begin"); }

void waitcurs_animate() { stub_note("waitcurs_animate"); }

void waitcurs_end() { stub_note("waitcurs_end"); }
