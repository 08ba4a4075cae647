// What the lower folders call of the icon engine. Until the engine is
// built, engine/services_thin.cpp answers these with the least that their
// callers need.
#pragma once
#include <cstdint>

// Stops the sound that is playing (always called with force 1).
void exsound_stop(int16_t force);
