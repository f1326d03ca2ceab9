// Drawing the players: their models posed and animated, name tags, dead bodies, the carried
// intel, the held item, and the local player's own view. Main thread only.
#pragma once

struct PlayerRecord;

// Draws the player: the name tag with the free camera, the dead body, or the posed living body
// with its held item (the own view's item alone for the local player in first person).
// Note: model_matrix must be current; it is left as it was.
void player_render(PlayerRecord* p, int player_id);
// Where the held gun ejects its casing now, as it is drawn: casing_pos and casing_dir of the
// record (for a shot). The caller's current matrix is left as it was.
void player_casing(PlayerRecord* p, int player_id);
// Every other player in the frustum (not the local one, not spectators).
void players_draw();
// The local player's own view: the held item in first person at camera_eye_height.
void player_render_own_view();
// Feet of another player standing still: the height of the soles relative to its draw_pos
// (negative) and the horizontal distance from its vertical axis they reach at most.
void player_standing_feet(float* bottom, float* radius);
// First-person held-item offset of the local player (zero for others and while the item rises).
void player_view_offsets(const PlayerRecord* p, float out[3]);
