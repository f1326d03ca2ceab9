// Fuzzes what a master list or a LAN server may answer: the same bytes as a whole list and as
// one LAN answer. Every entry comes out with terminated strings and counts within their range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log.h"
#include "serverlist.h"

static void fuzz_check(const serverlist_entry& e) {
    const char* fields[] = {e.name, e.map, e.gamemode, e.identifier, e.country};
    const size_t sizes[] = {sizeof e.name, sizeof e.map, sizeof e.gamemode, sizeof e.identifier, sizeof e.country};
    for (int i = 0; i < 5; i++)
        if (strnlen(fields[i], sizes[i]) == sizes[i])
            abort();
    if (e.current < -1 || e.current > SERVERLIST_MAX_PLAYERS || e.max < 0 || e.max > SERVERLIST_MAX_PLAYERS)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (log_set_silent(1), true);
    (void)ready;
    const char* text = reinterpret_cast<const char*>(data);
    static std::vector<serverlist_entry> entries;
    if (serverlist_parse(text, size, &entries)) {
        if (entries.size() > static_cast<size_t>(SERVERLIST_MAX_ENTRIES))
            abort();
        for (const serverlist_entry& e : entries)
            fuzz_check(e);
        // The order must be a strict weak ordering, or the sort runs off the vector.
        serverlist_fill(entries);
    }
    serverlist_entry lan;
    if (serverlist_parse_lan(text, size, "tbk://127.0.0.1:32887", 12, &lan)) {
        fuzz_check(lan);
        if (strcmp(lan.country, "LAN") != 0)
            abort();
    }
    return 0;
}
