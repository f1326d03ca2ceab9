// The program's own 15-bit pseudo-random generator: the same sequence on every run.
#pragma once

#include <cstdint>

// Next value in 0..32767; advances the state (main thread only).
int rand15_next();
// Puts the generator back to its initial state (a fresh process's sequence).
void rand15_reset();
// The generator's state, for code that draws many values at once (see rand15_draw_low_bits).
uint32_t rand15_state();
// Advances the state as steps calls of rand15_next would, in O(log steps).
void rand15_skip(uint64_t steps);
