// The game wire protocol shared by the client and the server: packet identifiers, one
// record per packet with a writer (record to payload bytes) and a reader (payload bytes to
// record), the bounded little-endian byte helpers they are built on, and the coordinate and
// colour conventions of the wire.
//
// Framing: one ENet packet per message, first byte the identifier, the rest the payload.
// Every reader and writer here works on the payload only (the bytes after the identifier).
// Records hold wire values: positions, directions and block cells as sent (Z down), colours
// as the blue, green, red bytes. The protocol_*_to_client / _to_wire helpers convert.
//
// Short packets: a reader given fewer bytes than its packet's layout needs returns 0 and
// the packet is dropped; its record is left zeroed. Longer payloads are accepted and the
// bytes after the layout are ignored. Texts that run to the packet's end stop at the end or
// at a NUL, whichever comes first, and are cut to PROTOCOL_TEXT_SIZE - 1 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Packet identifiers. 5 and 31 name two packets each, one per direction.
enum {
    PACKET_POSITION_DATA = 0,
    PACKET_ORIENTATION_DATA = 1,
    PACKET_WORLD_UPDATE = 2,
    PACKET_INPUT_DATA = 3,
    PACKET_WEAPON_INPUT = 4,
    PACKET_HIT = 5,     // client to server
    PACKET_SET_HP = 5,  // server to client
    PACKET_GRENADE = 6,
    PACKET_SET_TOOL = 7,
    PACKET_SET_COLOR = 8,
    PACKET_EXISTING_PLAYER = 9,
    PACKET_SHORT_PLAYER_DATA = 10,
    PACKET_MOVE_OBJECT = 11,
    PACKET_CREATE_PLAYER = 12,
    PACKET_BLOCK_ACTION = 13,
    PACKET_BLOCK_LINE = 14,
    PACKET_STATE_DATA = 15,
    PACKET_KILL_ACTION = 16,
    PACKET_CHAT_MESSAGE = 17,
    PACKET_MAP_START = 18,
    PACKET_MAP_CHUNK = 19,
    PACKET_PLAYER_LEFT = 20,
    PACKET_TERRITORY_CAPTURE = 21,
    PACKET_PROGRESS_BAR = 22,
    PACKET_INTEL_CAPTURE = 23,
    PACKET_INTEL_PICKUP = 24,
    PACKET_INTEL_DROP = 25,
    PACKET_RESTOCK = 26,
    PACKET_FOG_COLOR = 27,
    PACKET_WEAPON_RELOAD = 28,
    PACKET_CHANGE_TEAM = 29,
    PACKET_CHANGE_WEAPON = 30,
    PACKET_MAP_CACHED = 31,    // client to server
    PACKET_ECHO_REQUEST = 31,  // server to client
    PACKET_ECHO_REPLY = 32,
    PACKET_VERSION_REQUEST = 33,
    PACKET_VERSION_INFO = 34,
};

// Fixed payload lengths (the minimum for packets that end in a text or a game-mode block).
enum {
    PACKET_POSITION_DATA_SIZE = 12,
    PACKET_ORIENTATION_DATA_SIZE = 12,
    PACKET_INPUT_DATA_SIZE = 2,
    PACKET_WEAPON_INPUT_SIZE = 2,
    PACKET_HIT_SIZE = 2,
    PACKET_SET_HP_SIZE = 14,
    PACKET_GRENADE_SIZE = 29,
    PACKET_SET_TOOL_SIZE = 2,
    PACKET_SET_COLOR_SIZE = 4,
    PACKET_EXISTING_PLAYER_SIZE = 11,  // + name
    PACKET_MOVE_OBJECT_SIZE = 14,
    PACKET_CREATE_PLAYER_SIZE = 15,  // + name
    PACKET_BLOCK_ACTION_SIZE = 14,  // id, action, three s32 cells at offsets 2, 6, 10
    PACKET_BLOCK_LINE_SIZE = 25,
    PACKET_STATE_DATA_SIZE = 31,  // + the game-mode block
    PACKET_STATE_CTF_SIZE = 52,
    PACKET_STATE_TC_SIZE = 209,
    PACKET_KILL_ACTION_SIZE = 4,
    PACKET_CHAT_MESSAGE_SIZE = 2,  // + text
    PACKET_MAP_START_SIZE = 4,     // or PACKET_MAP_START_CRC_SIZE + name
    PACKET_MAP_START_CRC_SIZE = 8,
    PACKET_PLAYER_LEFT_SIZE = 1,
    PACKET_TERRITORY_CAPTURE_SIZE = 3,
    PACKET_PROGRESS_BAR_SIZE = 7,
    PACKET_INTEL_CAPTURE_SIZE = 2,
    PACKET_INTEL_PICKUP_SIZE = 1,
    PACKET_INTEL_DROP_SIZE = 13,
    PACKET_FOG_COLOR_SIZE = 4,
    PACKET_WEAPON_RELOAD_SIZE = 3,
    PACKET_CHANGE_TEAM_SIZE = 2,
    PACKET_CHANGE_WEAPON_SIZE = 2,
    PACKET_MAP_CACHED_SIZE = 1,
    PACKET_VERSION_INFO_SIZE = 4,  // + text
};

enum {
    PROTOCOL_TEXT_SIZE = 256,       // text buffers of the records: 255 characters and a NUL
    PROTOCOL_TEAM_NAME_LENGTH = 10, // team names travel as 10 NUL-padded bytes
    PROTOCOL_MAX_PLAYERS = 256,     // player ids 0..255
    PROTOCOL_MAX_TERRITORIES = 16,
    PROTOCOL_WORLD_ENTRY_SHORT = 24,  // PacketWorldUpdate entry without the player id
    PROTOCOL_WORLD_ENTRY_LONG = 25,   // PacketWorldUpdate entry with the player id
};

enum { PROTOCOL_GAMEMODE_CTF = 0, PROTOCOL_GAMEMODE_TC = 1 };
enum {
    PROTOCOL_BLOCK_BUILD = 0,
    PROTOCOL_BLOCK_DESTROY = 1,
    PROTOCOL_BLOCK_DESTROY_COLUMN = 2,  // spade secondary: the cell and the cells above and below
    PROTOCOL_BLOCK_DESTROY_CUBE = 3,    // grenade: 3 x 3 x 3 around the cell
};
enum { PROTOCOL_CHAT_ALL = 0, PROTOCOL_CHAT_TEAM = 1, PROTOCOL_CHAT_SYSTEM = 2 };

// ---- Bounded little-endian byte helpers ----

// Reads from a payload; every read past its end yields zero and sets short_read.
struct ProtocolReader {
    const uint8_t* data;
    size_t length;
    size_t offset;
    int short_read;
};

// Writes into a caller's buffer; a write that does not fit is dropped and sets overflow.
struct ProtocolWriter {
    uint8_t* data;
    size_t capacity;
    size_t length;
    int overflow;
};

ProtocolReader protocol_reader(const uint8_t* data, size_t length);
// Bytes not read yet.
size_t protocol_remaining(const ProtocolReader* r);
uint8_t protocol_get_u8(ProtocolReader* r);
int8_t protocol_get_s8(ProtocolReader* r);
uint32_t protocol_get_u32(ProtocolReader* r);
int32_t protocol_get_s32(ProtocolReader* r);
float protocol_get_f32(ProtocolReader* r);
void protocol_get_f32x3(ProtocolReader* r, float out[3]);
// Copies up to size bytes (stopping early at the payload's end, zero-filling the rest).
void protocol_get_bytes(ProtocolReader* r, uint8_t* out, size_t size);
// Text running to the payload's end or to a NUL; consumes the rest of the payload.
// Note: out holds size bytes; at most size - 1 characters are kept and it is always terminated.
void protocol_get_text(ProtocolReader* r, char* out, size_t size);
// A text field of exactly count bytes, NUL-padded; out receives count characters at most and
// a terminator. Note: out holds count + 1 bytes.
void protocol_get_fixed_text(ProtocolReader* r, char* out, size_t count);

ProtocolWriter protocol_writer(uint8_t* data, size_t capacity);
void protocol_put_u8(ProtocolWriter* w, uint8_t value);
void protocol_put_s8(ProtocolWriter* w, int8_t value);
void protocol_put_u32(ProtocolWriter* w, uint32_t value);
void protocol_put_s32(ProtocolWriter* w, int32_t value);
void protocol_put_f32(ProtocolWriter* w, float value);
void protocol_put_f32x3(ProtocolWriter* w, const float value[3]);
void protocol_put_bytes(ProtocolWriter* w, const uint8_t* data, size_t size);
// The characters of text (up to its NUL) and, when terminate is set, one NUL.
void protocol_put_text(ProtocolWriter* w, const char* text, int terminate);
// Exactly count bytes: the text cut to count characters and NUL-padded.
void protocol_put_fixed_text(ProtocolWriter* w, const char* text, size_t count);

// ---- Conventions of the wire ----

// Wire position (X, Y, Z), Z down, to client (x, y, z), y up: (X, 63 - Z, Y).
void protocol_position_to_client(const float wire[3], float client[3]);
// Client position to wire: (x, z, 63 - y).
void protocol_position_to_wire(const float client[3], float wire[3]);
// Wire direction or velocity to client: (X, -Z, Y).
void protocol_direction_to_client(const float wire[3], float client[3]);
// Client direction or velocity to wire: (x, z, -y).
void protocol_direction_to_wire(const float client[3], float wire[3]);
// Wire block cell to client map cell: (X, 63 - Z, Y).
void protocol_block_to_client(const int32_t wire[3], int client[3]);
// Client map cell to wire block cell: (x, z, 63 - y).
void protocol_block_to_wire(const int client[3], int32_t wire[3]);
// Colour word 0x00BBGGRR (red in the low byte, the map store's encoding) from wire bytes.
uint32_t protocol_color_pack(uint8_t blue, uint8_t green, uint8_t red);
// The wire bytes of a colour word.
void protocol_color_unpack(uint32_t color, uint8_t* blue, uint8_t* green, uint8_t* red);
// The u32 to put in PacketMapStart's CRC field so that its bytes arrive most significant
// first (the client names its cache file from the bytes in arrival order).
uint32_t protocol_map_crc_to_wire(uint32_t crc);
// The CRC-32 that a PacketMapStart CRC field, as read, stands for (inverse of the above).
uint32_t protocol_map_crc_from_wire(uint32_t field);

// ---- Records, one per packet; all positions in wire coordinates ----

struct PacketPositionData {
    float x, y, z;
};

struct PacketOrientationData {
    float x, y, z;
};

struct PacketWorldUpdateEntry {
    uint8_t player_id;  // in the 24-byte form: the entry's index
    float position[3];
    float orientation[3];
};

// Reader: a payload length that is a multiple of 24 is the 24-byte form (entry i is player
// i), else a multiple of 25 the 25-byte form; any other length is not a world update.
// Entries beyond PROTOCOL_MAX_PLAYERS are not kept.
struct PacketWorldUpdate {
    int long_form;  // 1: 25-byte entries with the player id; 0: 24-byte entries by index
    int count;
    PacketWorldUpdateEntry entries[PROTOCOL_MAX_PLAYERS];
};

struct PacketInputData {
    uint8_t player_id;
    uint8_t keys;  // bit 0 forward, 1 backward, 2 left, 3 right, 4 jump, 5 crouch, 6 sneak, 7 sprint
};

struct PacketWeaponInput {
    uint8_t player_id;
    uint8_t buttons;  // bit 0 primary, bit 1 secondary; other bits cleared by reader and writer
};

struct PacketHit {
    uint8_t player_id;  // the player hit
    uint8_t hit_type;   // 0 torso, 1 head, 2 arms, 3 legs, 4 melee
};

struct PacketSetHP {
    uint8_t health;
    uint8_t damage_type;  // 1 shows the damage indicator
    float source[3];
};

struct PacketGrenade {
    uint8_t player_id;
    float fuse;
    float position[3];
    float velocity[3];
};

struct PacketSetTool {
    uint8_t player_id;
    uint8_t tool;  // 0 spade, 1 block, 2 gun, 3 grenade (kept as sent; above 3 is for the caller to ignore)
};

struct PacketSetColor {
    uint8_t player_id;
    uint8_t blue, green, red;
};

struct PacketExistingPlayer {
    uint8_t player_id;
    int8_t team;  // 0, 1, or -1 spectator
    uint8_t weapon;
    uint8_t held_tool;
    uint32_t score;
    uint8_t blue, green, red;
    char name[PROTOCOL_TEXT_SIZE];  // written with a terminating NUL
};

struct PacketMoveObject {
    uint8_t object_id;
    uint8_t team;
    float position[3];
};

struct PacketCreatePlayer {
    uint8_t player_id;
    uint8_t weapon;
    int8_t team;
    float position[3];
    char name[PROTOCOL_TEXT_SIZE];  // written with a terminating NUL
};

struct PacketBlockAction {
    uint8_t player_id;
    uint8_t action;  // PROTOCOL_BLOCK_*
    int32_t x, y, z;
};

struct PacketBlockLine {
    uint8_t player_id;
    int32_t start[3];
    int32_t end[3];
};

// Where an intel is: carried (the holder's id) or on the ground (a position).
struct PacketIntelLocation {
    uint8_t holder;  // valid while the matching bit of `intels` is set
    float position[3];  // valid otherwise
};

struct PacketStateCTF {
    uint8_t team_1_score;
    uint8_t team_2_score;
    uint8_t capture_limit;
    uint8_t intels;  // bit 0: team 1's intel is held; bit 1: team 2's intel is held
    PacketIntelLocation team_1_intel;
    PacketIntelLocation team_2_intel;
    float team_1_base[3];
    float team_2_base[3];
};

struct PacketTerritory {
    float x, y, z;
    uint8_t team;
};

struct PacketStateTC {
    uint8_t territory_count;  // the reader keeps at most PROTOCOL_MAX_TERRITORIES
    PacketTerritory territory[PROTOCOL_MAX_TERRITORIES];
};

// Reader: a known game mode needs its whole block; an unknown mode reads as the 31 common
// bytes with the blocks zeroed (the caller reports it).
struct PacketStateData {
    uint8_t player_id;
    uint8_t fog_blue, fog_green, fog_red;
    uint8_t team_1_blue, team_1_green, team_1_red;
    uint8_t team_2_blue, team_2_green, team_2_red;
    char team_1_name[PROTOCOL_TEAM_NAME_LENGTH + 1];
    char team_2_name[PROTOCOL_TEAM_NAME_LENGTH + 1];
    uint8_t gamemode;  // PROTOCOL_GAMEMODE_*
    PacketStateCTF ctf;
    PacketStateTC tc;
};

struct PacketKillAction {
    uint8_t victim_id;
    uint8_t killer_id;
    uint8_t kill_type;  // 0 weapon .. 6 weapon change
    uint8_t respawn_time;
};

struct PacketChatMessage {
    uint8_t player_id;
    uint8_t chat_type;  // PROTOCOL_CHAT_*
    char text[PROTOCOL_TEXT_SIZE];  // written with a terminating NUL
};

struct PacketMapStart {
    uint32_t map_size;  // bytes of the compressed map
    int has_crc;        // 0: the 4-byte form without CRC and name
    uint32_t crc;       // the field as read (see protocol_map_crc_to_wire)
    char name[PROTOCOL_TEXT_SIZE];  // written with a terminating NUL
};

// Payload of any length. Note: the reader's data points into the received payload.
struct PacketMapChunk {
    const uint8_t* data;
    size_t length;
};

struct PacketPlayerLeft {
    uint8_t player_id;
};

struct PacketTerritoryCapture {
    uint8_t territory;
    uint8_t winning;
    uint8_t team;
};

struct PacketProgressBar {
    uint8_t territory;
    uint8_t team;
    int8_t rate;
    float progress;
};

struct PacketIntelCapture {
    uint8_t player_id;
    uint8_t winning;
};

struct PacketIntelPickup {
    uint8_t player_id;
};

struct PacketIntelDrop {
    uint8_t player_id;
    float position[3];
};

struct PacketFogColor {
    uint8_t unused;
    uint8_t blue, green, red;
};

struct PacketWeaponReload {
    uint8_t player_id;
    uint8_t ammo;
    uint8_t reserve;
};

struct PacketChangeTeam {
    uint8_t player_id;
    int8_t team;
};

struct PacketChangeWeapon {
    uint8_t player_id;
    uint8_t weapon;
};

struct PacketMapCached {
    uint8_t cached;
};

// Any payload, answered byte for byte. Note: the reader's data points into the payload.
struct PacketEchoRequest {
    const uint8_t* data;
    size_t length;
};

struct PacketEchoReply {
    const uint8_t* data;
    size_t length;
};

struct PacketVersionInfo {
    uint8_t client;  // 'M'
    uint8_t major, minor, revision;
    char os[PROTOCOL_TEXT_SIZE];  // written without a terminator
};

// ---- Writers (payload only: the caller sends the identifier first) and readers ----
// Writers return 1 when the whole payload fitted, else 0 (the writer's overflow is set).
// Readers return 1 for a well-formed payload and 0 for one to drop (the record is zeroed).

int protocol_write_PacketPositionData(ProtocolWriter* w, const PacketPositionData* p);
int protocol_read_PacketPositionData(const uint8_t* payload, size_t length, PacketPositionData* p);
int protocol_write_PacketOrientationData(ProtocolWriter* w, const PacketOrientationData* p);
int protocol_read_PacketOrientationData(const uint8_t* payload, size_t length, PacketOrientationData* p);
// Writes the first count entries. The 24-byte form writes them in order (entry i is for player
// i, so the caller fills gaps). The 25-byte form repeats its last entry once when count is a
// multiple of 24, since such a length would be read as the 24-byte form.
int protocol_write_PacketWorldUpdate(ProtocolWriter* w, const PacketWorldUpdate* p);
int protocol_read_PacketWorldUpdate(const uint8_t* payload, size_t length, PacketWorldUpdate* p);
int protocol_write_PacketInputData(ProtocolWriter* w, const PacketInputData* p);
int protocol_read_PacketInputData(const uint8_t* payload, size_t length, PacketInputData* p);
int protocol_write_PacketWeaponInput(ProtocolWriter* w, const PacketWeaponInput* p);
int protocol_read_PacketWeaponInput(const uint8_t* payload, size_t length, PacketWeaponInput* p);
int protocol_write_PacketHit(ProtocolWriter* w, const PacketHit* p);
int protocol_read_PacketHit(const uint8_t* payload, size_t length, PacketHit* p);
int protocol_write_PacketSetHP(ProtocolWriter* w, const PacketSetHP* p);
int protocol_read_PacketSetHP(const uint8_t* payload, size_t length, PacketSetHP* p);
int protocol_write_PacketGrenade(ProtocolWriter* w, const PacketGrenade* p);
int protocol_read_PacketGrenade(const uint8_t* payload, size_t length, PacketGrenade* p);
int protocol_write_PacketSetTool(ProtocolWriter* w, const PacketSetTool* p);
int protocol_read_PacketSetTool(const uint8_t* payload, size_t length, PacketSetTool* p);
int protocol_write_PacketSetColor(ProtocolWriter* w, const PacketSetColor* p);
int protocol_read_PacketSetColor(const uint8_t* payload, size_t length, PacketSetColor* p);
int protocol_write_PacketExistingPlayer(ProtocolWriter* w, const PacketExistingPlayer* p);
int protocol_read_PacketExistingPlayer(const uint8_t* payload, size_t length, PacketExistingPlayer* p);
int protocol_write_PacketMoveObject(ProtocolWriter* w, const PacketMoveObject* p);
int protocol_read_PacketMoveObject(const uint8_t* payload, size_t length, PacketMoveObject* p);
int protocol_write_PacketCreatePlayer(ProtocolWriter* w, const PacketCreatePlayer* p);
int protocol_read_PacketCreatePlayer(const uint8_t* payload, size_t length, PacketCreatePlayer* p);
int protocol_write_PacketBlockAction(ProtocolWriter* w, const PacketBlockAction* p);
int protocol_read_PacketBlockAction(const uint8_t* payload, size_t length, PacketBlockAction* p);
int protocol_write_PacketBlockLine(ProtocolWriter* w, const PacketBlockLine* p);
int protocol_read_PacketBlockLine(const uint8_t* payload, size_t length, PacketBlockLine* p);
// Writes the block of the record's game mode (none for an unknown mode); the TC block always
// has all 16 territory slots.
int protocol_write_PacketStateData(ProtocolWriter* w, const PacketStateData* p);
int protocol_read_PacketStateData(const uint8_t* payload, size_t length, PacketStateData* p);
int protocol_write_PacketKillAction(ProtocolWriter* w, const PacketKillAction* p);
int protocol_read_PacketKillAction(const uint8_t* payload, size_t length, PacketKillAction* p);
int protocol_write_PacketChatMessage(ProtocolWriter* w, const PacketChatMessage* p);
int protocol_read_PacketChatMessage(const uint8_t* payload, size_t length, PacketChatMessage* p);
// Without has_crc only the size is written. A payload of 5 to 7 bytes is short and dropped.
int protocol_write_PacketMapStart(ProtocolWriter* w, const PacketMapStart* p);
int protocol_read_PacketMapStart(const uint8_t* payload, size_t length, PacketMapStart* p);
int protocol_write_PacketMapChunk(ProtocolWriter* w, const PacketMapChunk* p);
int protocol_read_PacketMapChunk(const uint8_t* payload, size_t length, PacketMapChunk* p);
int protocol_write_PacketPlayerLeft(ProtocolWriter* w, const PacketPlayerLeft* p);
int protocol_read_PacketPlayerLeft(const uint8_t* payload, size_t length, PacketPlayerLeft* p);
int protocol_write_PacketTerritoryCapture(ProtocolWriter* w, const PacketTerritoryCapture* p);
int protocol_read_PacketTerritoryCapture(const uint8_t* payload, size_t length, PacketTerritoryCapture* p);
int protocol_write_PacketProgressBar(ProtocolWriter* w, const PacketProgressBar* p);
int protocol_read_PacketProgressBar(const uint8_t* payload, size_t length, PacketProgressBar* p);
int protocol_write_PacketIntelCapture(ProtocolWriter* w, const PacketIntelCapture* p);
int protocol_read_PacketIntelCapture(const uint8_t* payload, size_t length, PacketIntelCapture* p);
int protocol_write_PacketIntelPickup(ProtocolWriter* w, const PacketIntelPickup* p);
int protocol_read_PacketIntelPickup(const uint8_t* payload, size_t length, PacketIntelPickup* p);
int protocol_write_PacketIntelDrop(ProtocolWriter* w, const PacketIntelDrop* p);
int protocol_read_PacketIntelDrop(const uint8_t* payload, size_t length, PacketIntelDrop* p);
// No payload is written; any payload reads as a restock.
int protocol_write_PacketRestock(ProtocolWriter* w);
int protocol_read_PacketRestock(const uint8_t* payload, size_t length);
int protocol_write_PacketFogColor(ProtocolWriter* w, const PacketFogColor* p);
int protocol_read_PacketFogColor(const uint8_t* payload, size_t length, PacketFogColor* p);
int protocol_write_PacketWeaponReload(ProtocolWriter* w, const PacketWeaponReload* p);
int protocol_read_PacketWeaponReload(const uint8_t* payload, size_t length, PacketWeaponReload* p);
int protocol_write_PacketChangeTeam(ProtocolWriter* w, const PacketChangeTeam* p);
int protocol_read_PacketChangeTeam(const uint8_t* payload, size_t length, PacketChangeTeam* p);
int protocol_write_PacketChangeWeapon(ProtocolWriter* w, const PacketChangeWeapon* p);
int protocol_read_PacketChangeWeapon(const uint8_t* payload, size_t length, PacketChangeWeapon* p);
int protocol_write_PacketMapCached(ProtocolWriter* w, const PacketMapCached* p);
int protocol_read_PacketMapCached(const uint8_t* payload, size_t length, PacketMapCached* p);
int protocol_write_PacketEchoRequest(ProtocolWriter* w, const PacketEchoRequest* p);
int protocol_read_PacketEchoRequest(const uint8_t* payload, size_t length, PacketEchoRequest* p);
int protocol_write_PacketEchoReply(ProtocolWriter* w, const PacketEchoReply* p);
int protocol_read_PacketEchoReply(const uint8_t* payload, size_t length, PacketEchoReply* p);
// No payload is written; any payload reads as a request.
int protocol_write_PacketVersionRequest(ProtocolWriter* w);
int protocol_read_PacketVersionRequest(const uint8_t* payload, size_t length);
int protocol_write_PacketVersionInfo(ProtocolWriter* w, const PacketVersionInfo* p);
int protocol_read_PacketVersionInfo(const uint8_t* payload, size_t length, PacketVersionInfo* p);

// A whole packet: the identifier, then the record's payload through its writer. 1 when it fitted.
template <typename T>
int protocol_write_packet(ProtocolWriter* w, int id, int (*writer)(ProtocolWriter*, const T*), const T* p) {
    protocol_put_u8(w, static_cast<uint8_t>(id));
    return writer(w, p) && !w->overflow;
}

// The bytes of a whole packet (identifier and payload); empty when it does not fit
// PROTOCOL_PACKET_MAX bytes. Allocates: for servers, tools and tests, not per-frame sends.
enum { PROTOCOL_PACKET_MAX = 8192 };
template <typename T>
std::vector<uint8_t> protocol_packet(int id, int (*writer)(ProtocolWriter*, const T*), const T& p) {
    uint8_t buffer[PROTOCOL_PACKET_MAX];
    ProtocolWriter w = protocol_writer(buffer, sizeof buffer);
    if (!protocol_write_packet(&w, id, writer, &p))
        return {};
    return std::vector<uint8_t>(buffer, buffer + w.length);
}

// The client's own version answer: 'M', 0.1.3 and the system it runs on ("Mortarhold (Linux)").
PacketVersionInfo protocol_client_version();
