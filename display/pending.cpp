#include "display/pending.h"

#include <string>
#include <vector>

#include "core/mem/stub.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"

namespace {

win::HWND dlg_active_tool = 0;

}  // namespace

// Waits for the bitmap buttons: until then no class is registered.
int16_t bmpbut_register_class(win::HINSTANCE) {
  stub_note("bmpbut_register_class");
  return 1;
}

// Waits for the button styles.
int16_t btn_init() {
  stub_note("btn_init");
  return 1;
}

// Waits for the button styles.
void btn_term() { stub_note("btn_term"); }

// Waits for the dialogs: until then no class is registered.
int16_t dlg_register_classes() {
  stub_note("dlg_register_classes");
  return 1;
}

// Waits for the progress window: until then no class is registered.
int16_t therm_register_class(win::HINSTANCE) {
  stub_note("therm_register_class");
  return 1;
}

// Waits for printing: until then no printer settings are kept.
void printer_forget_setup() { stub_note("printer_forget_setup"); }

// Waits for printing.
void printer_profile_changed(const char*) { stub_note("printer_profile_changed"); }

// Waits for the dialogs, whose tool dialogs keep it.
win::HWND dlg_active_tool_dialog() {
  stub_note("dlg_active_tool_dialog");
  return dlg_active_tool;
}

// Waits for the dialogs, whose tool dialogs call it when activated.
void dlg_set_active_tool_dialog(win::HWND dialog) { dlg_active_tool = dialog; }

// Waits for the dialogs' handlers: until then no dialog takes Tab.
int16_t dlg_wants_tab(win::HWND) {
  stub_note("dlg_wants_tab");
  return 0;
}

// Waits for the button styles.
void btn_world_setup(int16_t) { stub_note("btn_world_setup"); }

namespace {

constexpr int kAlertText = 1024;

// The texts of an alert resource: icon kind, three button labels, the main
// text, then the sub-texts.
bool alert_texts(int16_t alert, uint16_t* icon, std::vector<std::string>* texts) {
  win::HRSRC found = win::FindResource(win::kProgramInstance, win::MAKEINTRESOURCE(alert),
                                       win::MAKEINTRESOURCE(256));
  if (!found) return false;
  win::HGLOBAL loaded = win::LoadResource(win::kProgramInstance, found);
  const auto* p = static_cast<const uint8_t*>(win::LockResource(loaded));
  win::DWORD size = win::SizeofResource(win::kProgramInstance, found);
  if (p && size >= 2) {
    *icon = static_cast<uint16_t>(p[0] | p[1] << 8);
    std::string text;
    for (win::DWORD i = 2; i < size; ++i) {
      if (p[i]) {
        text += static_cast<char>(p[i]);
      } else {
        texts->push_back(text);
        text.clear();
      }
    }
  }
  // The texts are copied out: the loaded resource goes back at once.
  win::FreeResource(loaded);
  return texts->size() >= 4;
}

// Puts the sub-texts in place of "%m", depth first, each taking the next
// 16-bit number of the arguments; the arguments after them are the
// formats'.
std::string alert_expand(const std::string& text, const std::vector<std::string>& texts,
                         PfArgList args, size_t* next, int depth) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'm' && depth < 8) {
      uint32_t n = *next < args.size() ? args[*next].bits() & 0xFFFF : 0;
      ++*next;
      if (n >= 1 && 3 + n < texts.size())
        out += alert_expand(texts[3 + n], texts, args, next, depth + 1);
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// Waits for the alert boxes: until then the alert's text shows in a message
// box, and its first button is the answer.
int16_t msg_alert_args(PfArgList args, int16_t alert) {
  stub_note("msg_alert");
  uint16_t icon = 0;
  std::vector<std::string> texts;
  if (!alert_texts(alert, &icon, &texts)) return -1;
  size_t next = 0;
  std::string format = alert_expand(texts[3], texts, args, &next, 0);
  char text[kAlertText];
  pf_vsprintf(text, sizeof text, format.c_str(),
              args.subspan(next < args.size() ? next : args.size()));
  static const win::UINT kIcons[] = {win::MB_ICONASTERISK, win::MB_ICONEXCLAMATION,
                                     win::MB_ICONHAND, win::MB_ICONQUESTION};
  char caption[64] = "Pedagon";
  win::LoadString(win::kProgramInstance, 0, caption, sizeof caption);
  win::MessageBox(0, text, caption, icon < 4 ? kIcons[icon] : 0);
  return 1;
}

// Waits for the file dialogs: until then no file is ever chosen, as when
// the learner cancels.
int16_t stdfil_open(StdFileRequest* request) {
  stub_note("stdfil_open");
  if (request) request->result = nullptr;
  return 0;
}
