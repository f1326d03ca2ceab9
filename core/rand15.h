// The program's own 15-bit pseudo-random generator: the same sequence on every run.
#pragma once

#include <cstdint>

// The generator's initial state, and its step from one state to the next: code that needs
// the same sequence with a state of its own (off the main thread) steps that state.
static const uint32_t RAND15_INITIAL_STATE = 1;
uint32_t rand15_step(uint32_t state);
// Next value in 0..32767, (state >> 16) & 0x7FFF of the stepped state; advances the program's
// state (main thread only).
int rand15_next();
// Puts the generator back to its initial state (a fresh process's sequence).
void rand15_reset();
