#include "player_physics.h"

#include <cmath>

#include "map.h"

// Half the width of a player's body, horizontally on both axes.
static const float BODY_HALF = 0.45f;
// Sample heights of the horizontal probes run from the body height down to this.
static const float PROBE_LOWEST = -1.36f;
// Sample heights of a step-up: the standing probes one block higher.
static const float STEP_PROBES[4] = {0.35f, -0.55f, -1.45f, -2.35f};

int player_clip_solid(float x, float y, float z) {
    // Negated comparisons so that a NaN counts as solid, and no float reaches an int conversion
    // unless it is known to be inside the map.
    if (!(x >= 0.0f && x < map_size_x && y >= 0.0f && y < map_size_z))
        return 1;
    if (!(z < 64.0f) || !std::isfinite(z))
        return 1;
    if (z < 0.0f)
        return 0;
    int k = static_cast<int>(z);
    int render_y = k == 63 ? 1 : 63 - k;
    return !map_isair(static_cast<int>(x), render_y, static_cast<int>(y));
}

bool player_physics_box_hits_map(const float min[3], const float max[3], int lowest_y) {
    const int size[3] = {map_size_x, map_size_y, map_size_z};
    int lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(min[i]) || !std::isfinite(max[i]))
            return true;
        int low = i == 1 ? lowest_y : 0;
        lo[i] = static_cast<int>(fminf(fmaxf(floorf(min[i]) - 1.0f, static_cast<float>(low)), size[i]));
        hi[i] = static_cast<int>(fminf(fmaxf(ceilf(max[i]) + 1.0f, 0.0f), size[i]));
    }
    for (int x = lo[0]; x < hi[0]; x++) {
        if (min[0] > x + 1 || x > max[0])
            continue;
        for (int z = lo[2]; z < hi[2]; z++) {
            if (min[2] > z + 1 || z > max[2])
                continue;
            for (int y = lo[1]; y < hi[1]; y++)
                if (min[1] <= y + 1 && y <= max[1] && !map_isair(x, y, z))
                    return true;
        }
    }
    return false;
}

// Render (x, y, z) to physics (x, z, 63 - y) for points, (x, z, -y) for vectors.
static void physics_point(const float in[3], float out[3]) {
    out[0] = in[0];
    out[1] = in[2];
    out[2] = 63.0f - in[1];
}

static void physics_vector(const float in[3], float out[3]) {
    out[0] = in[0];
    out[1] = in[2];
    out[2] = -in[1];
}

static void render_point(const float in[3], float out[3]) {
    out[0] = in[0];
    out[1] = 63.0f - in[2];
    out[2] = in[1];
}

static void render_vector(const float in[3], float out[3]) {
    out[0] = in[0];
    out[1] = -in[2];
    out[2] = in[1];
}

void player_physics_enter(const PlayerBody* p, PlayerPhysicsFrame* f) {
    physics_point(p->pos, f->pos);
    physics_point(p->draw_pos, f->draw);
    physics_vector(p->velocity, f->velocity);
    physics_vector(p->orientation, f->orientation);
}

void player_physics_leave(const PlayerPhysicsFrame* f, PlayerBody* p) {
    render_point(f->pos, p->pos);
    render_point(f->draw, p->draw_pos);
    render_vector(f->velocity, p->velocity);
    // The orientation is only read by the physics.
}

static bool crouching(const PlayerBody* p) {
    return (p->input_keys & INPUT_CROUCH) != 0;
}

// A step-up needs a standing player who is not sprinting and not looking steeply down.
static bool may_step(const PlayerBody* p, const PlayerPhysicsFrame* f) {
    return !crouching(p) && f->orientation[2] < 0.5f && !(p->input_keys & INPUT_SPRINT);
}

// Whether both front corners of the body (at a and b on the other horizontal axis) are free
// at every listed height above nz on the leading side. axis 0 probes x, axis 1 probes y.
static bool side_free(int axis, float lead, float a, float b, float nz, const float* heights, int count) {
    for (int i = 0; i < count; i++) {
        float z = nz + heights[i];
        bool blocked = axis == 0 ? (player_clip_solid(lead, a, z) || player_clip_solid(lead, b, z))
                                 : (player_clip_solid(a, lead, z) || player_clip_solid(b, lead, z));
        if (blocked)
            return false;
    }
    return true;
}

// Whether the four corners of the body around physics (x, y) are free at height z.
static bool corners_free(float x, float y, float z) {
    return !player_clip_solid(x - BODY_HALF, y - BODY_HALF, z) && !player_clip_solid(x - BODY_HALF, y + BODY_HALF, z) &&
           !player_clip_solid(x + BODY_HALF, y - BODY_HALF, z) && !player_clip_solid(x + BODY_HALF, y + BODY_HALF, z);
}

int player_clip_move(PlayerBody* p, PlayerPhysicsFrame* f, float dt, float now) {
    float* pos = f->pos;
    float* v = f->velocity;
    const float s = dt * 32.0f;
    const bool crouch = crouching(p);
    const float offset = crouch ? 0.45f : 0.9f;
    const float m = crouch ? 0.9f : 1.35f;
    float nz = pos[2] + offset;
    const float nx = pos[0] + v[0] * s, ny = pos[1] + v[1] * s;

    float body[4];
    int body_count = 0;
    for (float h = m; h >= PROBE_LOWEST && body_count < 4; h -= 0.9f)
        body[body_count++] = h;

    bool climbed = false;
    const float fx = v[0] < 0.0f ? -BODY_HALF : BODY_HALF;
    if (side_free(0, nx + fx, pos[1] - BODY_HALF, pos[1] + BODY_HALF, nz, body, body_count)) {
        pos[0] = nx;
    } else if (may_step(p, f) &&
               side_free(0, nx + fx, pos[1] - BODY_HALF, pos[1] + BODY_HALF, nz, STEP_PROBES, 4)) {
        pos[0] = nx;
        climbed = true;
    } else {
        v[0] = 0.0f;
    }

    const float fy = v[1] < 0.0f ? -BODY_HALF : BODY_HALF;
    if (side_free(1, ny + fy, pos[0] - BODY_HALF, pos[0] + BODY_HALF, nz, body, body_count)) {
        pos[1] = ny;
    } else if (climbed) {
        // Already stepping up on x: y waits for the next step.
    } else if (may_step(p, f) &&
               side_free(1, ny + fy, pos[0] - BODY_HALF, pos[0] + BODY_HALF, nz, STEP_PROBES, 4)) {
        pos[1] = ny;
        climbed = true;
    } else {
        v[1] = 0.0f;
    }

    float h;
    if (climbed) {
        v[0] *= 0.5f;
        v[1] *= 0.5f;
        p->climb_time = now;
        nz -= 1.0f;
        h = -1.35f;
    } else {
        h = v[2] < 0.0f ? -m : m;
        nz += v[2] * s;
    }
    p->airborne = 1;

    if (corners_free(pos[0], pos[1], nz + h)) {
        pos[2] = nz - offset;
    } else {
        if (v[2] >= 0.0f) {
            p->airborne = 0;
            p->wading = pos[2] > 61.0f;
        }
        v[2] = 0.0f;
    }

    f->draw[0] = pos[0];
    f->draw[1] = pos[1];
    f->draw[2] = pos[2];
    float since = now - p->climb_time;
    // A clock that went back (a new server clock) never lifts the drawn player.
    if (since >= 0.0f && since < PLAYER_CLIMB_SMOOTHING && !crouch)
        f->draw[2] += (PLAYER_CLIMB_SMOOTHING - since) * 4.0f;
    return climbed;
}

// A dead body in render coordinates: gravity and a damped bounce off whatever it touches.
static void dead_step(PlayerBody* p, float dt) {
    float* v = p->velocity;
    v[1] -= dt;
    const float s = dt * 32.0f;
    float c[3];
    for (int i = 0; i < 3; i++)
        c[i] = p->pos[i] + v[i] * s;
    const float min[3] = {c[0] - 0.5f, c[1] - 0.075f, c[2] - 0.5f};
    const float max[3] = {c[0] + 0.5f, c[1] + 0.075f, c[2] + 0.5f};
    if (player_physics_box_hits_map(min, max, 0)) {
        v[0] *= 0.36f;
        v[1] *= -0.36f;
        v[2] *= 0.36f;
    } else {
        for (int i = 0; i < 3; i++)
            p->pos[i] = c[i];
    }
}

static void note_event(PlayerPhysicsEvents* e, int event, bool wading) {
    e->events |= event;
    if (wading)
        e->wading |= event;
}

static float acceleration(const PlayerBody* p, float dt) {
    float a;
    bool aiming = p->held_tool == TOOL_GUN && (p->input_buttons & BUTTON_SECONDARY);
    if (p->airborne)
        a = dt * 0.1f;
    else if (crouching(p))
        a = dt * 0.3f;
    else if (aiming || (p->input_keys & INPUT_SNEAK))
        a = dt * 0.5f;
    else
        a = (p->input_keys & INPUT_SPRINT) ? dt * 1.3f : dt;
    uint8_t k = p->input_keys;
    if ((k & (INPUT_FORWARD | INPUT_BACKWARD)) && (k & (INPUT_LEFT | INPUT_RIGHT)))
        a *= 0.70710677f;
    return a;
}

// Walking input on the horizontal velocity. Forward and backward use the raw look components;
// the sideways direction is their normalised perpendicular, none when looking straight up or
// down (or with a broken direction), so nothing divides by zero.
static void walk(const PlayerBody* p, PlayerPhysicsFrame* f, float a) {
    float ox = f->orientation[0], oy = f->orientation[1];
    if (!std::isfinite(ox) || !std::isfinite(oy))
        ox = oy = 0.0f;
    float* v = f->velocity;
    uint8_t k = p->input_keys;
    if (k & INPUT_FORWARD) {
        v[0] += ox * a;
        v[1] += oy * a;
    } else if (k & INPUT_BACKWARD) {
        v[0] -= ox * a;
        v[1] -= oy * a;
    }
    float len = sqrtf(ox * ox + oy * oy);
    if (!(len > 1e-6f))
        return;
    float sx = -oy / len, sy = ox / len;
    if (k & INPUT_LEFT) {
        v[0] -= sx * a;
        v[1] -= sy * a;
    } else if (k & INPUT_RIGHT) {
        v[0] += sx * a;
        v[1] += sy * a;
    }
}

static void living_step(PlayerBody* p, float dt, float now, PlayerPhysicsEvents* e) {
    PlayerPhysicsFrame f;
    player_physics_enter(p, &f);
    float* v = f.velocity;
    // Only a body standing on something jumps; a request made in the air (a key held, an
    // input packet that arrives mid-flight) is dropped rather than saved for the landing.
    if (p->jump_request && !p->airborne) {
        note_event(e, PLAYER_EVENT_JUMP, p->wading);
        v[2] = -0.36f;
    }
    p->jump_request = 0;
    walk(p, &f, acceleration(p, dt));
    v[2] = (v[2] + dt) / (dt + 1.0f);
    float friction = p->wading ? dt * 6.0f + 1.0f : (!p->airborne ? dt * 4.0f + 1.0f : dt + 1.0f);
    v[0] /= friction;
    v[1] /= friction;

    const float fall = v[2];
    if (player_clip_move(p, &f, dt, now))
        note_event(e, PLAYER_EVENT_CLIMB, p->wading);
    if (v[2] == 0.0f && fall > PLAYER_LAND_SPEED) {
        v[0] *= 0.5f;
        v[1] *= 0.5f;
        note_event(e, PLAYER_EVENT_LAND, p->wading);
        if (fall > PLAYER_FALL_HURT_SPEED)
            note_event(e, PLAYER_EVENT_FALL_HURT, p->wading);
        e->landing_speed = fmaxf(e->landing_speed, fall);
    }
    player_physics_leave(&f, p);

    if (!(p->input_keys & (INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT)))
        return;
    float period = (p->input_keys & INPUT_SPRINT) ? PLAYER_SPRINT_STEP_PERIOD : PLAYER_STEP_PERIOD;
    float speed = sqrtf(p->velocity[0] * p->velocity[0] + p->velocity[2] * p->velocity[2]);
    if (now - p->footstep_time > period && speed > 0.125f && !p->airborne) {
        note_event(e, PLAYER_EVENT_FOOTSTEP, p->wading);
        p->footstep_time = now;
    }
    if (now - p->leg_time > period) {
        p->leg_time = now;
        p->leg_phase = !p->leg_phase;
    }
}

void player_physics_step(PlayerBody* p, float dt, float now, PlayerPhysicsEvents* events) {
    PlayerPhysicsEvents ignored;
    PlayerPhysicsEvents* e = events ? events : &ignored;
    *e = {};
    if (p->team == TEAM_SPECTATOR || !(dt > 0.0f))
        return;
    dt = fminf(dt, PLAYER_PHYSICS_MAX_TIME);
    int steps = static_cast<int>(ceilf(dt / PLAYER_PHYSICS_MAX_STEP - 1e-4f));
    if (steps < 1)
        steps = 1;
    const float sub = dt / steps;
    for (int i = 0; i < steps; i++) {
        float t = now - dt + sub * (i + 1);
        if (p->alive)
            living_step(p, sub, t, e);
        else
            dead_step(p, sub);
    }
}

int player_physics_uncrouch(PlayerBody* p) {
    float pos[3];
    physics_point(p->pos, pos);
    if (p->airborne && corners_free(pos[0], pos[1], pos[2] + 2.25f))
        return PLAYER_UNCROUCH_IN_PLACE;
    if (corners_free(pos[0], pos[1], pos[2] - 1.35f)) {
        p->pos[1] += 0.9f;
        p->draw_pos[1] += 0.9f;
        return PLAYER_UNCROUCH_RAISED;
    }
    return PLAYER_UNCROUCH_FAILED;
}
