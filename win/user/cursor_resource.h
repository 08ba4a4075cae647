// Program cursors: RT_CURSOR resources of a module made into cursors.
#pragma once
#include "win/user/user.h"

namespace win {
namespace user {

// LoadCursor of a module's cursor resource; 0 when it has none of that
// name or the resource is damaged.
HCURSOR load_program_cursor(HINSTANCE instance, LPCSTR name);

}  // namespace user
}  // namespace win
