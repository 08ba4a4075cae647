// The stored form of editor texts.
#include "display/ed.h"
#include "display/ed_private.h"

MemBlockRef ed_pack(TextEdit*, int32_t, int32_t, int16_t, int32_t*) { return {}; }
TextEdit* ed_unpack(const uint8_t*, int32_t, int16_t, win::HWND) { return {}; }
TextEdit* ed_unpack_unchecked(const uint8_t*, int32_t, int16_t, win::HWND) { return {}; }
int16_t ed_unpack_into(const uint8_t*, int32_t, TextEdit**, int16_t) { return {}; }
void ed_swap_packed(uint8_t*, int32_t, int16_t) {}
uint8_t* ed_packed_end(uint8_t*, int32_t, int32_t*) { return {}; }
void ed_register_swap() {}
