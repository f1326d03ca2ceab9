/*
 * Fills a ServerOptions from argv in one pass from left to right. Options that are not given keep
 * the defaults the struct was built with, and numeric values go through one strict, range-checked
 * parser. The first bad argument ends the pass with a one-line reason in error, leaving the
 * options read before it already stored. The one rule that joins two options, --map against
 * --seed, is checked after the pass.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Returns a string literal, so the caller must not free it. The defaults and ranges in it are
// written by hand: a change to ServerOptions or to a limit in options_parse has to be repeated
// here.
const char* options_usage() {
    return "Usage: mortarhold-server [--address A] [--port P] [--map FILE | --seed N] [--mode ctf|tc]\n"
           "                         [--name TEXT] [--max-players N] [--versions 3,4] [--master URL]\n"
           "                         [--respawn S] [--caps N] [--bots N] [--bot-skill 0..3]\n"
           "                         [--fast-clock] [--stop-after S] [--max-per-address N]\n"
           "                         [--save-map FILE]\n"
           "  --address A        address to listen on (default 127.0.0.1; 0.0.0.0 for a LAN game)\n"
           "  --port P           UDP port (default 32887; 0 picks a free one)\n"
           "  --map FILE         serve this VXL map\n"
           "  --seed N           serve the generated map of this seed (default: a random seed)\n"
           "  --mode ctf|tc      capture the flag (default) or territorial control\n"
           "  --name TEXT        server name shown in the server browser\n"
           "  --max-players N    player slots, 1 to 256 (default 32)\n"
           "  --max-per-address N\n"
           "                     connections from one IP address, 1 to 256 (default 8; more for\n"
           "                     a LAN party behind one router)\n"
           "  --versions LIST    accepted protocol versions (default 3,4)\n"
           "  --master URL       register with this master list service (http://host:port),\n"
           "                     with a heartbeat every 15 seconds\n"
           "  --respawn S        seconds from a death to the respawn, 0 to 255 (default 5)\n"
           "  --caps N           intel captures that win a round, 1 to 255 (default 10)\n"
           "  --bots N           keep N players in the game, filling with bots (default 0)\n"
           "  --bot-skill K      bots' skill, 0 (weakest) to 3 (default 1)\n"
           "  --fast-clock       for tests: run the game faster than real time while no one\n"
           "                     is connected or connecting\n"
           "  --stop-after S     stop after S seconds of game time\n"
           "  --save-map FILE    on SIGUSR1, write the map as it is now to FILE (VXL) and tell\n"
           "                     the players \"Map saved\"\n"
           "  --help             print this text\n";
}

// A whole decimal number within [low, high].
static int options_number(const char* text, long low, long high, long* out) {
    // strtol reads an empty string as 0 with end at the terminator, which would pass the test
    // below, so empty text is refused first.
    if (!*text)
        return 0;
    char* end;
    // strtol sets errno on overflow but does not clear it on success; a value left by an earlier
    // call would refuse a good number.
    errno = 0;
    // Base 10 keeps "0x10" from being read as 16: parsing stops at the x and the leftover text
    // refuses it. A minus sign is parsed, so "-5" is turned down by the range, not by the syntax.
    long value = strtol(text, &end, 10);
    if (*end || errno || value < low || value > high)
        return 0;
    *out = value;
    return 1;
}

// Splits on commas and replaces the list, defaults included: "3" leaves only version 3 accepted.
// On a bad item it returns 0 with the items before it already in out, so the caller must not use
// the list then.
static int options_versions(const char* text, std::vector<uint32_t>* out) {
    out->clear();
    std::string list = text;
    size_t start = 0;
    // The comparison includes the end of the string, so that "3," yields a last, empty item at
    // start 2 and is refused; an empty list is refused in the same way.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        // For "3,4" the comma is at 1, giving "3"; then start is 2, no comma is found and the
        // rest, "4", is the last item.
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long v;
        // The upper bound is the largest uint32_t, so the cast below loses nothing.
        if (!options_number(item.c_str(), 0, 0xFFFFFFFFL, &v))
            return 0;
        out->push_back(static_cast<uint32_t>(v));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return !out->empty();
}

// Does not reset o, so the caller passes a freshly built one. An option given twice takes its last
// value, except that --versions replaces its whole list. Help wins over errors further right, but
// an error further left is reported first.
int options_parse(int argc, const char* const* argv, ServerOptions* o, std::string* error) {
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h"))
            return OPTIONS_HELP;
        // Handled before the options with values, because it must not swallow the argument after
        // it.
        if (!strcmp(arg, "--fast-clock")) {
            o->fast_clock = 1;
            continue;
        }
        // Names each option that takes a value. A new one needs an entry here and a branch of its
        // own below; with the entry alone its value would end up as the server name in the last
        // branch.
        static const char* const with_value[] = {"--address", "--port",        "--map",     "--seed",
                                                 "--mode",    "--max-players", "--versions", "--name",
                                                 "--master",  "--respawn",     "--caps",     "--bots",
                                                 "--bot-skill", "--stop-after", "--max-per-address",
                                                 "--save-map"};
        int known = 0;
        for (const char* name : with_value)
            known |= !strcmp(arg, name);
        // Tested before the missing value, so a misspelt last argument is reported as unknown and
        // not as lacking a value.
        if (!known) {
            *error = std::string("unknown option '") + arg + "'";
            return OPTIONS_ERROR;
        }
        if (i + 1 >= argc) {
            *error = std::string("option ") + arg + " needs a value";
            return OPTIONS_ERROR;
        }
        // The next argument is taken whatever it looks like: "--name --port" names the server
        // "--port". Advancing i keeps the loop from reading the value as an option.
        const char* value = argv[++i];
        long n;
        if (!strcmp(arg, "--address")) {
            o->address = value;
        } else if (!strcmp(arg, "--port")) {
            // Zero is in range because it asks for a free port.
            if (!options_number(value, 0, 65535, &n)) {
                *error = std::string("bad port '") + value + "'";
                return OPTIONS_ERROR;
            }
            o->port = static_cast<int>(n);
        } else if (!strcmp(arg, "--map")) {
            o->map_file = value;
        } else if (!strcmp(arg, "--seed")) {
            if (!options_number(value, 0, 0xFFFFFFFFL, &n)) {
                *error = std::string("bad seed '") + value + "'";
                return OPTIONS_ERROR;
            }
            o->seed = static_cast<uint32_t>(n);
            // Seed 0 is a valid choice, so the value alone cannot tell a given seed from none;
            // without this flag main draws a random one.
            o->seed_given = 1;
        } else if (!strcmp(arg, "--mode")) {
            if (!strcmp(value, "ctf")) {
                o->mode = OPTIONS_MODE_CTF;
            } else if (!strcmp(value, "tc")) {
                o->mode = OPTIONS_MODE_TC;
            } else {
                *error = std::string("bad mode '") + value + "' (ctf or tc)";
                return OPTIONS_ERROR;
            }
        } else if (!strcmp(arg, "--max-players")) {
            if (!options_number(value, 1, 256, &n)) {
                *error = std::string("bad player count '") + value + "' (1 to 256)";
                return OPTIONS_ERROR;
            }
            o->max_players = static_cast<int>(n);
        } else if (!strcmp(arg, "--max-per-address")) {
            if (!options_number(value, 1, 256, &n)) {
                *error = std::string("bad connection count '") + value + "' (1 to 256)";
                return OPTIONS_ERROR;
            }
            o->max_per_address = static_cast<int>(n);
        } else if (!strcmp(arg, "--versions")) {
            if (!options_versions(value, &o->versions)) {
                *error = std::string("bad version list '") + value + "'";
                return OPTIONS_ERROR;
            }
        } else if (!strcmp(arg, "--respawn")) {
            if (!options_number(value, 0, 255, &n)) {
                *error = std::string("bad respawn time '") + value + "' (0 to 255 seconds)";
                return OPTIONS_ERROR;
            }
            o->respawn_seconds = static_cast<int>(n);
        } else if (!strcmp(arg, "--caps")) {
            if (!options_number(value, 1, 255, &n)) {
                *error = std::string("bad capture limit '") + value + "' (1 to 255)";
                return OPTIONS_ERROR;
            }
            o->capture_limit = static_cast<int>(n);
        } else if (!strcmp(arg, "--bots")) {
            if (!options_number(value, 0, 255, &n)) {
                *error = std::string("bad bot count '") + value + "' (0 to 255)";
                return OPTIONS_ERROR;
            }
            o->bots = static_cast<int>(n);
        } else if (!strcmp(arg, "--bot-skill")) {
            if (!options_number(value, 0, 3, &n)) {
                *error = std::string("bad bot skill '") + value + "' (0 to 3)";
                return OPTIONS_ERROR;
            }
            o->bot_skill = static_cast<int>(n);
        } else if (!strcmp(arg, "--stop-after")) {
            // Starts at 1 because a stop_after of 0 means never, which is expressed by leaving the
            // option out. The top, 86400, is one day in seconds.
            if (!options_number(value, 1, 86400, &n)) {
                *error = std::string("bad stop time '") + value + "' (1 to 86400 seconds)";
                return OPTIONS_ERROR;
            }
            o->stop_after = static_cast<double>(n);
        } else if (!strcmp(arg, "--save-map")) {
            o->save_map_file = value;
        } else if (!strcmp(arg, "--master")) {
            if (strncmp(value, "http://", 7) != 0) {
                *error = std::string("bad master address '") + value + "' (http://host:port)";
                return OPTIONS_ERROR;
            }
            o->master_url = value;
        } else {
            // Only --name gets here: the other names in the table have branches above.
            o->name = value;
        }
    }
    // Done after the loop so that the order of the two options does not matter. An empty --map
    // value counts as no map.
    if (!o->map_file.empty() && o->seed_given) {
        *error = "--map and --seed exclude each other";
        return OPTIONS_ERROR;
    }
    return OPTIONS_OK;
}
