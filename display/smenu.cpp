/*
 * Keeps two descriptions of each menu in step: the Win32 menu, and a group of packed item records
 * that is searched by id, position and shortcut. smenu_append_item and smenu_delete_item change
 * both sides in the same order of items, because smenu_position_of counts records and its result
 * is used as a window menu position. The edges on the bar come from text widths in one interface
 * font, or from the bitmap's width for the system popup, and lay_out computes them again after a
 * removal. Font metrics, the system bitmap, a copy of the system menu and the bar's shown state
 * sit in one static State, filled on demand and cleared by mnsys_term.
 */
#include "display/smenu.h"

#include <cstring>
#include <vector>

#include "core/files/context.h"
#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/text/strl.h"
#include "core/text/utl.h"
#include "display/font.h"
#include "display/gdi_owners.h"
#include "display/screen.h"
#include "display/wnd.h"
#include "engine/services.h"
#include "win/kernel/trace.h"

namespace {

constexpr int16_t kBarFont = 14;
// 70 bytes: flags 2, key 4, the two edges 2 each, then 60 of text. Records are told from nested
// popup groups by exactly this length, so a change of layout has to keep the two distinguishable.
constexpr int kRecordSize = 10 + SMENU_TEXT_SIZE;
// A key name goes after a text shorter than this (a tab and a short name fit).
constexpr size_t kKeyNameRoom = 55;
constexpr int kAboutString = 6700;
// What GetMenuState and GetMenuItemID return when there is no such item; GetMenuItemID returns it
// too for an item that opens a popup.
constexpr win::UINT kNoItem = 0xFFFFFFFFu;

struct State {
  // The bar metrics, measured once.
  bool measured = false;
  int16_t margin = 0;
  int16_t baseline = 0;
  // The system-menu bitmap at the bar's left end, made once.
  bool bitmap_made = false;
  // Owned here and deleted by mnsys_term. It stays 0 after a failed attempt, with bitmap_made set
  // all the same.
  win::HBITMAP bitmap = 0;
  int16_t bitmap_width = 0;
  win::HMENU popup_copy = 0;  // mnsys_init's copy of the system menu
  // 0 or 1, as last set by smenu_show_bar.
  int16_t bar_shown = 0;
};

State& st() {
  static State state;
  return state;
}

// --- Records --------------------------------------------------------------------------------

uint16_t tag_of(int16_t id) { return static_cast<uint16_t>(id); }
// The negated id in 16 bits: the popup of item 5 lies under 0xFFFB, beside the record under 5.
uint16_t popup_tag_of(int16_t id) { return static_cast<uint16_t>(-id); }

// Writes the fields at fixed offsets in little-endian order, so the stored form does not depend on
// the padding of MenuItem. The last byte is forced to 0, which ends even a text that fills its
// whole field.
void pack(const MenuItem& item, uint8_t* out) {
  le16_put(out, static_cast<uint16_t>(item.flags));
  le32_put(out + 2, item.key);
  le16_put(out + 6, static_cast<uint16_t>(item.left));
  le16_put(out + 8, static_cast<uint16_t>(item.right));
  std::memcpy(out + 10, item.text, SMENU_TEXT_SIZE);
  out[kRecordSize - 1] = 0;
}

void unpack(const uint8_t* in, MenuItem* out) {
  out->flags = static_cast<int16_t>(le16_get(in));
  out->key = le32_get(in + 2);
  out->left = static_cast<int16_t>(le16_get(in + 6));
  out->right = static_cast<int16_t>(le16_get(in + 8));
  std::memcpy(out->text, in + 10, SMENU_TEXT_SIZE);
  out->text[SMENU_TEXT_SIZE - 1] = 0;
}

// A group holds item records (always kRecordSize bytes) and nested popup
// groups (2 + 74 x n bytes, never that size).
bool is_record(uint16_t length) { return length == kRecordSize; }

// Returns false and leaves `out` untouched when the tag holds no record. The length is checked
// first because the same tag may hold a nested popup group, which must not be read as an item.
bool read_item(MemBlockRef group, int16_t id, MenuItem* out) {
  uint8_t bytes[kRecordSize];
  if (!is_record(mg_item_length(group, tag_of(id)))) return false;
  mg_get(group, tag_of(id), bytes, kRecordSize);
  unpack(bytes, out);
  return true;
}

// Takes the address of the group reference because mg_set_var does, and may change it through that
// address: pass the menu's own field, not a copy of it.
bool write_item(MemBlockRef* group, int16_t id, const MenuItem& item) {
  uint8_t bytes[kRecordSize];
  pack(item, bytes);
  return mg_set_var(group, tag_of(id), bytes, kRecordSize) != 0;
}

// Visits the records of one group in order: (id, item) -> false stops.
template <typename Fn>
void for_each_record(MemBlockRef group, Fn&& fn) {
  // mg_for_each takes a plain function pointer and the lambda below can capture nothing, so the
  // visitor travels through the context pointer.
  struct Context {
    Fn* fn;
  } context{&fn};
  mg_for_each(
      group,
      [](uint16_t tag, uint8_t* data, uint16_t length, void* c, int16_t*) -> int16_t {
        // A nested popup group is passed over and the walk goes on; only the visitor's false ends
        // it early.
        if (!is_record(length)) return 1;
        MenuItem item;
        unpack(data, &item);
        return (*static_cast<Context*>(c)->fn)(static_cast<int16_t>(tag), item) ? 1 : 0;
      },
      &context, nullptr);
}

// Tests only the leading characters, "-" or "(-", so a text such as "-More" counts as a separator
// too.
bool is_separator(const char* text) { return text[0] == '-' || (text[0] == '(' && text[1] == '-'); }

// --- Bar metrics and the system bitmap ------------------------------------------------------

void measure() {
  State& s = st();
  if (s.measured) return;
  s.measured = true;
  const int bar_height = wnd_menu_bar_height();
  // Half the widest character, rounded up, plus one pixel: a maximum width of 11 gives (11 + 1) /
  // 2 + 1 = 7.
  s.margin = static_cast<int16_t>((fontstk_max_width(kBarFont) + 1) / 2 + 1);
  const int leading = fontstk_leading(kBarFont);
  const int line_height = fontstk_ascent(kBarFont) + fontstk_descent(kBarFont) + leading;
  // Centres the line in the bar, then goes down by the ascent. With a bar of 20, ascent 12,
  // descent 3 and leading 1 the line height is 16, and (19 + 3 - 16) / 2 - 1 + 12 puts the
  // baseline at 14.
  s.baseline = static_cast<int16_t>((bar_height - 1 + 3 * leading - line_height) / 2 - 1 +
                                    fontstk_ascent(kBarFont));
}

// The right half of the system bitmap: stretched to 16 x 16 under the new
// look, else copied into a bitmap one pixel wider with a line in the added
// column, which parts the box from the first item.
win::HBITMAP make_bar_bitmap(win::HBITMAP source) {
  win::BITMAP info;
  // A source narrower than two pixels has no right half to copy.
  if (!win::GetObject(source, sizeof info, &info) || info.bmWidth < 2 || info.bmHeight < 1)
    return 0;
  // A source 36 wide gives a half of 18: columns 18 to 35 are copied, and in the old look the
  // result is 19 wide with the line in column 18.
  const int half = info.bmWidth / 2;
  const int height = info.bmHeight;
  const bool new_look = utl_new_look() != 0;
  const int width = new_look ? 16 : half + 1;
  const int out_height = new_look ? 16 : height;
  const gdi_owners::ScreenDc screen_dc;
  const win::HDC screen = screen_dc.get();
  gdi_owners::GdiObject out(win::CreateCompatibleBitmap(screen, width, out_height));
  bool done = false;
  {
    // Both memory DCs end with this block, before the bitmaps are handed on or deleted: GDI
    // neither deletes a bitmap that is still selected into a DC nor selects it into a second one.
    gdi_owners::MemoryDc from(screen), to(screen);
    if (out && from.select_bitmap(source) && to.select_bitmap(out.get())) {
      if (new_look) {
        // Shrinking drops surplus rows and columns instead of combining their colours.
        win::SetStretchBltMode(to.get(), win::COLORONCOLOR);
        done = win::StretchBlt(to.get(), 0, 0, width, out_height, from.get(), info.bmWidth - half,
                               0, half, height, win::SRCCOPY) != 0;
      } else {
        done = win::BitBlt(to.get(), 0, 0, half, height, from.get(), info.bmWidth - half, 0,
                           win::SRCCOPY) != 0;
        win::SelectObject(to.get(), win::GetStockObject(win::BLACK_PEN));
        win::MoveTo(to.get(), half, 0);
        // LineTo leaves out its end point, so the line covers rows 0 to height - 1, the full
        // column.
        win::LineTo(to.get(), half, height);
      }
    }
  }
  // The caller owns the bitmap only when the copy succeeded; otherwise it stays with `out`.
  return done ? static_cast<win::HBITMAP>(out.release()) : 0;
}

// Made on first use: a missing system bitmap leaves the box 0 pixels wide.
win::HBITMAP system_bitmap() {
  State& s = st();
  if (s.bitmap_made) return s.bitmap;
  // Set before the attempt, so a failure is not tried again until mnsys_term clears the state.
  s.bitmap_made = true;
  const gdi_owners::GdiObject source(win::LoadBitmap(0, win::MAKEINTRESOURCE(win::OBM_CLOSE)));
  if (!source) return 0;
  s.bitmap = make_bar_bitmap(static_cast<win::HBITMAP>(source.get()));
  win::BITMAP info;
  if (s.bitmap && win::GetObject(s.bitmap, sizeof info, &info)) s.bitmap_width = info.bmWidth;
  return s.bitmap;
}

// The system popup shows a bitmap and its text does not count. system_bitmap has to run first, as
// bitmap_width is filled only when the bitmap is made.
int16_t width_of(int16_t id, const char* text) {
  if (id == SMENU_SYSTEM_POPUP) {
    system_bitmap();
    return st().bitmap_width;
  }
  return smenu_item_width(text);
}

// The bar edges again, from the first item on.
void lay_out(Menu* menu) {
  // Each item starts where the one before it ends. With widths 40 and 30 the edges are 0-40 and
  // 40-70; once the first item is deleted, the second moves to 0-30 and bar_width becomes 30.
  int16_t running = 0;
  for_each_record(menu->group, [&](int16_t id, const MenuItem& item) {
    MenuItem moved = item;
    moved.left = running;
    moved.right = static_cast<int16_t>(running + width_of(id, item.text));
    running = moved.right;
    if (moved.left != item.left || moved.right != item.right) {
      // Only the two edge fields are overwritten in place. The record keeps its length, so the
      // group can be changed while it is being walked.
      uint8_t* data = mg_lock_item(menu->group, tag_of(id), nullptr);
      if (data) {
        le16_put(data + 6, static_cast<uint16_t>(moved.left));
        le16_put(data + 8, static_cast<uint16_t>(moved.right));
        mg_unlock_item(menu->group, tag_of(id), 1, data);
      }
    }
    return true;
  });
  menu->bar_width = running;
}

// The window-layer item of a record, appended to the menu.
bool append_window_item(win::HMENU handle, int16_t id, const MenuItem& item) {
  // Separators get command id 0 in the window menu whatever id their record has, so they can be
  // reached there by position only.
  if (is_separator(item.text)) return win::AppendMenu(handle, win::MF_SEPARATOR, 0, nullptr) != 0;
  // The cast to 16 bits prevents sign extension: an id stored as -4096 has to go out as 0xF000,
  // not as 0xFFFFF000.
  return win::AppendMenu(handle, smenu_menu_flags(item.flags) | win::MF_STRING,
                         static_cast<uint16_t>(id), item.text) != 0;
}

// Takes over `handle`: it ends up in `out` or is destroyed here when no group can be made. On
// failure `out` still holds the handler, with a handle of 0.
int16_t make_menu(Menu* out, uint32_t handler, win::HMENU handle) {
  *out = Menu{.handle = 0, .group = nullptr, .handler = handler, .bar_width = 0};
  if (!handle) return 0;
  MemBlockRef group = mg_create();
  if (!group) {
    win::DestroyMenu(handle);
    return 0;
  }
  measure();
  *out = Menu{.handle = handle, .group = group, .handler = handler, .bar_width = 0};
  return 1;
}

}  // namespace

// --- Menus ----------------------------------------------------------------------------------

int16_t smenu_create(Menu* out, uint32_t handler) {
  return make_menu(out, handler, win::CreateMenu());
}

// DestroyMenu takes the popups below the menu with it, so handles of popups that were appended
// must not be destroyed separately.
void smenu_free(Menu* menu) {
  if (menu->handle) win::DestroyMenu(menu->handle);
  mg_free(menu->group);
  *menu = Menu{};
}

// Empties the menu but keeps its window handle, so a window it is attached to need not be given a
// new one.
void smenu_clear(Menu* menu) {
  if (menu->handle) {
    // Runs from the last item to the first, because each deletion moves the later positions down.
    // DeleteMenu destroys an item's popup as well.
    for (int i = win::GetMenuItemCount(menu->handle) - 1; i >= 0; --i)
      win::DeleteMenu(menu->handle, static_cast<win::UINT>(i), win::MF_BYPOSITION);
  }
  if (MemBlockRef fresh = mg_create()) {
    mg_free(menu->group);
    menu->group = fresh;
  } else {
    // Without memory for a new group the old one is emptied in place.
    std::vector<uint16_t> tags;
    // Collects all tags, those of nested popup groups included, and removes them only after the
    // walk, so that the group does not change under it.
    mg_for_each(
        menu->group,
        [](uint16_t tag, uint8_t*, uint16_t, void* c, int16_t*) -> int16_t {
          static_cast<std::vector<uint16_t>*>(c)->push_back(tag);
          return 1;
        },
        &tags, nullptr);
    for (uint16_t tag : tags) mg_remove(menu->group, tag);
  }
  menu->bar_width = 0;
}

// The window item is appended first, then the record is stored, then the popup's group. A failure
// at any step undoes the earlier ones, so the two sides keep the same items. `sub` is emptied only
// on success; after a 0 the caller still owns it.
int16_t smenu_append_item(Menu* menu, int16_t id, int16_t flags, const char* text, KeyCode key,
                          Menu* sub) {
  if (!menu->handle || !menu->group || id == 0) return 0;
  // One record per id: a second item of the same id would part the records
  // from the window menu's positions.
  if (smenu_has_item(menu, id)) return 0;
  MenuItem item{.flags = flags, .key = key, .left = 0, .right = 0, .text = {}};
  strl_copy_bounded(item.text, text ? text : "", SMENU_TEXT_SIZE);
  const size_t length = std::strlen(item.text);
  if (key && length < kKeyNameRoom) {
    char name[SMENU_TEXT_SIZE];
    // The bytes left for the name and its NUL after the text and the tab. A text of 54 characters
    // leaves 60 - 54 - 1 = 5, a name of at most four characters.
    const int room = SMENU_TEXT_SIZE - static_cast<int>(length) - 1;
    if (key_format(KEY_FORMAT_JOINED, key, name, room) && name[0]) {
      item.text[length] = '\t';
      strl_copy_bounded(item.text + length + 1, name, room);
    }
  }
  item.left = menu->bar_width;
  item.right = static_cast<int16_t>(menu->bar_width + width_of(id, item.text));

  bool appended;
  if (id == SMENU_SYSTEM_POPUP && sub && sub->handle) {
    // With MF_POPUP the id argument carries the popup's handle, so the window menu knows no
    // command id for such an item; only the record has it.
    appended = win::AppendMenu(menu->handle, win::MF_POPUP | win::MF_BITMAP, sub->handle,
                               win::menu_bitmap_item(system_bitmap())) != 0;
  } else if (sub && sub->handle) {
    appended =
        win::AppendMenu(menu->handle, smenu_menu_flags(flags) | win::MF_POPUP | win::MF_STRING,
                        sub->handle, item.text) != 0;
  } else {
    appended = append_window_item(menu->handle, id, item);
  }
  if (!appended) return 0;
  const int position = win::GetMenuItemCount(menu->handle) - 1;
  bool stored = write_item(&menu->group, id, item);
  if (stored && sub && sub->group) {
    // The popup's whole group goes in as the bytes of a single entry, which find_key and
    // smenu_get_submenu later read as a group again.
    stored = mg_set_var(&menu->group, popup_tag_of(id), sub->group,
                        static_cast<uint16_t>(mg_size(sub->group))) != 0;
    // A record without its popup's items must not remain, or the id would count as taken and the
    // positions would be off by one.
    if (!stored) mg_remove(menu->group, tag_of(id));
  }
  if (!stored) {
    // The sub menu stays the caller's when its item cannot be kept.
    win::RemoveMenu(menu->handle, static_cast<win::UINT>(position), win::MF_BYPOSITION);
    return 0;
  }
  // Moved on only after everything is stored, so a refused item leaves no gap on the bar.
  menu->bar_width = item.right;
  if (sub) {
    mg_free(sub->group);
    *sub = Menu{};  // its window menu is the item's popup now
  }
  return 1;
}

int16_t smenu_add_system_popup(Menu* menu) {
  const win::HMENU system = win::GetSystemMenu(wnd_main_window(), win::FALSE);
  if (!system || !menu->handle) return 0;
  Menu popup;
  if (!make_menu(&popup, menu->handler, win::CreatePopupMenu())) return 0;
  // Each separator needs an id of its own, as smenu_append_item refuses 0 and duplicates: the
  // first gets 0x7FFE, the next 0x7FFD.
  int16_t separator = SMENU_FIRST_SEPARATOR;
  const int count = win::GetMenuItemCount(system);
  for (int i = 0; i < count; ++i) {
    const win::UINT state =
        win::GetMenuState(system, static_cast<win::UINT>(i), win::MF_BYPOSITION);
    if (state == kNoItem || (state & win::MF_POPUP)) continue;
    int16_t flags = 0;
    if (state & (win::MF_GRAYED | win::MF_DISABLED)) flags |= SMENU_ITEM_DISABLED;
    if (state & win::MF_CHECKED) flags |= SMENU_ITEM_CHECKED;
    // The preset text stays for separators and makes append_window_item treat the entry as one.
    char text[SMENU_TEXT_SIZE] = "-";
    int16_t id = 0;
    if (state & win::MF_SEPARATOR) {
      id = separator--;
    } else {
      win::GetMenuString(system, static_cast<win::UINT>(i), text, sizeof text, win::MF_BYPOSITION);
      // System commands lie above 0x7FFF and turn negative here: SC_CLOSE, 0xF060, is kept as
      // -4000. The cast in append_window_item restores the value.
      id = static_cast<int16_t>(win::GetMenuItemID(system, i));
    }
    // A partial copy would offer a system menu with commands missing.
    if (!smenu_append_item(&popup, id, flags, text, 0, nullptr)) {
      smenu_free(&popup);
      return 0;
    }
  }
  if (smenu_append_item(menu, SMENU_SYSTEM_POPUP, 0, "", 0, &popup)) return 1;
  // A refused append has left the popup with this function, so it is freed here; after a
  // successful one it is already empty.
  smenu_free(&popup);
  return 0;
}

// The position has to be found while the record still exists. DeleteMenu also destroys the item's
// popup, so both the record and the nested group under the negated id go, and the items to the
// right move up.
int16_t smenu_delete_item(Menu* menu, int16_t id) {
  const int16_t position = smenu_position_of(menu, id);
  if (position < 0) return position;
  win::DeleteMenu(menu->handle, static_cast<win::UINT>(position), win::MF_BYPOSITION);
  mg_remove_var(&menu->group, tag_of(id));
  mg_remove_var(&menu->group, popup_tag_of(id));
  lay_out(menu);
  return position;
}

// Counts the records before the wanted one. Nested popup groups are not counted, which makes the
// result equal to the item's position in the window menu.
int16_t smenu_position_of(const Menu* menu, int16_t id) {
  int16_t position = -1, counted = 0;
  for_each_record(menu->group, [&](int16_t item_id, const MenuItem&) {
    if (item_id == id) {
      position = counted;
      return false;
    }
    ++counted;
    return true;
  });
  return position;
}

int16_t smenu_has_item(const Menu* menu, int16_t id) {
  return id != 0 && is_record(mg_item_length(menu->group, tag_of(id))) ? 1 : 0;
}

// 0 stands both for an absent item and for one that is enabled and unchecked; smenu_has_item tells
// them apart.
int16_t smenu_item_flags(const Menu* menu, int16_t id) {
  MenuItem item;
  return read_item(menu->group, id, &item) ? item.flags : 0;
}

// Replaces all the item's flags, so a caller that wants to change one bit has to start from
// smenu_item_flags. An absent id changes nothing.
void smenu_enable_item(Menu* menu, int16_t id, int16_t flags) {
  uint16_t length = 0;
  uint8_t* data = mg_lock_item(menu->group, tag_of(id), &length);
  if (!data) return;
  if (!is_record(length)) {
    mg_unlock_item(menu->group, tag_of(id), 0, data);
    return;
  }
  le16_put(data, static_cast<uint16_t>(flags));
  MenuItem item;
  // The text is copied out while the record is locked, because ModifyMenu below needs it after the
  // unlock.
  unpack(data, &item);
  mg_unlock_item(menu->group, tag_of(id), 1, data);
  const auto position = static_cast<win::UINT>(smenu_position_of(menu, id));
  const win::UINT wanted = smenu_menu_flags(flags);
  // MF_ENABLED is 0, so without the grey bits this call enables the item.
  win::EnableMenuItem(menu->handle, position,
                      win::MF_BYPOSITION | (wanted & (win::MF_GRAYED | win::MF_DISABLED)));
  // The check mark is no enabling state: a text item takes it anew.
  const win::UINT state = win::GetMenuState(menu->handle, position, win::MF_BYPOSITION);
  // Popups, bitmaps and separators are left alone: MF_STRING would turn them into text items, and
  // ModifyMenu destroys a popup it replaces.
  const win::UINT shape = win::MF_POPUP | win::MF_BITMAP | win::MF_SEPARATOR;
  if (state != kNoItem && !(state & shape) &&
      (state & win::MF_CHECKED) != (wanted & win::MF_CHECKED))
    win::ModifyMenu(menu->handle, position, win::MF_BYPOSITION | win::MF_STRING | wanted,
                    static_cast<uint16_t>(id), item.text);
}

int16_t smenu_get_item(const Menu* menu, int16_t id, MenuItem* out) {
  return read_item(menu->group, id, out) ? 1 : 0;
}

namespace {

// In bar order: each item, then its popup's items right after it.
int16_t find_key(MemBlockRef group, KeyCode key) {
  int16_t found = 0;
  for_each_record(group, [&](int16_t id, const MenuItem& item) {
    if (item.key && !(item.flags & SMENU_ITEM_DISABLED) && key_equal(item.key, key)) {
      found = id;
      return false;
    }
    // A disabled title's popup cannot open: its items are out of reach.
    if (item.flags & SMENU_ITEM_DISABLED) return true;
    // The entry's bytes are a group themselves, so the same search runs on them and on popups
    // nested deeper. The lock is held until that search returns.
    if (uint8_t* popup = mg_lock_item(group, popup_tag_of(id), nullptr)) {
      found = find_key(popup, key);
      mg_unlock_item(group, popup_tag_of(id), 0, popup);
    }
    return found == 0;
  });
  return found;
}

}  // namespace

int16_t smenu_find_by_key(const Menu* menu, KeyCode key) {
  // Key 0 marks an item without a shortcut, so it is not searched for.
  return key ? find_key(menu->group, key) : 0;
}

// Visits the menu's own items, not those inside popups. Negative ids, such as copied system
// commands, are passed over. The item is a copy that lasts only for the call, so a visitor must
// not keep its address.
void smenu_foreach(const Menu* menu, SmenuVisitor visitor, void* data, void* context) {
  for_each_record(menu->group, [&](int16_t id, const MenuItem& item) {
    if (id > 0) visitor(menu, id, &item, data, context);
    return true;
  });
}

// Builds an independent menu from the stored popup: changes to it reach the parent only through
// smenu_set_submenu. The caller owns the result; on 0, `out` is empty.
int16_t smenu_get_submenu(const Menu* menu, int16_t id, Menu* out) {
  *out = Menu{};
  MemBlockRef group = mg_get_copy(menu->group, popup_tag_of(id));
  if (!group) return 0;
  // Holds the copied group until release below, so the early returns need no cleanup for it.
  MemBlockOwner owned(group);
  const win::HMENU handle = win::CreatePopupMenu();
  if (!handle) return 0;
  // Entries that are popups themselves are left out, their records with
  // them, so the copy's records and window items stay in step.
  std::vector<int16_t> nested;
  for_each_record(group, [&](int16_t item_id, const MenuItem&) {
    if (mg_item_length(group, popup_tag_of(item_id))) nested.push_back(item_id);
    return true;
  });
  // Removed after the walk rather than during it, the record and the nested group together.
  for (int16_t item_id : nested) {
    mg_remove(group, tag_of(item_id));
    mg_remove(group, popup_tag_of(item_id));
  }
  bool done = true;
  for_each_record(group, [&](int16_t item_id, const MenuItem& item) {
    done = append_window_item(handle, item_id, item);
    return done;
  });
  if (!done) {
    win::DestroyMenu(handle);
    return 0;
  }
  *out = Menu{.handle = handle, .group = owned.release(), .handler = menu->handler, .bar_width = 0};
  // Gives the copy its edges from 0 and sets bar_width, which was left at 0 above.
  lay_out(out);
  return 1;
}

void smenu_set_submenu(Menu* menu, int16_t id, Menu* sub) {
  MenuItem item;
  const int16_t position = smenu_position_of(menu, id);
  // Up to the successful ModifyMenu, each return leaves `sub` unchanged and with the caller; after
  // it, `sub` is emptied.
  if (position < 0 || !sub->handle || !read_item(menu->group, id, &item)) return;
  // The item's former popup goes with the change.
  if (!win::ModifyMenu(menu->handle, static_cast<win::UINT>(position),
                       win::MF_POPUP | win::MF_BYPOSITION | smenu_menu_flags(item.flags),
                       sub->handle, item.text))
    return;
  if (sub->group) {
    mg_set_var(&menu->group, popup_tag_of(id), sub->group,
               static_cast<uint16_t>(mg_size(sub->group)));
  } else {
    // Without a group for the new popup the old entry has to go, or find_key would still find the
    // former popup's shortcuts.
    mg_remove_var(&menu->group, popup_tag_of(id));
  }
  mg_free(sub->group);
  *sub = Menu{};
}

// --- Windows and the bar --------------------------------------------------------------------

void smenu_attach(const Menu* menu, win::HWND window) {
  if (window == wnd_main_window()) wnd_show_caption(1);
  // SetMenu does not destroy the window's former menu, so whoever owns that menu still has to free
  // it.
  win::SetMenu(window, menu->handle);
}

void smenu_detach(win::HWND window) { win::SetMenu(window, 0); }

// Needed after the items of an attached bar have changed, as Windows does not repaint the bar by
// itself.
void smenu_draw_bar(win::HWND window) { win::DrawMenuBar(window); }

win::HMENU smenu_get_window_menu(win::HWND window) { return win::GetMenu(window); }

void smenu_destroy_menu(win::HMENU menu) { win::DestroyMenu(menu); }

void smenu_show_bar(int16_t show, int16_t keep_size) {
  State& s = st();
  // Reduced to 0 or 1 so that the comparison with bar_shown below sees only real changes.
  show = show ? 1 : 0;
  const int16_t height = wnd_menu_bar_height();
  // With keep_size the window stays as it is and the origin moves down by the bar's height;
  // otherwise the origin is 0 and the window grows instead.
  screen_set_origin(0, show && keep_size ? height : 0);
  exmenu_attach_menu_bar(show);
  if (show != s.bar_shown) {
    if (!keep_size) {
      const win::HWND window = wnd_main_window();
      win::RECT rect;
      if (window) {
        win::GetWindowRect(window, &rect);
        // Applied only when the state changes, or a repeated show would add the height again. With
        // a bar of 20, a window 300 high becomes 320 when the bar is shown and 300 again when it
        // is hidden.
        const int grow = show ? height : -height;
        win::SetWindowPos(window, 0, 0, 0, rect.right - rect.left, rect.bottom - rect.top + grow,
                          win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
      }
    }
    if (win::trace_on("menu")) win::trace("menu", show ? "bar shown" : "bar hidden");
  }
  s.bar_shown = show;
}

int16_t smenu_bar_shown() { return st().bar_shown; }

// Each direction asked for has to reach the screen's size. On a 1920 x 1080 screen a stored
// rectangle of 1920 x 1000 gives 1 for horizontal alone and 0 for both. Size code 1 gives 1
// without a look at the rectangle.
int16_t smenu_covers_screen(int16_t vertical, int16_t horizontal) {
  if ((!vertical && !horizontal) || !wnd_piece_running()) return 0;
  const int16_t code = wnd_screen_size_code();
  if (code == 1) return 1;
  int16_t x = 0, y = 0, width = 0, height = 0;
  wnd_stored_rect(code, &x, &y, &width, &height);
  if (vertical && height < win::GetSystemMetrics(win::SM_CYSCREEN)) return 0;
  if (horizontal && width < win::GetSystemMetrics(win::SM_CXSCREEN)) return 0;
  return 1;
}

int16_t smenu_item_width(const char* text) {
  measure();
  const int16_t count = static_cast<int16_t>(std::strlen(text));
  // The margin counts on both sides: a text 30 wide with a margin of 7 gives 44.
  return static_cast<int16_t>(fontstk_text_width(0, kBarFont, text, count) + 2 * st().margin);
}

// An enabled, unchecked item gives 0, since MF_ENABLED and MF_UNCHECKED have no bits. With both
// flags set the result is 1 | 2 | 8 = 0xB.
win::UINT smenu_menu_flags(int16_t flags) {
  win::UINT out = 0;
  if (flags & SMENU_ITEM_DISABLED) out |= win::MF_GRAYED | win::MF_DISABLED;
  if (flags & SMENU_ITEM_CHECKED) out |= win::MF_CHECKED;
  return out;
}

int16_t smenu_bitmap_width() {
  system_bitmap();
  return st().bitmap_width;
}

int16_t smenu_item_margin() {
  measure();
  return st().margin;
}

int16_t smenu_baseline() {
  measure();
  return st().baseline;
}

// --- The system menu ------------------------------------------------------------------------

int16_t mnsys_init() {
  State& s = st();
  const win::HMENU system = win::GetSystemMenu(wnd_main_window(), win::FALSE);
  if (!system) return 0;
  system_bitmap();
  // A repeated call replaces the earlier copy, so a handle taken from mnsys_popup_copy before it
  // is no longer valid.
  if (s.popup_copy) win::DestroyMenu(s.popup_copy);
  s.popup_copy = win::CreatePopupMenu();
  if (!s.popup_copy) return 0;
  // The system menu outlives this call, so the command is looked up by id first and a second call
  // adds no second entry.
  if (win::GetMenuState(system, SMENU_ABOUT, win::MF_BYCOMMAND) == kNoItem) {
    char about[SMENU_TEXT_SIZE];
    strl_load_string(about, sizeof about, kAboutString, 0);
    if (!win::AppendMenu(system, win::MF_SEPARATOR, 0, nullptr) ||
        !win::AppendMenu(system, win::MF_STRING, SMENU_ABOUT, about))
      return 0;
  }
  const int count = win::GetMenuItemCount(system);
  for (int i = 0; i < count; ++i) {
    const win::UINT id = win::GetMenuItemID(system, i);
    const win::UINT state =
        win::GetMenuState(system, static_cast<win::UINT>(i), win::MF_BYPOSITION);
    // Stops at the first entry that opens a popup as well, since GetMenuItemID gives kNoItem for
    // it.
    if (id == kNoItem || state == kNoItem) break;
    char text[SMENU_TEXT_SIZE];
    win::GetMenuString(system, static_cast<win::UINT>(i), text, sizeof text, win::MF_BYPOSITION);
    // Keeps only the state bits that AppendMenu takes as item flags.
    const win::UINT kept =
        state & (win::MF_GRAYED | win::MF_DISABLED | win::MF_CHECKED | win::MF_SEPARATOR);
    if (!win::AppendMenu(s.popup_copy, kept, id, (kept & win::MF_SEPARATOR) ? nullptr : text))
      return 0;
  }
  return 1;
}

void mnsys_term() {
  State& s = st();
  // Menu items only refer to the bitmap and do not own it, so menus that show it should be gone by
  // now.
  if (s.bitmap) win::DeleteObject(s.bitmap);
  if (s.popup_copy) win::DestroyMenu(s.popup_copy);
  // The bar metrics go too: a new run measures them again.
  s = State{};
}

// The handle stays owned by the state; callers must not destroy it.
win::HMENU mnsys_popup_copy() { return st().popup_copy; }

win::HBITMAP mnsys_bitmap() { return system_bitmap(); }

// Works by position on the menu it is given. In a maximized window Restore is enabled, Minimize
// depends on its box, and Size, Move and Maximize are grey; in a minimized one Move and Restore
// are enabled.
void mnsys_init_popup(win::HMENU menu) {
  const win::HWND window = wnd_main_window();
  const win::DWORD style = wnd_style(window);
  const bool zoomed = win::IsZoomed(window) != 0;
  const bool iconic = win::IsIconic(window) != 0;
  const int count = win::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const win::UINT id = win::GetMenuItemID(menu, i);
    const win::UINT state = win::GetMenuState(menu, static_cast<win::UINT>(i), win::MF_BYPOSITION);
    if (id == kNoItem || state == kNoItem || (state & win::MF_SEPARATOR)) continue;
    bool enabled = true;
    switch (id) {
      case win::SC_SIZE:
        enabled = (style & win::WS_THICKFRAME) && !zoomed && !iconic;
        break;
      case win::SC_MINIMIZE:
        enabled = (style & win::WS_MINIMIZEBOX) && !iconic;
        break;
      case win::SC_MAXIMIZE:
        enabled = (style & win::WS_MAXIMIZEBOX) && !zoomed;
        break;
      case win::SC_MOVE:
        enabled = !zoomed;
        break;
      case win::SC_RESTORE:
        enabled = zoomed || iconic;
        break;
      // Other commands, such as Close and About, are enabled whatever the window's state.
      default:
        break;
    }
    win::EnableMenuItem(menu, static_cast<win::UINT>(i),
                        win::MF_BYPOSITION | (enabled ? win::MF_ENABLED : win::MF_GRAYED));
  }
}
