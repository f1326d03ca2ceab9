#include "game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "combat.h"
#include "grenade_physics.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "rules.h"
#include "world.h"

const char* const GAME_REASON_UNKNOWN = "unknown packet";

void game_init(int mode, int max_players, uint32_t seed) {
    game_players_reset(max_players, seed);
    game_setup_state(mode);
    rules_reset();
}

void game_player_remove(int id, GameOutbox* out) {
    if (id < 0 || id >= PROTOCOL_MAX_PLAYERS || !game_players[id].connected)
        return;
    // Read now because the clearing below wipes it, and the departure message depends on it.
    int joined = game_players[id].joined;
    // Runs while the slot still holds the carried intel and the position where it has to be
    // dropped; after the clearing both would be gone.
    rules_drop_intel(id, out);
    combat_player_left(id);
    memset(&game_players[id], 0, sizeof game_players[id]);
    game_players[id].intel = -1;
    // A player who never joined was not announced to the others, so they are told nothing about
    // its leaving.
    if (joined)
        game_send(out, GAME_TO_ALL, id, PACKET_PLAYER_LEFT, protocol_write_PacketPlayerLeft,
                  PacketPlayerLeft{static_cast<uint8_t>(id)});
}

static PacketExistingPlayer game_existing(int id) {
    const GamePlayer* p = &game_players[id];
    PacketExistingPlayer e = {};
    e.player_id = static_cast<uint8_t>(id);
    e.team = static_cast<int8_t>(p->team);
    e.weapon = p->weapon;
    e.held_tool = p->tool;
    e.score = p->score;
    e.blue = p->blue;
    e.green = p->green;
    e.red = p->red;
    snprintf(e.name, sizeof e.name, "%s", p->name);
    return e;
}

void game_player_ready(int id, GameOutbox* out) {
    if (id < 0 || id >= PROTOCOL_MAX_PLAYERS || !game_players[id].connected)
        return;
    // game_check_join refuses a join until this is set.
    game_players[id].ready = 1;
    // A copy, because the player id in it differs for each recipient while game_state is shared by
    // all.
    PacketStateData state = game_state;
    state.player_id = static_cast<uint8_t>(id);
    game_send(out, GAME_TO_PLAYER, id, PACKET_STATE_DATA, protocol_write_PacketStateData, state);
    // Queued after the state, so the recipient has the teams and the mode before it hears of
    // players. Slots that are connected but not joined are left out.
    for (int other = 0; other < PROTOCOL_MAX_PLAYERS; other++)
        if (other != id && game_players[other].joined)
            game_send(out, GAME_TO_PLAYER, id, PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer,
                      game_existing(other));
    rules_send_progress(id, out);
}

// Wire z grows downwards, so the upper bound on z is what keeps the bottom layer out. The callers
// run this before they convert to map coordinates, which keeps their map accesses within range.
int game_block_cell_allowed(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < map_size_x && y >= 0 && y < map_size_z && z >= 0 && z < WORLD_BOTTOM_Z;
}

// ---- Packets from a player ----

// Text from a player made safe for the console: control characters (which could move the
// cursor or recolour the terminal) become '?'.
static const char* game_printable(const char* text, char* out, size_t size) {
    size_t n = 0;
    for (; text[n] && n + 1 < size; n++) {
        // Plain char may be signed; without the cast, bytes of 128 and above would be negative,
        // pass for control characters and turn into '?'.
        unsigned char c = static_cast<unsigned char>(text[n]);
        out[n] = c < 32 || c == 127 ? '?' : text[n];
    }
    out[n] = 0;
    return out;
}

// What a row's check and effect work with: the sender, the clock and the outbox.
struct GameContext {
    int id;
    GamePlayer* p;
    double now;
    GameOutbox* out;
    // Set by game_refuse, or by the combat checks through a pointer to it, and handed to the
    // caller of game_handle_packet at the end. It stays empty for a valid packet.
    const char* reason;
};

// Returns 0 so that a check can record its reason and refuse in a single return statement.
static int game_refuse(GameContext* c, const char* reason) {
    c->reason = reason;
    return 0;
}

static int game_finite(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A unit direction with some slack; anything larger is not a direction.
static int game_direction_sane(const float v[3]) {
    // The limit holds for each component and not for the length: (2, 2, 2) passes and (2.5, 0, 0)
    // does not.
    return game_finite(v) && fabsf(v[0]) <= 2.0f && fabsf(v[1]) <= 2.0f && fabsf(v[2]) <= 2.0f;
}

// Inside the map's columns, and no further above or below it than the map is deep.
static int game_position_sane(const float v[3]) {
    return game_finite(v) && v[0] >= 0.0f && v[0] <= map_size_x && v[1] >= 0.0f && v[1] <= map_size_z &&
           v[2] >= -64.0f && v[2] <= 64.0f;
}

// The teams a player may ask for (the wire's signed byte): TEAM_1, TEAM_2 or the spectators (-1).
static int game_team_valid(int8_t team) {
    uint8_t t = static_cast<uint8_t>(team);
    return t == TEAM_1 || t == TEAM_2 || t == TEAM_SPECTATOR;
}

// ---- Join ----

static int game_check_join(GameContext* c, const PacketExistingPlayer* e) {
    if (!c->p->ready)
        return game_refuse(c, "join before the game state");
    if (c->p->joined)
        return game_refuse(c, "second join");
    if (!game_team_valid(e->team))
        return game_refuse(c, "join with an unknown team");
    if (!game_rules_gun_valid(e->weapon))
        return game_refuse(c, "join with an unknown weapon");
    return 1;
}

static void game_apply_join(GameContext* c, PacketExistingPlayer* e) {
    GamePlayer* p = c->p;
    p->joined = 1;
    p->team = static_cast<uint8_t>(e->team);
    p->weapon = e->weapon;
    p->score = 0;
    game_unique_name(e->name, c->id, p->name);
    rules_spawn(c->id, c->now, c->out);
    game_message(c->out, GAME_TO_PLAYER, c->id)->bytes.push_back(PACKET_VERSION_REQUEST);
    // The team as the wire has it: -1 for a spectator.
    log_info("%s (#%d) joined team %d with weapon %d at (%.1f, %.1f, %.1f)", p->name, c->id,
             static_cast<int8_t>(p->team), p->weapon, p->position[0], p->position[1], p->position[2]);
}

// ---- Movement and input ----

static int game_check_position(GameContext* c, const PacketPositionData* d) {
    const float v[3] = {d->x, d->y, d->z};
    if (!game_position_sane(v))
        return game_refuse(c, "position not a number or outside the map");
    return 1;
}

static void game_apply_position(GameContext* c, PacketPositionData* d) {
    // The old position has to be saved before it is overwritten, because rules_player_moved works
    // with both ends of the step. Nothing is relayed here: the others see the move through
    // game_world_update.
    float from[3];
    memcpy(from, c->p->position, sizeof from);
    c->p->position[0] = d->x;
    c->p->position[1] = d->y;
    c->p->position[2] = d->z;
    rules_body_moved(c->id);
    rules_player_moved(c->id, from, c->now, c->out);
}

static int game_check_orientation(GameContext* c, const PacketOrientationData* d) {
    const float v[3] = {d->x, d->y, d->z};
    if (!game_direction_sane(v))
        return game_refuse(c, "orientation not a direction");
    return 1;
}

static void game_apply_orientation(GameContext* c, PacketOrientationData* d) {
    c->p->orientation[0] = d->x;
    c->p->orientation[1] = d->y;
    c->p->orientation[2] = d->z;
    // The slot keeps the direction twice, in wire axes for the world updates and in the client's
    // axes for the simulated body, so both have to change together.
    protocol_direction_to_client(c->p->orientation, c->p->body.orientation);
}

// Relays a record to the others under the sender's id.
template <typename T>
static void game_relay(GameContext* c, int id, int (*writer)(ProtocolWriter*, const T*), T* d) {
    // Overwrites whatever id the client wrote, so the others attribute the record to its real
    // sender.
    d->player_id = static_cast<uint8_t>(c->id);
    game_send(c->out, GAME_TO_OTHERS, c->id, id, writer, *d);
}

// Fills the check column for records in which every value is acceptable, since each row needs a
// check.
template <typename T>
static int game_check_none(GameContext*, const T*) {
    return 1;
}

static void game_apply_input(GameContext* c, PacketInputData* d) {
    // Stored before rules_body_keys, which is given only the id and so has to find the keys in the
    // slot.
    c->p->input_keys = d->keys;
    rules_body_keys(c->id);
    game_relay(c, PACKET_INPUT_DATA, protocol_write_PacketInputData, d);
}

static void game_apply_weapon_input(GameContext* c, PacketWeaponInput* d) {
    c->p->buttons = d->buttons;
    game_relay(c, PACKET_WEAPON_INPUT, protocol_write_PacketWeaponInput, d);
}

static int game_check_tool(GameContext* c, const PacketSetTool* d) {
    if (d->tool > TOOL_GRENADE)
        return game_refuse(c, "unknown tool");
    return 1;
}

static void game_apply_tool(GameContext* c, PacketSetTool* d) {
    c->p->tool = d->tool;
    game_relay(c, PACKET_SET_TOOL, protocol_write_PacketSetTool, d);
}

// Affects later builds only: game_player_color reads these values when a block is placed, and
// cells already built keep their colour.
static void game_apply_color(GameContext* c, PacketSetColor* d) {
    c->p->blue = d->blue;
    c->p->green = d->green;
    c->p->red = d->red;
    game_relay(c, PACKET_SET_COLOR, protocol_write_PacketSetColor, d);
}

static int game_check_grenade(GameContext* c, const PacketGrenade* d) {
    if (!game_position_sane(d->position))
        return game_refuse(c, "grenade not a number or outside the map");
    // The combat check takes a writable record while this one is const, so it works on a copy. The
    // record itself is brought into range in game_apply_grenade.
    PacketGrenade clamped = *d;
    return combat_check_grenade(c->id, &clamped, &c->reason);
}

static void game_apply_grenade(GameContext* c, PacketGrenade* d) {
    grenade_sanitize(&d->fuse, d->position, d->velocity);
    combat_throw(c->id, d);
    game_relay(c, PACKET_GRENADE, protocol_write_PacketGrenade, d);
}

// Here player_id names the player who was hit and c->id the shooter, unlike in the relayed
// records, where player_id is the sender.
static int game_check_hit(GameContext* c, const PacketHit* h) {
    return combat_check_hit(c->id, h->player_id, h->hit_type, c->now, &c->reason);
}

// A hit that leaves health tells the victim with SetHP type 1 from where the shooter stands; a
// lethal one is a death by a head shot, the spade or a gun.
static void game_apply_hit(GameContext* c, PacketHit* h) {
    int part = h->hit_type;
    int kill_type = part == PART_HEAD    ? RULES_KILL_HEADSHOT
                    : part == PART_MELEE ? RULES_KILL_SPADE
                                         : RULES_KILL_WEAPON;
    int damage = combat_hit_damage(c->p->weapon, part);
    rules_damage(h->player_id, c->id, damage, 1, kill_type, c->p->position, c->now, c->out);
}

// The client sends its counts before the reload: the server moves the same cartridges.
static void game_apply_reload(GameContext* c, PacketWeaponReload* d) {
    GamePlayer* p = c->p;
    int ammo = std::min<int>(d->ammo, p->ammo), reserve = std::min<int>(d->reserve, p->reserve);
    int moved = game_rules_reload_amount(p->weapon, ammo, reserve);
    p->ammo = ammo + moved;
    p->reserve = reserve - moved;
    // The others hear the counts after the reload, as the server has them.
    d->ammo = static_cast<uint8_t>(p->ammo);
    d->reserve = static_cast<uint8_t>(p->reserve);
    game_relay(c, PACKET_WEAPON_RELOAD, protocol_write_PacketWeaponReload, d);
}

// ---- Team and weapon changes ----

static int game_check_change_team(GameContext* c, const PacketChangeTeam* d) {
    if (!game_team_valid(d->team))
        return game_refuse(c, "change to an unknown team");
    return 1;
}

static void game_apply_change_team(GameContext* c, PacketChangeTeam* d) {
    rules_change_team(c->id, static_cast<uint8_t>(d->team), c->now, c->out);
}

static int game_check_change_weapon(GameContext* c, const PacketChangeWeapon* d) {
    if (!game_rules_gun_valid(d->weapon))
        return game_refuse(c, "change to an unknown weapon");
    return 1;
}

static void game_apply_change_weapon(GameContext* c, PacketChangeWeapon* d) {
    rules_change_weapon(c->id, d->weapon, c->now, c->out);
}

// ---- Blocks ----

static uint32_t game_player_color(const GamePlayer* p) {
    return protocol_color_pack(p->blue, p->green, p->red);
}

static PacketSetColor game_color_record(int id) {
    const GamePlayer* p = &game_players[id];
    return PacketSetColor{static_cast<uint8_t>(id), p->blue, p->green, p->red};
}

void game_send_color(int id, int to, GameOutbox* out) {
    game_send(out, GAME_TO_PLAYER, to, PACKET_SET_COLOR, protocol_write_PacketSetColor, game_color_record(id));
}

// A player downloading the map hears the builds made meanwhile only afterwards, when it knows
// the builders' colours of that moment: each build comes after the colour it was made in.
static void game_color_for_downloads(GameContext* c) {
    // Marked as a map change so that it is held back along with the build and keeps its place
    // before it. It therefore has to be queued ahead of the block message.
    game_send(c->out, GAME_TO_DOWNLOADS, c->id, PACKET_SET_COLOR, protocol_write_PacketSetColor,
              game_color_record(c->id))
        ->map_change = 1;
}

static int game_check_block_action(GameContext* c, const PacketBlockAction* a) {
    if (!c->p->alive)
        return game_refuse(c, "block action from a player not in the game");
    if (!game_block_cell_allowed(a->x, a->y, a->z))
        return game_refuse(c, "block action outside the map or on the bottom layer");
    // From wire to map coordinates: height becomes 63 - z, counted upwards, and wire y becomes the
    // map's z. Wire (10, 20, 60) is map cell (10, 3, 20).
    int x = a->x, y = 63 - a->z, z = a->y;
    switch (a->action) {
        case PROTOCOL_BLOCK_BUILD:
            if (!map_isair(x, y, z))
                return game_refuse(c, "build on a solid block");
            if (c->p->blocks < 1)
                return game_refuse(c, "build without blocks");
            return 1;
        case PROTOCOL_BLOCK_DESTROY:
            if (map_isair(x, y, z))
                return game_refuse(c, "destroy of an air block");
            return combat_check_destroy(c->id, a->action, a->x, a->y, a->z, c->now, &c->reason);
        // Unlike the single destroy, this has no test for air: the named cell may already be
        // empty.
        case PROTOCOL_BLOCK_DESTROY_COLUMN:
            return combat_check_destroy(c->id, a->action, a->x, a->y, a->z, c->now, &c->reason);
        default:
            // Grenade blasts (3) are the server's own to compute.
            return game_refuse(c, "block action of an unknown or server-only kind");
    }
}

static void game_apply_block_action(GameContext* c, PacketBlockAction* a) {
    GamePlayer* p = c->p;
    int x = a->x, y = 63 - a->z, z = a->y;
    if (a->action == PROTOCOL_BLOCK_BUILD) {
        map_set(x, y, z, game_player_color(p));
        p->blocks--;
        game_color_for_downloads(c);
    } else {
        // With the detachment search, in the order the removals are relayed, so that the
        // served map stays the map the players see.
        map_apply_removal(a->action, x, y, z, nullptr);
        // The spade gives a broken block back; a gun only breaks it.
        if (a->action == PROTOCOL_BLOCK_DESTROY && p->tool == TOOL_SPADE)
            p->blocks = std::min(p->blocks + 1, GAME_RULES_FULL_BLOCKS);
    }
    world_map_changed();
    a->player_id = static_cast<uint8_t>(c->id);
    game_send(c->out, GAME_TO_ALL, c->id, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, *a)->map_change = 1;
}

static int game_check_block_line(GameContext* c, const PacketBlockLine* l) {
    if (!c->p->alive)
        return game_refuse(c, "block line from a player not in the game");
    if (!game_block_cell_allowed(l->start[0], l->start[1], l->start[2]) ||
        !game_block_cell_allowed(l->end[0], l->end[1], l->end[2]))
        return game_refuse(c, "block line outside the map or on the bottom layer");
    if (map_block_line(l->start[0], l->start[1], l->start[2], l->end[0], l->end[1], l->end[2], nullptr) >
        c->p->blocks)
        return game_refuse(c, "block line longer than the blocks left");
    return 1;
}

static void game_apply_block_line(GameContext* c, PacketBlockLine* l) {
    // As the clients apply it, so that the served map stays the one they see.
    c->p->blocks -= map_build_line(l->start, l->end, game_player_color(c->p));
    world_map_changed();
    game_color_for_downloads(c);
    l->player_id = static_cast<uint8_t>(c->id);
    game_send(c->out, GAME_TO_ALL, c->id, PACKET_BLOCK_LINE, protocol_write_PacketBlockLine, *l)->map_change = 1;
}

// ---- Chat and versions ----

static int game_check_chat(GameContext* c, const PacketChatMessage* m) {
    if (m->chat_type != PROTOCOL_CHAT_ALL && m->chat_type != PROTOCOL_CHAT_TEAM)
        return game_refuse(c, "chat of a type players may not send");
    return 1;
}

static void game_apply_chat(GameContext* c, PacketChatMessage* m) {
    GamePlayer* p = c->p;
    m->player_id = static_cast<uint8_t>(c->id);
    // Scratch space for the console copy only; the message sent to the players keeps its text
    // unchanged.
    char text[PROTOCOL_TEXT_SIZE];
    // The limit concerns the log line alone: a message that is not logged is still delivered.
    if (game_log_allowed(c->id, c->now))
        log_info("%s %s (#%d): %s", m->chat_type == PROTOCOL_CHAT_TEAM ? "[team]" : "[all]", p->name, c->id,
                 game_printable(m->text, text, sizeof text));
    GameMessage* sent = game_send(c->out, m->chat_type == PROTOCOL_CHAT_TEAM ? GAME_TO_TEAM : GAME_TO_ALL, c->id,
                                  PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, *m);
    // Set on the queued message after the send, which works because nothing has been appended
    // since. It is the sender's team at this moment that decides who receives team chat.
    sent->team = p->team;
}

// Only logs the answer; nothing of it is stored in the slot. A client letter that is not printable
// ASCII is shown as '?'.
static void game_apply_version(GameContext* c, PacketVersionInfo* d) {
    char os[PROTOCOL_TEXT_SIZE];
    if (game_log_allowed(c->id, c->now))
        log_info("player #%d runs client '%c' %d.%d.%d on %s", c->id,
                 d->client >= 32 && d->client < 127 ? d->client : '?', d->major, d->minor, d->revision,
                 game_printable(d->os, os, sizeof os));
}

// Packets that are valid and carry nothing the server acts on (yet).
static int game_read_any(const uint8_t*, size_t, uint8_t*) {
    return 1;
}

static void game_apply_nothing(GameContext*, uint8_t*) {}

// ---- The table ----

enum {
    GAME_ANY = 0,     // from a connected player, joined or not
    GAME_JOINED = 1,  // only from a player who has joined
};

// One row: the packet id, who may send it, and its handler (reader, check and effect).
struct GameRow {
    int id;
    int needs;
    int (*handle)(GameContext* c, const uint8_t* payload, size_t length);
};

// Reads the payload into its record, checks it, then applies it. Records are static: some
// hold texts of 256 bytes, and the server handles one packet at a time.
template <typename T, int (*Read)(const uint8_t*, size_t, T*), int (*Check)(GameContext*, const T*),
          void (*Apply)(GameContext*, T*)>
static int game_row(GameContext* c, const uint8_t* payload, size_t length) {
    // Each combination of template arguments has its own record. A handler must not lead back into
    // the same row, or the inner packet would overwrite the record still in use.
    static T record;
    if (!Read(payload, length, &record))
        return game_refuse(c, "short packet");
    // The check has already stored its reason in the context, so none is set here.
    if (!Check(c, &record))
        return 0;
    // The record is passed writable because the effects change it, for instance to put in the
    // sender's id before relaying.
    Apply(c, &record);
    return 1;
}

// Names the record type once for reader, check and effect, so a row that mixes functions of
// different records does not compile.
#define GAME_ROW(id, needs, T, read, check, apply) \
    {id, needs, game_row<T, read, check, apply>}

// A packet id without a row here is refused with GAME_REASON_UNKNOWN. The row for
// PACKET_EXISTING_PLAYER needs GAME_ANY because that packet is the join itself, sent before the
// player counts as joined; game_check_join then tests the slot's state.
static const GameRow game_rows[] = {
    GAME_ROW(PACKET_POSITION_DATA, GAME_JOINED, PacketPositionData, protocol_read_PacketPositionData,
             game_check_position, game_apply_position),
    GAME_ROW(PACKET_ORIENTATION_DATA, GAME_JOINED, PacketOrientationData, protocol_read_PacketOrientationData,
             game_check_orientation, game_apply_orientation),
    GAME_ROW(PACKET_INPUT_DATA, GAME_JOINED, PacketInputData, protocol_read_PacketInputData,
             game_check_none<PacketInputData>, game_apply_input),
    GAME_ROW(PACKET_WEAPON_INPUT, GAME_JOINED, PacketWeaponInput, protocol_read_PacketWeaponInput,
             game_check_none<PacketWeaponInput>, game_apply_weapon_input),
    GAME_ROW(PACKET_HIT, GAME_JOINED, PacketHit, protocol_read_PacketHit, game_check_hit, game_apply_hit),
    GAME_ROW(PACKET_GRENADE, GAME_JOINED, PacketGrenade, protocol_read_PacketGrenade, game_check_grenade,
             game_apply_grenade),
    GAME_ROW(PACKET_SET_TOOL, GAME_JOINED, PacketSetTool, protocol_read_PacketSetTool, game_check_tool,
             game_apply_tool),
    GAME_ROW(PACKET_SET_COLOR, GAME_JOINED, PacketSetColor, protocol_read_PacketSetColor,
             game_check_none<PacketSetColor>, game_apply_color),
    GAME_ROW(PACKET_EXISTING_PLAYER, GAME_ANY, PacketExistingPlayer, protocol_read_PacketExistingPlayer,
             game_check_join, game_apply_join),
    GAME_ROW(PACKET_BLOCK_ACTION, GAME_JOINED, PacketBlockAction, protocol_read_PacketBlockAction,
             game_check_block_action, game_apply_block_action),
    GAME_ROW(PACKET_BLOCK_LINE, GAME_JOINED, PacketBlockLine, protocol_read_PacketBlockLine, game_check_block_line,
             game_apply_block_line),
    GAME_ROW(PACKET_CHAT_MESSAGE, GAME_JOINED, PacketChatMessage, protocol_read_PacketChatMessage, game_check_chat,
             game_apply_chat),
    GAME_ROW(PACKET_WEAPON_RELOAD, GAME_JOINED, PacketWeaponReload, protocol_read_PacketWeaponReload,
             game_check_none<PacketWeaponReload>, game_apply_reload),
    GAME_ROW(PACKET_CHANGE_TEAM, GAME_JOINED, PacketChangeTeam, protocol_read_PacketChangeTeam,
             game_check_change_team, game_apply_change_team),
    GAME_ROW(PACKET_CHANGE_WEAPON, GAME_JOINED, PacketChangeWeapon, protocol_read_PacketChangeWeapon,
             game_check_change_weapon, game_apply_change_weapon),
    GAME_ROW(PACKET_ECHO_REPLY, GAME_ANY, uint8_t, game_read_any, game_check_none<uint8_t>, game_apply_nothing),
    GAME_ROW(PACKET_VERSION_INFO, GAME_ANY, PacketVersionInfo, protocol_read_PacketVersionInfo,
             game_check_none<PacketVersionInfo>, game_apply_version),
};

int game_handle_packet(int id, const uint8_t* data, size_t length, double now, GameOutbox* out,
                       const char** reason) {
    static const char* unused;
    // Lets callers pass null when they do not want the reason, so the code below can write through
    // the pointer without testing it again.
    if (!reason)
        reason = &unused;
    *reason = "";
    // Comes before everything else because the next steps index game_players with id and read
    // data[0].
    if (id < 0 || id >= PROTOCOL_MAX_PLAYERS || !game_players[id].connected || length < 1) {
        *reason = "packet without a player or identifier";
        return 0;
    }
    const GameRow* row = nullptr;
    // The search runs through the whole table without stopping, so if two rows shared an id, the
    // later one would be used.
    for (const GameRow& r : game_rows)
        if (r.id == data[0])
            row = &r;
    if (!row) {
        *reason = GAME_REASON_UNKNOWN;
        return 0;
    }
    GameContext c = {id, &game_players[id], now, out, ""};
    if (row->needs == GAME_JOINED && !c.p->joined) {
        *reason = "packet from a player who has not joined";
        return 0;
    }
    // The handler gets the bytes after the identifier. For a packet of one byte the length is 0,
    // and the row's reader decides whether that is enough.
    int ok = row->handle(&c, data + 1, length - 1);
    *reason = c.reason;
    return ok;
}

int game_world_update(int long_form, ProtocolWriter* w) {
    // Static, so it still holds the entries of the call before; count marks how many of them are
    // valid this time.
    static PacketWorldUpdate u;
    u.long_form = long_form;
    u.count = 0;
    int highest = -1;
    for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++)
        if (game_players[id].joined)
            highest = id;
    if (highest < 0)
        return 0;
    // The short form has no ids, so an entry's index has to equal the player id and gaps must be
    // filled. With players 0 and 3 joined it writes four entries, 1 and 2 being zeros; the long
    // form writes two, each with its id.
    for (int id = 0; id <= highest; id++) {
        const GamePlayer* p = &game_players[id];
        if (long_form && !p->joined)
            continue;
        PacketWorldUpdateEntry* e = &u.entries[u.count++];
        e->player_id = static_cast<uint8_t>(id);
        if (p->joined) {
            // Where the body has moved since the last report: the clients run the same steps,
            // so an update that lags a second would pull every player back each time.
            game_body_position(p, e->position);
            memcpy(e->orientation, p->orientation, sizeof e->orientation);
        } else {
            // Without this a gap would repeat what an earlier update left in the same entry.
            memset(e->position, 0, sizeof e->position);
            memset(e->orientation, 0, sizeof e->orientation);
        }
    }
    protocol_put_u8(w, PACKET_WORLD_UPDATE);
    return protocol_write_PacketWorldUpdate(w, &u);
}
