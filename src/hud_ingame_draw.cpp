// What the in-game screen draws over the world: 3D overlays and the flat HUD.
#include "hud_ingame.h"

void hud_ingame_render_3d() {}

void hud_ingame_render_2d(float, float) {}
