// What the combo box needs of the list box: its popup list is a list box of
// the class "ComboLBox" that sends every notice to the combo box and leaves
// the focus and the capture to it.
#pragma once
#include "win/ctl/internal.h"

namespace win {
namespace ctl {

constexpr const char* kComboListClass = "ComboLBox";

// lpCreateParams of a "ComboLBox".
struct ComboListParams {
  HWND combo = 0;
};

// The item under a point of the list's client area; -1 over the scroll bar
// or below the last item.
int listbox_item_at(HWND list, POINT point);
// The height of one item in the list's font (its first item's when the
// heights vary).
int listbox_item_height(HWND list);

}  // namespace ctl
}  // namespace win
