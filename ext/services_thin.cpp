#include "ext/services.h"

// Waits for the plug-in value conversions: until then a value has no text.
int16_t nexovalue_to_text(int16_t, char*, const PluxValue*) { return 0; }
