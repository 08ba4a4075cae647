// The Display icon: showing an icon's stored picture as one engine object
// of kind 0, a group whose nested list holds the picture's text objects;
// its sequence number, layer and position; the pending layer of
// LayerDisplay; the content class procedure that draws and hit-tests the
// picture; and the kind-10 object that collects the drawings of the drawing
// functions. The same showing serves the background display of
// Interaction icons and DisplayIcon.
//
// Until the extension layer, the motion module and the sprites are built, a
// picture's OLE and media records are skipped, the motion module's
// positionings (kinds 2-4) leave the object where it is and a Sprite icon
// shows nothing; each reports itself once on the "stub" channel. The
// objects' lines on the "display" channel are the engine objects' own.
#pragma once
#include <cstdint>

#include "core/mem/dml.h"
#include "core/store/rm.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "engine/exkernel.h"
#include "engine/services.h"

// --- The display-content object ----------------------------------------------------

// The class data after the group's nested list: the picture's frame, the
// frame at the previous move, the offset of the stored picture and whether
// the picture is opaque, 11 little-endian words. The record ends with the
// engine's trailer. In memory the record is 84 bytes before the trailer
// (the 38-byte header and the nested list header hold pointers).
#pragma pack(push, 2)
struct ExDispContentData {
  win::RECT frame;     // where the picture's frame lies now
  win::RECT previous;  // the frame when the object was last moved
  win::POINT offset;   // the stored frame's top-left (the picture's own coordinates)
  int16_t opaque;      // 1: the picture covers its frame (common byte 3 bit 3)
};
#pragma pack(pop)
static_assert(sizeof(ExDispContentData) == 22);
inline constexpr int32_t EXDISP_CONTENT_DATA_OFFSET = GRPOBJ_RECORD_SIZE;
inline constexpr int32_t EXDISP_CONTENT_RECORD_SIZE =
    EXDISP_CONTENT_DATA_OFFSET + static_cast<int32_t>(sizeof(ExDispContentData));
// The drawing-function object: a bare group record.
inline constexpr int32_t EXFCNPIC_RECORD_SIZE = GRPOBJ_RECORD_SIZE;

// The class data of a display-content object read from its words, and its
// writing back.
ExDispContentData exdisp_content_data(const DisplayObject* object);
void exdisp_set_content_data(DisplayObject* object, const ExDispContentData& data);

// Flags of exdisp_show.
inline constexpr int16_t EXDISP_SHOW_REUSE_SEQUENCE = 1;  // keep the icon's live number
inline constexpr int16_t EXDISP_SHOW_REDRAW = 2;          // erase and draw again (a transition)
inline constexpr int16_t EXDISP_SHOW_RELAYER = 4;         // re-layer an existing object
inline constexpr int16_t EXDISP_SHOW_EXECUTE = EXDISP_SHOW_REDRAW | EXDISP_SHOW_RELAYER;

// Icon attributes a display reads.
inline constexpr int16_t EXDISP_ATTR_LAYER = 1044;  // the layer expression
inline constexpr int16_t EXDISP_ATTR_X = 1025;      // the position's expressions
inline constexpr int16_t EXDISP_ATTR_Y = 1026;
inline constexpr int16_t EXDISP_FIELD_TRANSITION = ND_FIELD_COMMON_BYTES + 2;  // 1 byte
inline constexpr uint16_t EXDISP_PROP_OFFSET = 5;     // 32-bit: x in the low word, y in the high
inline constexpr uint16_t EXDISP_PROP_RELATIVE = 12;  // node number, kind, x, y offsets
// Computed flags of a node (nd_get_attr with field 0).
inline constexpr int16_t EXDISP_COMPUTED_POSITIONING = 5;
inline constexpr int16_t EXDISP_COMPUTED_NO_AUTO_ERASE = 9;
inline constexpr int16_t EXDISP_COMPUTED_ON_TOP = 10;

// --- The icon ------------------------------------------------------------------------

// The handler of type 1: NODE_EXECUTE shows the icon with flags 6; 0.
int16_t exnodes_display_icon(NodeMessage* message);
// Shows the icon (EXDISP_SHOW_*): the sequence number used, 0 when nothing
// was shown.
int16_t exdisp_show(NodeId icon, int16_t flags);
// A new display-content object of the kind for the icon, built from its
// content record: its record id, 0 when none was made.
int32_t exdisp_create(int16_t kind, NodeId icon);
// Fills the nested list from the picture: its texts become text objects,
// numbered in order, their bounds added to *bounds. `record` is the
// picture's record (its slot gives the texts' styles). 0 or an error.
int16_t exdisp_build_picture(uint8_t* picture, RecordId record, DmList* nested, win::RECT* bounds,
                             NodeId icon, int16_t transparent, uint16_t draw_mode);
// Refreshes the embedded values of the nested texts; the bounds become the
// frame's union with theirs.
void exdisp_update_embedded(DisplayObject* object, NodeId icon);

// What exdisp_position reads and answers.
struct ExDispPosition {
  NodeId icon;
  DisplayObject* object;  // the display-content object
  win::POINT point;       // out: where the object's centre goes
};
// 1 when the icon places the object itself (the point is then its centre);
// 0 otherwise, with the point of an object it is placed relative to when
// it names one.
int16_t exdisp_position(ExDispPosition* request);

// DisplayIcon (services.h exdisp_display_icon): the icon's kind-0 object
// refreshed, else the icon shown with flags 0.

// The trigger of a display's embedded value: the changed item is sent to
// the icon's kind-0 object.
void exdisp_trigger(NodeId icon, int16_t watch_class, int32_t item);

// Layers (services.h): exdisp_clamp_layer, exdisp_get_layer,
// exdisp_set_pending_layer.
void exdisp_get_pending_layer(NodeId* icon, int32_t* layer);

// --- Class procedures ------------------------------------------------------------------

int32_t exdisp_content_proc(DisplayObject* object, int16_t code, DomMessage* message);
// exfcnpic_get_object (services.h): the icon's kind-10 object, made when
// missing with the display flags given, returned with the list locked.
int32_t exfcnpic_proc(DisplayObject* object, int16_t code, DomMessage* message);

// Binds the type-1 handler, registers the class procedures with the display
// and the engine objects; done at start-up, and again harmlessly by tests.
void exdisp_init();
// Drops the pending layer and the drawing object's remembered child; for
// tests and a new run.
void exdisp_reset();
