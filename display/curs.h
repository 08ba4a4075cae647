// Cursors: the mouse cursor of the presentation is chosen by the piece, a
// built-in cursor (0..6), a cursor resource of the program or the system,
// or a cursor stored in the piece. The icon engine shows temporary cursors
// and comes back to the base cursor the piece chose with the system
// function SetCursor; ShowCursor hides the learner's pointer. The wait
// cursor animates program cursors 101-104 while a long operation runs for
// more than 1.5 seconds.
//
// Ids as pieces see them: above 50 a stored cursor (id - 50) of the current
// piece, 0..6 the built-in cursors, 7..50 built-in 0.
//
// Trace channel "cursor": `arrow`, `ibeam`, `wait`, `hidden`, `resource N`,
// `stored N` each time the module shows a cursor.
#pragma once
#include <cstdint>

#include "core/world/nd.h"
#include "display/txtstyle.h"

// CursorRef (6 bytes: stored flag, index, file) is display/txtstyle.h's.

inline constexpr int16_t CURS_BUILTIN_COUNT = 7;
inline constexpr int16_t CURS_STORED_BASE = 50;

int16_t curs_init();  // 1/0
void curs_term();
int16_t curs_id_from_ref(int16_t file, int16_t index, int16_t stored);
void curs_ref_from_id(CursorRef* out, int16_t file, int16_t id);
int16_t curs_ref_equal(const CursorRef* a, const CursorRef* b);
int16_t curs_set_by_id(int16_t id);  // the previous cursor's id
void curs_set(CursorRef* previous, int16_t file, const CursorRef* ref);
// Shows ref as the base is shown: curs_set for a stored cursor (of file
// when ref names none), curs_set_by_id for the others.
void curs_show_ref(int16_t file, const CursorRef* ref);
void curs_get(CursorRef* out);
void curs_set_base(CursorRef* previous, int16_t file, const CursorRef* ref);
void curs_get_base(CursorRef* out);
void curs_restore_base();
void curs_load_piece_cursors(int16_t file);
void curs_free_piece_cursors(int16_t file);
void curs_ref_of_icon(CursorRef* out, int16_t file, NodeId node);
// The hide counter: one level down (below 0 no cursor shows) or up (only
// while negative; reaching 0 shows the base cursor).
void curs_hide();
void curs_unhide();
int16_t curs_hide_count();
// The system functions' bodies: ShowCursor (nonzero shows, brought to 0;
// zero hides, brought to -1) and SetCursor (a new base cursor by id).
void curs_show_pointer(int16_t show);
void curs_set_base_by_id(int16_t id);

void waitcurs_begin();
void waitcurs_animate();
void waitcurs_end();
