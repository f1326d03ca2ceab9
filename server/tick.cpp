#include "tick.h"

#include "bot.h"
#include "rules.h"

void tick_update(double now, GameOutbox* out) {
    bot_update(now, out);
    rules_update(now, out);
}

int tick_person_add(int version, GameOutbox* out) {
    bot_make_room(out);
    return game_player_add(version);
}
