// The program's own 15-bit pseudo-random generator: the same sequence on every run.
#pragma once

#include <cstdint>

// Next value in 0..32767; advances the state (main thread only).
int rand15_next();
// Puts the generator back to its initial state (a fresh process's sequence).
void rand15_reset();
