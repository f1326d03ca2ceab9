// The server's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum { OPTIONS_MODE_CTF = 0, OPTIONS_MODE_TC = 1 };

struct ServerOptions {
    std::string address = "127.0.0.1";
    int port = 32887;            // 0 picks a free port
    std::string map_file;        // empty: a generated map
    uint32_t seed = 0;
    int seed_given = 0;
    int mode = OPTIONS_MODE_CTF;
    std::string name = "Mortarhold server";
    int max_players = 32;        // 1..256
    std::vector<uint32_t> versions = {3, 4};
    int respawn_seconds = 5;     // 0..255
    int capture_limit = 10;      // 1..255
    int bots = 0;                // bots kept in the game, fewer by the people connected (0..255)
    int bot_skill = 1;           // 0..3
    int fast_clock = 0;          // steps the clock without waiting while no one is connected or connecting
    double stop_after = 0.0;     // game seconds after which the server stops; 0 never
    std::string master_url;      // master list service to register with; empty: none
    int max_per_address = 8;     // connections, open or half-open, from one IP address (1..256)
    std::string save_map_file;   // where SIGUSR1 writes the served map as VXL; empty: not at all
};

enum { OPTIONS_OK = 0, OPTIONS_HELP = 1, OPTIONS_ERROR = 2 };

// Reads argv into options; on OPTIONS_ERROR error holds a one-line reason.
int options_parse(int argc, const char* const* argv, ServerOptions* options, std::string* error);
// The usage text printed by --help and after a command-line error.
const char* options_usage();
