// Compiled by tests/floors.cmake with one floor's include path, naming a
// header of a floor above or beside it, which must not be found there.
#include FLOOR_PROBE_HEADER
