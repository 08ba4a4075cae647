// What the lower folders call of the icon engine: its operations, records
// and state as the core, the expression language and the display code rely
// on them. The engine's modules define some; until the rest are built,
// engine/services_thin.cpp and engine/exstubs.cpp answer the ones that are
// called so far with the least that their callers need, and engine/exvar.cpp
// is the variable store; the others are declared only, at the end of each
// section under "Not defined yet" (nothing may call them).
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "win/user/user.h"

// Records of other subsystems, known here by name only.
struct Value;                // the expression language's tagged value
class BorrowedValue;         // a value that shares storage with its variable
struct KeyEvent;             // a keyboard event (display: keys)
struct DialogEvent;          // a framework dialog's request (display: dialogs)
struct DisplayObject;        // a display-list entry (display)
struct FindHit;              // a hit of the last text search
struct ModuleMessage;        // the module-state protocol's message
struct MotionRecord;         // the motion state of a moving object
struct SessionInfo;          // the session counters of the user records
struct EngineObjectTrailer;  // the engine's record after each object it made
class FileSpecRoot;          // a file specification (core: file specs)

using NodeId = uint32_t;   // world << 16 | page << 8 | slot
using KeyCode = uint32_t;  // character or virtual key, flags in the high word

// Kinds of the engine command.
inline constexpr uint16_t CMD_NONE = 0;
inline constexpr uint16_t CMD_GOTO = 1;
inline constexpr uint16_t CMD_QUIT = 2;
inline constexpr uint16_t CMD_RESTART = 3;
inline constexpr uint16_t CMD_CALL = 5;

using EngineCommandFunction = void (*)(int32_t argument);

// The one pending command; 14 bytes in the stepper's state block, where
// the function slot is stored as 0.
struct EngineCommand {
  uint16_t kind;                   // CMD_*
  NodeId node;                     // CMD_GOTO
  EngineCommandFunction function;  // CMD_CALL
  uint32_t argument;               // CMD_CALL
};

// --- State the frame reads ------------------------------------------------------------------

// The engine's input state, read by the message loop's dispatching and key
// filter. A time-out is set when both its length and its target are nonzero.
struct EngineInputState {
  int32_t timeout_length;
  int32_t timeout_target;
  int16_t timeout_running;  // the time-out timer runs
  int16_t timeout_pending;  // the timer's second flag, the engine's own
  int16_t paused;           // set by EXM_PAUSE, cleared by EXM_RESUME
  win::HWND pres_window;    // the presentation window, 0 when none
};

extern EngineInputState ex_input_state;
extern NodeId exkernel_current_icon;  // the icon the flowline is executing
extern KeyCode exkey_last_key;        // read by Key and KeyNum
extern int16_t exkernel_paused;       // 1 while the stepper is paused

// The engine's active object: the one with the keyboard focus.
struct EngineActiveObject {
  NodeId node;  // 0 when none
  int16_t kind;
};

// 1 while a piece is in progress: set by a resume and the first step after
// the stepper's reset, cleared by the reset.
extern int16_t exkernel_under_way;

// --- The idle loop, the main window's hook, start and stop ----------------------------------

// Repeats engine steps while no message waits and the close-request flag is
// clear; starts the time-out timer when a time-out is set and the timer is
// not running. The message loop passes 0x7FFF, handed on as the task mask.
void ex_idle(int16_t limit);
// One step: runs the engine when it is not paused and the presentation
// window exists, then the due tasks. Answers 0.
int16_t ex_engine_step(int16_t limit);
// After WM_CLOSE reached the hook: saves every module's state, sends
// EXM_CLOSE, closes the piece and destroys the main window.
void ex_close_main(win::HWND main_window);
// The hook that sees the main window's messages first while the
// presentation window exists: 1 when it handled the message, with the
// window procedure's answer in *result.
int16_t ex_pres_wndproc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam,
                        win::LRESULT* result);
// Entry 9 of the module list (its answer is ignored).
void ex_init();
// Saves the session (engine/exmodule.h): 0 or an error.
[[nodiscard]] int16_t ex_save_all(int16_t force);

// Posts a quit of the piece (option 0-3; with restart the piece is
// restarted first) to run after the current step: 1 when kept.
int16_t ex_post_quit(int16_t option, int16_t restart);
// Restarts the piece (the words are not used).
void ex_restart(int16_t, int16_t);
// Shows a run-time error alert once in a session (never while saving):
// 0, or the button chosen minus 1; the Quit button posts a quit.
int16_t ex_error_alert(int16_t alert, const char* a1 = nullptr, const char* a2 = nullptr,
                       const char* a3 = nullptr, const char* a4 = nullptr, const char* a5 = nullptr,
                       const char* a6 = nullptr);
// The low-memory callback of PIG drawing: 1 when something was freed.
int16_t ex_free_memory_cb();

// --- User records ---------------------------------------------------------------------------

int16_t ex_records_begin(const FileSpecRoot* records);  // 0 or an error
void ex_records_end();
// Sets the folder of the current piece's user-records spec from the
// settings: "RecordsLocation" in the section named after the piece, then in
// [Directory], else the Windows folder and INI_RECORDS_FOLDER.
void ex_records_location();
// Resumes the session stored under records (engine/exmodule.h): 0 or an error.
[[nodiscard]] int16_t ex_records_resume(const FileSpecRoot* records, int16_t force);
// The piece's name with the user-records extension (string 1474), cut from
// its end to fit beside the file spec's folder: 0, or 6 when no name fits.
int16_t exrec_make_name(FileSpecRoot* spec, const char* piece_name);
void exrec_set_extension(FileSpecRoot* spec);
// The record-store slot of the user records while they are open, else 0.
int16_t exrec_slot();

// 1 while the user records live in memory only (no file of their own).
int16_t exrec_is_temporary();
// Where records in memory are written when closed (null: nowhere).
void exrec_set_target(FileSpecRoot* spec);

// --- Run records of icons -------------------------------------------------------------------

// Answers for an icon without a run record: 0, and no record is made; the
// path count makes the record, counting the icon's children then
// (engine/exdata.h).
NodeId exbrdata_get_selected(NodeId icon);
void exbrdata_set_force_caps(NodeId icon, int16_t on);
int16_t exbrdata_get_force_caps(NodeId icon);
int16_t exbrdata_get_count(NodeId icon);
NodeId exbrdata_get_object_matched(NodeId icon);
int16_t exbrdata_get_path_count(NodeId icon);
uint32_t exbrdata_get_response_time(NodeId icon);  // ms
int16_t exbrdata_get_status(NodeId icon);
int16_t exbrdata_get_time_expired(NodeId icon);
uint32_t exbrdata_get_time_in_interaction(NodeId icon);  // ms of the interaction clock
// The icon's flag field (ExdataField, engine/exdata.h), 0 for an icon
// outside the piece; the value stored masked to the field's width.
int16_t exdata_get_field(NodeId icon, int16_t field);
void exdata_set_field(NodeId icon, int16_t field, int16_t value);
void exbutton_sync_checked(NodeId icon, int16_t redraw);
// The response's active area (engine/exanswer.h): 1 when it has one.
int16_t exanswer_get_response_rect(NodeId icon, win::RECT* out);
// The last left press (engine/exclick.h): its point, its tick count (0
// before any press) and the icon whose object was pressed; the double-click
// flag.
int16_t exclick_get_last_click(win::POINT* point, uint32_t* ticks, uint32_t* object);
// 1 once a left press has been taken: a press at tick 0 is one too.
int16_t exclick_click_recorded();
// Lends the mouse (engine/exclick.h): captures it and calls `move` for each
// move and `release` once at the release, which ends the loan. A press in
// progress ends first, as at a loss of the capture.
using ExclickPointProc = void (*)(win::POINT point);
void exclick_capture(ExclickPointProc release, ExclickPointProc move);
// Ends the loan to `release` without calling it (its lender stopped) and
// gives the capture back; nothing when the mouse is not lent to it.
void exclick_end_loan(ExclickPointProc release);
// Waits on the clock until `ms` have passed since `start`, taking no
// messages: the host sleeps, a headless run moves its virtual time.
void exclick_wait_since(uint32_t start, uint32_t ms);
// The paths of a Decision icon (engine/exdecis.h): every one marked as not
// yet taken; how many are (0 for anything but a Decision icon).
void exdecis_reset_paths(NodeId icon);
int16_t exdecis_count_untaken(NodeId icon);

// --- The time-out ---------------------------------------------------------------------------

void exclock_set_timeout_limit(double seconds);
double* exclock_get_timeout_limit(double* out);
void exclock_set_timeout_target(NodeId icon);
// Starts the time-out timer unless it runs; stops it.
void exclock_start_timeout();
void exclock_stop_timeout();
// TimeOutRemaining in seconds; the smallest remaining ms of the clocks of
// the interaction and its responses (TimeRemaining), 0 when none.
double* exclock_get_timeout_remaining(double* out);
uint32_t exclock_time_remaining(NodeId icon);

// --- Display of icons -----------------------------------------------------------------------

void exobj_erase(NodeId icon, int16_t kind);
int16_t exobj_exists(int16_t kind, NodeId icon);
void exwind_invalidate_all();
// Tells every module that the presentation shows again after a jump
// between pieces (EXM_SHOW).
void exwind_show_after_jump();
void exwind_update_screen();
// The active object: (kind, icon) activated, 1 when it accepted (icon 0
// only deactivates); the one there is; none, and every engine object erased.
int16_t exwind_activate(int16_t kind, NodeId icon);
EngineActiveObject* exwind_get_active(EngineActiveObject* out);
void exwind_deactivate_all();
// The pending screen transition dropped without drawing; its id alone set.
void exwind_forget_transition();
// The pending transition's id alone, nothing else changed.
void exwind_set_transition_id(int16_t id);
// Gives the object the draw-mode bits (DRAWMODE_*) and invalidates it.
void exobj_set_draw_mode(DisplayObject* object, uint16_t mode);
// The engine object (kind, icon) with the presentation list locked (the
// caller unlocks it), null when none; its bounds and their centre (1/0).
DisplayObject* exobj_find(int16_t kind, NodeId icon);
int16_t exobj_get_rect(int16_t kind, NodeId icon, win::RECT* out);
int16_t exobj_get_point(int16_t kind, NodeId icon, win::POINT* out);
// Re-stacks the object by the key (mode 0, 1 or 2, engine/exobj.h): the id
// it carries, 0 when none.
int32_t exobj_set_layer(int16_t kind, NodeId icon, int32_t key, int16_t mode);
// The object's stacking key; the display flags its trailer keeps for it
// (the draw mode an ended motion gives back). 0 and nothing for a record
// that is no engine object.
int32_t exobj_key(const DisplayObject* object);
uint16_t exobj_display_flags(const DisplayObject* object);
void exobj_set_display_flags(DisplayObject* object, uint16_t flags);
// Switches the object found with exobj_find to the draw mode (DRAWMODE_*):
// the display flags' mode bits (the word's other bits stay), then
// DOM_SET_DRAW_MODE to the object; unlocks the presentation list the find
// locked.
void exobj_switch_draw_mode(DisplayObject* object, uint16_t mode);
// Whether erasing by sequence and by key takes the object (its trailer's
// word after the display flags): 0 keeps it out.
void exobj_set_in_display(DisplayObject* object, int16_t in_display);
// The motion state of the object's trailer (0 moving, 1 dragged, 2 still).
int16_t exobj_motion_state(const DisplayObject* object);
// The OLE object inside the icon's display, null when none.
void exole_query_object(NodeId icon, DisplayObject** out);

// The icon's kind-0 object refreshed, else the icon shown (engine/exdisp.h).
void exdisp_display_icon(NodeId icon);
// Layers (engine/exdisp.h): a layer clamped to 16 bits (a Movie icon's at
// least 1); the icon's layer attribute so clamped; the pending layer that
// LayerDisplay gives the icon.
int16_t exdisp_clamp_layer(NodeId icon, int32_t layer);
int32_t exdisp_get_layer(NodeId icon, int16_t attribute);
void exdisp_set_pending_layer(NodeId icon, int32_t layer);
// The draw mode of a display at the layer: buffered above layer 0, else
// background; an icon's display draws direct when its computed attribute 10
// is set, else as its layer.
uint16_t exdisp_layer_draw_mode(int32_t layer);
uint16_t exdisp_draw_mode(NodeId icon, int32_t layer);
// The icon's kind-10 object, made when missing with the display flags given,
// returned with the list locked.
DisplayObject* exfcnpic_get_object(NodeId icon, int16_t display_flags);
// Display sequence numbers (engine/exseq.h): the counter, the next number
// given, the icon's live number; an engine object's number.
int16_t exseq_counter();
int16_t exseq_next();
int16_t exseq_get_node_seq(NodeId icon);
void exobj_set_sequence(DisplayObject* object, int16_t sequence);

// Not defined yet:
void exmovie_set_pending_layer(NodeId icon, int32_t layer);

// --- Evaluating icon attributes -------------------------------------------------------------

int32_t exeval_get_int(NodeId icon, int16_t attribute, int32_t default_value);
int16_t exeval_eval_attr(NodeId icon, int16_t property, Value* out);  // 0, or 1000: none
double* exeval_get_real(double* out, double default_value, int16_t attribute, NodeId icon);

// --- File names of the piece ----------------------------------------------------------------

void exfsp_save_orig_directory();

// Not defined yet:
void exfsp_get_file_name(char* out, int16_t ignored, int16_t size);
void exfsp_get_records_location(char* out, int16_t ignored, int16_t size);
void exfsp_get_file_location(char* out, int16_t ignored, int16_t size);
void exfsp_get_orig_directory(char* out, int16_t ignored, int16_t size);
void exfsp_get_net_location(char* out, int16_t ignored, int16_t size);
int16_t exfsp_get_path_type();
int16_t exfsp_get_filename_type();
void exfsp_next_entry(FileSpecRoot* entry, char* out, int16_t room);

// --- Navigation, hyperlinks and search ------------------------------------------------------

void hyperlk_navigate_title(int16_t world, NodeId node, char* buffer, int16_t size);

// Not defined yet:
NodeId exhist_get_back(int16_t n);
void exhist_purge();
int16_t exhsdlg_get_hit(FindHit* out, int16_t n);
int32_t exhsdlg_recent_dialog(int16_t code, DialogEvent* event);
int32_t exhsdlg_word_dialog(int16_t code, DialogEvent* event);
int32_t exhsdlg_word_dialog2(int16_t code, DialogEvent* event);
int16_t exhylk_find_text(const char* text, NodeId scope, int16_t option1, int16_t option2,
                         int16_t option3, int16_t option4, int16_t option5, int16_t, int16_t,
                         int16_t);
int16_t exhylk_get_match_count();
int16_t exhylk_get_search_percent();
MemBlockRef exhylk_hit_context(int16_t from, int16_t to, int16_t length, int16_t);
MemBlockRef hypertxt_get_keywords(NodeId icon, int16_t* count);

// --- The flowline stepper -------------------------------------------------------------------

NodeId exkernel_current_interaction();
NodeId exkernel_current_decision();
NodeId exkernel_current_framework();
int16_t exkernel_get_icon_log_size();
void exkernel_set_icon_log_size(int16_t n);
uint16_t exkernel_get_resume_icon();
// Nonzero, and nothing changed, for anything but a Calc icon of the piece
// outside node 2's subtree.
int16_t exkernel_set_resume_icon(uint16_t id);
// Puts the stepper on hold: 1 when this call held it, 0 when it was held
// already. A holder releases only a hold it took, so that the first holder's
// hold lasts until that holder lets go.
int16_t exkernel_hold();
int16_t exkernel_release_hold();
int16_t exkernel_resume_enabled();
void exkernel_set_resume(int16_t on);
void exkernel_run_resume_icon();
NodeId exkernel_icon_log_get(int16_t n);
int16_t exkernel_is_navigating();
NodeId exkernel_nav_to();
NodeId exkernel_nav_from();
int16_t exkernel_post_command(const EngineCommand* command);  // 1 when kept
NodeId exkernel_called_from(NodeId icon);
void exkernel_call_stack_text(Value* out);

// --- Keys and menus -------------------------------------------------------------------------

// 1 when the event is to be queued; normalises its modifier bits.
int16_t exkey_filter_event(KeyEvent* event);
// 1 when the key belongs to an active response.
int16_t exhotkey_is_hot_key(KeyCode key);
// Filters the event and appends it to the engine's key queue.
void exkey_post_key(const KeyEvent* event);
// 1 when it ran the menu command.
int16_t exmenu_do_command(uint16_t id);
void exmenu_term();
// Installs the engine's interaction menu bar on the presentation window, or
// removes it; a different menu the window had is destroyed.
void exmenu_attach_menu_bar(int16_t on);
void exmisc_set_preset_pending(int16_t on);
// Empties the engine's key queue.
void exkey_flush();
// Queues the key's down, character and up events, unfiltered.
void exkey_press_key(KeyCode key);
// Shows or hides the interaction menu bar; with the piece's keep-size
// option the window keeps its size and the client area gives the bar room.
void exmenu_show_menu_bar(int16_t on, int16_t piece_setting, int16_t);

// --- Motion, movies, sound and video --------------------------------------------------------

void exmotion_update_tempo();
// Stops the sound that is playing (always called with force 1).
void exsound_stop(int16_t force);
int16_t exsound_init();  // 0 on failure
void exsound_term();
int16_t videos_init();  // nonzero on success
void videos_term();
void xmovie_term();
void xmovie_unload_all();
int16_t fm2_init();  // 0 on failure
void fm2_term();
// The sound's turn during an update pass.
int32_t exsound_service();
// Plays a button state's sound: the root icon of the current piece, the
// sound header (a chunk naming the piece) and the sound data with its length;
// nothing is waited for.
// Header and data are lent for the call only: data is no block of its own.
void exsound_play(NodeId icon, const void* header, MemBlockRef data, int32_t length, int16_t,
                  int16_t, int16_t, int16_t);
// The icon whose sound plays, 0 when none.
NodeId exsound_playing_node();

// Not defined yet:
int16_t exmotion_get_motion(DisplayObject* object, MotionRecord* out);
int16_t exmovie_is_playing(NodeId icon);
int32_t exmovie_get_position(NodeId icon);
int32_t exmovie_get_length(NodeId icon);
int32_t exmovie_get_rate(NodeId icon);
void exmovie_media_play(NodeId icon);
void exmovie_media_pause(NodeId icon, int16_t pause);
void exmovie_media_seek(NodeId icon, int32_t position);
void exmovie_show_movie(NodeId icon);
void exsound_play_icon(NodeId icon, int16_t);
void exsound_media_pause(int16_t pause);
void exsound_media_seek(int32_t samples);
int16_t exsound_ms_to_samples(NodeId icon, int32_t ms, int32_t* samples);
int16_t exsound_get_position(NodeId icon, int32_t* samples);
int16_t exsound_get_length(NodeId icon, int32_t* samples);
int16_t exsound_samples_to_ms(NodeId icon, int32_t samples, int32_t* ms);
void exsound_get_media_rate(NodeId icon, int32_t* rate);
int16_t exsound_is_playing();
int32_t videos_get_frame();
int32_t videos_frame_count();
int16_t videos_is_done();
int32_t videos_current_frame();
int16_t videos_is_responding();
int16_t videos_get_rate(NodeId icon, double* rate);
void videos_play_icon(NodeId icon, int16_t);
void videos_create_controller(NodeId icon);
void videos_pause();
void videos_seek(int32_t frame);
void* xmovie_get_instance(NodeId icon);
int16_t xmovie_preload(NodeId icon);
void xmovie_unload(int32_t icon);  // -1: all

// --- Sessions and synchronisation -----------------------------------------------------------

// The learner's sessions: dates are seconds since 31 December 1899 (local
// time), clocks the millisecond clock; saved as 36 bytes with the session.
struct SessionInfo {
  int16_t sessions;           // 1 for the first
  uint32_t first_date;        // of the first session
  uint32_t previous_date;     // of the session before this one
  uint32_t current_date;      // of this session
  uint32_t session_start_ms;  // this session's start
  uint32_t save_ms;           // the last save in this session, 0 after a resume
  uint32_t earlier_seconds;   // spent in the earlier sessions, up to their last saves
  uint32_t sync_start_ms;     // the sync clock's start
  NodeId sync_node;           // the sync trigger's node, 0 when none
  int16_t sync_kind;          // 0 none, 1 the node starts, 2 it finishes, 3 the interaction ends
};

void experm_set_sync_trigger(int16_t code, NodeId icon);
void experm_sync_event(int16_t event, int16_t icon_type, NodeId icon);
int16_t experm_sync_is_paused();
int16_t experm_sync_reached(double seconds);
void experm_get_session_info(SessionInfo* out);
// Seconds of the earlier sessions and of this one so far.
int32_t experm_total_seconds();

// --- The program's pseudo-random generator --------------------------------------------------

// The run-time library's generator that Decision icons and Random draw
// from; ex_init seeds it with the low 16 bits of the tick count.
void ex_srand(uint16_t seed);
int16_t ex_rand();  // the next value, 0-32767

// --- Scores, tasks, triggers and variables --------------------------------------------------

int16_t exscore_get(int16_t id, Value* out);
int16_t exscore_set(int16_t id, const Value* value);
void extrig_signal_value(int16_t watch_class, int32_t id);
// Watch classes signalled by more than one engine module: an interaction's
// state (its id: response states, the current interaction, an entry that
// matched nothing), and its entry (its node number).
inline constexpr int16_t EXTRIG_INTERACTION = 12;
inline constexpr int16_t EXTRIG_ENTRY = 13;
int16_t exvar_find_record_var(const char* name);
// The value of a variable, lent: valid until the variable next changes (a
// system variable's read is made for the borrow and released with it).
// 1 unless it is the empty string.
int16_t exvar_get(NodeId context, int16_t id, NodeId icon, BorrowedValue* out);
char* exvar_get_entry_cache(NodeId icon);
int16_t exvar_get_stored(int16_t id, Value* out);
const char* exvar_lock_data(const Value* text);
void exvar_unlock_data(const Value* text);
// Writes a variable and signals its change. The store takes over what the
// value holds, whatever the id: the caller frees nothing of it afterwards.
// A text longer than 7 characters moves into a record of the user records,
// and the value given is left naming it (STR_VARRECORD), so the caller
// copies it, as after exvar_get, before keeping it; a list's reference
// becomes the variable's. A system variable keeps a copy of its own and an
// unknown id nothing: the value given is then released and cleared.
void exvar_set(NodeId context, int16_t id, NodeId icon, Value* value);
void exvar_set_int(NodeId context, int16_t id, NodeId icon, int32_t value);
void exvar_set_string(NodeId context, int16_t id, NodeId icon, const char* text);
// The entry text of an interaction: written as a copy, signalled to the
// triggers; the cache lent in place (null when none) and given back.
void exvar_set_entry_text(NodeId icon, const char* text);
void exvar_set_entry_cache(NodeId icon, char* text);
void exvar_set_stored(int16_t id, const Value* value);
void exvar_remove_stored(int16_t id);
// A variable of the user-records store created under a name: its id
// (12289 up), 0 when the ids are used up.
int16_t exvar_new_variable(const char* name);
int16_t sigmorph_init();  // nonzero on success
void sigmorph_term();
void eevt_clear_counters();
// Replaces the periodic save of the user records: every so many minutes
// when above 0, else once at the next opportunity (SaveRecords).
void extask_save_records(int32_t minutes);
// Removes the world's entries of one kind (which 0, else the other) from
// the table of icon variables, as an icon library closes.
void exvar_forget_world(int16_t world, int16_t, int16_t which);
// Clears every user variable, returns the score counters, the click
// records, SearchPath, GlobalTempo and EventQueue to their empty state and
// drops the time-out target; each change is signalled: 0 or an error.
int16_t exvar_clear_all();

// Not defined yet:
void extrig_swap_table(int16_t direction, int32_t length, void* data);
void eevt_backdoor(Value* arguments, int16_t count, Value* out);
void eevt_get_event_queue(Value* out);
void eevt_get_last_matched(NodeId icon, Value* out);

// --- System-function handlers ---------------------------------------------------------------

// The text-entry field's clipboard functions (engine/extextq.h): each
// answers 0.
int32_t TextCopy(int16_t count, Value* arguments);
int32_t TextCut(int16_t count, Value* arguments);
int32_t TextPaste(int16_t count, Value* arguments);

// Not defined yet:
Value* ArrayGet(Value* out, int16_t count, Value* arguments);
Value* ArraySet(Value* out, int16_t count, Value* arguments);
int32_t FlushEventQueue(int16_t count, Value* arguments);
int32_t SendEventReply(int16_t count, Value* arguments);
int32_t VideoChromaKey(int16_t count, Value* arguments);
int32_t VideoDisplay(int16_t count, Value* arguments);
int32_t VideoPause(int16_t count, Value* arguments);
int32_t VideoPlay(int16_t count, Value* arguments);
int32_t VideoSeek(int16_t count, Value* arguments);
MemBlockRef VideoSend(int16_t count, Value* arguments);
int32_t VideoSound(int16_t count, Value* arguments);
int32_t VideoSpeed(int16_t count, Value* arguments);
int32_t VideoStep(int16_t count, Value* arguments);
int32_t VideoText(int16_t count, Value* arguments);
