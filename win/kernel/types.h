// Basic Windows 3.1 types as the rest of the system sees them. Handles are
// small integers into typed tables kept by the layer, never host pointers.
#pragma once
#include <cstdint>

namespace win {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;  // 16 bits on the original; widened where counts need it
using INT16 = int16_t;
using LONG = int32_t;
using BOOL = int;
using LPSTR = char*;
using LPCSTR = const char*;

using HANDLE = uint32_t;
using HGLOBAL = uint16_t;    // below 0x10000, as callers store them in 16-bit fields
using HINSTANCE = uint32_t;  // 32 or less is failure, as LoadLibrary reports it
using HMODULE = HINSTANCE;
using HRSRC = uint32_t;
using HFILE = int32_t;  // DOS-level handle; HFILE_ERROR on failure
using ATOM = uint16_t;
using FARPROC = void (*)();

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr HFILE HFILE_ERROR = -1;

constexpr WORD LOWORD(DWORD v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD v) { return static_cast<WORD>(v >> 16); }
constexpr BYTE LOBYTE(WORD v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(WORD v) { return static_cast<BYTE>(v >> 8); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) {
  return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
}

}  // namespace win
