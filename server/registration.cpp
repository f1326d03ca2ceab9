/*
 * Posts heartbeats from a worker thread fed through a single slot. The main thread puts the newest
 * body in the slot under the lock and wakes the worker, which takes it out and posts it with the
 * lock released. If a post outlasts the period, the next body replaces the unsent one, so no queue
 * builds up. The thread must be started before updates have an effect, and stopped before the
 * program ends.
 */
#include "registration.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "log.h"
#include "session.h"

static std::string registration_url;
static std::thread registration_thread;
// Guards the pending body and the stopping flag. The due time belongs to the main thread, and the
// URL is set before the worker starts.
static std::mutex registration_lock;
static std::condition_variable registration_wake;
static std::string registration_pending;  // the next heartbeat to send; empty: none
static bool registration_stopping = false;
static double registration_next = 0.0;

std::string registration_body(const std::string& status_json, int port) {
    // Parsing without exceptions gives a discarded value on bad JSON, which is not an object, so
    // the heartbeat still carries the port.
    nlohmann::json body = nlohmann::json::parse(status_json, nullptr, false);
    if (!body.is_object())
        body = nlohmann::json::object();
    body["port"] = port;
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

static void registration_main() {
    httplib::Client client(registration_url);
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(5, 0);
    client.set_write_timeout(5, 0);
    int last_ok = -1;
    std::unique_lock<std::mutex> hold(registration_lock);
    for (;;) {
        // The condition is tested before sleeping, so a wake-up sent during a post is not lost.
        registration_wake.wait(hold, [] { return registration_stopping || !registration_pending.empty(); });
        if (registration_stopping)
            return;
        std::string body;
        body.swap(registration_pending);
        hold.unlock();
        httplib::Result result = client.Post("/register", body, "application/json");
        int ok = result && result->status == 200;
        // One line per change, not one per heartbeat.
        if (ok != last_ok) {
            if (ok)
                log_info("registered with the master at %s", registration_url.c_str());
            else if (result)
                log_warn("the master at %s refused the heartbeat: %d %s", registration_url.c_str(),
                         result->status, result->body.c_str());
            else
                log_warn("the master at %s cannot be reached", registration_url.c_str());
        }
        last_ok = ok;
        hold.lock();
    }
}

void registration_start(const std::string& url) {
    registration_url = url;
    registration_stopping = false;
    registration_next = 0.0;
    registration_thread = std::thread(registration_main);
}

void registration_update(double now, int port) {
    if (!registration_thread.joinable() || now < registration_next)
        return;
    registration_next = now + REGISTRATION_PERIOD;
    std::string status;
    session_query_answer(reinterpret_cast<const uint8_t*>("HELLOLAN"), 8, &status);
    std::lock_guard<std::mutex> hold(registration_lock);
    registration_pending = registration_body(status, port);
    registration_wake.notify_one();
}

void registration_stop() {
    if (!registration_thread.joinable())
        return;
    {
        // Setting the flag under the lock keeps it from falling between the worker's test and its
        // sleep, which would leave the join waiting forever.
        std::lock_guard<std::mutex> hold(registration_lock);
        registration_stopping = true;
    }
    registration_wake.notify_one();
    registration_thread.join();
}
