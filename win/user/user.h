// The window side of the platform layer: window classes and windows, the one
// message queue, keyboard and mouse input, focus and activation, painting,
// timers, the caret and the clipboard, the frame model and system metrics, in
// the Windows 3.1 shape.
//
// Handles (HWND, HDC) are 32-bit numbers whose values stay below 0x10000, so
// they also travel in the 16-bit fields of Win16 messages (WM_SETFOCUS's
// wParam, the low word of WM_COMMAND's lParam). A stale handle, or one of
// another type (an HDC for an HWND), fails the call.
//
// lParam is 32 bits, as in Win16. A message that carries a pointer (WM_CREATE,
// WM_SETTEXT, WM_GETMINMAXINFO...) carries a FarPtr token for it instead; the
// receiver gets the pointer back with lparam_ptr<T>(lParam).
//
// An exception thrown by a window or dialog procedure (the program's
// internal error, on its way to WinMain) leaves the layer's tables whole: a
// window being made or destroyed is freed without further messages, a modal
// dialog is freed and its owner enabled, capture and device contexts are
// given back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "win/host/keys.h"        // VK_ codes
#include "win/kernel/resource.h"  // MAKEINTRESOURCE
#include "win/kernel/types.h"

namespace win {

namespace host {
class Backend;
struct CursorImage;
struct Screen;
}  // namespace host

using HWND = uint32_t;
using HDC = uint32_t;
using HBRUSH = uint32_t;  // a brush, or a COLOR_ index + 1
using HICON = uint32_t;
using HCURSOR = uint32_t;
using HMENU = uint32_t;
using WPARAM = uint16_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using COLORREF = uint32_t;  // 0x00BBGGRR; high byte 1 palette index, 2 palette-relative

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);

constexpr HWND HWND_BROADCAST = 0xFFFF;
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>(c >> 16); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }

// --- Records (the Win16 layouts) ---------------------------------------------

struct POINT {
  int16_t x = 0, y = 0;
};
struct RECT {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};
static_assert(sizeof(POINT) == 4 && sizeof(RECT) == 8);

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int16_t cbClsExtra = 0;
  int16_t cbWndExtra = 0;
  HINSTANCE hInstance = 0;
  HICON hIcon = 0;
  HCURSOR hCursor = 0;
  HBRUSH hbrBackground = 0;
  LPCSTR lpszMenuName = nullptr;
  LPCSTR lpszClassName = nullptr;
};

struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = 0;
  HMENU hMenu = 0;
  HWND hwndParent = 0;
  int16_t cy = 0, cx = 0, y = 0, x = 0;
  LONG style = 0;
  LPCSTR lpszName = nullptr;
  LPCSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

struct MINMAXINFO {
  POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};

struct PAINTSTRUCT {
  HDC hdc = 0;
  BOOL fErase = FALSE;
  RECT rcPaint;
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[16] = {};
};

// --- Messages ----------------------------------------------------------------

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_WININICHANGE = 0x001A;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_DELETEITEM = 0x002D;
constexpr UINT WM_VKEYTOITEM = 0x002E;
constexpr UINT WM_CHARTOITEM = 0x002F;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_COMPAREITEM = 0x0039;
constexpr UINT WM_COMPACTING = 0x0041;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCRBUTTONUP = 0x00A5;
constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
constexpr UINT WM_NCMBUTTONUP = 0x00A8;
constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_DEADCHAR = 0x0103;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSDEADCHAR = 0x0107;
constexpr UINT WM_KEYLAST = 0x0108;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSELAST = 0x0209;
constexpr UINT WM_IME_REPORT = 0x0280;
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_UNDO = 0x0304;
constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
constexpr UINT WM_PALETTECHANGED = 0x0311;
constexpr UINT WM_USER = 0x0400;

// wParam of WM_SIZE, WM_ACTIVATE; results of WM_MOUSEACTIVATE.
constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr LRESULT MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3,
                  MA_NOACTIVATEANDEAT = 4;

// WM_NCHITTEST answers.
constexpr LRESULT HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
                  HTSYSMENU = 3, HTMENU = 5, HTMINBUTTON = 8, HTMAXBUTTON = 9, HTLEFT = 10,
                  HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15,
                  HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17, HTBORDER = 18;

// WM_SYSCOMMAND wParam; compare with the low four bits cleared (SC_MOVE +
// HTCAPTION is a move by mouse, SC_SIZE + 1..8 a sizing by one edge or corner).
constexpr WPARAM SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                 SC_CLOSE = 0xF060, SC_MOUSEMENU = 0xF090, SC_KEYMENU = 0xF100, SC_RESTORE = 0xF120,
                 SC_TASKLIST = 0xF130;  // no task list here: DefWindowProc does nothing with it

// Mouse message wParam.
constexpr WPARAM MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                 MK_MBUTTON = 0x10;

// Keyboard flags in the high word of a key message's lParam (the low word is
// the repeat count, bits 16-23 of lParam the scan code).
constexpr WORD KF_EXTENDED = 0x0100, KF_ALTDOWN = 0x2000, KF_REPEAT = 0x4000, KF_UP = 0x8000;

// Virtual keys: win/host/keys.h.

// PeekMessage.
constexpr UINT PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001, PM_NOYIELD = 0x0002;

// --- Styles and window commands -----------------------------------------------

constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000,
                WS_MAXIMIZE = 0x01000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
                WS_DLGFRAME = 0x00400000, WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000,
                WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_MINIMIZEBOX = 0x00020000,
                WS_MAXIMIZEBOX = 0x00010000, WS_GROUP = 0x00020000,
                WS_TABSTOP = 0x00010000,  // controls of a dialog
    WS_OVERLAPPEDWINDOW = 0x00CF0000, WS_POPUPWINDOW = 0x80880000;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_TRANSPARENT = 0x00000020;

constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008, CS_NOCLOSE = 0x0200,
               CS_GLOBALCLASS = 0x4000;

constexpr int16_t CW_USEDEFAULT = INT16_MIN;

constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2,
              SW_SHOWMAXIMIZED = 3, SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5,
              SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8, SW_RESTORE = 9;

constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
               SWP_NOREDRAW = 0x0008, SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020,
               SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;

constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4,
               GW_CHILD = 5;

// Get/SetWindowWord and Long; offsets of 0 and up address the window's extra bytes.
constexpr int GWL_WNDPROC = -4, GWW_HINSTANCE = -6, GWW_HWNDPARENT = -8, GWW_ID = -12,
              GWL_STYLE = -16, GWL_EXSTYLE = -20;
// Get/SetClassWord and Long; offsets of 0 and up address the class's extra bytes.
constexpr int GCW_HBRBACKGROUND = -10, GCW_HCURSOR = -12, GCW_HICON = -14, GCW_HMODULE = -16,
              GCW_CBWNDEXTRA = -18, GCW_CBCLSEXTRA = -20, GCL_WNDPROC = -24, GCW_STYLE = -26,
              GCW_ATOM = -32;

// --- Metrics, colours, cursors ---------------------------------------------------

constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3,
              SM_CYCAPTION = 4, SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7,
              SM_CYDLGFRAME = 8, SM_CXICON = 11, SM_CYICON = 12, SM_CYMENU = 15, SM_CYVSCROLL = 20,
              SM_CXHSCROLL = 21, SM_DEBUG = 22, SM_CXSIZE = 30, SM_CYSIZE = 31, SM_CXFRAME = 32,
              SM_CYFRAME = 33, SM_CXMINTRACK = 34, SM_CYMINTRACK = 35, SM_CXDOUBLECLK = 36,
              SM_CYDOUBLECLK = 37;

constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2,
              COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6,
              COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9,
              COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
              COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15,
              COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
              COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21,
              COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23;
constexpr int COLOR_COUNT = 24;

constexpr WORD IDC_ARROW_ID = 32512, IDC_IBEAM_ID = 32513, IDC_WAIT_ID = 32514,
               IDC_CROSS_ID = 32515, IDC_UPARROW_ID = 32516, IDC_SIZE_ID = 32640,
               IDC_ICON_ID = 32641, IDC_SIZENWSE_ID = 32642, IDC_SIZENESW_ID = 32643,
               IDC_SIZEWE_ID = 32644, IDC_SIZENS_ID = 32645;
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(IDC_ARROW_ID);
inline const LPCSTR IDC_IBEAM = MAKEINTRESOURCE(IDC_IBEAM_ID);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(IDC_WAIT_ID);
inline const LPCSTR IDC_CROSS = MAKEINTRESOURCE(IDC_CROSS_ID);
inline const LPCSTR IDC_UPARROW = MAKEINTRESOURCE(IDC_UPARROW_ID);
inline const LPCSTR IDC_SIZE = MAKEINTRESOURCE(IDC_SIZE_ID);
inline const LPCSTR IDC_ICON = MAKEINTRESOURCE(IDC_ICON_ID);
inline const LPCSTR IDC_SIZENWSE = MAKEINTRESOURCE(IDC_SIZENWSE_ID);
inline const LPCSTR IDC_SIZENESW = MAKEINTRESOURCE(IDC_SIZENESW_ID);
inline const LPCSTR IDC_SIZEWE = MAKEINTRESOURCE(IDC_SIZEWE_ID);
inline const LPCSTR IDC_SIZENS = MAKEINTRESOURCE(IDC_SIZENS_ID);

constexpr WORD IDI_APPLICATION_ID = 32512, IDI_HAND_ID = 32513, IDI_QUESTION_ID = 32514,
               IDI_EXCLAMATION_ID = 32515, IDI_ASTERISK_ID = 32516;
inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCE(IDI_APPLICATION_ID);
inline const LPCSTR IDI_HAND = MAKEINTRESOURCE(IDI_HAND_ID);
inline const LPCSTR IDI_QUESTION = MAKEINTRESOURCE(IDI_QUESTION_ID);
inline const LPCSTR IDI_EXCLAMATION = MAKEINTRESOURCE(IDI_EXCLAMATION_ID);
inline const LPCSTR IDI_ASTERISK = MAKEINTRESOURCE(IDI_ASTERISK_ID);

// MessageBox styles (MessageBeep takes the icon kinds) and answers.
constexpr UINT MB_OK = 0x00, MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
               MB_ICONASTERISK = 0x40, MB_ICONSTOP = MB_ICONHAND, MB_APPLMODAL = 0x0000,
               MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// --- Dialogs and their controls ----------------------------------------------------

// Dialog template styles. DS_CENTER (the later Windows value) centres the
// dialog on the screen.
constexpr DWORD DS_ABSALIGN = 0x01, DS_SYSMODAL = 0x02, DS_LOCALEDIT = 0x20, DS_SETFONT = 0x40,
                DS_MODALFRAME = 0x80, DS_NOIDLEMSG = 0x100, DS_CENTER = 0x800;
// Window extra bytes of a dialog class (a class of its own for templates
// that name one must have at least these).
constexpr int DLGWINDOWEXTRA = 30;

// Styles of the predefined controls "STATIC" and "BUTTON", and the button's
// notification (the high word of WM_COMMAND's lParam; the low word is the
// control). Both keep the font of WM_SETFONT (lParam's low word non-zero:
// redrawn at once) and answer it to WM_GETFONT (0: the system font). Their
// texts and icons are drawn by the painter of ControlPaint (win/ctl); a
// BS_OWNERDRAW button paints nothing itself but sends its parent
// WM_DRAWITEM (ODT_BUTTON; ODA_DRAWENTIRE, ODA_SELECT when pushed or let go,
// ODA_FOCUS when the focus comes or goes; ODS_SELECTED, ODS_FOCUS,
// ODS_DISABLED) with a DRAWITEMSTRUCT in lParam (a FarPtr).
constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3, SS_NOPREFIX = 0x80;
// A SS_ICON static takes its icon with STM_SETICON (wParam the HICON).
constexpr UINT STM_SETICON = WM_USER + 0, STM_GETICON = WM_USER + 1;
constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_OWNERDRAW = 0xB;
constexpr WORD BN_CLICKED = 0;

// WM_GETDLGCODE answers: what a control takes itself of the keys that
// IsDialogMessage would otherwise use. DLGC_HASSETSEL: a control that
// answers EM_SETSEL, whose whole text the dialog selects when it moves the
// focus there (Tab, an arrow, the first focus after WM_INITDIALOG).
constexpr LRESULT DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
                  DLGC_HASSETSEL = 0x0008, DLGC_DEFPUSHBUTTON = 0x0010,
                  DLGC_UNDEFPUSHBUTTON = 0x0020, DLGC_WANTCHARS = 0x0080, DLGC_STATIC = 0x0100,
                  DLGC_BUTTON = 0x2000;

// --- The standard controls "edit", "listbox" and "combobox" ---------------------
// Registered by win/ctl (ctl_attach), which also paints the texts of
// "BUTTON" and "STATIC".

constexpr DWORD ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4,
                ES_UPPERCASE = 0x8, ES_LOWERCASE = 0x10, ES_PASSWORD = 0x20, ES_AUTOVSCROLL = 0x40,
                ES_AUTOHSCROLL = 0x80, ES_NOHIDESEL = 0x100, ES_OEMCONVERT = 0x400,
                ES_READONLY = 0x800;
constexpr UINT EM_GETSEL = WM_USER + 0, EM_SETSEL = WM_USER + 1, EM_GETRECT = WM_USER + 2,
               EM_GETMODIFY = WM_USER + 8, EM_SETMODIFY = WM_USER + 9, EM_REPLACESEL = WM_USER + 18,
               EM_LIMITTEXT = WM_USER + 21, EM_CANUNDO = WM_USER + 22, EM_UNDO = WM_USER + 23,
               EM_EMPTYUNDOBUFFER = WM_USER + 29, EM_SETREADONLY = WM_USER + 31;
constexpr WORD EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
               EN_ERRSPACE = 0x0500, EN_MAXTEXT = 0x0501;

constexpr DWORD LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_NOREDRAW = 0x4, LBS_MULTIPLESEL = 0x8,
                LBS_OWNERDRAWFIXED = 0x10, LBS_OWNERDRAWVARIABLE = 0x20, LBS_HASSTRINGS = 0x40,
                LBS_USETABSTOPS = 0x80, LBS_NOINTEGRALHEIGHT = 0x100, LBS_MULTICOLUMN = 0x200,
                LBS_WANTKEYBOARDINPUT = 0x400, LBS_EXTENDEDSEL = 0x800,
                LBS_DISABLENOSCROLL = 0x1000;
constexpr UINT LB_ADDSTRING = WM_USER + 1, LB_INSERTSTRING = WM_USER + 2,
               LB_DELETESTRING = WM_USER + 3, LB_RESETCONTENT = WM_USER + 5,
               LB_SETSEL = WM_USER + 6, LB_SETCURSEL = WM_USER + 7, LB_GETSEL = WM_USER + 8,
               LB_GETCURSEL = WM_USER + 9, LB_GETTEXT = WM_USER + 10, LB_GETTEXTLEN = WM_USER + 11,
               LB_GETCOUNT = WM_USER + 12, LB_SELECTSTRING = WM_USER + 13,
               LB_GETTOPINDEX = WM_USER + 15, LB_FINDSTRING = WM_USER + 16,
               LB_GETSELCOUNT = WM_USER + 17, LB_GETSELITEMS = WM_USER + 18,
               LB_SETTOPINDEX = WM_USER + 24, LB_GETITEMRECT = WM_USER + 25,
               LB_GETITEMDATA = WM_USER + 26, LB_SETITEMDATA = WM_USER + 27,
               LB_SETITEMHEIGHT = WM_USER + 33, LB_GETITEMHEIGHT = WM_USER + 34,
               LB_FINDSTRINGEXACT = WM_USER + 35;
constexpr LRESULT LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2;
constexpr WORD LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3, LBN_SETFOCUS = 4,
               LBN_KILLFOCUS = 5;

constexpr DWORD CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3,
                CBS_OWNERDRAWFIXED = 0x10, CBS_OWNERDRAWVARIABLE = 0x20, CBS_AUTOHSCROLL = 0x40,
                CBS_SORT = 0x100, CBS_HASSTRINGS = 0x200, CBS_NOINTEGRALHEIGHT = 0x400;
constexpr UINT CB_GETEDITSEL = WM_USER + 0, CB_LIMITTEXT = WM_USER + 1, CB_SETEDITSEL = WM_USER + 2,
               CB_ADDSTRING = WM_USER + 3, CB_DELETESTRING = WM_USER + 4, CB_GETCOUNT = WM_USER + 6,
               CB_GETCURSEL = WM_USER + 7, CB_GETLBTEXT = WM_USER + 8,
               CB_GETLBTEXTLEN = WM_USER + 9, CB_INSERTSTRING = WM_USER + 10,
               CB_RESETCONTENT = WM_USER + 11, CB_FINDSTRING = WM_USER + 12,
               CB_SELECTSTRING = WM_USER + 13, CB_SETCURSEL = WM_USER + 14,
               CB_SHOWDROPDOWN = WM_USER + 15, CB_GETITEMDATA = WM_USER + 16,
               CB_SETITEMDATA = WM_USER + 17, CB_GETDROPPEDCONTROLRECT = WM_USER + 18,
               CB_GETDROPPEDSTATE = WM_USER + 23, CB_FINDSTRINGEXACT = WM_USER + 24;
constexpr LRESULT CB_OKAY = 0, CB_ERR = -1, CB_ERRSPACE = -2;
constexpr WORD CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4,
               CBN_EDITCHANGE = 5, CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
               CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;

// Owner-drawn list boxes, combo boxes and buttons.
constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x1, ODA_SELECT = 0x2, ODA_FOCUS = 0x4;
constexpr UINT ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8,
               ODS_FOCUS = 0x10;
struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = 0;
  HDC hDC = 0;
  RECT rcItem;
  DWORD itemData = 0;
};
struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  DWORD itemData = 0;
};

// --- Attaching the layer ----------------------------------------------------------

// Ties the layer to an opened backend and its screen; called once before the
// first window. The desktop is painted and, on an 8-bit screen whose palette
// is still empty, the 20 static colours are put in place.
void user_attach(host::Backend* backend, host::Screen* screen);
// Forgets every window, class, message, timer and input state, without
// sending messages (tests start each case afresh).
void user_detach();

// Pointers in lParam. A FarPtr registers a pointer for as long as it lives (a
// temporary in the SendMessage call: for that call), and converts to the
// token that the message carries.
class FarPtr {
 public:
  explicit FarPtr(const void* p);
  ~FarPtr();
  FarPtr(const FarPtr&) = delete;
  FarPtr& operator=(const FarPtr&) = delete;
  operator LPARAM() const { return token_; }

 private:
  LPARAM token_;
};
void* lparam_pointer(LPARAM token);  // null for a token that is not live
template <class T>
T* lparam_ptr(LPARAM token) {
  return static_cast<T*>(lparam_pointer(token));
}

// Window procedures as GWL_WNDPROC and GCL_WNDPROC hold them.
LONG wndproc_to_long(WNDPROC proc);
WNDPROC wndproc_from_long(LONG value);

// --- Classes -----------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR name, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR name, WNDCLASS* out);
int GetClassName(HWND hwnd, LPSTR buffer, int size);
WORD GetClassWord(HWND hwnd, int index);
WORD SetClassWord(HWND hwnd, int index, WORD value);
LONG GetClassLong(HWND hwnd, int index);
LONG SetClassLong(HWND hwnd, int index, LONG value);

// --- Windows -----------------------------------------------------------------------

HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param);
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
void UpdateWindow(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int width, int height, UINT flags);
BOOL BringWindowToTop(HWND hwnd);

WORD GetWindowWord(HWND hwnd, int index);
WORD SetWindowWord(HWND hwnd, int index, WORD value);
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);

void GetWindowRect(HWND hwnd, RECT* rect);
void GetClientRect(HWND hwnd, RECT* rect);
void ClientToScreen(HWND hwnd, POINT* point);
void ScreenToClient(HWND hwnd, POINT* point);
void AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
void AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);

BOOL EnumWindows(WNDENUMPROC proc, LPARAM data);
HWND FindWindow(LPCSTR class_name, LPCSTR title);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
HWND GetParent(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND hwnd);
HWND GetLastActivePopup(HWND hwnd);

int GetWindowText(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLength(HWND hwnd);
void SetWindowText(HWND hwnd, LPCSTR text);

BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data);
HANDLE GetProp(HWND hwnd, LPCSTR name);
HANDLE RemoveProp(HWND hwnd, LPCSTR name);

// --- Messages ------------------------------------------------------------------------

BOOL SetMessageQueue(int size);
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT flags);
// Not a Windows function: waits until a message can be taken or the tick
// count reaches `tick`, without polling. TRUE when a message waits. On the
// host clock it blocks in the backend's event wait, woken by the next timer
// too; headless it moves the virtual clock to the earliest of the tick, the
// next timer and the script's next event. A tick already reached answers at
// once.
BOOL WaitMessageUntil(DWORD tick);
// Not a Windows function: TRUE when no more input can come (a headless run
// whose script is over), so that a modal loop waiting for a button-up ends.
BOOL user_input_over();
// Not a Windows function: TRUE when no more input can come, or when a
// headless script is over and its closing close handed out, so that only
// the end of the session can follow: a close then is the script's end, not
// the learner's.
BOOL user_script_over();
// Not a Windows function: TRUE when a modal loop of `window` should end: the
// window is gone or lost the capture, the application is not active, no
// more input can come, or a close or quit waits. A loop that holds no
// capture passes 0, and only the last three count for it.
BOOL user_modal_loop_over(HWND window);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exit_code);
// The program ends the Windows session: WM_QUERYENDSESSION to every top-level
// window, then WM_ENDSESSION with the answer; when all agreed, WM_QUIT(0) is
// posted (the player ends as after a host's end of session) and the answer is
// TRUE. The return code and the reserved word are not looked at.
BOOL ExitWindows(DWORD return_code, UINT reserved);
LONG DispatchMessage(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
DWORD GetMessageTime();
DWORD GetMessagePos();

UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id);

// --- Dialogs -------------------------------------------------------------------------
//
// A modal dialog is made from a Win16 dialog template (resource type
// RT_DIALOG of the instance; 0 or kProgramInstance for the player's own, as
// pgn_rc compiles DIALOG statements). The dialog window is of the template's
// class, or of the layer's dialog class "#32770", whose procedure is
// DefDlgProc; its items are child windows of the classes the template names
// ("BUTTON" and "STATIC" are the layer's own). Dialog units become pixels
// through the base units of the system font, fixed at 8 x 16 pixels: x / 4 *
// 8, y / 8 * 16. A template's position is the client area's, from the
// owner's client area (the screen with DS_ABSALIGN or without an owner);
// DS_CENTER centres the dialog on the screen; either way it is kept on the
// screen. A template's font (DS_SETFONT) is made through the drawing side's
// seam (user_set_dialog_font_fn): the dialog's units are then that font's
// base units instead (x * base_x / 4, y * base_y / 8), and WM_SETFONT gives
// the font to the dialog and then to every control as it is made, before
// WM_INITDIALOG. DefDlgProc answers WM_GETFONT with it (0: the system font).
//
// DialogBoxParam makes the dialog hidden, sends WM_INITDIALOG (wParam the
// first WS_TABSTOP control, lParam the parameter; TRUE puts the focus on that
// control), disables the owner's top-level window, shows the dialog and runs
// its own message loop (through IsDialogMessage) until EndDialog; it then
// enables the owner, destroys the dialog and answers EndDialog's result: -1
// when the template is missing or damaged or the dialog cannot be made. A
// WM_QUIT ends the dialog as Cancel does (IDCANCEL) and is posted again for
// the program's own loop; so does a headless run in which no more input can
// come, even while timers run (they would move the virtual clock on for
// ever). A dialog destroyed without EndDialog answers IDCANCEL.
// Traced on the "window" channel: `dialog ID "CAPTION"` once it is made (ID
// the template's number or name), `end dialog ID "CAPTION" RESULT` when it
// ends, `dialog ID: no template` or `dialog ID: cannot be made` for -1.
int DialogBox(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc);
int DialogBoxParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                   LPARAM param);
// Ends the modal loop with the result once the current message is handled;
// the owner is enabled and the dialog hidden at once. A modeless dialog is
// only hidden (DestroyWindow ends it). FALSE for a window that is not a
// dialog.
BOOL EndDialog(HWND dialog, int result);
// The dialog window's procedure: every message goes to the dialog procedure
// first; a message it answers TRUE is done, and answers TRUE (WM_INITDIALOG:
// the procedure's answer). Otherwise: activation puts the focus back on the
// control that last had it (the first WS_TABSTOP control at first), the
// focus given to the dialog itself goes on to that control, WM_CLOSE posts
// WM_COMMAND IDCANCEL; the rest goes to DefWindowProc.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// TRUE when the message belongs to the dialog or one of its windows, which
// then took it. The default push button follows the focus: a push button
// that gets it is drawn and answers as the default (BS_DEFPUSHBUTTON), and
// when the focus goes on to a control of the dialog that is no push
// button, the button that was the default before is again. A character, or
// Alt and a character, that the "&" of a visible, enabled push button or
// static text marks (not while the focus control answers DLGC_WANTCHARS,
// unless with Alt) presses that button, or moves the focus to the tab stop
// after that static text. Key-downs that the focus control's WM_GETDLGCODE leaves to
// the dialog: Tab and Shift+Tab move the focus over the visible, enabled
// WS_TABSTOP controls in Z order (the template's unless moved), wrapping; Esc sends WM_COMMAND
// IDCANCEL; Enter sends WM_COMMAND with the id of the focused push button,
// else of the default push button, else IDOK (a disabled button only
// beeps); the arrow keys, unless the control answers DLGC_WANTARROWS, move
// the focus within its group as GetNextDlgGroupItem does (Right and Down to
// the next, Left and Up to the previous). A control answering DLGC_HASSETSEL
// that gets the focus so has its whole text selected. Anything else is
// translated and dispatched.
BOOL IsDialogMessage(HWND dialog, MSG* msg);
HWND GetDlgItem(HWND dialog, int id);  // a direct child with that id, else 0
int GetDlgCtrlID(HWND control);        // 0 for a window that is not a child
void SetDlgItemText(HWND dialog, int id, LPCSTR text);
// The item's text, cut to size - 1 bytes; its length. An empty buffer and 0
// when there is no such item.
int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog units to pixels in the dialog's units (its template font's, else
// the system font's), and the system font's base units (width in the low
// word, height in the high word): 8 x 16 pixels, VGA Windows 3.1's.
void MapDialogRect(HWND dialog, RECT* rect);
LONG GetDialogBaseUnits();
// A modeless dialog: made and shown (with WS_VISIBLE) from the template,
// WM_INITDIALOG sent; the caller's loop gives it its messages through
// IsDialogMessage; DestroyWindow ends it. 0 when it cannot be made.
HWND CreateDialog(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                       LPARAM param);
// The next (or previous) enabled, visible control of the group of `control`
// (a group runs from a WS_GROUP control to the next), wrapping within it.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// --- Input, focus, activation ---------------------------------------------------------

HWND SetCapture(HWND hwnd);
void ReleaseCapture();
HWND GetCapture();
int16_t GetKeyState(int vk);
int16_t GetAsyncKeyState(int vk);
// The character that key `vk` types on the US layout under the given key
// state (256 bytes: high bit down, low bit toggled; Shift, Caps Lock, Ctrl
// and Alt are looked at): 1 with it in the low byte of *result, 0 when the
// key types none. The scan code and the flags are not looked at.
int ToAscii(UINT vk, UINT scan_code, const BYTE* key_state, DWORD* result, UINT flags);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
void GetCursorPos(POINT* point);
void SetCursorPos(int x, int y);
UINT GetDoubleClickTime();

// --- Painting ---------------------------------------------------------------------------

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
void ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);        // client area; 0 gives the whole screen
HDC GetWindowDC(HWND hwnd);  // the whole window, frame included
int ReleaseDC(HWND hwnd, HDC hdc);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);

BOOL PtInRect(const RECT* rect, POINT point);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);

// --- Caret -------------------------------------------------------------------------------
//
// One caret for the system, owned by a window: a rectangle of the owner's
// client area drawn by inverting the screen's pixels (every other pixel for
// the grey caret), clipped to the owner's visible client area. It is made
// hidden (a hide count of 1); HideCaret counts up, ShowCaret down, and it
// shows at 0. The rule is as on Windows: a program hides the caret
// (HideCaret) before it draws through GetDC where the caret may be, and
// shows it after; this layer checks no such drawing. Shielded are paint DCs
// (the window's own caret stays off from BeginPaint to EndPaint, wherever
// it is, is moved or is made meanwhile, and is drawn after EndPaint; another
// window's while it lies where the DC paints), ScrollDC, and the layer's own
// frames and desktop fills. It goes when its window is destroyed, not when the
// window loses the focus: destroying it then is the program's part. It
// blinks where the backend keeps host time (SDL), at the blink time;
// headless it stays drawn while shown.

// The bitmap: 0 solid, CARET_GREY grey; a bitmap caret is not drawn by this
// layer, and is refused. A width or height of 0 or less is the border's, 1.
// Any caret there was is destroyed first. FALSE for a wrong window.
constexpr HANDLE CARET_GREY = 1;
BOOL CreateCaret(HWND hwnd, HANDLE bitmap, int width, int height);
BOOL DestroyCaret();             // FALSE when there is none
BOOL SetCaretPos(int x, int y);  // in the owner's client area; it shows at once there
BOOL GetCaretPos(POINT* point);
// hwnd 0 names the caret whoever owns it; another window than its owner fails.
BOOL HideCaret(HWND hwnd);
BOOL ShowCaret(HWND hwnd);  // the count stops at 0
UINT GetCaretBlinkTime();   // the time of each half, 530 ms at first
BOOL SetCaretBlinkTime(UINT ms);

// The caret as tests see it.
struct CaretState {
  HWND owner = 0;  // 0: there is none
  RECT rect;       // in the owner's client area
  int hide_count = 0;
  bool grey = false;
  bool drawn = false;  // its pixels are inverted on the screen now
};
CaretState user_caret_state();

// --- Clipboard ---------------------------------------------------------------------------
//
// Process-local. It owns what it is given: a CF_TEXT block (a global memory
// block, Windows code page, NUL-ended) is freed by EmptyClipboard or by a
// later CF_TEXT, bitmaps and palettes are deleted through the drawing side.
// With a backend that shares the host's clipboard (SDL) CF_TEXT is bridged
// as UTF-8, CR LF as LF: what a closing puts there reaches other programs,
// and a text another program put there replaces the clipboard's contents
// when it is next opened or asked about. Traced on the "window" channel:
// `clipboard empty`, `clipboard text N` (N bytes before the NUL), `clipboard
// bitmap`, `clipboard palette`, `clipboard host text N` (taken from the host).
constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_PALETTE = 9;
// FALSE while another window holds it open (or for a wrong window).
BOOL OpenClipboard(HWND hwnd);
BOOL CloseClipboard();
BOOL EmptyClipboard();  // open only
// Open only; 0 for another format or a handle of 0. CF_TEXT takes a block
// of GlobalAlloc with GMEM_MOVEABLE (GMEM_DDESHARE accepted, not required),
// unlocked: a handle that names no live block, a block the caller still
// holds locked or a discarded block is refused. Answers the handle, which
// the clipboard now owns.
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);  // open only; 0 for a format it does not hold
BOOL IsClipboardFormatAvailable(UINT format);

// --- System --------------------------------------------------------------------------------

int GetSystemMetrics(int index);

// The non-client metrics of the new look, in its 32-bit layout (340 bytes).
struct LOGFONT32 {
  int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  BYTE lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0;
  BYTE lfOutPrecision = 0, lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};
struct NONCLIENTMETRICS {
  UINT cbSize = 340;
  int32_t iBorderWidth = 0, iScrollWidth = 0, iScrollHeight = 0;
  int32_t iCaptionWidth = 0, iCaptionHeight = 0;
  LOGFONT32 lfCaptionFont;
  int32_t iSmCaptionWidth = 0, iSmCaptionHeight = 0;
  LOGFONT32 lfSmCaptionFont;
  int32_t iMenuWidth = 0, iMenuHeight = 0;
  LOGFONT32 lfMenuFont, lfStatusFont, lfMessageFont;
};
static_assert(sizeof(NONCLIENTMETRICS) == 340);
constexpr UINT SPI_GETNONCLIENTMETRICS = 41, SPI_SETNONCLIENTMETRICS = 42;
constexpr UINT SPIF_UPDATEINIFILE = 1, SPIF_SENDCHANGE = 2;
// Only the non-client metrics, and only on a host with the new look (NT
// from version 4, the others from 3.95): FALSE otherwise, for a size other than 340 (in ui_param
// and in cbSize) and for metrics the frame cannot take. A set stays in the process. Each member is
// one band of the frame, whatever the others are:
//   iBorderWidth    SM_CXBORDER/SM_CYBORDER: a thin frame, and the line below
//                   a menu bar. This is the model's choice: a system that
//                   sizes the sizing frame with it, keeping SM_CXBORDER at 1
//                   and SM_CYCAPTION at iCaptionHeight + 1, gives the same
//                   numbers while it is 1;
//   iCaptionHeight  the caption's rows under the frame's top line: its bar
//                   and the line below it; SM_CYCAPTION = iCaptionHeight +
//                   iBorderWidth (20 on the 3.10 screen, so 19 here);
//   iMenuHeight     SM_CYMENU: the menu bar's rows, its line below not counted;
//   iCaptionWidth   SM_CXSIZE, the caption boxes' width (SM_CYSIZE is the
//                   caption's bar, its line below not counted); the sizing
//                   corners reach as far and the tracking minimum follows;
//   iScrollWidth    SM_CXVSCROLL and SM_CYVSCROLL; iScrollHeight SM_CYHSCROLL
//                   and SM_CXHSCROLL;
//   iSmCaptionWidth/Height, iMenuWidth and the fonts are kept as set.
// So forcing a caption of 20, a menu of 17 and a border of 1 and putting the
// former values back one by one gives the frame of the values in force. A
// caption bar (iCaptionHeight - 1 rows) or menu bar lower than the system
// font's text drawn in it is refused. After a set every window's frame and
// client area are made again (its window rectangle stays) and drawn, unless
// the set changed nothing.
BOOL SystemParametersInfo(UINT action, UINT ui_param, void* pv_param, UINT win_ini);
COLORREF GetSysColor(int index);
void SetSysColors(int count, const int* indices, const COLORREF* colors);
void MessageBeep(UINT type);
// A box with the text, the caption ("Error" when null), the icon and one
// button, OK. It is traced on the "alert" channel (alert: box "CAPTION":
// TEXT, then alert: button OK) and answered at once with IDOK: the layer
// draws no boxes yet, headless or not.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// --- Menus ----------------------------------------------------------------------------------
//
// A menu is a list of items: strings, bitmaps (an HBITMAP of the drawing
// side), separators and popups. A top-level window's menu is its bar, drawn
// in its frame in the Windows 3.1 look; popups open as layer windows and are
// tracked with the mouse (a click on a bar item or the system-menu box
// opens one, WM_INITMENUPOPUP comes first; a click on an item sends
// WM_COMMAND, or WM_SYSCOMMAND for the system menu; Esc or a click outside
// closes). Keyboard access to menus is not part of the layer.
//
// Trace channel "menu": `popup H` when a popup opens (H its menu handle),
// `command ID` when a click chooses an item.
constexpr UINT MF_BYCOMMAND = 0x0000, MF_BYPOSITION = 0x0400;
constexpr UINT MF_ENABLED = 0x0000, MF_GRAYED = 0x0001, MF_DISABLED = 0x0002;
constexpr UINT MF_STRING = 0x0000, MF_BITMAP = 0x0004, MF_UNCHECKED = 0x0000, MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010, MF_HILITE = 0x0080, MF_SEPARATOR = 0x0800;
// Handles are handed out round the range, so a destroyed menu's number is
// not soon another's.
HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its popups; FALSE for a handle that is no menu. A
// destroyed popup that other menus hold too stays in them as an item that
// opens nothing.
BOOL DestroyMenu(HMENU menu);
// `id` is the command id, or the popup's HMENU with MF_POPUP; `item` the
// text, or with MF_BITMAP an HBITMAP in its low 32 bits (menu_bitmap_item).
BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR item);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT id, LPCSTR item);
// DeleteMenu destroys a popup item's menu, RemoveMenu keeps it.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// The item's former MF_GRAYED | MF_DISABLED state, -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT item, UINT enable);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);              // -1 for a handle that is no menu
UINT GetMenuItemID(HMENU menu, int position);  // 0xFFFFFFFF for a popup or no item
// The item's MF_ flags (a popup's: its item count in the high byte), 0xFFFFFFFF when none.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuString(HMENU menu, UINT item, LPSTR text, int max, UINT flags);
HMENU GetMenu(HWND window);
// The window's bar becomes `menu` (0 removes it); the frame and the client
// area change with it as with a window made with that menu.
BOOL SetMenu(HWND window, HMENU menu);
void DrawMenuBar(HWND window);
// The window's system menu (made on the first call: Restore, Move, Size,
// Minimize, Maximize, a separator, Close, a separator and Switch To, as SC_
// commands); `revert` makes it anew and answers 0.
HMENU GetSystemMenu(HWND window, BOOL revert);
inline LPCSTR menu_bitmap_item(uint32_t bitmap) {
  return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(bitmap));
}

// The built-in IDC_ cursors of instance 0, or a module's RT_CURSOR resource
// (win/user/cursor_resource.cpp has its form); loading the same resource
// again answers the same cursor while it lives.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
// A cursor of width x height pixels (1 to 32 each, the width a multiple of
// 8) with its hot spot inside, from two planes of rows of width / 8 bytes
// (see host::CursorImage); the cursor keeps copies. 0 when refused.
HCURSOR CreateCursor(HINSTANCE instance, int hot_x, int hot_y, int width, int height,
                     const void* and_plane, const void* xor_plane);
// FALSE for the cursor shown, a built-in cursor and a handle that is none.
BOOL DestroyCursor(HCURSOR cursor);
// Shows the cursor (0 hides the pointer) and answers the one shown before;
// a handle that is no cursor changes nothing and answers 0.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
int ShowCursor(BOOL show);
void ClipCursor(const RECT* rect);

// Recorded state for tests and traces.
const std::vector<UINT>& user_beep_log();
// The text of the last message box, in UTF-8 ("" before the first): what
// the player says when a run ends without a piece.
const std::string& user_last_message_box();
// Not a Windows function: a box of the program's own (its alerts) says
// `text` (code page text), which becomes the last message box's.
void user_note_message_box(LPCSTR text);
// The backend's screenshot requests that could not be written, each as
// "screenshot PATH: WHY", in order: a run that has any has failed.
const std::vector<std::string>& user_screenshot_errors();
// How many times a look at the queue has routed a queued input: the work of
// the looks, which grows with the input taken, not with the input waiting.
uint64_t user_input_routings();
int user_screen_bits_per_pixel();  // of the attached screen; 8 without one
struct CursorState {
  HCURSOR cursor = 0;
  int show_count = 0;
  bool clipped = false;
  RECT clip;
};
const CursorState& user_cursor_state();
// The look last given to the backend: null while no cursor is shown.
const host::CursorImage* user_cursor_shown();

// Seams for the drawing side. win/gdi tells the layer the colour of its solid
// brushes (for WM_ERASEBKGND and FillRect), and marks the screen changed when
// it draws, so that the backend shows it.
using BrushColorFn = bool (*)(HBRUSH brush, COLORREF* color);
void user_set_brush_color_fn(BrushColorFn fn);
// FillRect and FrameRect on every DC, once the drawing side takes them over.
using RectFillFn = int (*)(HDC hdc, const RECT* rect, HBRUSH brush, bool frame);
void user_set_rect_fill_fn(RectFillFn fn);
void user_screen_changed();
// How the clipboard deletes the bitmaps and palettes it owns. Setting none
// (the drawing side detaching, its objects gone) makes it forget them.
using GdiDeleteFn = BOOL (*)(uint32_t object);
void user_set_gdi_delete_fn(GdiDeleteFn fn);

// Texts and bitmaps of the frames and menus (captions, menu bars, popups),
// once the drawing side takes them over. The text function measures a text
// in the system font and, with a DC, draws it transparent in `color` with
// its top-left corner at (x, y); the bitmap function answers a bitmap's size
// and, with a DC, copies it there (a monochrome one in `color` on `back`).
// Hdc 0 only measures.
struct FrameTextSize {
  int width = 0, height = 0, ascent = 0, max_char_width = 0;
};
using FrameTextFn = bool (*)(HDC hdc, int x, int y, const char* text, int count, COLORREF color,
                             FrameTextSize* size);
using FrameBitmapFn = bool (*)(HDC hdc, int x, int y, uint32_t bitmap, COLORREF color,
                               COLORREF back, int* width, int* height);
void user_set_frame_text_fn(FrameTextFn fn);
void user_set_frame_bitmap_fn(FrameBitmapFn fn);

// The font of a dialog template (DS_SETFONT), once the drawing side makes
// fonts: the font of the point size and face, and its base units in pixels
// (the average width of a character, the height of a line). The dialog owns
// the font: it is deleted through the delete seam above when the dialog goes.
// Without the seam, or when it fails, the dialog keeps the system font.
struct DialogFont {
  uint32_t font = 0;
  int base_x = 0, base_y = 0;
};
using DialogFontFn = bool (*)(int point_size, const char* face, DialogFont* out);
void user_set_dialog_font_fn(DialogFontFn fn);

// The texts and icons of the layer's "BUTTON" and "STATIC", once a painter
// is installed (win/ctl does so at its attach). The control has painted
// what it can without text: a push button its face, frame and bevel, a
// static its background; the painter draws the label (and a button's focus
// rectangle), the text or the icon on the paint DC. `rect` is the area to
// draw in: a push button's face inside its frame and bevel (moved by one
// pixel while pushed), a static's client area.
enum class ControlLook { push_button, static_text, static_icon };
struct ControlPaint {
  ControlLook look = ControlLook::push_button;
  HWND hwnd = 0;
  HDC dc = 0;
  RECT rect;
  DWORD style = 0;
  const char* text = "";  // Windows-1252, NUL-ended
  uint32_t font = 0;      // the control's WM_GETFONT: 0 is the system font
  HICON icon = 0;         // static_icon: 0 draws nothing
  bool pushed = false, focused = false, enabled = true;
};
using ControlPaintFn = void (*)(const ControlPaint& paint);
void user_set_control_paint_fn(ControlPaintFn fn);

// The look of an icon of LoadIcon, for DrawIcon: rows top-down of colours
// and a mask (true: the pixel is drawn, false: what lies under the icon
// shows). Null for a handle that is no icon.
struct IconImage {
  int width = 0, height = 0;
  std::vector<COLORREF> colors;  // width * height, plain RGB
  std::vector<bool> opaque;      // width * height
};
const IconImage* user_icon_image(HICON icon);
// The writer of the backend's screenshot requests (the area is the whole
// screen or the window whose title the request names); without one they are
// written as PNG files.
using ScreenshotWriter = void (*)(const host::Screen& screen, const RECT& area,
                                  const std::string& path);
void user_set_screenshot_writer(ScreenshotWriter writer);

}  // namespace win
