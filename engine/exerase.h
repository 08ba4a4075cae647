// Erasing: the Erase icon (type 3) and the automatic erasing of the
// displays of a container's branches when the flow leaves a branch, leaves
// the container or jumps into it. Both work on engine objects
// (engine/exobj.h) by display sequence number (engine/exseq.h): a branch's
// displays are the objects numbered from its first display up to the next
// kept display. A container keeps an erase state (a bit for each erase option
// whose branch left displays behind) and an erase list of deferred displays
// (entries sequence x 4 + option) in its run record (engine/exdata.h).
//
// The stepper keeps one pending erase: the displays of a perpetually called
// icon whose erasing waits after its return; it lives here with the rest.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "engine/exkernel.h"
#include "engine/services.h"

// Erase modes of exerase_container: a display with option k goes in mode m
// when k <= m; option 3 never goes automatically.
inline constexpr int16_t EXERASE_CONTAINER_FIRST = 1;  // a jump with erasing enters the container
inline constexpr int16_t EXERASE_CONTAINER_LEAVE = 2;  // the container is left
inline constexpr int16_t EXERASE_OPTION_KEEP = 3;

// The erase kind of an Erase icon (common byte 1 bits 5-7).
enum EraseKind : int16_t {
  ERASE_LISTED = 0,          // the listed objects
  ERASE_ALL_BUT_LISTED = 1,  // every object but the listed ones
  ERASE_EVERYTHING = 2,      // every engine object
};

// Property item 11 of an Erase icon: entries of 4 bytes, little-endian.
inline constexpr uint16_t EXERASE_PROP_LIST = 11;
inline constexpr int32_t EXERASE_LIST_ENTRY_SIZE = 4;

// One entry of an Erase icon's list, node number in the icon's own world.
struct EraseListEntry {
  int16_t node;
  int16_t kind;
};

// --- The Erase icon ------------------------------------------------------------------------

// The handler of icon type 3: acts on NODE_EXECUTE; answers 0.
int16_t exnodes_erase_icon(NodeMessage* message);
// The entries of an Erase icon's list (whole 4-byte entries; a tail is
// ignored) copied into out, at most room of them: the count in the item.
int16_t exerase_read_list(NodeId erase_icon, EraseListEntry* out, int16_t room);
// Erases every engine object that is not in the list (node numbers of the
// Erase icon's world); kind-7 objects lose their menu entry instead. With the
// erase flag 0 nothing is erased. Answers the count of objects concerned.
int16_t exerase_all_but(NodeId erase_icon, const EraseListEntry* list, int16_t count,
                        int16_t erase);

// --- Options, states and lists -------------------------------------------------------------

// The node's erase option 0..3.
int16_t exerase_option(NodeId node);
// 1 when the node has a live display number below the counter.
int16_t exerase_has_live_display(NodeId node);
// Sets bit option of the container's erase state.
void exerase_mark_option(NodeId container, int16_t option);
// The child of the container on the path to the node, 0 when not below it.
NodeId exerase_child_toward(NodeId container, NodeId node);
// The highest live display number in the node's subtree (the node included).
int16_t exerase_max_sequence(NodeId node);
// The lowest non-erased number of the set's entries (sequence x 4 +
// option) that is at least the given one; 0 when none.
int16_t exerase_lowest_kept(MemBlockRef set, int16_t sequence);
// Erase state 0 and erase list dropped.
void exerase_forget(NodeId container);

// --- Automatic erasing ---------------------------------------------------------------------

// After a child of the container has finished.
void exerase_branch_left(NodeId container, NodeId child);
// The erase pass of a container in the mode (EXERASE_CONTAINER_*).
void exerase_container(NodeId container, int16_t mode);
// Stops the playing sound and video when its icon lies inside the
// container and its branch's option goes in the mode.
void exerase_stop_media_inside(NodeId container, int16_t mode);
// Defers the node's display to the container; defers a range starting at
// a sequence number with an option.
void exerase_defer(NodeId container, NodeId node);
void exerase_defer_range(NodeId container, int16_t sequence, int16_t option);
// The nearest Interaction, Decision or Framework enclosing the position,
// 0 at the end of the piece or at the root.
NodeId exerase_innermost_container();
// When a response is matched: erases what the innermost container deferred
// for the node's subtree in option 1.
void exerase_erase_deferred_now(NodeId node);

// --- The pending erase ---------------------------------------------------------------------

// After a perpetual call to the node returned: erases its displays at once,
// keeps them pending, or defers them, by its erase option.
void exerase_after_perpetual_return(NodeId called);
// Remembers the node's displays (from its live number to counter - 1) as the
// pending erase, replacing an earlier one.
void exerase_set_pending(NodeId node);
// The pending erase's node, 0 when none.
NodeId exerase_pending_node();
// Carries the pending erase out, when there is one, and forgets it.
void exkernel_do_pending_erase();
// Forgets the pending erase without erasing (the stepper's reset).
void exerase_clear_pending();
