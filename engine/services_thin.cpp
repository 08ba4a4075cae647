#include "engine/services.h"

// Waits for the sound module: until then no sound ever plays.
void exsound_stop(int16_t) {}
