// The program's entry and frame: WinMain with its three start-up lists and
// the terminate list, the main window "PGNMainClass" and its procedure, the
// message loop and the keyboard filter between the queue and dispatching.
//
// Every start-up and terminate entry traces its name on the "startup"
// channel as it runs ("startup: font_init"). Each list is a table of
// entries, each with the rule by which its answer is read (none, ignored, 0
// fails, nonzero fails). A failure of the second or third list raises the
// internal error "main2_w, 214" or "main2_w, 232". An internal error (an
// InternalError thrown by syserr_internal) ends up in WinMain, which runs
// the terminate list once and answers 0.
//
// The loop: GetMessage, main_dispatch (the key filter, translation,
// dispatch, the engine's time-out), the engine's idle loop ex_idle, then a
// requested close. It ends at WM_QUIT, and as soon as the session's end has
// run the terminate list: after that the main window procedure hands every
// message to DefWindowProc and main_pump_one dispatches nothing, so no
// freed module is reached.
#pragma once
#include <cstdint>

#include "core/files/context.h"  // MSG_QUERY_FILE_OPEN, asked by the file layer
#include "win/user/user.h"

// Runs the lists, opens the first piece and the message loop, and answers
// the exit code: WM_QUIT's wParam, or 0 after an internal error or when the
// early initialisation failed. The previous instance is ignored.
int WinMain(win::HINSTANCE instance, win::HINSTANCE previous, const char* command_line,
            int show_command);

// The three start-up lists: 1 when every entry succeeded by its own rule,
// else 0 at the first that failed.
int16_t init_early();
int16_t init_services();
int16_t init_modules(int show_command);

// Registers "PGNMainClass" unless it is registered, then makes the main
// window (main_create_window(show_command, 0)). 1/0.
int16_t main_register_class(int show_command);
// Destroys the main window there is, then makes, shows and updates a new
// one: at 0,0 with no size, titled with string 0, with a maximise box when
// asked. 1/0.
int16_t main_create_window(int show_command, int16_t maximisable);

// The main window procedure: the engine's hook first while the
// presentation window exists, then the window's own messages.
win::LRESULT main_wndproc(win::HWND window, win::UINT message, win::WPARAM wParam,
                          win::LPARAM lParam);

// The key filter, translation and dispatch of one message; user input
// restarts the engine's time-out.
void main_dispatch(const win::MSG* message);
// 1 when the message is to be dispatched; *translate is set to 0 when the
// filter has translated it already.
int16_t main_filter_keys(const win::MSG* message, int16_t* translate);
// One message for a long wait: 0 when none waits; 2 when the next is
// WM_SYSCOMMAND SC_CLOSE, or WM_QUIT, and 1 when it is SC_MAXIMIZE (they
// stay queued); otherwise it is removed and dispatched, and 1 answered.
int16_t main_pump_one();

void main_request_close();
int16_t main_close_requested();
void main_forget_window();
// 1 when a dead key was typed and another key followed it.
int16_t main_both_flags();
win::HWND main_window();
win::HINSTANCE main_instance();

// Runs the terminate list, once per run.
void quit_shutdown();
// 1 once quit_shutdown has run its list.
int16_t quit_shutdown_done();
// Posts WM_CLOSE to the main window.
void quit_post_close();
// Destroys the main window and asks for the end of the session.
void quit_exit_windows();
// Closes every open file and frees the file-handle table.
void quit_close_file_table();

// Two empty menu containers in counted memory, those of an earlier call
// freed first; answers 1.
int16_t nmenu_init();
int16_t sim_init();  // answers 1

// --- For tests ------------------------------------------------------------------

// The entry of that name (null: none) fails when its list reaches it: it is
// not called, and its list sees the answer its rule counts as a failure.
void main_fail_entry(const char* name);
// The dead-key state: bit 0 a dead key was typed, bit 1 another key
// followed it.
int16_t main_dead_key_bits();
// Forgets the program-wide state of an earlier run (the shut-down-done
// flag, the dead keys, the main window, the failing entry).
void main_reset();
