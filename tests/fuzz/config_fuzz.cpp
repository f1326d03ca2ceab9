// Fuzzes config.ini: the input is written as the file, read into the settings and bindings
// (every text setting must come out terminated), saved back and read again.
#include <fcntl.h>
#include <unistd.h>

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
            abort();
    settings_tmp = settings;
    config_save();
    config_reload();
    if (fchdir(fuzz_home) != 0)
        abort();
    return 0;
}
