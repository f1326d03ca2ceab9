// mortarhold-server: a headless game server for LAN games and for testing the client
// against a real peer. Parses the command line, loads or generates the map, sets up the
// game and runs the loop (the connections' traffic, the game's tick, the sending) until SIGINT
// or SIGTERM.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "bot.h"
#include "game.h"
#include "log.h"
#include "options.h"
#include "registration.h"
#include "session.h"
#include "tick.h"
#include "world.h"

static volatile sig_atomic_t server_stop = 0;
static volatile sig_atomic_t server_save = 0;

static void server_on_signal(int) {
    server_stop = 1;
}

static void server_on_save_signal(int) {
    server_save = 1;
}

static double server_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char** argv) {
    ServerOptions options;
    std::string error;
    int parsed = options_parse(argc, argv, &options, &error);
    if (parsed == OPTIONS_HELP) {
        fputs(options_usage(), stdout);
        return 0;
    }
    if (parsed == OPTIONS_ERROR) {
        fprintf(stderr, "mortarhold-server: %s\n%s", error.c_str(), options_usage());
        return 2;
    }
    log_set_min_level(LOG_INFO);

    if (!options.map_file.empty()) {
        if (!world_load_file(options.map_file.c_str())) {
            log_fatal("cannot serve map '%s'", options.map_file.c_str());
            return 1;
        }
    } else {
        uint32_t seed = options.seed_given ? options.seed : std::random_device{}();
        log_info("generating the map of seed %u", seed);
        world_generate(seed);
    }
    log_info("map '%s'", world_map_name());
    // Make the first version now, so that the first download does not wait for it.
    world_map_blob();

    game_settings.respawn_seconds = options.respawn_seconds;
    game_settings.capture_limit = options.capture_limit;
    game_init(options.mode == OPTIONS_MODE_TC ? PROTOCOL_GAMEMODE_TC : PROTOCOL_GAMEMODE_CTF,
              options.max_players, std::random_device{}());
    bot_reset();
    bot_settings.count = options.bots;
    bot_settings.skill = options.bot_skill;

    struct sigaction action = {};
    action.sa_handler = server_on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    if (!options.save_map_file.empty()) {
        action.sa_handler = server_on_save_signal;
        sigaction(SIGUSR1, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);

    if (!session_start(&options)) {
        log_fatal("cannot start the server");
        return 1;
    }
    log_info("server '%s' running: %s, %d slots", options.name.c_str(),
             options.mode == OPTIONS_MODE_TC ? "territorial control" : "capture the flag", options.max_players);
    if (!options.master_url.empty())
        registration_start(options.master_url);
    // The game's clock runs with the real one, ahead of it by what the fast clock skipped.
    double ahead = 0.0, start = server_seconds();
    while (!server_stop) {
        double now = server_seconds() + ahead;
        if (options.stop_after > 0.0 && now - start >= options.stop_after) {
            log_info("stopping after %.0f seconds of game time", options.stop_after);
            break;
        }
        if (options.fast_clock && session_peers() == 0) {
            // Nobody waits for the game: one tick at a time without sleeping. (A connection
            // still shaking hands stops it too: its timeout runs on the game's clock.)
            ahead += BOT_TICK;
            session_poll(now, 0);
        } else {
            session_poll(now, 5);
        }
        GameOutbox out;
        tick_update(now, &out);
        session_update(now, &out);
        registration_update(server_seconds(), session_port());
        if (server_save) {
            server_save = 0;
            session_save_map(options.save_map_file.c_str(), now);
        }
    }
    log_info("stopping");
    registration_stop();
    session_shutdown();
    return 0;
}
