// The in-game screen: the world with the HUD on top.
#include "hud.h"

hud_screen hud_ingame = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0};
