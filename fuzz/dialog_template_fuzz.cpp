// Dialog templates are outside input: a plug-in's module brings its own.
// Each input is the template of a module's dialog 1, made modeless on a
// headless screen (the template's font, its controls of every class the
// layer has) and destroyed; a font of any size costs no more than its
// outlines. A damaged template is refused; nothing crashes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

// The module's one resource points at the input while it is tried.
win::ResourceEntry entry{.type_id = win::RT_DIALOG,
                         .type_name = nullptr,
                         .id = 1,
                         .name = nullptr,
                         .data = nullptr,
                         .size = 0};
const win::ResourceTable table{
    .entries = &entry, .entry_count = 1, .strings = nullptr, .string_count = 0};

win::BOOL dialog_proc(win::HWND, win::UINT message, win::WPARAM, win::LPARAM) {
  return message == win::WM_INITDIALOG;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* host = new win::UserTestHost();
  static win::HINSTANCE module = [] {
    win::gdi_attach();
    // One test face stands for every face a template names.
    static const std::unique_ptr<win::FontCatalogue> faces = win::gdi_list_catalogue(
        {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
    win::gdi_set_font_catalogue(faces.get());
    win::ctl_attach();
    win::module_add_builtin("FUZZDLG.DLL", {}, &table);
    return win::LoadLibrary("FUZZDLG.DLL");
  }();
  (void)host;
  if (size > 4096) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  entry.data = bytes.empty() ? nullptr : bytes.data();
  entry.size = static_cast<uint32_t>(bytes.size());
  win::HWND dialog = win::CreateDialogParam(module, win::MAKEINTRESOURCE(1), 0, dialog_proc, 0);
  if (dialog) {
    if (!win::IsWindow(dialog)) std::abort();
    win::DestroyWindow(dialog);
  }
  entry.data = nullptr;
  entry.size = 0;
  return 0;
}
