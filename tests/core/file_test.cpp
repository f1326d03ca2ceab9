#include "file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "test_support.h"

TEST(File, LoadAddsATerminatorAndReportsTheSize) {
    TempDir dir;
    test_write_file("empty.bin", "");
    size_t size = 99;
    unsigned char* empty = file_load("empty.bin", &size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(empty[0], 0);
    free(empty);

    test_write_file("data.bin", std::string("ab\0c", 4));
    unsigned char* data = file_load("data.bin", &size);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), std::string("ab\0c\0", 5));
    free(data);
}

TEST(FileDeathTest, LoadingAMissingFileEndsTheProgramNamingThePath) {
    TempDir dir;
    EXPECT_EXIT(file_load("no/such/file.kv6"), ::testing::ExitedWithCode(1),
                "ERROR: failed to open 'no/such/file.kv6', exiting");
}

TEST(File, PresenceAndDirectories) {
    TempDir dir;
    EXPECT_FALSE(file_present("sub"));
    EXPECT_TRUE(file_make_directory("sub"));
    EXPECT_TRUE(file_present("sub"));
    EXPECT_TRUE(file_directory_present("sub"));
    test_write_file("plain", "x");
    EXPECT_TRUE(file_present("plain"));
    EXPECT_FALSE(file_directory_present("plain"));
}

// New directories get what the user's umask leaves of 0777, as any program's do.
TEST(File, DirectoriesAreCreatedWithThePermissionsTheUmaskLeaves) {
    TempDir dir;
    const mode_t masks[][2] = {{022, 0755}, {002, 0775}, {0, 0777}, {077, 0700}};
    mode_t previous = umask(0);
    for (const auto& m : masks) {
        umask(m[0]);
        std::string name = "dir" + std::to_string(m[0]);
        EXPECT_TRUE(file_make_directory(name.c_str()));
        struct stat st;
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, m[1]) << "umask " << std::oct << m[0];
    }
    umask(previous);
}

TEST(File, ByteReadersAreLittleEndianAndUnaligned) {
    const unsigned char b[] = {0xFF, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(bytes_read_u8(b, 0), 0xFF);
    EXPECT_EQ(bytes_read_u16(b, 1), 0x1234);
    EXPECT_EQ(bytes_read_u32(b, 3), 0x12345678u);
    EXPECT_EQ(bytes_read_float(b, 7), 1.0f);
}
