#include "display/alert.h"

#include <string>
#include <vector>

#include "core/mem/stub.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"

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

win::BOOL msg_alert_dialog_proc(win::HWND, win::UINT, win::WPARAM, win::LPARAM) {
  stub_note("msg_alert_dialog_proc");
  return 0;
}
