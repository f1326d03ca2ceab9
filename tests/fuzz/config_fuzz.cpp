// Fuzzes config.ini: the input is written as the file, read into the settings and bindings
// (every text setting must come out terminated), saved back with changed settings and read
// again (the changes must come back, and the addresses as they were read).
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "log.h"

static void fuzz_write(const uint8_t* data, size_t size) {
    FILE* f = fopen("config.ini", "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        abort();
}

// The files are written in a directory of the run's own; each run goes there and back, as
// the fuzzer reads and writes its corpus relative to where it was started.
static int fuzz_home = -1;
static int fuzz_work = -1;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_silent(1);
    char dir[] = "/tmp/mh-config-fuzz-XXXXXX";
    fuzz_home = open(".", O_RDONLY | O_DIRECTORY);
    if (fuzz_home < 0 || !mkdtemp(dir) || (fuzz_work = open(dir, O_RDONLY | O_DIRECTORY)) < 0)
        abort();
    return 0;
}

// A finding: back to where the fuzzer was started, so that it writes the input there.
static void fuzz_fail() {
    int ignored = fchdir(fuzz_home);
    (void)ignored;
    abort();
}

// 1 when a kept line of the section has the key.
static bool fuzz_kept(const char* section, const char* key) {
    for (int i = 0; i < list_length(&config_entries); i++) {
        const config_entry* e = static_cast<const config_entry*>(list_element(&config_entries, i));
        if (strcmp(e->section, section) == 0 && strcmp(e->key, key) == 0)
            return true;
    }
    return false;
}

// 1 when a key was cut inside its spaces: written back, it reads as the shorter key, which
// may be one of ours (a key of more than 31 characters is no key anyone writes).
static bool fuzz_cut_key_ends_in_space() {
    for (int i = 0; i < list_length(&config_entries); i++) {
        const config_entry* e = static_cast<const config_entry*>(list_element(&config_entries, i));
        size_t n = strlen(e->key);
        if (n && isspace(static_cast<unsigned char>(e->key[n - 1])))
            return true;
    }
    return false;
}

static bool fuzz_same_text(const char* a, const char* b) {
    // A value cut at the field's end may end in spaces, which the reader strips.
    size_t n = strlen(a), m = strlen(b);
    while (n && a[n - 1] == ' ')
        n--;
    while (m && b[m - 1] == ' ')
        m--;
    return n == m && memcmp(a, b, n) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fchdir(fuzz_work) != 0)
        abort();
    memset(&settings, 0, sizeof settings);
    fuzz_write(data, size);
    config_reload();
    const char* strings[] = {settings.name, settings.news_url, settings.master_url, settings.update_url,
                             settings.lan_broadcast};
    const size_t sizes[] = {sizeof settings.name, sizeof settings.news_url, sizeof settings.master_url,
                            sizeof settings.update_url, sizeof settings.lan_broadcast};
    for (int i = 0; i < 5; i++)
        if (strnlen(strings[i], sizes[i]) == sizes[i])
            fuzz_fail();
    // Changed settings and a changed binding, saved and read back, are the ones in force
    // wherever the file has their line; the addresses, which are not saved, come back as read.
    if (fuzz_cut_key_ends_in_space()) {
        settings_tmp = settings;
        config_save();
        if (fchdir(fuzz_home) != 0)
            abort();
        return 0;
    }
    Settings loaded = settings;
    strcpy(settings.name, "Fuzzed");
    settings.xres = 1234;
    settings.volume = 3;
    settings.fullscreen = !loaded.fullscreen;
    config_key(ACTION_RELOAD)->key = 70;
    settings_tmp = settings;
    Settings saved = settings;
    config_save();
    memset(&settings, 0, sizeof settings);
    config_reload();
    if ((fuzz_kept("client", "name") && strcmp(settings.name, saved.name) != 0) ||
        (fuzz_kept("client", "xres") && settings.xres != saved.xres) ||
        (fuzz_kept("client", "vol") && settings.volume != saved.volume) ||
        (fuzz_kept("client", "windowed") && settings.fullscreen != saved.fullscreen) ||
        (fuzz_kept("controls", "reload") && config_key_translate(ACTION_RELOAD, 1) != 70))
        fuzz_fail();
    if (!fuzz_same_text(settings.master_url, loaded.master_url) ||
        !fuzz_same_text(settings.update_url, loaded.update_url) ||
        !fuzz_same_text(settings.news_url, loaded.news_url) ||
        !fuzz_same_text(settings.lan_broadcast, loaded.lan_broadcast))
        fuzz_fail();
    if (fchdir(fuzz_home) != 0)
        abort();
    return 0;
}
