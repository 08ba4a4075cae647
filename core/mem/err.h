// Error codes shared by every subsystem: 0 for success, operating-system
// numbers below 500, the program's own codes from 5000 up.
#pragma once
#include <cstdint>

inline constexpr int16_t ERR_NONE = 0;
inline constexpr int16_t ERR_NO_MEMORY = 12;
inline constexpr int16_t ERR_FILE_DAMAGED = 5000;
inline constexpr int16_t ERR_RECORD_MISSING = 5002;
inline constexpr int16_t ERR_BAD_INDEX = 8004;
inline constexpr int16_t ERR_GENERAL = 8006;
inline constexpr int16_t ERR_STALE_REF = 8010;
