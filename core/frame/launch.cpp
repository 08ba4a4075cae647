// Starting other programs from a piece (core/frame/launch.h).
#include "core/frame/launch.h"

#include "core/mem/stub.h"

int16_t jmp_launch_request(int16_t, int16_t, const char*, const char*) {
  stub_note("jmp_launch_request");
  return 0;
}
int16_t jmp_launch(uint32_t) { return 0; }
void jmp_launch_command(int32_t handle) { jmp_launch(static_cast<uint32_t>(handle)); }
int16_t jmp_is_program(const LaunchRequest*) { return 0; }
int16_t jmp_shell_execute(LaunchRequest*) { return 2; }
int16_t jmp_winexec(LaunchRequest*) { return 0; }
int16_t jmp_locate(const char*, LaunchRequest*, int16_t) { return 0; }
