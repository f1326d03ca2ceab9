// Whole-file loading, path queries and little-endian byte readers.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole file followed by one zero byte; the caller frees it. When size is given it
// receives the file's length (without the zero). A file that cannot be opened is fatal.
unsigned char* file_load(const char* path, size_t* size = nullptr);
// 1 when the path exists (file or directory).
int file_present(const char* path);
// 1 when the path can be opened as a directory.
int file_directory_present(const char* path);
// Creates one directory with default permissions; 1 on success.
int file_make_directory(const char* path);

uint8_t bytes_read_u8(const unsigned char* buffer, int offset);
uint16_t bytes_read_u16(const unsigned char* buffer, int offset);
uint32_t bytes_read_u32(const unsigned char* buffer, int offset);
float bytes_read_float(const unsigned char* buffer, int offset);
