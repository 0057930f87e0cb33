/*
 * Gives the exact engine's shared state its single definition.
 */
#include "lib/exact/state.h"

// Static storage zeroes w, which has no initialiser.
exactstate exact;
