// Error codes shared by every subsystem: 0 is success, operating-system
// numbers lie below 500, the program's own codes start at 5000.
#pragma once
#include <cstdint>

constexpr int16_t ERR_NONE = 0;
constexpr int16_t ERR_NO_MEMORY = 12;
// Stored bytes that cannot be what they claim to be.
constexpr int16_t ERR_FILE_DAMAGED = 5000;
