// The keyboard queue and the hot keys (engine/exkey.h).
#include "engine/exkey.h"

#include "core/mem/stub.h"

void exkey_append(const KeyEvent*) { stub_note("exkey_append"); }
int16_t exkey_pop(KeyEvent*) { return 0; }
void exkey_push_front(const KeyEvent*) { stub_note("exkey_push_front"); }
int16_t exkey_dispatch_key(KeyCode, int16_t) { return 0; }
int16_t exkey_to_focus(const KeyEvent*) { return 0; }
int16_t exkey_tab_focus(KeyCode) { return 0; }
int16_t exkey_queue_count() { return 0; }
const KeyEvent* exkey_queue_at(int16_t) { return nullptr; }
KeyCode exkey_previous_key() { return 0; }
uint32_t exkey_last_tick() { return 0; }
void exkey_set_double_byte(int16_t) {}
void exkey_press_key(KeyCode) { stub_note("exkey_press_key"); }

void exhotkey_build(NodeId) { stub_note("exhotkey_build"); }
void exhotkey_clear() {}
void exhotkey_parse(NodeId, HotKeyList) { stub_note("exhotkey_parse"); }
int16_t exhotkey_parse_text(const char*, int32_t, HotKeyTextKind, MemBlockRef) { return 0; }
int16_t exhotkey_in_set(KeyCode, MemBlockRef) { return 0; }
int16_t exhotkey_in_list(KeyCode, HotKeyList) { return 0; }
int16_t exhotkey_key_matches(KeyCode, NodeId) { return 0; }
int16_t exhotkey_judge_key(KeyCode) { return 0; }
MemBlockRef exhotkey_list(HotKeyList) { return nullptr; }
int16_t exhotkey_state_handler(ModuleMessage*) {
  stub_note("exhotkey_state_handler");
  return 0;
}
void exkey_reset() {}
