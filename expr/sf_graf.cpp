// The drawing and palette functions (expr/sf_graf.h).
#include "expr/sf_graf.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/files/xfsp.h"
#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "core/text/utl.h"
#include "core/world/nd.h"
#include "expr/eval.h"
#include "expr/sf_file.h"
#include "expr/value.h"
#include "ext/services.h"
#include "win/gdi/gdi.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/user.h"

namespace {

constexpr int16_t kLastX = 8297;
constexpr int16_t kLastY = 8298;
constexpr int16_t kErrorNotAvailable = 21;
constexpr int16_t kDamagedBlock = 5000;  // the module protocol's damaged state
constexpr uint16_t kShapeFlags = DOBJ_VISIBLE | DRAWMODE_BACKGROUND;
constexpr int16_t kZoomSteps = 23;
constexpr int16_t kZoomRects = 17;
constexpr int16_t kZoomTrail = 6;
constexpr uint32_t kZoomStepMs = 16;

// SetPalette's answers.
constexpr int32_t kPaletteNoWindow = 1;
constexpr int32_t kPaletteFailed = 2;
constexpr int32_t kPaletteMissing = 3;
constexpr int32_t kPaletteUnreadable = 4;

// The first bytes of a palette file worth reading: a bitmap's file and
// information headers and a full colour table (a RIFF palette takes less).
constexpr int32_t kRiffHeader = 20;
constexpr int32_t kRiffMaxPalette = 1028;
constexpr int32_t kBmpFileHeader = 14;
constexpr int32_t kBmpInfoHeader = 40;
constexpr int32_t kPaletteReadMax = kBmpFileHeader + kBmpInfoHeader + 256 * 4;

// A drag in progress: what the rubber band draws and where the shape goes.
struct Drag {
  bool active = false;
  SfgrafShape shape = SfgrafShape::line;
  NodeId icon = 0;
  win::POINT start{};
  win::POINT last{};
  bool drawn = false;  // a rubber band is on the window
  win::RECT limit{};   // every point is clamped into it; all zero when none
  win::HDC dc = 0;
  // The shape's own style: the piece's, or a negative pen's temporary one.
  // The band draws it in exclusive or; the piece's style stays as it is.
  GraphicStyle style{};
  bool took_hold = false;  // the drag put the flowline on hold
};

GraphicStyle default_style() {
  GraphicStyle style{};
  gfx_default_style(&style);
  return style;
}

struct State {
  GraphicStyle style = default_style();
  Drag drag;
};

State& st() {
  static State state;
  return state;
}

const char* shape_name(SfgrafShape shape) {
  switch (shape) {
    case SfgrafShape::line:
      return "line";
    case SfgrafShape::rect:
      return "box";
    case SfgrafShape::oval:
      return "circle";
  }
  return "";
}

void drag_release(win::POINT point);
void end_drag(const win::POINT* to);

// Ends a drag without a shape and gives the mouse back.
void drop_drag() {
  if (!st().drag.active) return;
  exclick_end_loan(drag_release);
  end_drag(nullptr);
}

// --- The style -------------------------------------------------------------------------------

int32_t SetMode(int16_t count, Value* a) {
  if (count < 1) return 0;
  const int32_t mode = ev_get_int(&a[0]) & 0xFF;
  if (mode <= GFX_INK_DEFAULT) st().style.ink_mode = static_cast<uint8_t>(mode);
  return 0;
}

int32_t SetFill(int16_t count, Value* a) {
  GraphicStyle& style = st().style;
  if (count >= 1) style.fill_on = ev_get_int(&a[0]) != 0 ? 1 : 0;
  if (count >= 2) style.fill_color = static_cast<uint32_t>(ev_get_int(&a[1]));
  return 0;
}

int32_t SetFrame(int16_t count, Value* a) {
  GraphicStyle& style = st().style;
  if (count >= 1) style.pen_on = ev_get_int(&a[0]) != 0 ? 1 : 0;
  if (count >= 2) style.pen_color = static_cast<uint32_t>(ev_get_int(&a[1]));
  return 0;
}

int32_t SetLine(int16_t count, Value* a) {
  if (count >= 1) st().style.arrows = static_cast<uint8_t>(ev_get_int(&a[0]) & 0xFF);
  return 0;
}

int32_t RGB(int16_t count, Value* a) {
  if (count < 3) return 0;
  const auto red = static_cast<uint32_t>(ev_get_int(&a[0]));
  const auto green = static_cast<uint32_t>(ev_get_int(&a[1]));
  const auto blue = static_cast<uint32_t>(ev_get_int(&a[2]));
  return static_cast<int32_t>(blue << 16 | ((green << 8) & 0xFFFF) | (red & 0xFF));
}

// The style a shape is drawn in. A pen of 0 or more sizes the current pen;
// a negative one gives a temporary style for this shape alone, leaving the
// current style as it was.
GraphicStyle pen_style(int32_t pen, SfgrafShape shape) {
  GraphicStyle& current = st().style;
  if (pen >= 0) {
    current.pen_width = current.pen_height = static_cast<int16_t>(pen & 0xFFFF);
    return current;
  }
  GraphicStyle style = current;
  style.ink_mode = GFX_INK_DEFAULT;
  if (shape == SfgrafShape::line) {
    style.fill_on = 0;
    style.pen_color = 0;
    style.pen_on = 1;
    style.pen_width = style.pen_height = 1;
  } else {
    style.fill_on = 1;
    style.fill_color = 0;
    style.pen_on = 0;
    style.pen_width = style.pen_height = 0;
  }
  return style;
}

// --- Shapes ----------------------------------------------------------------------------------

win::POINT point_of(const Value* x, const Value* y) {
  return {.x = sf_coordinate(ev_get_int(x)), .y = sf_coordinate(ev_get_int(y))};
}

// The shape's record in the style, added to the icon's drawing.
void make_shape(SfgrafShape shape, NodeId icon, win::POINT a, win::POINT b,
                const GraphicStyle& style) {
  win::RECT spanned;
  rect_from_points(a, b, &spanned);
  DisplayObject header{};
  header.flags = kShapeFlags;
  header.bounds = spanned;
  int32_t id = 0;
  if (shape == SfgrafShape::line) {
    LineObject line{};
    line.header = header;
    line.header.length = static_cast<int16_t>(sizeof line);
    line.header.proc = objline_proc;
    line.style = style;
    line.first = a;
    line.second = b;
    line.corner = rect_corner_of(a.y, a.x, b.y, b.x);
    id = sfgraf_draw_icon_graphics(&line.header, icon, DRAWMODE_BACKGROUND);
  } else {
    ShapeObject record{};
    record.header = header;
    record.header.length = static_cast<int16_t>(sizeof record);
    record.header.proc = shape == SfgrafShape::rect ? objrect_proc : objoval_proc;
    record.style = style;
    id = sfgraf_draw_icon_graphics(&record.header, icon, DRAWMODE_BACKGROUND);
  }
  if (win::trace_on("draw")) {
    win::trace("draw", "shape " + std::to_string(nd_id_world(icon)) + ":" +
                           std::to_string(nd_id_node(icon)) + " " + shape_name(shape) + " " +
                           std::to_string(a.x) + "," + std::to_string(a.y) + "," +
                           std::to_string(b.x) + "," + std::to_string(b.y) +
                           (id ? "" : " refused"));
  }
  exwind_update_screen();
  exvar_set_int(icon, kLastX, icon, b.x);
  exvar_set_int(icon, kLastY, icon, b.y);
}

int32_t draw_now(SfgrafShape shape, int16_t count, Value* a) {
  const NodeId icon = ev_sfunc_context_icon();
  // Without an icon no object would own the shape, nor erase it.
  if (count < 5 || !icon) return 0;
  const GraphicStyle style = pen_style(ev_get_int(&a[0]), shape);
  make_shape(shape, icon, point_of(&a[1], &a[2]), point_of(&a[3], &a[4]), style);
  return 0;
}

int32_t Line(int16_t count, Value* a) { return draw_now(SfgrafShape::line, count, a); }
int32_t Box(int16_t count, Value* a) { return draw_now(SfgrafShape::rect, count, a); }
int32_t Circle(int16_t count, Value* a) { return draw_now(SfgrafShape::oval, count, a); }

// --- Dragging --------------------------------------------------------------------------------

// A point of the mouse, in client coordinates, as a point of the drag: in
// presentation coordinates, as the drag's context and its shape use, and
// inside the limit.
win::POINT drag_point(win::POINT p) {
  screen_window_to_pres(&p);
  const win::RECT& r = st().drag.limit;
  if (!r.left && !r.top && !r.right && !r.bottom) return p;
  p.x = std::clamp(p.x, r.left, r.right);
  p.y = std::clamp(p.y, r.top, r.bottom);
  return p;
}

// The rubber band from the start to the point, in exclusive-or ink: drawn
// twice it is gone.
void draw_band(const Drag& d, win::POINT to) {
  GraphicStyle style = d.style;
  style.ink_mode = GFX_INK_XOR;
  const uint32_t colour = dobj_background_color();
  if (d.shape == SfgrafShape::line) {
    gfx_line(d.dc, &style, d.start, to, colour);
    return;
  }
  win::RECT r;
  rect_from_points(d.start, to, &r);
  if (d.shape == SfgrafShape::rect)
    gfx_rect(d.dc, &style, &r, colour);
  else
    gfx_oval(d.dc, &style, &r, colour);
}

void drag_move(win::POINT point) {
  Drag& d = st().drag;
  if (!d.active) return;
  const win::POINT p = drag_point(point);
  if (d.dc) {
    if (d.drawn) draw_band(d, d.last);
    draw_band(d, p);
    d.drawn = true;
  }
  d.last = p;
}

void drag_release(win::POINT point) {
  if (!st().drag.active) return;
  const win::POINT p = drag_point(point);
  end_drag(&p);
}

// Ends the drag, with its shape up to `to` when given: the last band is
// removed, the context goes back to the window, the shape is made and the
// flowline goes on, if the drag held it.
void end_drag(const win::POINT* to) {
  State& s = st();
  const Drag d = s.drag;
  if (d.dc) {
    if (to && d.drawn) draw_band(d, d.last);
    screen_release_dc(ex_input_state.pres_window, d.dc);
  }
  s.drag = Drag{};
  if (to) make_shape(d.shape, d.icon, d.start, *to, d.style);
  if (d.took_hold) exkernel_release_hold();
}

int32_t drag(SfgrafShape shape, int16_t count, Value* a) {
  State& s = st();
  const NodeId icon = ev_sfunc_context_icon();
  if (s.drag.active || count < 1 || !icon || !utl_mouse_still_down() ||
      !ex_input_state.pres_window || nd_is_branching(nd_id_world(icon), nd_id_node(icon)))
    return 0;
  Drag& d = s.drag;
  d.style = pen_style(ev_get_int(&a[0]), shape);
  d.active = true;
  d.shape = shape;
  d.icon = icon;
  if (count >= 5) {
    // The corners in either order make the same limit.
    rect_from_points(point_of(&a[1], &a[2]), point_of(&a[3], &a[4]), &d.limit);
  }
  win::POINT start{};
  uint32_t ticks = 0;
  uint32_t object = 0;
  exclick_get_last_click(&start, &ticks, &object);
  d.start = d.last = drag_point(start);
  d.dc = screen_get_dc(ex_input_state.pres_window);
  if (win::trace_on("draw")) {
    win::trace("draw", std::string("drag ") + shape_name(shape) + " from " +
                           std::to_string(d.start.x) + "," + std::to_string(d.start.y));
  }
  exclick_capture(drag_release, drag_move);
  d.took_hold = exkernel_hold() != 0;
  return 0;
}

int32_t DrawLine(int16_t count, Value* a) { return drag(SfgrafShape::line, count, a); }
int32_t DrawBox(int16_t count, Value* a) { return drag(SfgrafShape::rect, count, a); }
int32_t DrawCircle(int16_t count, Value* a) { return drag(SfgrafShape::oval, count, a); }

// --- ZoomRect --------------------------------------------------------------------------------

int32_t ZoomRect(int16_t count, Value* a) {
  const win::HWND window = ex_input_state.pres_window;
  if (count < 2 || !window) return 0;
  win::POINT from = point_of(&a[0], &a[1]);
  screen_pres_to_window(&from);
  win::ClientToScreen(window, &from);
  win::RECT client;
  win::GetClientRect(window, &client);
  win::POINT top_left{.x = client.left, .y = client.top};
  win::POINT bottom_right{.x = client.right, .y = client.bottom};
  win::ClientToScreen(window, &top_left);
  win::ClientToScreen(window, &bottom_right);
  const win::RECT to{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  if (win::trace_on("draw")) {
    win::trace("draw", "zoom " + std::to_string(from.x) + "," + std::to_string(from.y) + " -> " +
                           std::to_string(to.left) + "," + std::to_string(to.top) + "," +
                           std::to_string(to.right) + "," + std::to_string(to.bottom));
  }
  const win::HDC dc = win::CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return 0;
  const win::HGDIOBJ old_pen = win::SelectObject(dc, win::GetStockObject(win::BLACK_PEN));
  const win::HGDIOBJ old_brush = win::SelectObject(dc, win::GetStockObject(win::NULL_BRUSH));
  const int old_rop = win::SetROP2(dc, win::R2_NOT);
  uint32_t step_start = win::GetTickCount();
  for (int16_t i = 0; i < kZoomSteps; ++i) {
    if (i > 0) exclick_wait_since(step_start, kZoomStepMs);
    step_start = win::GetTickCount();
    if (i < kZoomRects) {
      const win::RECT r = sfgraf_zoom_rect(from, to, i);
      gfx_frame_rect(dc, &r);
    }
    if (i >= kZoomTrail) {
      const win::RECT r = sfgraf_zoom_rect(from, to, static_cast<int16_t>(i - kZoomTrail));
      gfx_frame_rect(dc, &r);
    }
  }
  win::SetROP2(dc, old_rop);
  win::SelectObject(dc, old_brush);
  win::SelectObject(dc, old_pen);
  win::DeleteDC(dc);
  return 0;
}

// --- Palettes --------------------------------------------------------------------------------

// The entries of the file named by the text: 0, or SetPalette's answer.
int32_t palette_of_file(const Value* file, std::vector<win::PALETTEENTRY>* entries) {
  char path[FSP_PATH_MAX] = {};
  if (!xfsp_value_to_dos_path(file, path, sizeof path) || !path[0]) return kPaletteFailed;
  // The file functions' gate, for a read: a place or name it refuses makes
  // no spec.
  if (sffile_check(path, SfFileUse::kRead)) return kPaletteFailed;
  FileSpecRoot* raw = nullptr;
  const int16_t error = fsp_new_from_path(path, &raw);
  FileSpecOwner spec(raw);
  if (error || !spec) return kPaletteFailed;
  if (!fs_exists(spec.get())) return kPaletteMissing;
  const FileHandle handle = fs_open(spec.get(), FS_OPEN_READ);
  if (!handle) return kPaletteMissing;
  std::vector<uint8_t> bytes(kPaletteReadMax);
  const int32_t read = fs_read(handle, bytes.data(), kPaletteReadMax, 0, 0);
  (void)fs_close(handle);
  if (read <= 0) return kPaletteUnreadable;
  return sfgraf_read_palette(bytes.data(), read, entries);
}

int32_t SetPalette(int16_t count, Value* a) {
  const win::HWND window = ex_input_state.pres_window;
  if (!window) return kPaletteNoWindow;
  if (count == 0) {
    win::SendMessage(window, POST_RESET_PALETTE, 0, 0);
    if (win::trace_on("draw")) win::trace("draw", "palette reset");
    return 0;
  }
  std::vector<win::PALETTEENTRY> entries;
  const int32_t answer = palette_of_file(&a[0], &entries);
  if (win::trace_on("draw")) {
    win::trace("draw", "palette " + std::to_string(entries.size()) + " entries -> " +
                           std::to_string(answer));
  }
  if (answer) return answer;
  const uint16_t flags = count >= 4 ? static_cast<uint16_t>(ev_get_int(&a[3]) & 0xFF) : 0;
  const MemBlockOwner logical(
      pal_logpalette_new(entries.data(), static_cast<int32_t>(entries.size())));
  if (!logical) return kPaletteFailed;
  const win::HPALETTE palette =
      win::CreatePalette(reinterpret_cast<const win::LOGPALETTE*>(logical.get()));
  if (!palette) return kPaletteFailed;
  const ColorAdopt adopt = flags & 2 ? COLOR_ADOPT_HANDLE : COLOR_COPY_ENTRIES;
  if (!color_set_palette(palette, 0, flags, adopt)) {
    win::DeleteObject(palette);
    return kPaletteFailed;
  }
  return 0;
}

// --- Not available ---------------------------------------------------------------------------

MemBlockRef PostPict(int16_t, Value*) {
  ev_error_word = kErrorNotAvailable;
  return nullptr;
}

const SfuncBinding kBindings[] = {
    {31052, sfunc_int(ZoomRect)},   {31088, sfunc_int(Line)},      {31089, sfunc_int(Box)},
    {31090, sfunc_int(Circle)},     {31092, sfunc_int(DrawLine)},  {31093, sfunc_int(DrawBox)},
    {31094, sfunc_int(DrawCircle)}, {31095, sfunc_int(SetMode)},   {31096, sfunc_int(SetFill)},
    {31097, sfunc_int(SetFrame)},   {31098, sfunc_int(SetLine)},   {31099, sfunc_int(RGB)},
    {31100, sfunc_int(SetPalette)}, {31184, sfunc_text(PostPict)},
};

}  // namespace

const SfuncBinding* sfgraf_bindings(int* count) {
  if (count) *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}

void sfgraf_reset_state() {
  State& s = st();
  drop_drag();
  s.style = default_style();
}

void sfgraf_save_state(uint8_t out[SFGRAF_STATE_SIZE]) {
  // A drag's temporary style is never current, so never saved.
  gfx_style_store(out, st().style);
}

int16_t sfgraf_restore_state(const uint8_t block[SFGRAF_STATE_SIZE]) {
  State& s = st();
  drop_drag();
  const GraphicStyle stored = gfx_style_load(block);
  // SetLine stores any arrows byte; the ink and the switches have their
  // limits.
  const bool sound = stored.ink_mode <= GFX_INK_DEFAULT &&
                     (stored.fill_on == 0 || stored.fill_on == 1) &&
                     (stored.pen_on == 0 || stored.pen_on == 1);
  if (!sound) {
    s.style = default_style();
    if (win::trace_on("draw")) win::trace("draw", "damaged style: default taken");
    return kDamagedBlock;
  }
  s.style = stored;
  return 0;
}

const GraphicStyle& sfgraf_style() { return st().style; }

int16_t sfgraf_dragging() { return st().drag.active ? 1 : 0; }

int32_t sfgraf_draw_icon_graphics(const DisplayObject* shape, NodeId icon, int16_t display_flags) {
  if (!shape || shape->length < static_cast<int16_t>(sizeof(DisplayObject)) || !icon) return 0;
  DisplayObject* object = exfcnpic_get_object(icon, display_flags);
  if (!object) return 0;
  std::vector<uint8_t> copy(reinterpret_cast<const uint8_t*>(shape),
                            reinterpret_cast<const uint8_t*>(shape) + shape->length);
  auto* record = reinterpret_cast<DisplayObject*>(copy.data());
  dobj_send(record, DOM_INVAL_DRAW, nullptr);
  DomMessage m{};
  dobj_send(record, DOM_GET_BOUNDS, &m);
  DmList nested = dobj_group_list(object);
  const int32_t id = dml_add(&nested, record);
  dobj_group_set_list(object, nested);
  if (id) {
    if (rect_is_empty(object->bounds)) {
      object->bounds = m.rect;
    } else if (!rect_is_empty(m.rect)) {
      object->bounds.left = std::min(object->bounds.left, m.rect.left);
      object->bounds.top = std::min(object->bounds.top, m.rect.top);
      object->bounds.right = std::max(object->bounds.right, m.rect.right);
      object->bounds.bottom = std::max(object->bounds.bottom, m.rect.bottom);
    }
    const int16_t sequence = exseq_get_node_seq(icon);
    exobj_set_sequence(object, sequence);
    if (!nd_is_branching(nd_id_world(icon), nd_id_node(icon)) && sequence == exseq_counter())
      exseq_next();
  }
  dml_unlock(dobj_presentation_list());
  return id;
}

win::RECT sfgraf_zoom_rect(win::POINT from, const win::RECT& to, int16_t i) {
  const int32_t g = i * (i + 1) / 2;
  auto step = [g](int32_t start, int32_t end) {
    return static_cast<int16_t>(start + (end - start) * g / 136);
  };
  return {step(from.x, to.left), step(from.y, to.top), step(from.x, to.right),
          step(from.y, to.bottom)};
}

int16_t sfgraf_read_palette(const uint8_t* bytes, int32_t size,
                            std::vector<win::PALETTEENTRY>* out) {
  out->clear();
  if (!bytes || size <= 0) return kPaletteUnreadable;
  if (size >= kRiffHeader && !std::memcmp(bytes, "RIFF", 4) && !std::memcmp(bytes + 8, "PAL ", 4) &&
      !std::memcmp(bytes + 12, "data", 4)) {
    const int32_t read = std::min(size - kRiffHeader, kRiffMaxPalette);
    if (read <= 7) return kPaletteUnreadable;
    const uint8_t* logical = bytes + kRiffHeader;
    const int32_t count = le16_get(logical + 2);
    // The count is trusted only as far as the entries read reach. A palette
    // of none reads, but no palette can be made of it.
    if (count > 256 || count > (read - 4) / 4) return kPaletteUnreadable;
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* e = logical + 4 + 4 * i;
      out->push_back({.peRed = e[0], .peGreen = e[1], .peBlue = e[2], .peFlags = e[3]});
    }
    return 0;
  }
  if (size >= kBmpFileHeader + kBmpInfoHeader && bytes[0] == 'B' && bytes[1] == 'M' &&
      le32_get(bytes + kBmpFileHeader) == static_cast<uint32_t>(kBmpInfoHeader)) {
    const uint8_t* header = bytes + kBmpFileHeader;
    const int32_t count = dib_color_count(header, size - kBmpFileHeader);
    const int32_t table = kBmpFileHeader + kBmpInfoHeader;
    // The colour table must lie inside what the file holds; a bitmap without
    // one (24 bits) reads as a palette of none.
    if (count < 0 || count > 256 || table + 4 * count > size) return kPaletteUnreadable;
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* q = bytes + table + 4 * i;
      out->push_back({.peRed = q[2], .peGreen = q[1], .peBlue = q[0], .peFlags = 0});
    }
    return 0;
  }
  return kPaletteUnreadable;
}
