// The local player's tools each frame of play: the end of the gun-raise, the gun, placing a
// block where the camera looks, the grenade held too long, and the guard after a tool change
// during which nothing is used. Main thread only.
#pragma once

struct CameraCell;

// After a tool change nothing is used (and the held item is not drawn) for this long.
static const float TOOL_SWITCH_GUARD = 0.3f;

// Whether a target cell of the view ray is in building reach: above the two bottom layers and
// nearer than the building reach (integer cell corner to the camera).
bool tool_in_reach(const CameraCell* cell);
// 1 while the guard after the local player's last tool change lasts at now.
int tool_switching(float now);
// With the first-person camera: the gun's reload and fire gate, a block placed at the target
// cell with the primary button, a grenade held past its fuse; then the guard.
void tool_tick(float dt);
