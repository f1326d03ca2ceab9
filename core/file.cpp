#include "file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"

unsigned char* file_load(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        log_fatal("ERROR: failed to open '%s', exiting", path);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    if (length < 0)
        length = 0;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(length + 1));
    if (!buffer) {
        log_fatal("Critical error: memory allocation failed (%s:%d)", "file_load", __LINE__);
        exit(1);
    }
    buffer[length] = 0;
    fseek(f, 0, SEEK_SET);
    size_t got = fread(buffer, 1, length, f);
    fclose(f);
    // A file that shrank while being read keeps its terminator right after what arrived.
    buffer[got] = 0;
    if (size)
        *size = got;
    return buffer;
}

int file_present(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

int file_directory_present(const char* path) {
    DIR* d = opendir(path);
    if (!d)
        return 0;
    closedir(d);
    return 1;
}

int file_make_directory(const char* path) {
    // The user's umask decides who else may read and write it.
    return mkdir(path, 0777) == 0;
}

uint8_t bytes_read_u8(const unsigned char* buffer, int offset) {
    return buffer[offset];
}

uint16_t bytes_read_u16(const unsigned char* buffer, int offset) {
    return buffer[offset] | (buffer[offset + 1] << 8);
}

uint32_t bytes_read_u32(const unsigned char* buffer, int offset) {
    return buffer[offset] | (buffer[offset + 1] << 8) | (buffer[offset + 2] << 16) |
           (static_cast<uint32_t>(buffer[offset + 3]) << 24);
}

float bytes_read_float(const unsigned char* buffer, int offset) {
    uint32_t bits = bytes_read_u32(buffer, offset);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}
