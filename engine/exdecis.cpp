#include "engine/exdecis.h"

#include "core/world/nd.h"
#include "engine/exdata.h"
#include "engine/exobj.h"

namespace {

// Visits the paths of the Decision icon in order; the walk is bounded so
// that a damaged sibling chain cannot run away.
template <typename Visit>
void each_path(NodeId icon, Visit visit) {
  if (!icon || !nd_is_valid(icon) || nd_type(icon) != ND_DECISION) return;
  int32_t left = exobj_walk_budget(icon);
  for (NodeId path = nd_list_first(nd_id_world(icon), nd_id_node(icon), ND_LIST_CHILDREN);
       path && left-- > 0; path = nd_next(path))
    visit(path);
}

}  // namespace

void exdecis_reset_paths(NodeId icon) {
  each_path(icon, [](NodeId path) { exdata_set_field(path, EXDATA_FIELD_UNTAKEN, 1); });
}

int16_t exdecis_count_untaken(NodeId icon) {
  int16_t n = 0;
  each_path(icon, [&n](NodeId path) {
    if (exdata_get_field(path, EXDATA_FIELD_UNTAKEN)) ++n;
  });
  return n;
}
