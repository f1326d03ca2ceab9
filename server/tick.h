// The game's turn in the server loop: one tick of what runs on the clock (the bots, then the
// rules), and the slot a person's connection takes, for which a bot gives up its own on a full
// server. The loop and the transport drive the game's timed parts through here, so that neither
// reaches into the bots.
#pragma once

#include "game_players.h"

// One tick at clock now: the bots think and send their packets, then the rules run the clock
// (bodies, grenades, respawns, objectives, rounds). Every packet goes into the outbox.
void tick_update(double now, GameOutbox* out);
// A person connects with the protocol version: a bot leaves when every slot is taken (its
// PlayerLeft goes into the outbox), then the person takes the lowest free player id; -1 when
// none is left.
int tick_person_add(int version, GameOutbox* out);
