#include "display/alert.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/text/strl.h"
#include "core/text/syserr.h"
#include "core/text/utl.h"
#include "display/dlg.h"
#include "display/wnd.h"
#include "win/gdi/gdi.h"
#include "win/kernel/ansi.h"
#include "win/kernel/codepage.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/kernel/trace.h"

namespace {

constexpr int16_t kTemplate = 229;
constexpr int16_t kMissingAlert = 207;
constexpr int kTextSize = 300;
// The expanded text stops here, so that a double-byte pair and the NUL still
// fit its buffer.
constexpr size_t kTextLimit = kTextSize - 2;
// Sub-texts within sub-texts: deeper selections insert nothing.
constexpr int kMaxDepth = 16;
constexpr int kText = 100, kIcon = 101;
constexpr int kButtons = 3;

// An alert resource: the icon kind, the button labels, the main text, then
// the sub-texts.
struct AlertResource {
  uint16_t kind = 0;
  std::vector<std::string> texts;
};

// What the dialog procedure shows, and whether a button ended it.
struct AlertBox {
  const AlertResource* resource = nullptr;
  const char* text = nullptr;
  win::HWND dialog = 0;
  bool answered = false;
};

struct State {
  std::vector<AlertBox*> boxes;  // the alerts showing, the innermost last
};
State& st() {
  static State s;
  return s;
}

// Keeps a box in the list while it shows, however its dialog ends.
class ShowingBox {
 public:
  explicit ShowingBox(AlertBox* box) : box_(box) { st().boxes.push_back(box); }
  ~ShowingBox() {
    auto& boxes = st().boxes;
    boxes.erase(std::find(boxes.begin(), boxes.end(), box_));
  }
  ShowingBox(const ShowingBox&) = delete;
  ShowingBox& operator=(const ShowingBox&) = delete;

 private:
  AlertBox* box_;
};

AlertBox* box_of(win::HWND dialog) {
  for (AlertBox* b : st().boxes)
    if (b->dialog == dialog) return b;
  return nullptr;
}

bool load_alert(int16_t alert, AlertResource* out) {
  win::HRSRC found = win::FindResource(win::kProgramInstance, win::MAKEINTRESOURCE(alert),
                                       win::MAKEINTRESOURCE(win::RT_ALERT));
  if (!found) return false;
  win::HGLOBAL loaded = win::LoadResource(win::kProgramInstance, found);
  const auto* p = static_cast<const uint8_t*>(win::LockResource(loaded));
  const win::DWORD size = win::SizeofResource(win::kProgramInstance, found);
  if (p && size >= 2) {
    out->kind = static_cast<uint16_t>(p[0] | p[1] << 8);
    std::string text;
    for (win::DWORD i = 2; i < size; ++i) {
      if (p[i]) {
        text += static_cast<char>(p[i]);
      } else {
        out->texts.push_back(text);
        text.clear();
      }
    }
  }
  // The texts are copied out: the loaded resource goes back at once.
  win::FreeResource(loaded);
  // Three labels and the main text at least; a resource cut short is damaged.
  return out->texts.size() >= kButtons + 1;
}

// Copies `text` into *out, each "%m" replaced by the sub-text that the next
// 16-bit argument names (expanded where it stands; a missing one inserts
// nothing), up to the limit.
void expand(const std::string& text, const AlertResource& r, PfArgList args, size_t* next,
            int depth, std::string* out) {
  const bool dbcs = strl_is_dbcs_system() != 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (out->size() >= kTextLimit) return;
    const char c = text[i];
    const char after = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '%' && after == 'm') {
      const uint32_t n = *next < args.size() ? args[*next].bits() & 0xFFFF : 0;
      ++*next;
      ++i;
      const size_t at = kButtons + n;  // sub-text n follows the main text
      if (n >= 1 && at < r.texts.size() && depth < kMaxDepth)
        expand(r.texts[at], r, args, next, depth + 1, out);
      continue;
    }
    if (c == '%' && after == '%') {
      // A written percent sign stays one for the formatting. By choice the
      // pair is copied whole, as the formatting reads it, so "%%m" is a "%"
      // followed by "m", never a sub-text, and a cut never splits it.
      if (out->size() + 2 > kTextLimit) return;
      *out += "%%";
      ++i;
      continue;
    }
    if (dbcs && after && win::IsDBCSLeadByte(static_cast<uint8_t>(c))) {
      if (out->size() + 2 > kTextLimit) return;
      *out += c;
      *out += after;
      ++i;
      continue;
    }
    *out += c;
  }
}

int16_t label_width(win::HWND button, const std::string& label) {
  if (!button || label.empty()) return 0;
  win::HDC dc = win::GetDC(button);
  if (!dc) return 0;
  const auto font = static_cast<win::HFONT>(win::SendMessage(button, win::WM_GETFONT, 0, 0));
  const win::HGDIOBJ old = font ? win::SelectObject(dc, font) : 0;
  const win::DWORD extent = win::GetTextExtent(dc, label.c_str(), static_cast<int>(label.size()));
  if (old) win::SelectObject(dc, old);
  win::ReleaseDC(button, dc);
  return static_cast<int16_t>(win::LOWORD(extent));
}

void move_to(win::HWND window, const win::RECT& r) {
  win::MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, win::TRUE);
}

int width_of(const win::RECT& r) { return r.right - r.left; }

// The labels as the buttons show them (empty: no button) and the places
// the buttons take.
struct Labels {
  std::string shown[kButtons];
  int place[kButtons];
};

// A label's leading digit 1-3 names its place and is not shown.
Labels labels_of(const AlertResource& r) {
  Labels l;
  for (int i = 0; i < kButtons; ++i) {
    const std::string& label = r.texts[i];
    const bool digit = !label.empty() && label[0] >= '1' && label[0] <= '3';
    l.shown[i] = digit ? label.substr(1) : label;
    l.place[i] = digit ? label[0] - '1' : i;
  }
  return l;
}

// Buttons take the slots of their places; crowded labels get the row laid
// out anew, the dialog widened when it is too narrow.
void lay_out_buttons(win::HWND dialog, const Labels& labels) {
  const int u = win::LOWORD(static_cast<win::DWORD>(win::GetDialogBaseUnits()));
  const int gap = 3 * u, half_gap = gap / 2, min_width = 9 * u;
  win::RECT client;
  win::GetClientRect(dialog, &client);
  const int width = client.right - client.left;
  win::HWND button[kButtons];
  win::RECT slot[kButtons];
  int label_w[kButtons];
  const int* place = labels.place;
  int n = 0;
  for (int i = 0; i < kButtons; ++i) {
    button[i] = win::GetDlgItem(dialog, i + 1);
    dlg_get_item_rect(dialog, static_cast<int16_t>(i + 1), &slot[i]);
    label_w[i] = 0;
    if (labels.shown[i].empty()) continue;
    ++n;
    label_w[i] = label_width(button[0], labels.shown[i]);
  }
  auto labelled = [&](int i) { return !labels.shown[i].empty() && button[i]; };
  if (n == 1) {
    const int w = width_of(slot[0]) + 1;
    slot[0].left = static_cast<int16_t>((width - w) / 2);
    slot[0].right = static_cast<int16_t>(slot[0].left + w);
  } else if (n == 2) {
    const int w1 = width_of(slot[0]), w2 = width_of(slot[1]);
    int left1 = width / 3 - w1 / 2, left2 = 2 * width / 3 - w2 / 2;
    if (left2 - (left1 + w1) <= half_gap) {
      left1 = (width - half_gap) / 2 - w1;
      left2 = (width + half_gap) / 2;
    }
    slot[0].left = static_cast<int16_t>(left1);
    slot[0].right = static_cast<int16_t>(left1 + w1);
    slot[1].left = static_cast<int16_t>(left2);
    slot[1].right = static_cast<int16_t>(left2 + w2);
  }
  for (int i = 0; i < kButtons; ++i)
    if (labelled(i)) move_to(button[i], slot[place[i]]);
  // The tab order follows the places.
  for (int p : {1, 0})
    for (int i = 0; i < kButtons; ++i)
      if (labelled(i) && place[i] == p) win::BringWindowToTop(button[i]);
  if (labels.shown[0].empty()) {
    int first = -1;
    for (int i = 0; i < kButtons && first < 0; ++i)
      if (labelled(i)) first = i;
    for (int i = 0; i < kButtons && first >= 0; ++i)
      if (labelled(i) && place[i] == first) win::BringWindowToTop(button[i]);
  }
  bool crowded = false;
  for (int i = 0; i < kButtons; ++i)
    if (labelled(i) && width_of(slot[place[i]]) < label_w[i] + gap) crowded = true;
  if (!crowded) return;
  int sum = 0;
  for (int i = 0; i < kButtons; ++i)
    sum += i < n ? std::max(label_w[i], min_width - gap) : label_w[i];
  int margin = (width - half_gap * (n + 1) - 3 * gap - sum) / 2;
  if (margin < 0) {
    win::RECT frame;
    win::GetWindowRect(dialog, &frame);
    win::MoveWindow(dialog, frame.left + margin, frame.top, width_of(frame) - 2 * margin,
                    frame.bottom - frame.top, win::TRUE);
    margin = 0;
  }
  int x = margin + half_gap;
  for (int p = 0; p < n; ++p) {
    for (int i = 0; i < kButtons; ++i) {
      if (!labelled(i) || place[i] != p) continue;
      const int w = std::max(label_w[i] + gap, min_width);
      win::MoveWindow(button[i], x, slot[p].top, w, slot[p].bottom - slot[p].top, win::TRUE);
      x += w + half_gap;
      break;
    }
  }
}

void init_box(win::HWND dialog, AlertBox* box) {
  const AlertResource& r = *box->resource;
  box->dialog = dialog;
  dlg_apply_font(dialog);
  static const win::LPCSTR kIcons[] = {win::IDI_ASTERISK, win::IDI_EXCLAMATION, win::IDI_HAND,
                                       win::IDI_QUESTION};
  if (r.kind < 4)
    win::SendDlgItemMessage(dialog, kIcon, win::WM_USER,
                            static_cast<win::WPARAM>(win::LoadIcon(0, kIcons[r.kind])), 0);
  win::SetDlgItemText(dialog, kText, box->text);
  // A label of the digit alone shows nothing, and is no button.
  const Labels labels = labels_of(r);
  for (int i = 0; i < kButtons; ++i) {
    win::SetDlgItemText(dialog, i + 1, labels.shown[i].c_str());
    if (labels.shown[i].empty()) dlg_show_item(dialog, static_cast<int16_t>(i + 1), 0);
  }
  lay_out_buttons(dialog, labels);
  win::RemoveMenu(win::GetSystemMenu(dialog, win::FALSE), win::SC_CLOSE, win::MF_BYCOMMAND);
  wnd_center_over(dialog, 0);
  if (win::trace_on("alert")) {
    char caption[128] = "";
    win::GetWindowText(dialog, caption, sizeof caption);
    win::trace("alert",
               "box \"" + win::cp1252_to_utf8(caption) + "\": " + win::cp1252_to_utf8(box->text));
  }
  win::user_note_message_box(box->text);
}

// Shows the alert: its button, or -1 when the resource is missing or the
// box cannot be made.
int show_alert(PfArgList args, int16_t alert) {
  AlertResource r;
  if (!load_alert(alert, &r)) return -1;
  size_t next = 0;
  std::string format;
  expand(r.texts[kButtons], r, args, &next, 0, &format);
  char text[kTextSize];
  pf_vsprintf(text, sizeof text, format.c_str(), args.subspan(std::min(next, args.size())));
  static const int16_t kBeeps[] = {win::MB_ICONASTERISK, win::MB_ICONEXCLAMATION, win::MB_ICONHAND,
                                   win::MB_ICONQUESTION};
  utl_beep(r.kind < 4 ? kBeeps[r.kind] : 0);
  AlertBox box{.resource = &r, .text = text};
  int result;
  {
    const ShowingBox showing(&box);
    win::FarPtr param(&box);
    result = dlg_run_modal(kTemplate, 0, msg_alert_dialog_proc, param);
  }
  if (result == -1) return -1;
  // Ended without a button (the script is over, or the program quits): the
  // first button answers.
  if (!box.answered) result = 1;
  if (win::trace_on("alert")) win::trace("alert", "button " + std::to_string(result));
  return result;
}

// Buttons 1 and 3 end the box; 2 only while it shows, so that Esc does
// nothing in a box without a second button.
void answer(win::HWND dialog, int id) {
  const bool ends =
      id == 1 || id == 3 || (id == 2 && win::IsWindowVisible(win::GetDlgItem(dialog, 2)));
  if (!ends) return;
  if (AlertBox* box = box_of(dialog)) box->answered = true;
  win::EndDialog(dialog, id);
}

}  // namespace

int16_t msg_alert_args(PfArgList args, int16_t alert) {
  const int result = show_alert(args, alert);
  if (result != -1) return static_cast<int16_t>(result);
  // A missing alert says so in alert 207, whose second button is "&Quit".
  const int answer =
      alert == kMissingAlert ? -1 : show_alert(std::array<PfArg, 1>{PfArg(alert)}, kMissingAlert);
  if (answer == -1 || answer == 2)
    syserr_internal("%s, %d", "message", static_cast<int16_t>(answer == 2 ? 1 : 2));
  return 1;
}

win::BOOL msg_alert_dialog_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                                win::LPARAM lParam) {
  dlg_modal_hook(dialog, message, wParam, lParam);
  switch (message) {
    case win::WM_INITDIALOG:
      if (AlertBox* box = win::lparam_ptr<AlertBox>(lParam)) init_box(dialog, box);
      // The focus goes to the button of the first place when the box shows.
      return win::FALSE;
    case win::WM_COMMAND:
      answer(dialog, static_cast<int>(wParam));
      return win::TRUE;
    case win::WM_CLOSE:
      // The box has no Close command. Once no input can come any more (a
      // headless script is over) the close takes the first button, as the
      // end of input does; before that a close, such as the window's close
      // box, does what Esc does, so it never picks a first button such as
      // "&Quit" or "OK" for the learner.
      if (win::user_script_over())
        win::EndDialog(dialog, 1);
      else
        answer(dialog, 2);
      return win::TRUE;
    default:
      return win::FALSE;
  }
}
