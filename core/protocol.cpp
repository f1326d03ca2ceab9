#include "protocol.h"

#include <cstring>

// ---- Byte helpers ----

ProtocolReader protocol_reader(const uint8_t* data, size_t length) {
    ProtocolReader r;
    r.data = data;
    r.length = data ? length : 0;
    r.offset = 0;
    r.short_read = 0;
    return r;
}

size_t protocol_remaining(const ProtocolReader* r) {
    return r->length - r->offset;
}

void protocol_get_bytes(ProtocolReader* r, uint8_t* out, size_t size) {
    size_t have = protocol_remaining(r);
    size_t take = size < have ? size : have;
    if (take)
        memcpy(out, r->data + r->offset, take);
    if (take < size) {
        memset(out + take, 0, size - take);
        r->short_read = 1;
    }
    r->offset += take;
}

uint8_t protocol_get_u8(ProtocolReader* r) {
    uint8_t b;
    protocol_get_bytes(r, &b, 1);
    return b;
}

int8_t protocol_get_s8(ProtocolReader* r) {
    return static_cast<int8_t>(protocol_get_u8(r));
}

uint32_t protocol_get_u32(ProtocolReader* r) {
    uint8_t b[4];
    protocol_get_bytes(r, b, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

int32_t protocol_get_s32(ProtocolReader* r) {
    return static_cast<int32_t>(protocol_get_u32(r));
}

float protocol_get_f32(ProtocolReader* r) {
    uint32_t bits = protocol_get_u32(r);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void protocol_get_f32x3(ProtocolReader* r, float out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = protocol_get_f32(r);
}

void protocol_get_text(ProtocolReader* r, char* out, size_t size) {
    size_t kept = 0;
    while (r->offset < r->length) {
        char c = static_cast<char>(r->data[r->offset]);
        if (c == 0)
            break;
        if (kept + 1 < size)
            out[kept++] = c;
        r->offset++;
    }
    r->offset = r->length;
    if (size)
        out[kept] = 0;
}

void protocol_get_fixed_text(ProtocolReader* r, char* out, size_t count) {
    uint8_t field[256];
    if (count > sizeof field)
        count = sizeof field;
    protocol_get_bytes(r, field, count);
    size_t n = 0;
    while (n < count && field[n])
        n++;
    memcpy(out, field, n);
    out[n] = 0;
}

ProtocolWriter protocol_writer(uint8_t* data, size_t capacity) {
    ProtocolWriter w;
    w.data = data;
    w.capacity = data ? capacity : 0;
    w.length = 0;
    w.overflow = 0;
    return w;
}

void protocol_put_bytes(ProtocolWriter* w, const uint8_t* data, size_t size) {
    if (w->overflow || size > w->capacity - w->length) {
        w->overflow = 1;
        return;
    }
    if (size)
        memcpy(w->data + w->length, data, size);
    w->length += size;
}

void protocol_put_u8(ProtocolWriter* w, uint8_t value) {
    protocol_put_bytes(w, &value, 1);
}

void protocol_put_s8(ProtocolWriter* w, int8_t value) {
    protocol_put_u8(w, static_cast<uint8_t>(value));
}

void protocol_put_u32(ProtocolWriter* w, uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    protocol_put_bytes(w, b, 4);
}

void protocol_put_s32(ProtocolWriter* w, int32_t value) {
    protocol_put_u32(w, static_cast<uint32_t>(value));
}

void protocol_put_f32(ProtocolWriter* w, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    protocol_put_u32(w, bits);
}

void protocol_put_f32x3(ProtocolWriter* w, const float value[3]) {
    for (int i = 0; i < 3; i++)
        protocol_put_f32(w, value[i]);
}

void protocol_put_text(ProtocolWriter* w, const char* text, int terminate) {
    protocol_put_bytes(w, reinterpret_cast<const uint8_t*>(text), strlen(text));
    if (terminate)
        protocol_put_u8(w, 0);
}

void protocol_put_fixed_text(ProtocolWriter* w, const char* text, size_t count) {
    for (size_t i = 0; i < count; i++) {
        uint8_t c = static_cast<uint8_t>(*text);
        protocol_put_u8(w, c);
        if (c)
            text++;
    }
}

// ---- Conventions ----

void protocol_position_to_client(const float wire[3], float client[3]) {
    float x = wire[0], y = wire[1], z = wire[2];
    client[0] = x;
    client[1] = 63.0f - z;
    client[2] = y;
}

void protocol_position_to_wire(const float client[3], float wire[3]) {
    float x = client[0], y = client[1], z = client[2];
    wire[0] = x;
    wire[1] = z;
    wire[2] = 63.0f - y;
}

void protocol_direction_to_client(const float wire[3], float client[3]) {
    float x = wire[0], y = wire[1], z = wire[2];
    client[0] = x;
    client[1] = -z;
    client[2] = y;
}

void protocol_direction_to_wire(const float client[3], float wire[3]) {
    float x = client[0], y = client[1], z = client[2];
    wire[0] = x;
    wire[1] = z;
    wire[2] = -y;
}

void protocol_block_to_client(const int32_t wire[3], int client[3]) {
    int32_t x = wire[0], y = wire[1], z = wire[2];
    client[0] = x;
    client[1] = 63 - z;
    client[2] = y;
}

void protocol_block_to_wire(const int client[3], int32_t wire[3]) {
    int x = client[0], y = client[1], z = client[2];
    wire[0] = x;
    wire[1] = z;
    wire[2] = 63 - y;
}

uint32_t protocol_color_pack(uint8_t blue, uint8_t green, uint8_t red) {
    return red | (green << 8) | (static_cast<uint32_t>(blue) << 16);
}

void protocol_color_unpack(uint32_t color, uint8_t* blue, uint8_t* green, uint8_t* red) {
    *red = color & 0xFF;
    *green = (color >> 8) & 0xFF;
    *blue = (color >> 16) & 0xFF;
}

uint32_t protocol_map_crc_to_wire(uint32_t crc) {
    return __builtin_bswap32(crc);
}

uint32_t protocol_map_crc_from_wire(uint32_t field) {
    return __builtin_bswap32(field);
}

// ---- Packets ----

// A reader starts from a zeroed record and rejects a payload shorter than its layout.
template <typename T>
static int protocol_begin_read(const uint8_t* payload, size_t length, size_t needed, T* p,
                               ProtocolReader* r) {
    memset(p, 0, sizeof *p);
    *r = protocol_reader(payload, length);
    return r->length >= needed;
}

static int protocol_done(const ProtocolWriter* w) {
    return !w->overflow;
}

// Positions and orientations share the three-float layout.
static int protocol_write_vec3(ProtocolWriter* w, float x, float y, float z) {
    float v[3] = {x, y, z};
    protocol_put_f32x3(w, v);
    return protocol_done(w);
}

static int protocol_read_vec3(const uint8_t* payload, size_t length, float* x, float* y, float* z) {
    ProtocolReader r = protocol_reader(payload, length);
    if (r.length < PACKET_POSITION_DATA_SIZE) {
        *x = *y = *z = 0;
        return 0;
    }
    *x = protocol_get_f32(&r);
    *y = protocol_get_f32(&r);
    *z = protocol_get_f32(&r);
    return 1;
}

int protocol_write_PacketPositionData(ProtocolWriter* w, const PacketPositionData* p) {
    return protocol_write_vec3(w, p->x, p->y, p->z);
}

int protocol_read_PacketPositionData(const uint8_t* payload, size_t length, PacketPositionData* p) {
    return protocol_read_vec3(payload, length, &p->x, &p->y, &p->z);
}

int protocol_write_PacketOrientationData(ProtocolWriter* w, const PacketOrientationData* p) {
    return protocol_write_vec3(w, p->x, p->y, p->z);
}

int protocol_read_PacketOrientationData(const uint8_t* payload, size_t length,
                                        PacketOrientationData* p) {
    return protocol_read_vec3(payload, length, &p->x, &p->y, &p->z);
}

int protocol_write_PacketWorldUpdate(ProtocolWriter* w, const PacketWorldUpdate* p) {
    int count = p->count < 0 ? 0 : (p->count > PROTOCOL_MAX_PLAYERS ? PROTOCOL_MAX_PLAYERS : p->count);
    int total = count;
    // 25 * n is a multiple of 24 exactly when n is: one repeated entry keeps the long form.
    if (p->long_form && count > 0 && count % PROTOCOL_WORLD_ENTRY_SHORT == 0)
        total++;
    for (int i = 0; i < total; i++) {
        const PacketWorldUpdateEntry* e = &p->entries[i < count ? i : count - 1];
        if (p->long_form)
            protocol_put_u8(w, e->player_id);
        protocol_put_f32x3(w, e->position);
        protocol_put_f32x3(w, e->orientation);
    }
    return protocol_done(w);
}

int protocol_read_PacketWorldUpdate(const uint8_t* payload, size_t length, PacketWorldUpdate* p) {
    ProtocolReader r;
    protocol_begin_read(payload, length, 0, p, &r);
    size_t entry;
    if (r.length % PROTOCOL_WORLD_ENTRY_SHORT == 0)
        entry = PROTOCOL_WORLD_ENTRY_SHORT;
    else if (r.length % PROTOCOL_WORLD_ENTRY_LONG == 0)
        entry = PROTOCOL_WORLD_ENTRY_LONG;
    else
        return 0;
    p->long_form = entry == PROTOCOL_WORLD_ENTRY_LONG;
    size_t n = r.length / entry;
    if (n > PROTOCOL_MAX_PLAYERS)
        n = PROTOCOL_MAX_PLAYERS;
    for (size_t i = 0; i < n; i++) {
        PacketWorldUpdateEntry* e = &p->entries[i];
        e->player_id = p->long_form ? protocol_get_u8(&r) : static_cast<uint8_t>(i);
        protocol_get_f32x3(&r, e->position);
        protocol_get_f32x3(&r, e->orientation);
    }
    p->count = static_cast<int>(n);
    return 1;
}

int protocol_write_PacketInputData(ProtocolWriter* w, const PacketInputData* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->keys);
    return protocol_done(w);
}

int protocol_read_PacketInputData(const uint8_t* payload, size_t length, PacketInputData* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_INPUT_DATA_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->keys = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketWeaponInput(ProtocolWriter* w, const PacketWeaponInput* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->buttons & 3);
    return protocol_done(w);
}

int protocol_read_PacketWeaponInput(const uint8_t* payload, size_t length, PacketWeaponInput* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_WEAPON_INPUT_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->buttons = protocol_get_u8(&r) & 3;
    return 1;
}

int protocol_write_PacketHit(ProtocolWriter* w, const PacketHit* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->hit_type);
    return protocol_done(w);
}

int protocol_read_PacketHit(const uint8_t* payload, size_t length, PacketHit* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_HIT_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->hit_type = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketSetHP(ProtocolWriter* w, const PacketSetHP* p) {
    protocol_put_u8(w, p->health);
    protocol_put_u8(w, p->damage_type);
    protocol_put_f32x3(w, p->source);
    return protocol_done(w);
}

int protocol_read_PacketSetHP(const uint8_t* payload, size_t length, PacketSetHP* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_SET_HP_SIZE, p, &r))
        return 0;
    p->health = protocol_get_u8(&r);
    p->damage_type = protocol_get_u8(&r);
    protocol_get_f32x3(&r, p->source);
    return 1;
}

int protocol_write_PacketGrenade(ProtocolWriter* w, const PacketGrenade* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_f32(w, p->fuse);
    protocol_put_f32x3(w, p->position);
    protocol_put_f32x3(w, p->velocity);
    return protocol_done(w);
}

int protocol_read_PacketGrenade(const uint8_t* payload, size_t length, PacketGrenade* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_GRENADE_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->fuse = protocol_get_f32(&r);
    protocol_get_f32x3(&r, p->position);
    protocol_get_f32x3(&r, p->velocity);
    return 1;
}

int protocol_write_PacketSetTool(ProtocolWriter* w, const PacketSetTool* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->tool);
    return protocol_done(w);
}

int protocol_read_PacketSetTool(const uint8_t* payload, size_t length, PacketSetTool* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_SET_TOOL_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->tool = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketSetColor(ProtocolWriter* w, const PacketSetColor* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->blue);
    protocol_put_u8(w, p->green);
    protocol_put_u8(w, p->red);
    return protocol_done(w);
}

int protocol_read_PacketSetColor(const uint8_t* payload, size_t length, PacketSetColor* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_SET_COLOR_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->blue = protocol_get_u8(&r);
    p->green = protocol_get_u8(&r);
    p->red = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketExistingPlayer(ProtocolWriter* w, const PacketExistingPlayer* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_s8(w, p->team);
    protocol_put_u8(w, p->weapon);
    protocol_put_u8(w, p->held_tool);
    protocol_put_u32(w, p->score);
    protocol_put_u8(w, p->blue);
    protocol_put_u8(w, p->green);
    protocol_put_u8(w, p->red);
    protocol_put_text(w, p->name, 1);
    return protocol_done(w);
}

int protocol_read_PacketExistingPlayer(const uint8_t* payload, size_t length,
                                       PacketExistingPlayer* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_EXISTING_PLAYER_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->team = protocol_get_s8(&r);
    p->weapon = protocol_get_u8(&r);
    p->held_tool = protocol_get_u8(&r);
    p->score = protocol_get_u32(&r);
    p->blue = protocol_get_u8(&r);
    p->green = protocol_get_u8(&r);
    p->red = protocol_get_u8(&r);
    protocol_get_text(&r, p->name, sizeof p->name);
    return 1;
}

int protocol_write_PacketMoveObject(ProtocolWriter* w, const PacketMoveObject* p) {
    protocol_put_u8(w, p->object_id);
    protocol_put_u8(w, p->team);
    protocol_put_f32x3(w, p->position);
    return protocol_done(w);
}

int protocol_read_PacketMoveObject(const uint8_t* payload, size_t length, PacketMoveObject* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_MOVE_OBJECT_SIZE, p, &r))
        return 0;
    p->object_id = protocol_get_u8(&r);
    p->team = protocol_get_u8(&r);
    protocol_get_f32x3(&r, p->position);
    return 1;
}

int protocol_write_PacketCreatePlayer(ProtocolWriter* w, const PacketCreatePlayer* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->weapon);
    protocol_put_s8(w, p->team);
    protocol_put_f32x3(w, p->position);
    protocol_put_text(w, p->name, 1);
    return protocol_done(w);
}

int protocol_read_PacketCreatePlayer(const uint8_t* payload, size_t length, PacketCreatePlayer* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_CREATE_PLAYER_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->weapon = protocol_get_u8(&r);
    p->team = protocol_get_s8(&r);
    protocol_get_f32x3(&r, p->position);
    protocol_get_text(&r, p->name, sizeof p->name);
    return 1;
}

int protocol_write_PacketBlockAction(ProtocolWriter* w, const PacketBlockAction* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->action);
    protocol_put_s32(w, p->x);
    protocol_put_s32(w, p->y);
    protocol_put_s32(w, p->z);
    return protocol_done(w);
}

int protocol_read_PacketBlockAction(const uint8_t* payload, size_t length, PacketBlockAction* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_BLOCK_ACTION_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->action = protocol_get_u8(&r);
    p->x = protocol_get_s32(&r);
    p->y = protocol_get_s32(&r);
    p->z = protocol_get_s32(&r);
    return 1;
}

int protocol_write_PacketBlockLine(ProtocolWriter* w, const PacketBlockLine* p) {
    protocol_put_u8(w, p->player_id);
    for (int i = 0; i < 3; i++)
        protocol_put_s32(w, p->start[i]);
    for (int i = 0; i < 3; i++)
        protocol_put_s32(w, p->end[i]);
    return protocol_done(w);
}

int protocol_read_PacketBlockLine(const uint8_t* payload, size_t length, PacketBlockLine* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_BLOCK_LINE_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    for (int i = 0; i < 3; i++)
        p->start[i] = protocol_get_s32(&r);
    for (int i = 0; i < 3; i++)
        p->end[i] = protocol_get_s32(&r);
    return 1;
}

// An intel slot is 12 bytes either way: the carrier's id and zero padding, or a position.
static void protocol_put_intel(ProtocolWriter* w, const PacketIntelLocation* intel, int held) {
    if (held) {
        static const uint8_t padding[11] = {};
        protocol_put_u8(w, intel->holder);
        protocol_put_bytes(w, padding, sizeof padding);
    } else {
        protocol_put_f32x3(w, intel->position);
    }
}

static void protocol_get_intel(ProtocolReader* r, PacketIntelLocation* intel, int held) {
    if (held) {
        uint8_t slot[12];
        protocol_get_bytes(r, slot, sizeof slot);
        intel->holder = slot[0];
    } else {
        protocol_get_f32x3(r, intel->position);
    }
}

int protocol_write_PacketStateData(ProtocolWriter* w, const PacketStateData* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->fog_blue);
    protocol_put_u8(w, p->fog_green);
    protocol_put_u8(w, p->fog_red);
    protocol_put_u8(w, p->team_1_blue);
    protocol_put_u8(w, p->team_1_green);
    protocol_put_u8(w, p->team_1_red);
    protocol_put_u8(w, p->team_2_blue);
    protocol_put_u8(w, p->team_2_green);
    protocol_put_u8(w, p->team_2_red);
    protocol_put_fixed_text(w, p->team_1_name, PROTOCOL_TEAM_NAME_LENGTH);
    protocol_put_fixed_text(w, p->team_2_name, PROTOCOL_TEAM_NAME_LENGTH);
    protocol_put_u8(w, p->gamemode);
    if (p->gamemode == PROTOCOL_GAMEMODE_CTF) {
        const PacketStateCTF* c = &p->ctf;
        protocol_put_u8(w, c->team_1_score);
        protocol_put_u8(w, c->team_2_score);
        protocol_put_u8(w, c->capture_limit);
        protocol_put_u8(w, c->intels);
        protocol_put_intel(w, &c->team_1_intel, c->intels & 1);
        protocol_put_intel(w, &c->team_2_intel, c->intels & 2);
        protocol_put_f32x3(w, c->team_1_base);
        protocol_put_f32x3(w, c->team_2_base);
    } else if (p->gamemode == PROTOCOL_GAMEMODE_TC) {
        const PacketStateTC* t = &p->tc;
        protocol_put_u8(w, t->territory_count);
        for (int i = 0; i < PROTOCOL_MAX_TERRITORIES; i++) {
            const PacketTerritory* e = &t->territory[i];
            protocol_put_f32(w, e->x);
            protocol_put_f32(w, e->y);
            protocol_put_f32(w, e->z);
            protocol_put_u8(w, e->team);
        }
    }
    return protocol_done(w);
}

int protocol_read_PacketStateData(const uint8_t* payload, size_t length, PacketStateData* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_STATE_DATA_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->fog_blue = protocol_get_u8(&r);
    p->fog_green = protocol_get_u8(&r);
    p->fog_red = protocol_get_u8(&r);
    p->team_1_blue = protocol_get_u8(&r);
    p->team_1_green = protocol_get_u8(&r);
    p->team_1_red = protocol_get_u8(&r);
    p->team_2_blue = protocol_get_u8(&r);
    p->team_2_green = protocol_get_u8(&r);
    p->team_2_red = protocol_get_u8(&r);
    protocol_get_fixed_text(&r, p->team_1_name, PROTOCOL_TEAM_NAME_LENGTH);
    protocol_get_fixed_text(&r, p->team_2_name, PROTOCOL_TEAM_NAME_LENGTH);
    p->gamemode = protocol_get_u8(&r);
    if (p->gamemode == PROTOCOL_GAMEMODE_CTF) {
        if (protocol_remaining(&r) < PACKET_STATE_CTF_SIZE) {
            memset(p, 0, sizeof *p);
            return 0;
        }
        PacketStateCTF* c = &p->ctf;
        c->team_1_score = protocol_get_u8(&r);
        c->team_2_score = protocol_get_u8(&r);
        c->capture_limit = protocol_get_u8(&r);
        c->intels = protocol_get_u8(&r);
        protocol_get_intel(&r, &c->team_1_intel, c->intels & 1);
        protocol_get_intel(&r, &c->team_2_intel, c->intels & 2);
        protocol_get_f32x3(&r, c->team_1_base);
        protocol_get_f32x3(&r, c->team_2_base);
    } else if (p->gamemode == PROTOCOL_GAMEMODE_TC) {
        if (protocol_remaining(&r) < PACKET_STATE_TC_SIZE) {
            memset(p, 0, sizeof *p);
            return 0;
        }
        PacketStateTC* t = &p->tc;
        t->territory_count = protocol_get_u8(&r);
        if (t->territory_count > PROTOCOL_MAX_TERRITORIES)
            t->territory_count = PROTOCOL_MAX_TERRITORIES;
        for (int i = 0; i < PROTOCOL_MAX_TERRITORIES; i++) {
            PacketTerritory* e = &t->territory[i];
            e->x = protocol_get_f32(&r);
            e->y = protocol_get_f32(&r);
            e->z = protocol_get_f32(&r);
            e->team = protocol_get_u8(&r);
        }
    }
    return 1;
}

int protocol_write_PacketKillAction(ProtocolWriter* w, const PacketKillAction* p) {
    protocol_put_u8(w, p->victim_id);
    protocol_put_u8(w, p->killer_id);
    protocol_put_u8(w, p->kill_type);
    protocol_put_u8(w, p->respawn_time);
    return protocol_done(w);
}

int protocol_read_PacketKillAction(const uint8_t* payload, size_t length, PacketKillAction* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_KILL_ACTION_SIZE, p, &r))
        return 0;
    p->victim_id = protocol_get_u8(&r);
    p->killer_id = protocol_get_u8(&r);
    p->kill_type = protocol_get_u8(&r);
    p->respawn_time = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketChatMessage(ProtocolWriter* w, const PacketChatMessage* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->chat_type);
    protocol_put_text(w, p->text, 1);
    return protocol_done(w);
}

int protocol_read_PacketChatMessage(const uint8_t* payload, size_t length, PacketChatMessage* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_CHAT_MESSAGE_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->chat_type = protocol_get_u8(&r);
    protocol_get_text(&r, p->text, sizeof p->text);
    return 1;
}

int protocol_write_PacketMapStart(ProtocolWriter* w, const PacketMapStart* p) {
    protocol_put_u32(w, p->map_size);
    if (p->has_crc) {
        protocol_put_u32(w, p->crc);
        protocol_put_text(w, p->name, 1);
    }
    return protocol_done(w);
}

int protocol_read_PacketMapStart(const uint8_t* payload, size_t length, PacketMapStart* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_MAP_START_SIZE, p, &r))
        return 0;
    if (r.length > PACKET_MAP_START_SIZE && r.length < PACKET_MAP_START_CRC_SIZE) {
        memset(p, 0, sizeof *p);
        return 0;
    }
    p->map_size = protocol_get_u32(&r);
    if (r.length > PACKET_MAP_START_SIZE) {
        p->has_crc = 1;
        p->crc = protocol_get_u32(&r);
        protocol_get_text(&r, p->name, sizeof p->name);
    }
    return 1;
}

// Chunks and echoes carry their bytes unchanged.
static int protocol_write_raw(ProtocolWriter* w, const uint8_t* data, size_t length) {
    protocol_put_bytes(w, data, length);
    return protocol_done(w);
}

int protocol_write_PacketMapChunk(ProtocolWriter* w, const PacketMapChunk* p) {
    return protocol_write_raw(w, p->data, p->length);
}

int protocol_read_PacketMapChunk(const uint8_t* payload, size_t length, PacketMapChunk* p) {
    p->data = payload;
    p->length = payload ? length : 0;
    return 1;
}

int protocol_write_PacketPlayerLeft(ProtocolWriter* w, const PacketPlayerLeft* p) {
    protocol_put_u8(w, p->player_id);
    return protocol_done(w);
}

int protocol_read_PacketPlayerLeft(const uint8_t* payload, size_t length, PacketPlayerLeft* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_PLAYER_LEFT_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketTerritoryCapture(ProtocolWriter* w, const PacketTerritoryCapture* p) {
    protocol_put_u8(w, p->territory);
    protocol_put_u8(w, p->winning);
    protocol_put_u8(w, p->team);
    return protocol_done(w);
}

int protocol_read_PacketTerritoryCapture(const uint8_t* payload, size_t length,
                                         PacketTerritoryCapture* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_TERRITORY_CAPTURE_SIZE, p, &r))
        return 0;
    p->territory = protocol_get_u8(&r);
    p->winning = protocol_get_u8(&r);
    p->team = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketProgressBar(ProtocolWriter* w, const PacketProgressBar* p) {
    protocol_put_u8(w, p->territory);
    protocol_put_u8(w, p->team);
    protocol_put_s8(w, p->rate);
    protocol_put_f32(w, p->progress);
    return protocol_done(w);
}

int protocol_read_PacketProgressBar(const uint8_t* payload, size_t length, PacketProgressBar* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_PROGRESS_BAR_SIZE, p, &r))
        return 0;
    p->territory = protocol_get_u8(&r);
    p->team = protocol_get_u8(&r);
    p->rate = protocol_get_s8(&r);
    p->progress = protocol_get_f32(&r);
    return 1;
}

int protocol_write_PacketIntelCapture(ProtocolWriter* w, const PacketIntelCapture* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->winning);
    return protocol_done(w);
}

int protocol_read_PacketIntelCapture(const uint8_t* payload, size_t length, PacketIntelCapture* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_INTEL_CAPTURE_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->winning = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketIntelPickup(ProtocolWriter* w, const PacketIntelPickup* p) {
    protocol_put_u8(w, p->player_id);
    return protocol_done(w);
}

int protocol_read_PacketIntelPickup(const uint8_t* payload, size_t length, PacketIntelPickup* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_INTEL_PICKUP_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketIntelDrop(ProtocolWriter* w, const PacketIntelDrop* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_f32x3(w, p->position);
    return protocol_done(w);
}

int protocol_read_PacketIntelDrop(const uint8_t* payload, size_t length, PacketIntelDrop* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_INTEL_DROP_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    protocol_get_f32x3(&r, p->position);
    return 1;
}

int protocol_write_PacketRestock(ProtocolWriter* w) {
    return protocol_done(w);
}

int protocol_read_PacketRestock(const uint8_t*, size_t) {
    return 1;
}

int protocol_write_PacketFogColor(ProtocolWriter* w, const PacketFogColor* p) {
    protocol_put_u8(w, p->unused);
    protocol_put_u8(w, p->blue);
    protocol_put_u8(w, p->green);
    protocol_put_u8(w, p->red);
    return protocol_done(w);
}

int protocol_read_PacketFogColor(const uint8_t* payload, size_t length, PacketFogColor* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_FOG_COLOR_SIZE, p, &r))
        return 0;
    p->unused = protocol_get_u8(&r);
    p->blue = protocol_get_u8(&r);
    p->green = protocol_get_u8(&r);
    p->red = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketWeaponReload(ProtocolWriter* w, const PacketWeaponReload* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->ammo);
    protocol_put_u8(w, p->reserve);
    return protocol_done(w);
}

int protocol_read_PacketWeaponReload(const uint8_t* payload, size_t length, PacketWeaponReload* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_WEAPON_RELOAD_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->ammo = protocol_get_u8(&r);
    p->reserve = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketChangeTeam(ProtocolWriter* w, const PacketChangeTeam* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_s8(w, p->team);
    return protocol_done(w);
}

int protocol_read_PacketChangeTeam(const uint8_t* payload, size_t length, PacketChangeTeam* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_CHANGE_TEAM_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->team = protocol_get_s8(&r);
    return 1;
}

int protocol_write_PacketChangeWeapon(ProtocolWriter* w, const PacketChangeWeapon* p) {
    protocol_put_u8(w, p->player_id);
    protocol_put_u8(w, p->weapon);
    return protocol_done(w);
}

int protocol_read_PacketChangeWeapon(const uint8_t* payload, size_t length, PacketChangeWeapon* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_CHANGE_WEAPON_SIZE, p, &r))
        return 0;
    p->player_id = protocol_get_u8(&r);
    p->weapon = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketMapCached(ProtocolWriter* w, const PacketMapCached* p) {
    protocol_put_u8(w, p->cached);
    return protocol_done(w);
}

int protocol_read_PacketMapCached(const uint8_t* payload, size_t length, PacketMapCached* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_MAP_CACHED_SIZE, p, &r))
        return 0;
    p->cached = protocol_get_u8(&r);
    return 1;
}

int protocol_write_PacketEchoRequest(ProtocolWriter* w, const PacketEchoRequest* p) {
    return protocol_write_raw(w, p->data, p->length);
}

int protocol_read_PacketEchoRequest(const uint8_t* payload, size_t length, PacketEchoRequest* p) {
    p->data = payload;
    p->length = payload ? length : 0;
    return 1;
}

int protocol_write_PacketEchoReply(ProtocolWriter* w, const PacketEchoReply* p) {
    return protocol_write_raw(w, p->data, p->length);
}

int protocol_read_PacketEchoReply(const uint8_t* payload, size_t length, PacketEchoReply* p) {
    p->data = payload;
    p->length = payload ? length : 0;
    return 1;
}

int protocol_write_PacketVersionRequest(ProtocolWriter* w) {
    return protocol_done(w);
}

int protocol_read_PacketVersionRequest(const uint8_t*, size_t) {
    return 1;
}

int protocol_write_PacketVersionInfo(ProtocolWriter* w, const PacketVersionInfo* p) {
    protocol_put_u8(w, p->client);
    protocol_put_u8(w, p->major);
    protocol_put_u8(w, p->minor);
    protocol_put_u8(w, p->revision);
    protocol_put_text(w, p->os, 0);
    return protocol_done(w);
}

int protocol_read_PacketVersionInfo(const uint8_t* payload, size_t length, PacketVersionInfo* p) {
    ProtocolReader r;
    if (!protocol_begin_read(payload, length, PACKET_VERSION_INFO_SIZE, p, &r))
        return 0;
    p->client = protocol_get_u8(&r);
    p->major = protocol_get_u8(&r);
    p->minor = protocol_get_u8(&r);
    p->revision = protocol_get_u8(&r);
    protocol_get_text(&r, p->os, sizeof p->os);
    return 1;
}

PacketVersionInfo protocol_client_version() {
    PacketVersionInfo v = {};
    v.client = 'M';
    v.major = 0;
    v.minor = 1;
    v.revision = 3;
    // Names the system the client really runs on.
#if defined(_WIN32)
    strcpy(v.os, "Mortarhold (Windows)");
#elif defined(__APPLE__)
    strcpy(v.os, "Mortarhold (macOS)");
#elif defined(__linux__)
    strcpy(v.os, "Mortarhold (Linux)");
#else
    strcpy(v.os, "Mortarhold (Unix)");
#endif
    return v;
}
