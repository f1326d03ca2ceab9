// What the client does with each packet the server sends: one handler per identifier, in a
// table that fills network_handlers, and the checks on values from the wire.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills network_handlers with the handler of every identifier the client reads.
void network_handlers_install();

// Received floats beyond this (blocks, or per axis of a direction) are treated like NaN.
static const float NETWORK_FLOAT_LIMIT = 4096.0f;
// 1 when all three floats are finite and within NETWORK_FLOAT_LIMIT.
int network_vector_usable(const float v[3]);
// Copies text from the server cut to size - 1 characters, control characters shown as '?'.
void network_clean_text(char* out, size_t size, const char* in);
// Map square name ("A1" .. "H8") of a wire position: a letter per 64 blocks of X, a digit per 64 of Y.
void network_grid_square(float x, float y, char out[3]);

// One handler per identifier, each taking the payload and its length.
void read_PacketPositionData(const uint8_t* data, int length);
void read_PacketOrientationData(const uint8_t* data, int length);
void read_PacketWorldUpdate(const uint8_t* data, int length);
void read_PacketInputData(const uint8_t* data, int length);
void read_PacketWeaponInput(const uint8_t* data, int length);
void read_PacketSetHP(const uint8_t* data, int length);
void read_PacketGrenade(const uint8_t* data, int length);
void read_PacketSetTool(const uint8_t* data, int length);
void read_PacketSetColor(const uint8_t* data, int length);
void read_PacketExistingPlayer(const uint8_t* data, int length);
void read_PacketShortPlayerData(const uint8_t* data, int length);
void read_PacketMoveObject(const uint8_t* data, int length);
void read_PacketCreatePlayer(const uint8_t* data, int length);
void read_PacketBlockAction(const uint8_t* data, int length);
void read_PacketBlockLine(const uint8_t* data, int length);
void read_PacketStateData(const uint8_t* data, int length);
void read_PacketKillAction(const uint8_t* data, int length);
void read_PacketChatMessage(const uint8_t* data, int length);
void read_PacketMapStart(const uint8_t* data, int length);
void read_PacketMapChunk(const uint8_t* data, int length);
void read_PacketPlayerLeft(const uint8_t* data, int length);
void read_PacketTerritoryCapture(const uint8_t* data, int length);
void read_PacketProgressBar(const uint8_t* data, int length);
void read_PacketIntelCapture(const uint8_t* data, int length);
void read_PacketIntelPickup(const uint8_t* data, int length);
void read_PacketIntelDrop(const uint8_t* data, int length);
void read_PacketRestock(const uint8_t* data, int length);
void read_PacketFogColor(const uint8_t* data, int length);
void read_PacketWeaponReload(const uint8_t* data, int length);
void read_PacketChangeWeapon(const uint8_t* data, int length);
void read_PacketEchoRequest(const uint8_t* data, int length);
void read_PacketVersionRequest(const uint8_t* data, int length);
