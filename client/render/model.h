// The 21 voxel models of the game: loading at start-up, geometry built on first draw (one
// shaded cube per voxel, or one screen-facing point per voxel with the setting voxlap_models),
// team colours and the block tint, lighting from the sun shadow and two bounding-box queries.
// Main thread only.
#pragma once

#include "kv6.h"

struct Ray;

extern kv6_model model_playerdead, model_playerhead, model_playertorso, model_playertorsoc;
extern kv6_model model_playerarms, model_playerleg, model_playerlegc, model_intel, model_cp;
extern kv6_model model_semi, model_smg, model_shotgun, model_spade, model_block, model_grenade;
extern kv6_model model_semitracer, model_smgtracer, model_shotguntracer;
extern kv6_model model_semicasing, model_smgcasing, model_shotguncasing;

// The point shader program, -1 until first needed.
extern int kv6_shader;

// Loads the 21 models from kv6/ (a missing file is fatal; a file without the magic leaves its
// model empty).
void kv6_init();
// Builds the geometry on first use, then draws with the current model matrix (cube geometry
// is drawn from the second call on). Team: (team & 0xFF) mod 3 selects side 1, side 2 or
// neutral; 255 draws as side 1.
void kv6_render(kv6_model* model, int team);
// Drops the geometry; the next kv6_render rebuilds it.
void kv6_destroy(kv6_model* model);
// Drops the nine models that carry team colours (player parts, intel, tent).
void kv6_rebuild_team_models();
// Drops every model (after the settings are saved: voxlap_models may have changed).
void kv6_rebuild_all();
// Sets light 0's ambient and diffuse level from the sun shadow at a map block.
void kv6_set_light(int x, int y, int z);
// Widens box (min x, min y, ., max x, max y, .) by the model's corners projected through
// projection x view x model.
void kv6_screen_box(const kv6_model* model, float box[6]);
// Whether the ray meets the model's box transformed by the current matrix.
int kv6_hits_ray(const kv6_model* model, const Ray* ray);
// The light level kv6_set_light sets: 0.5 x the sun shadow, 0.5 when a coordinate is negative.
float kv6_light_level(int x, int y, int z);
