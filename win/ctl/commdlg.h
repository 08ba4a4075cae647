// The common Open dialog over a template of the caller's (OFN_ENABLETEMPLATE) or its own (dialog
// 1000 of the built-in module COMMDLG.DLL, which also exports GetOpenFileName and
// CommDlgExtendedError by name): a file-name edit (1152), the files of the current folder that
// match the filter (list 1120), the current folder (text 1088), its folders (list 1121: "[..]",
// "[NAME]"), the filters (combo box 1136; a filter without a pattern lists "*.*"), the drives of
// the drive table (combo box 1137, "c:"), OK and Cancel. Names
// are the DOS names, upper case, sorted. The hook (with OFN_ENABLEHOOK) gets every message first,
// WM_INITDIALOG once the lists are filled, with lParam the OPENFILENAME; a hook answering TRUE
// has handled the message. Moving about changes the current drive and folder (put back with
// OFN_NOCHANGEDIR).
//
// OK takes the name field: a folder or drive is entered; a pattern ("*.TXT",
// "SUB\*.*"), typed or given in lpstrFile, becomes the listing's; a name
// without extension gets lpstrDefExt unless only the name as typed exists; a
// ':' other than after a drive letter is no valid name; OFN_PATHMUSTEXIST and
// OFN_FILEMUSTEXIST are checked with a message box, after which the dialog
// asks again. A double-click on a file is OK on it; on a folder it enters
// it. The answer is the full DOS path ("C:\DIR\FILE.EXT") with
// nFileOffset, nFileExtension (the NUL when none), lpstrFileTitle (cut to
// its buffer), nFilterIndex (the filter shown), the last pattern typed as
// lpstrCustomFilter's pattern (when it fits) and OFN_EXTENSIONDIFFERENT
// (against a non-empty lpstrDefExt).
//
// Ignored: OFN_READONLY (cleared in the answer), OFN_HIDEREADONLY (no template has the box),
// OFN_ENABLETEMPLATEHANDLE (without OFN_ENABLETEMPLATE the built-in template is used),
// OFN_NOVALIDATE, OFN_ALLOWMULTISELECT (one file is chosen), OFN_CREATEPROMPT,
// OFN_OVERWRITEPROMPT, OFN_SHOWHELP (no Help button), OFN_SHAREAWARE and
// OFN_NOREADONLYRETURN.
#pragma once
#include "win/user/user.h"

namespace win {

constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4,
                OFN_NOCHANGEDIR = 0x8, OFN_SHOWHELP = 0x10, OFN_ENABLEHOOK = 0x20,
                OFN_ENABLETEMPLATE = 0x40, OFN_ENABLETEMPLATEHANDLE = 0x80, OFN_NOVALIDATE = 0x100,
                OFN_ALLOWMULTISELECT = 0x200, OFN_EXTENSIONDIFFERENT = 0x400,
                OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000, OFN_CREATEPROMPT = 0x2000,
                OFN_SHAREAWARE = 0x4000, OFN_NOREADONLYRETURN = 0x8000;

// The controls of the Open dialog's templates.
constexpr int OFN_ID_FILE_NAME = 1152, OFN_ID_FILES = 1120, OFN_ID_FOLDERS = 1121,
              OFN_ID_FILTERS = 1136, OFN_ID_DRIVES = 1137, OFN_ID_FOLDER_TEXT = 1088;

// CommDlgExtendedError's codes.
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF, CDERR_STRUCTSIZE = 0x1, CDERR_INITIALIZATION = 0x2,
                CDERR_NOTEMPLATE = 0x3, CDERR_NOHINSTANCE = 0x4, CDERR_LOADSTRFAILURE = 0x5,
                CDERR_FINDRESFAILURE = 0x6, CDERR_LOADRESFAILURE = 0x7, CDERR_LOCKRESFAILURE = 0x8,
                CDERR_MEMALLOCFAILURE = 0x9, CDERR_MEMLOCKFAILURE = 0xA, CDERR_NOHOOK = 0xB,
                FNERR_SUBCLASSFAILURE = 0x3001, FNERR_INVALIDFILENAME = 0x3002,
                FNERR_BUFFERTOOSMALL = 0x3003;

struct OPENFILENAME {
  DWORD lStructSize = sizeof(OPENFILENAME);
  HWND hwndOwner = 0;
  HINSTANCE hInstance = 0;
  LPCSTR lpstrFilter = nullptr;  // pairs of NUL-ended texts, ended by an empty one
  LPSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;  // 1-based; 0 the custom filter
  LPSTR lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  LPSTR lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCSTR lpstrInitialDir = nullptr;
  LPCSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  UINT nFileOffset = 0;
  UINT nFileExtension = 0;
  LPCSTR lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  DLGPROC lpfnHook = nullptr;
  LPCSTR lpTemplateName = nullptr;
};

// TRUE when a file was chosen and its DOS path written to lpstrFile; FALSE
// on Cancel, or when a hook ends the dialog itself (CommDlgExtendedError 0),
// or on a failure (its code): CDERR_STRUCTSIZE, CDERR_INITIALIZATION (no file
// buffer), CDERR_NOHOOK, CDERR_NOTEMPLATE, CDERR_NOHINSTANCE (a template
// asked for without its instance), CDERR_FINDRESFAILURE (no such template),
// CDERR_LOADRESFAILURE and CDERR_LOCKRESFAILURE (it cannot be loaded),
// FNERR_INVALIDFILENAME (the initial lpstrFile is no DOS name),
// CDERR_DIALOGFAILURE (the dialog cannot be made, a damaged template
// included), FNERR_BUFFERTOOSMALL (the path does not fit lpstrFile, whose
// first two bytes then hold the size it needs when it has two). The other
// codes are never set: the layer has no strings to load, allocates no
// memory handles and subclasses nothing.
BOOL GetOpenFileName(OPENFILENAME* params);
DWORD CommDlgExtendedError();

}  // namespace win
