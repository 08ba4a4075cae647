/*
 * Formats a refusal into a fixed buffer only while the channel is on, and hands the caller's code
 * back unchanged either way.
 */
#include "core/mem/damage.h"

#include <cinttypes>
#include <cstdio>

#include "win/kernel/trace.h"

namespace {

constexpr char kChannel[] = "damage";

}  // namespace

int16_t damage(int16_t code, const DamageSite& site, const char* reason) {
  if (win::trace_on(kChannel)) {
    char line[256];
    // A reason too long for the 256 bytes is cut short, still terminated; a null one prints as
    // empty.
    std::snprintf(line, sizeof line, "record %d %" PRId32 " offset %" PRId64 ": %s", site.kind,
                  site.number, site.offset, reason ? reason : "");
    win::trace(kChannel, line);
  }
  return code;
}

int16_t damage_in_file(int16_t code, int64_t file_offset, const char* reason) {
  if (win::trace_on(kChannel)) {
    char line[256];
    std::snprintf(line, sizeof line, "file offset %" PRId64 ": %s", file_offset,
                  reason ? reason : "");
    win::trace(kChannel, line);
  }
  return code;
}
