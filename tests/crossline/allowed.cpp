// Compiles: what the built-in model and the exact engine may include.
#include "lib/exact/draws.h"
#include "sim/builtin/model.h"
