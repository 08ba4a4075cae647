// Starting another program, opening a document with the program the desktop
// has for it, or printing it, from inside a piece. The request is made
// during an expression and carried out after the current engine step: it
// travels in an engine command (CMD_CALL) as the handle of a memory block
// that holds the launch request. The start itself is the platform's
// (win/shell/shell.h): a program file runs only through a mapping the user
// names in Q4W.INI, and a refused start shows the player's own alert in
// place of the shell error or the "Where is" questions.
#pragma once
#include <cstdint>

class FileSpecRoot;

// The request as it travels in its block (in this process only: never
// stored). A program text without a folder names a file in the current
// folder.
struct LaunchRequest {
  FileSpecRoot* program;       // the program (or the only file) of the first text
  int16_t program_has_folder;  // 1 when the program text held a folder
  FileSpecRoot* document;      // the document of the second text, or null
  int16_t document_has_folder;
  int16_t document_given;  // 1 when a non-empty document text was given
  int16_t print;           // 1 for a print
  int16_t return_flag;     // 1: the player goes on after the start
};

// Results of the start besides the shell's.
inline constexpr int16_t JMP_LAUNCH_FALLBACK = 33;  // started by the fallback (or nothing to start)
inline constexpr int16_t JMP_ALERT_SHELL_ERROR =
    226;  // "Unable to execute due to shell error: %d."
// The player's own: "The program "%s" cannot run on this computer. ..." (Continue).
inline constexpr int16_t JMP_ALERT_CANNOT_RUN = 260;

// Title indexes of the "Where is" question and its filter.
inline constexpr int16_t JMP_LOCATE_PROGRAM = 2;   // "Where is %s?"
inline constexpr int16_t JMP_LOCATE_DOCUMENT = 3;  // "Where is the EXE for %s?"
inline constexpr int16_t JMP_LOCATE_FILTER = 4;

// Makes the request of the texts (DOS paths; a null or empty document text
// gives none) and posts it: the result of the engine's command post, or the
// error of a file spec that cannot be made (nothing posted then). The caller
// ends its expression (the evaluator's error word -6).
int16_t jmp_launch_request(int16_t return_flag, int16_t print, const char* document_text,
                           const char* program_text);

// Carries out the request in the block of this handle, which it frees
// first (the specs in it too): the start result. A start without the return
// flag closes the main window, so the player quits.
int16_t jmp_launch(uint32_t request_handle);
// The engine command's callback: jmp_launch of its argument.
void jmp_launch_command(int32_t request_handle);

// 1 when the program's extension is COM, EXE, BAT, PIF or empty.
int16_t jmp_is_program(const LaunchRequest* request);
// ShellExecute of the document (or the program) with the verb: the shell's
// result, JMP_LAUNCH_FALLBACK when the program was started by the fallback,
// win::SHELL_REFUSED when the shell or the fallback refused a file.
int16_t jmp_shell_execute(LaunchRequest* request);
// The fallback start: WinExec of the program with the document as its one
// argument (never a command line), in the folder to run in. 1 when it
// started, 0 when not, JMP_WINEXEC_REFUSED when the program or the document
// may not run on this computer.
int16_t jmp_winexec(LaunchRequest* request);
inline constexpr int16_t JMP_WINEXEC_REFUSED = -1;
// Asks the learner for the file (the Open dialog, with the title index and
// the program filter): 1 when one was chosen; it becomes the request's
// program.
int16_t jmp_locate(const char* name, LaunchRequest* request, int16_t title_index);
