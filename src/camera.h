// The camera modes and the view matrix, boxes and rays, the voxel grid walk and the
// combined hit test against blocks and players. Render coordinates: x, z horizontal, y up.
// Main thread only.
#pragma once

#include <cstdint>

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
