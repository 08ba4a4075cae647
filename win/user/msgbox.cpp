// Message boxes. The layer draws no dialogs yet, so a box is a line on the
// "alert" channel, answered OK at once, on every backend.
#include <string>

#include "win/kernel/codepage.h"
#include "win/kernel/trace.h"
#include "win/user/user.h"

namespace win {

int MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
  std::string line = "box \"";
  line += cp1252_to_utf8(caption ? caption : "Error");
  line += "\": ";
  line += cp1252_to_utf8(text ? text : "");
  trace("alert", line);
  trace("alert", "button OK");
  return IDOK;
}

}  // namespace win
