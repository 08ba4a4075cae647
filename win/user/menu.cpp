// Menus: handles, items, the bars of top-level windows, popups and their
// tracking, the system menu.
#include "win/user/internal.h"

namespace win {

HMENU CreateMenu() { return 0; }
HMENU CreatePopupMenu() { return 0; }
BOOL DestroyMenu(HMENU) { return FALSE; }
BOOL AppendMenu(HMENU, UINT, UINT, LPCSTR) { return FALSE; }
BOOL ModifyMenu(HMENU, UINT, UINT, UINT, LPCSTR) { return FALSE; }
BOOL DeleteMenu(HMENU, UINT, UINT) { return FALSE; }
BOOL RemoveMenu(HMENU, UINT, UINT) { return FALSE; }
int EnableMenuItem(HMENU, UINT, UINT) { return -1; }
HMENU GetSubMenu(HMENU, int) { return 0; }
int GetMenuItemCount(HMENU) { return -1; }
UINT GetMenuItemID(HMENU, int) { return 0xFFFFFFFFu; }
UINT GetMenuState(HMENU, UINT, UINT) { return 0xFFFFFFFFu; }
int GetMenuString(HMENU, UINT, LPSTR text, int max, UINT) {
  if (text && max > 0) text[0] = 0;
  return 0;
}
HMENU GetMenu(HWND) { return 0; }
BOOL SetMenu(HWND, HMENU) { return FALSE; }
void DrawMenuBar(HWND) {}
HMENU GetSystemMenu(HWND, BOOL) { return 0; }

}  // namespace win
