// Registration with a master list service: a heartbeat (POST /register with the server's
// port and status as JSON) every REGISTRATION_PERIOD seconds, sent by a thread of its own
// so that a slow master never holds up the game.
#pragma once

#include <string>

static const double REGISTRATION_PERIOD = 15.0;

// The heartbeat body: the JSON status the server answers "HELLOLAN" with, plus "port".
std::string registration_body(const std::string& status_json, int port);
// Starts the heartbeat thread for the master at url ("http://host:port").
void registration_start(const std::string& url);
// Hands the thread a heartbeat when one is due (the first at once). Main thread.
void registration_update(double now, int port);
// Ends the thread.
void registration_stop();
