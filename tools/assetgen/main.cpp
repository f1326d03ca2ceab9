// assetgen: writes every game asset below a run directory, or a contact sheet of them.
//   assetgen DIR              models, images, sounds and fonts below DIR
//   assetgen --preview OUT    the contact sheet as a PNG file
#include <cstdio>
#include <cstring>

#include "assetgen.h"
#include "log.h"

int main(int argc, char** argv) {
    log_set_min_level(LOG_INFO);
    if (argc == 3 && strcmp(argv[1], "--preview") == 0) {
        if (!assetgen_preview(argv[2])) {
            log_fatal("Could not write the contact sheet %s", argv[2]);
            return 1;
        }
        log_info("Contact sheet written to %s", argv[2]);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: %s DIR | --preview OUT.png\n", argv[0]);
        return 2;
    }
    std::vector<AssetFile> files;
    if (!assetgen_build(files) || !assetgen_write(argv[1], files)) {
        log_fatal("Asset generation failed");
        return 1;
    }
    size_t bytes = 0;
    for (const AssetFile& f : files)
        bytes += f.bytes.size();
    log_info("Wrote %zu asset files (%zu bytes) below %s", files.size(), bytes, argv[1]);
    return 0;
}
