// Defines one global integer with external linkage, set to zero.
int core_placeholder_unit = 0;
