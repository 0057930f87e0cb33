// Forced into every source of the exact engine and of the built-in model:
// the fast engine's libraries and the general model's YAML reader stay out
// of them, so that an include across the line fails to compile. (The
// general model's own headers refuse to compile without TWOPOP_GRAPH.)
#pragma once
#pragma GCC poison boost pcg64 pcg_extras YAML
