// Must not compile: the built-in model and the exact engine never include
// the general model.
#include "sim/input/demes.h"
