#include "rand15.h"

#include <cstdint>

static uint32_t rand15_state = 1;

int rand15_next() {
    rand15_state = rand15_state * 214013u + 2531011u;
    return (rand15_state >> 16) & 0x7FFF;
}

void rand15_reset() {
    rand15_state = 1;
}
