// The icon functions and GoTo (expr/sf_icon.h).
#include "expr/sf_icon.h"

#include <string>

#include "core/frame/open.h"
#include "core/mem/stub.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "display/services.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/sfunc.h"
#include "expr/value.h"

namespace {

// The system's own icons: the root and the nodes the system keeps.
constexpr int16_t kLastSystemNode = 6;
// The strings of the icon type names, type 1 first.
constexpr int kTypeNames = 6972;
constexpr int16_t kLastType = ND_SPRITE;
// The engine's object kinds: an icon's own display, the drawings of a Calc.
constexpr int16_t kKindContent = 0;
constexpr int16_t kKindDrawing = 10;
// Restacked over equal layers, as a new display is stacked.
constexpr int16_t kLayerOverEqual = 1;
// The Decision icon's branching setting; 1 repeats until every path is taken.
constexpr int16_t kFieldBranching = ND_FIELD_COMMON_BITS;
constexpr int16_t kBitsBranching = nd_bits(0x18, 3);
constexpr int16_t kBranchUntilAllTaken = 1;
// Field 4 of a path's flags: not yet taken.
constexpr int16_t kFieldUntaken = 4;
constexpr NodeId kAllIcons = 0xFFFFFFFF;

NodeId icon_of(const Value* a) { return static_cast<NodeId>(ev_get_int(a)); }

bool valid(NodeId icon) { return icon && nd_is_valid(icon); }

bool user_icon(NodeId icon) { return valid(icon) && nd_id_node(icon) > kLastSystemNode; }

// The list an optional selector names: 0 for a selector that names none.
int16_t list_of(int16_t count, const Value* a, int16_t index) {
  if (count <= index) return ND_LIST_CHILDREN;
  const int32_t selector = ev_get_int(&a[index]);
  switch (selector) {
    case 0:
      return ND_LIST_CHILDREN;
    case 1:
      return ND_LIST_FRAMEWORK_A;
    case 2:
      return ND_LIST_FRAMEWORK_B;
    default:
      return 0;
  }
}

bool shows_display(int16_t type) {
  return type == ND_DISPLAY || type == ND_INTERACTION || type == ND_MOVIE || type == ND_SPRITE;
}

std::string title_of(NodeId icon) {
  char buffer[ND_TITLE_MAX] = {};
  title_get(icon, buffer, sizeof buffer);
  return buffer;
}

// --- Walking the tree ---------------------------------------------------------------------

int32_t IconNext(int16_t, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  return valid(icon) ? static_cast<int32_t>(nd_next(icon)) : 0;
}

int32_t IconPrev(int16_t, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  return valid(icon) ? static_cast<int32_t>(nd_prev(icon)) : 0;
}

int32_t IconParent(int16_t, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  return valid(icon) ? static_cast<int32_t>(nd_parent(nd_id_world(icon), nd_id_node(icon))) : 0;
}

int32_t IconNumChildren(int16_t count, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  const int16_t list = list_of(count, a, 1);
  if (!valid(icon) || !list) return 0;
  return nd_list_count(nd_id_world(icon), list, nd_id_node(icon));
}

int32_t IconFirstChild(int16_t count, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  const int16_t list = list_of(count, a, 1);
  if (!valid(icon) || !list) return 0;
  return static_cast<int32_t>(nd_list_first(nd_id_world(icon), nd_id_node(icon), list));
}

int32_t IconLastChild(int16_t count, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  const int16_t list = list_of(count, a, 1);
  if (!valid(icon) || !list) return 0;
  const int16_t n = nd_list_count(nd_id_world(icon), list, nd_id_node(icon));
  return n > 0 ? static_cast<int32_t>(nd_list_nth(n, icon, list)) : 0;
}

// The climb to the parent is bounded by the world's node count, so that a
// cycle of parent links in a damaged piece ends.
int32_t ChildIDToNum(int16_t count, Value* a) {
  const NodeId parent = icon_of(&a[0]);
  NodeId child = icon_of(&a[1]);
  const int16_t list = list_of(count, a, 2);
  if (!valid(parent) || !valid(child) || !list) return 0;
  int32_t left = nd_node_count(nd_id_world(child));
  for (;;) {
    const NodeId up = nd_parent(nd_id_world(child), nd_id_node(child));
    if (up == parent) break;
    if (!up || --left <= 0) return 0;
    child = up;
  }
  if (nd_list_of(parent, nd_id_world(child), nd_id_node(child)) != list) return 0;
  const int16_t n = nd_list_count(nd_id_world(parent), list, nd_id_node(parent));
  for (int16_t i = 1; i <= n; ++i)
    if (nd_list_nth(i, parent, list) == child) return i;
  return 0;
}

int32_t ChildNumToID(int16_t count, Value* a) {
  const NodeId parent = icon_of(&a[0]);
  const int32_t n = ev_get_int(&a[1]);
  const int16_t list = list_of(count, a, 2);
  if (!valid(parent) || !list || n <= 0 || n > INT16_MAX) return 0;
  return static_cast<int32_t>(nd_list_nth(static_cast<int16_t>(n), parent, list));
}

// --- Types and titles ---------------------------------------------------------------------

int32_t IconType(int16_t, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  return valid(icon) ? nd_type(icon) : 0;
}

MemBlockRef IconTypeName(int16_t, Value* a) {
  const int32_t type = ev_get_int(&a[0]);
  char name[64] = {};
  if (type >= 1 && type <= kLastType)
    strl_load_string(name, sizeof name, kTypeNames, static_cast<int>(type - 1));
  return strl_dup(name);
}

MemBlockRef IconTitle(int16_t, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  return strl_dup(user_icon(icon) ? title_of(icon).c_str() : "");
}

// --- The icon log -------------------------------------------------------------------------

int32_t IconLogID(int16_t count, Value* a) {
  if (count < 1) return static_cast<int32_t>(exkernel_icon_log_get(0));
  const int32_t n = ev_get_int(&a[0]);
  if (n < 0 || n > exkernel_get_icon_log_size()) return 0;
  return static_cast<int32_t>(exkernel_icon_log_get(static_cast<int16_t>(n)));
}

MemBlockRef IconLogTitle(int16_t count, Value* a) {
  int32_t from = count >= 1 ? ev_get_int(&a[0]) : 0;
  int32_t to = count >= 2 ? ev_get_int(&a[1]) : from;
  const int32_t size = exkernel_get_icon_log_size();
  if ((from < 0 && to < 0) || (from > size && to > size)) return strl_dup("");
  auto clamp = [size](int32_t v) { return v < 0 ? 0 : v > size ? size : v; };
  from = clamp(from);
  to = clamp(to);
  const int32_t step = from <= to ? 1 : -1;
  std::string text;
  bool first = true;
  for (int32_t k = from;; k += step) {
    const NodeId icon = exkernel_icon_log_get(static_cast<int16_t>(k));
    if (icon) {
      if (!first) text += '\r';
      text += title_of(icon);
      first = false;
    }
    if (k == to) break;
  }
  return strl_dup(text.c_str());
}

// --- Showing, erasing and layering --------------------------------------------------------

// A display may run embedded expressions that call DisplayIcon again.
bool displaying = false;

void display_icon(NodeId icon) {
  if (displaying || !user_icon(icon)) return;
  displaying = true;
  switch (nd_type(icon)) {
    case ND_DISPLAY:
    case ND_INTERACTION:
      exdisp_display_icon(icon);
      break;
    case ND_MOVIE:
      stub_note("DisplayIcon of a Movie icon");  // waits for the movies
      break;
    case ND_SPRITE:
      stub_note("DisplayIcon of a Sprite icon");  // waits for the sprites
      break;
    default:
      break;
  }
  displaying = false;
}

int32_t DisplayIcon(int16_t, Value* a) {
  display_icon(icon_of(&a[0]));
  return 0;
}

// A display made here is left out of erasing by sequence and by layer.
int32_t DisplayIconNoErase(int16_t, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  if (!user_icon(icon)) return 0;
  const bool had = exobj_exists(kKindContent, icon) != 0;
  display_icon(icon);
  if (had || !shows_display(nd_type(icon))) return 0;
  if (DisplayObject* object = exobj_find(kKindContent, icon)) {
    exobj_set_in_display(object, 0);
    dml_unlock(dobj_presentation_list());
  }
  return 0;
}

int32_t EraseAll(int16_t, Value*) {
  exwind_deactivate_all();
  return 0;
}

int32_t EraseIcon(int16_t, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  if (icon == kAllIcons) return EraseAll(0, nullptr);
  if (!user_icon(icon) || icon == exkernel_current_icon) return 0;
  exobj_erase(icon, nd_type(icon) == ND_CALC ? kKindDrawing : kKindContent);
  return 0;
}

int32_t LayerDisplay(int16_t count, Value* a) {
  const NodeId icon = count >= 2 ? icon_of(&a[1]) : exkernel_current_icon;
  if (!user_icon(icon)) return 0;
  const int16_t type = nd_type(icon);
  if (!shows_display(type)) return 0;
  const int16_t layer = exdisp_clamp_layer(icon, ev_get_int(&a[0]));
  if (icon == exkernel_current_icon) {
    // The display being made takes the layer when it is stacked.
    if (type == ND_MOVIE)
      stub_note("LayerDisplay of a Movie icon");  // waits for the movies
    else
      exdisp_set_pending_layer(icon, layer);
    return 0;
  }
  if (!exobj_exists(kKindContent, icon)) {
    if (type == ND_MOVIE)
      stub_note("LayerDisplay of a Movie icon");  // waits for the movies
    else if (type == ND_SPRITE)
      stub_note("LayerDisplay of a Sprite icon");  // waits for the sprites
    return 0;
  }
  if (type != ND_MOVIE) {
    if (DisplayObject* object = exobj_find(kKindContent, icon))
      exobj_switch_draw_mode(object, exdisp_draw_mode(icon, layer));
  }
  exobj_set_layer(kKindContent, icon, layer, kLayerOverEqual);
  exwind_update_screen();
  return 0;
}

// --- Decisions ----------------------------------------------------------------------------

void make_available(NodeId path) { exdata_set_field(path, kFieldUntaken, 1); }

int32_t ReplaceSelection(int16_t count, Value* a) {
  if (count >= 1) {
    const NodeId icon = icon_of(&a[0]);
    if (!user_icon(icon)) return 0;
    if (nd_type(icon) == ND_DECISION)
      exdecis_reset_paths(icon);
    else if (nd_parent_is_decision(nd_id_world(icon), nd_id_node(icon)))
      make_available(icon);
    return 0;
  }
  const NodeId decision = exkernel_current_decision();
  if (!valid(decision)) {
    stub_note("ReplaceSelection without a current decision");  // waits for the decisions
    return 0;
  }
  const NodeId path = exbrdata_get_selected(decision);
  if (!valid(path)) return 0;
  const int32_t branching =
      nd_get_attr(nd_id_world(decision), nd_id_node(decision), kFieldBranching, kBitsBranching);
  if (exdecis_count_untaken(decision) > 0 || branching != kBranchUntilAllTaken)
    make_available(path);
  else
    exdecis_reset_paths(decision);
  return 0;
}

// --- Flow ---------------------------------------------------------------------------------

// The flow goes on at the icon after the current step, so the expression
// ends here; the icon being executed is no jump and the expression goes on.
int32_t GoTo(int16_t, Value* a) {
  const NodeId icon = icon_of(&a[0]);
  if (!user_icon(icon) || icon == exkernel_current_icon) return 0;
  EngineCommand command = {};
  command.kind = CMD_GOTO;
  command.node = icon;
  exkernel_post_command(&command);
  return sfunc_posted();
}

const SfuncBinding kBindings[] = {
    {31078, sfunc_int(GoTo)},
    {31110, sfunc_text(IconTitle)},
    {31112, sfunc_int(ReplaceSelection)},
    {31113, sfunc_int(DisplayIcon)},
    {31114, sfunc_int(EraseAll)},
    {31115, sfunc_text(IconLogTitle)},
    {31116, sfunc_int(EraseIcon)},
    {31117, sfunc_int(LayerDisplay)},
    {31118, sfunc_int(DisplayIconNoErase)},
    {31133, sfunc_int(IconLogID)},
    {31149, sfunc_int(IconNext)},
    {31150, sfunc_int(IconPrev)},
    {31151, sfunc_int(IconNumChildren)},
    {31152, sfunc_int(IconFirstChild)},
    {31153, sfunc_int(IconLastChild)},
    {31154, sfunc_int(IconParent)},
    {31155, sfunc_int(ChildIDToNum)},
    {31156, sfunc_int(ChildNumToID)},
    {31157, sfunc_text(IconTypeName)},
    {31168, sfunc_int(IconType)},
};

}  // namespace

const SfuncBinding* sficon_bindings(int* count) {
  if (count) *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}
