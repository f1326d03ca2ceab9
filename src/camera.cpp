#include "camera.h"

uint8_t camera_mode = CAMERA_FREE;
float camera_pos[3] = {256.0f, 60.0f, 256.0f};
// Radians measured from straight up: 0 looks along +y, half of pi is level and pi is straight
// down, so the starting 1.79 looks slightly downwards.
float camera_pitch = 1.79f;
// Radians around the y axis: 0 faces +z and a quarter turn faces +x. Larger values turn the view
// to the left.
float camera_yaw = 2.04f;
float camera_base_fov = 70.0f;
float camera_free_speed = 32.0f;
float camera_free_box[3] = {0.8f, 0.8f, 0.8f};
// Displacement in blocks for one frame, already multiplied by the frame time. It persists between
// frames so that the camera drifts after the keys are released.
float camera_free_velocity[3] = {0.0f, 0.0f, 0.0f};
float camera_listener_velocity[3] = {0.0f, 0.0f, 0.0f};
// May hold any integer, even a negative one: the follow update wraps it into the player table and
// writes back the id it settled on.
int camera_follow_id = 0;
// Carried from frame to frame because the camera backs away gradually. Negative values put the
// camera in front of the target.
float camera_follow_distance = 0.0f;
int camera_looked_at_player = 0;
int camera_looked_at_part = -1;
float camera_looked_at_distance = 1024.0f;
