// Responses: the children of an Interaction icon. A response's node class
// is its type; a table of handlers, one per type, answers the messages that
// the interaction, judging and the watchers of expressions send. A
// broadcast sends one message to every response of an interaction and does
// the interaction-wide work (the text-entry field, hot-key lists, menus).
// Perpetual responses stay set up after their interaction is left, in the
// perpetual set (module 5), until the container around them is left for
// good.
#pragma once
#include <cstdint>

#include "engine/exjudge.h"
#include "engine/exmodule.h"
#include "engine/services.h"

// Response types: the 4-bit node class of a response.
enum ResponseType : int16_t {
  RESP_TEXT_ENTRY = 2,
  RESP_HOT_SPOT = 3,
  RESP_TARGET_AREA = 4,
  RESP_PULLDOWN = 5,
  RESP_KEYPRESS = 6,
  RESP_BUTTON = 7,
  RESP_CONDITIONAL = 8,
  RESP_TIME_LIMIT = 9,
  RESP_TRIES_LIMIT = 10,
  RESP_HOT_OBJECT = 11,
  RESP_EVENT = 12,
};
// The table covers every 4-bit class; classes 0, 1 and 13-15 have no handler.
inline constexpr int16_t RESP_TABLE_SLOTS = 16;

// Message codes (7, 8 and 13 are not sent).
enum ResponseMessageCode : int16_t {
  RMSG_SETUP = 0,
  RMSG_CLEANUP = 1,
  RMSG_AFTER_MATCH = 2,
  RMSG_RESETUP = 3,
  RMSG_ENABLE = 4,
  RMSG_DISABLE = 5,
  RMSG_TEST = 6,
  RMSG_MATCHED = 9,
  RMSG_ERASE = 10,
  RMSG_SUSPEND = 11,
  RMSG_RESUME = 12,
  RMSG_RESETUP_RETURN = 14,
  RMSG_AREA_CHANGED = 15,
  RMSG_CONDITION_CHANGED = 16,
};

// Per-broadcast context, passed to the handlers as the message's argument.
struct ResponseBroadcast {
  int16_t code = 0;
  NodeId interaction = 0;
  int16_t pulldowns = 0;
  int16_t perpetual_pulldowns = 0;
  int16_t perpetual_registered = 0;
  int16_t cursor_areas = 0;  // counter of registered cursor areas
  int16_t has_text_entry = 0;
  int16_t all_perpetual = 1;
};

// One message to a response; zeroed before each send.
struct ResponseMessage {
  int16_t code = 0;
  NodeId node = 0;           // the interaction
  JudgeInput input;          // RMSG_TEST only; kind = the type tested under
  int16_t result = 0;        // RMSG_TEST, RMSG_MATCHED: 1 yes, 0 no
  void* argument = nullptr;  // ResponseBroadcast*; RMSG_CONDITION_CHANGED: const Value*
};

using ResponseHandler = int16_t (*)(NodeId response, ResponseMessage* message);

// Dispatches by the input's kind for RMSG_TEST, else by the node's class.
// An empty slot answers 1 and does nothing.
int16_t exanswer_send(NodeId response, ResponseMessage* message);
// Sends `code` to every response of the interaction (perpetual ones get
// only the set-up) and does the code's interaction-wide work.
int16_t exanswer_broadcast(NodeId interaction, int16_t code);
// The interaction a response belongs to; 0 for a node that is no response
// (none, or its parent no Interaction icon).
NodeId exanswer_interaction_of(NodeId response);
// The response's area (zeroed first): 1 when it has one. Declared in
// engine/services.h:
//   int16_t exanswer_get_response_rect(NodeId icon, win::RECT* out);
// Recomputes an area from its expressions (1040-1043); answers `out`.
win::RECT* exanswer_update_area(NodeId response, win::RECT* out);
// Cleans up every perpetual response inside a container left for good.
void exanswer_retire_perpetual(NodeId container);
// The conditional response's task (TASK_CONDITION, node the response): 0
// when it fired (the task ends), else 1. Bound at the module's start.
int16_t exanswer_condition_task(int32_t owner, NodeId node);
// A watched expression of the response changed (attribute 1008, 1011,
// 1040-1043); `value` the new value. Answers the handler's result.
int16_t exanswer_trigger(NodeId response, int16_t attribute, Value* value);
// Module 5: the perpetual set in a user record; 6 bytes of state.
inline constexpr int16_t EXANSWER_STATE_SIZE = 6;
int16_t exanswer_state_handler(ModuleMessage* message);

// The handlers.
int16_t exanswer_text_entry(NodeId response, ResponseMessage* message);
int16_t exanswer_hot_spot(NodeId response, ResponseMessage* message);
int16_t exanswer_target_area(NodeId response, ResponseMessage* message);
int16_t exanswer_pulldown(NodeId response, ResponseMessage* message);
int16_t exanswer_keypress(NodeId response, ResponseMessage* message);
int16_t exanswer_button(NodeId response, ResponseMessage* message);
int16_t exanswer_conditional(NodeId response, ResponseMessage* message);
int16_t exanswer_time_limit(NodeId response, ResponseMessage* message);
int16_t exanswer_tries_limit(NodeId response, ResponseMessage* message);
int16_t exanswer_hot_object(NodeId response, ResponseMessage* message);
int16_t exanswer_event(NodeId response, ResponseMessage* message);

// Automatic mode of a conditional: 0 off, 1 while true, 2 when it becomes
// true; a perpetual response reads 2.
int16_t exanswer_conditional_mode(NodeId response);
// Moves a matched target area's object (put back or snap).
void exanswer_target_move_object(NodeId response);

// The perpetual set, most recently set up first: count and the 1-based
// position's response (0 outside).
int16_t exanswer_perpetual_count();
NodeId exanswer_perpetual_at(int16_t position);

// The object lists of hot-object (item 30) and target-area (item 39)
// responses: entries of a 16-bit node number and a 16-bit engine-object
// kind, as many as the item holds whole (a partial last entry is none).
inline constexpr uint16_t EXANSWER_ITEM_HOT_OBJECTS = 30;
inline constexpr uint16_t EXANSWER_ITEM_TARGET_OBJECTS = 39;
struct ResponseObject {
  NodeId node = 0;  // in the response's world
  int16_t kind = 0;
};
// The entries of the list (at most `max` into out); answers the count.
int16_t exanswer_object_list(NodeId response, uint16_t item, ResponseObject* out, int16_t max);
// 1 when the list holds an entry naming the object of that kind.
int16_t exanswer_object_listed(NodeId response, uint16_t item, NodeId object, int16_t kind);
// Runs due tasks and updates the screen until the object (of its kind)
// stops moving, 2 s at most.
void exanswer_wait_arrival(const ResponseObject& object);
// The dropped object an accept-any target area remembers; forgotten when
// the presentation's objects go.
void exanswer_clear_drag();

// Response options (class-part bytes).
int16_t exanswer_is_perpetual(NodeId response);
int16_t exanswer_judgement(NodeId response);  // 0 not judged, 1 correct, 2 wrong
// RespBranch as stored; the run goes by exques_branch_kind (field 5).
int16_t exanswer_branch_kind(NodeId response);
int16_t exanswer_erase_option(NodeId response);  // 0..3
// Active-if (1008), default true.
int16_t exanswer_active(NodeId response);

// Tests: the module's state as a new run finds it.
void exanswer_reset();
