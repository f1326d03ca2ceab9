#include "rand15.h"

#include <cstdint>

static const uint32_t RAND15_MULTIPLIER = 214013u;
static const uint32_t RAND15_INCREMENT = 2531011u;
static uint32_t rand15_current = RAND15_INITIAL_STATE;

uint32_t rand15_step(uint32_t state) {
    return state * RAND15_MULTIPLIER + RAND15_INCREMENT;
}

int rand15_next() {
    rand15_current = rand15_step(rand15_current);
    return (rand15_current >> 16) & 0x7FFF;
}

void rand15_reset() {
    rand15_current = RAND15_INITIAL_STATE;
}
