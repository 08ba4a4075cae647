// Message boxes. MessageBox shows no window: a box is a line on the "alert"
// channel, answered OK at once, on every backend. The player's own alerts are
// real dialogs and note their text here, so the run reports the last box
// whichever way it was shown.
#include <string>

#include "win/kernel/codepage.h"
#include "win/kernel/trace.h"
#include "win/user/internal.h"
#include "win/user/user.h"

namespace win {

int MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
  std::string said = cp1252_to_utf8(text ? text : "");
  std::string line = "box \"";
  line += cp1252_to_utf8(caption ? caption : "Error");
  line += "\": ";
  line += said;
  trace("alert", line);
  trace("alert", "button OK");
  user::st().last_box = std::move(said);
  return IDOK;
}

const std::string& user_last_message_box() { return user::st().last_box; }

void user_note_message_box(LPCSTR text) { user::st().last_box = cp1252_to_utf8(text ? text : ""); }

}  // namespace win
