#include "rand15.h"

#include <cstdint>

static const uint32_t RAND15_MULTIPLIER = 214013u;
static const uint32_t RAND15_INCREMENT = 2531011u;
static uint32_t rand15_current = 1;

int rand15_next() {
    rand15_current = rand15_current * RAND15_MULTIPLIER + RAND15_INCREMENT;
    return (rand15_current >> 16) & 0x7FFF;
}

void rand15_reset() {
    rand15_current = 1;
}

uint32_t rand15_state() {
    return rand15_current;
}

void rand15_skip(uint64_t steps) {
    // Composes the step x -> a x + c with itself by repeated squaring.
    uint32_t mult = 1, plus = 0, a = RAND15_MULTIPLIER, c = RAND15_INCREMENT;
    while (steps) {
        if (steps & 1) {
            mult *= a;
            plus = plus * a + c;
        }
        c = (a + 1) * c;
        a *= a;
        steps >>= 1;
    }
    rand15_current = mult * rand15_current + plus;
}
