// The client's modules in one ordered table, each row with its hooks for the start of the
// program, a new map, one frame of the game (the tick) and the end. Start-up, a new map and
// the tick run the rows from the top, the end from the bottom. Main thread only.
#pragma once

// When a row's tick runs.
enum {
    LIFECYCLE_ALWAYS = 0,  // every frame
    LIFECYCLE_WORLD = 1,   // while the screen shows the world
    LIFECYCLE_PLAY = 2,    // while the screen shows the world and no map is loading
};

struct ClientModule {
    const char* name;
    void (*init)();
    void (*map_start)();     // a new map: this module's round state is cleared
    void (*tick)(float dt);  // moves what this module owns by the frame's dt seconds
    void (*shutdown)();
    int tick_when;           // LIFECYCLE_*
};

// The client's table, in start-up and tick order.
extern const ClientModule client_modules[];
extern const int client_module_count;

// Runs every row's init.
void lifecycle_init();
// Runs every row's map start; the handler of a new map calls it once.
void lifecycle_map_start();
// One frame of the game, dt seconds long: the ticks due with the world shown or not.
void lifecycle_tick(float dt, int world_shown);
// Runs every row's shutdown, bottom to top.
void lifecycle_shutdown();
