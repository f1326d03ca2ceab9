#include "flags.h"

#include <cctype>

const char* const flags_codes[] = {
    "",   "LAN", "US", "GB", "DE", "FR", "NL", "BE", "PL", "RU", "SE", "FI", "NO", "DK", "IS",
    "CA", "BR",  "AU", "NZ", "JP", "IT", "ES", "PT", "CZ", "AT", "CH", "UA", "IE", "HU", "RO",
    "BG", "EE",  "LT", "LU", "GR", "TR", "CN", "KR", "IN", "AR", "MX", "CL", "VN",
};

const int flags_count = (int)(sizeof flags_codes / sizeof flags_codes[0]);

int flags_cell(const char* code) {
    if (!code || !code[0])
        return FLAGS_CELL_UNKNOWN;
    for (int i = 1; i < flags_count; i++) {
        const char* a = flags_codes[i];
        const char* b = code;
        while (*a && *b && *a == (char)std::toupper((unsigned char)*b)) {
            a++;
            b++;
        }
        if (!*a && !*b)
            return i;
    }
    return FLAGS_CELL_UNKNOWN;
}

void flags_cell_origin(int cell, int* x, int* y) {
    if (cell < 0 || cell >= flags_count)
        cell = FLAGS_CELL_UNKNOWN;
    *x = (cell % FLAGS_COLUMNS) * FLAGS_CELL_WIDTH + 1;
    *y = (cell / FLAGS_COLUMNS) * FLAGS_CELL_HEIGHT + 1;
}

void flags_cell_uv(int cell, float* u, float* v, float* us, float* vs) {
    int x, y;
    flags_cell_origin(cell, &x, &y);
    *u = (float)x / (float)FLAGS_ATLAS_WIDTH;
    *v = (float)y / (float)FLAGS_ATLAS_HEIGHT;
    *us = (float)FLAGS_IMAGE_WIDTH / (float)FLAGS_ATLAS_WIDTH;
    *vs = (float)FLAGS_IMAGE_HEIGHT / (float)FLAGS_ATLAS_HEIGHT;
}
