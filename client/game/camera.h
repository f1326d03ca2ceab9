// The camera modes and the view matrix, boxes and rays, the voxel grid walk and the
// combined hit test against blocks and players. Render coordinates: x, z horizontal, y up.
// Main thread only.
#pragma once

#include <cstdint>

#include "matrix.h"

enum {
    CAMERA_OVERVIEW = 0,
    CAMERA_FIRST_PERSON = 1,
    CAMERA_FREE = 2,
    CAMERA_FOLLOW = 3,
};

extern uint8_t camera_mode;
extern float camera_pos[3];
extern float camera_pitch;  // polar angle from +y in radians; pi/2 looks horizontally
extern float camera_yaw;
extern float camera_base_fov;  // vertical field of view in degrees
extern float camera_free_speed;
extern float camera_free_box[3];
extern float camera_free_velocity[3];
extern float camera_listener_velocity[3];
extern int camera_follow_id;
extern float camera_follow_distance;
// The player and body part under the crosshair this frame (part -1 and distance 1024 when none).
extern int camera_looked_at_player;
extern int camera_looked_at_part;
extern float camera_looked_at_distance;

enum {
    HIT_NONE = 0,
    HIT_BLOCK = 1,
    HIT_PLAYER = 2,
};

// Body-part bits as the player model test returns them.
enum {
    HIT_BIT_TORSO = 1,
    HIT_BIT_HEAD = 2,
    HIT_BIT_ARMS = 4,
    HIT_BIT_LEGS = 8,
};


enum {
    VOXEL_WALK_PLACE = 0,  // the free cell in front of the first solid one
    VOXEL_WALK_SOLID = 1,  // the first solid cell
};

struct HitResult {
    uint8_t type;                // HIT_*
    float x, y, z;               // the block cell, or the hit player's position
    float distance_sq;           // squared distance from the ray origin
    int prev_x, prev_y, prev_z;  // block hits: the free cell visited just before the block
    uint8_t player_id;           // player hits
    uint8_t parts;               // player hits: HIT_BIT_* of the parts the ray passes
};

// A cell found by camera_voxel_walk and the cell visited before it (in VOXEL_WALK_PLACE mode
// both are the free cell).
struct CameraCell {
    int x, y, z;
    int prev_x, prev_y, prev_z;
};

// Body-part bits of player_id's model along the ray (0: missed). Installed by the player
// drawing code; null means no player can be hit.
extern int (*camera_player_hit_hook)(int player_id, const Ray* ray);

// True when any solid map cell with y >= lowest_y touches the box (touching counts).
bool aabb_hits_map(const Aabb* box, int lowest_y);

// Body-part id (PART_HEAD, then PART_TORSO, PART_LEGS, PART_ARMS by priority) of a set of
// HIT_BIT_* bits; -1 for none.
int hit_part_from_bits(int bits);

// The unit vector of a pitch (polar angle from +y) and a yaw.
void camera_angles_direction(float pitch, float yaw, float out[3]);
// The view direction of camera_pitch and camera_yaw.
void camera_direction(float out[3]);
// Moves the camera for its mode (the first-person camera with the local player's input).
void camera_update(float dt);
// Applies the view of the camera as its last move left it to the current matrix.
// Note: the view matrix must be current and set to identity.
void camera_apply_view();
// The player and body part under the crosshair (camera_looked_at_*): the nearest of the
// other players in the frustum whose model boxes the view ray meets.
void camera_pick();
// A new map: the overview camera.
void camera_map_start();
// One frame: the camera moves, the projection and the view are placed with its eye and field
// of view (model matrix current and identity, the frustum updated), the sound listener
// follows, the crosshair pick is made.
void camera_tick(float dt);
// Pitch into [0.005, 3.14], yaw wrapped into [0, 6.283].
void camera_clamp_angles();
// Vertical field of view in degrees, narrower while the local player aims the gun.
float camera_current_fov();
// Walks the map cells along the ray for 128 blocks; the found cell or null. The record is
// static and overwritten by each call. Note: the direction should be a unit vector.
const CameraCell* camera_voxel_walk(int mode, float ox, float oy, float oz, float dx, float dy, float dz);
// camera_voxel_walk from camera_pos along camera_direction.
const CameraCell* camera_block_in_view(int mode);
// The nearest block (above the two bottom layers) or player body part in part_mask along the
// ray within range (horizontal), ignoring exclude_id (negative: nobody).
// Note: the direction must be a unit vector.
void hit_test_ray(HitResult* result, int exclude_id, float ox, float oy, float oz, float dx, float dy,
                  float dz, float range, int part_mask);
// hit_test_ray with every body part.
void hit_test_ray_all(HitResult* result, int exclude_id, float ox, float oy, float oz, float dx, float dy,
                      float dz, float range);
// hit_test_ray from the player's eye along its view (the camera's for the local player),
// excluding the player itself.
void hit_test_from_player(HitResult* result, int player_id, float range);
