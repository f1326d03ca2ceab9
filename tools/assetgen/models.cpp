// The voxel models. Every model is built around its pivot (the joint or grip it is placed by),
// in voxels of its own scale: 0.1 blocks for body parts, 0.05 for held items and tracers,
// 0.0125 for casings, 0.2 for the intel and 0.278 for the control-point tent.
//
// How the client places them (so that the pivots below line up): the body base B is 0.85 blocks
// above a standing player's position, and the floor 2.1 below B. The head sits on B, the torso
// hangs from B, the legs hang from the torso's bottom at +-(torso width - leg width) / 2, the
// arms hang from the shoulders 0.2 below B, and a held item's pivot is 0.34 to the right of and
// 1.0 in front of the shoulders. Model +x is the holder's left, +y forward, +z up. Pure black is
// the team colour.
#include "assetgen.h"

namespace {

// Palette.
const Material SKIN = {222, 170, 126, 4};
const Material SKIN_DARK = {196, 142, 104, 3};
const Material EYE = {34, 30, 38, 0};
const Material MOUTH = {132, 72, 60, 0};
const Material HAIR = {74, 52, 36, 3};
const Material HELMET = {86, 96, 60, 4};
const Material HELMET_RIM = {68, 76, 48, 3};
const Material STRAP = {76, 56, 38, 2};
const Material WEBBING = {112, 94, 62, 4};
const Material BELT = {90, 62, 38, 3};
const Material BRASS = {196, 160, 72, 6};
const Material BOOT = {54, 42, 32, 3};
const Material GAITER = {128, 116, 84, 4};
const Material TEAM = MATERIAL_TEAM;
const Material METAL = {52, 54, 58, 3};
const Material METAL_DARK = {34, 35, 38, 2};
const Material METAL_LIGHT = {150, 154, 160, 5};
const Material BLUED = {42, 44, 54, 3};
const Material WOOD = {136, 88, 48, 8};
const Material WOOD_DARK = {100, 64, 36, 5};
const Material WOOD_RED = {116, 62, 36, 7};
const Material RUBBER = {38, 34, 34, 2};
const Material BAKELITE = {72, 46, 32, 3};
const Material GLASS = {74, 118, 150, 4};
const Material GRENADE_GREEN = {78, 94, 50, 5};
const Material GRENADE_GROOVE = {56, 68, 36, 2};
const Material BLOCK_GREY = {110, 110, 110, 0};
const Material TRACER_HOT = {255, 250, 210, 0};
const Material SHELL_RED = {172, 34, 30, 4};
const Material SHELL_CRIMP = {130, 24, 22, 0};
const Material PRIMER = {170, 110, 60, 0};
const Material TENT_DOOR = {30, 28, 26, 0};
const Material CASE_METAL = {172, 172, 178, 4};

VoxelBrush fill(Material m) {
    return voxel_fill(m);
}
VoxelBrush paint(Material m) {
    return voxel_paint(m);
}

// ---- body parts (scale 0.1) ----

// Head on the neck: 6 x 6 face, helmet with a rim above; eyes at 0.25 above B.
VoxelModel model_head() {
    VoxelModel m = voxel_new("playerhead", -4, -4, 0, 8, 8, 7);
    voxel_box(m, -3, 3, -3, 3, 0, 5, fill(SKIN));
    voxel_box(m, -4, -3, -1, 1, 2, 3, fill(SKIN_DARK));  // ears
    voxel_box(m, 3, 4, -1, 1, 2, 3, fill(SKIN_DARK));
    voxel_box(m, -3, 3, -3, -2, 3, 5, paint(HAIR));  // back of the head
    voxel_box(m, -2, -1, 2, 3, 2, 3, paint(EYE));
    voxel_box(m, 1, 2, 2, 3, 2, 3, paint(EYE));
    voxel_box(m, -1, 1, 3, 4, 1, 2, fill(SKIN_DARK));  // nose
    voxel_box(m, -1, 1, 2, 3, 0, 1, paint(MOUTH));
    voxel_box(m, -3, -2, 0, 1, 0, 4, paint(STRAP));  // chin strap
    voxel_box(m, 2, 3, 0, 1, 0, 4, paint(STRAP));
    // Helmet: rim all round, shell, rounded crown.
    voxel_box(m, -4, 4, -4, 4, 4, 5, fill(HELMET_RIM));
    voxel_box(m, -4, 4, -4, 4, 5, 6, fill(HELMET));
    voxel_box(m, -3, 3, -3, 3, 6, 7, fill(HELMET));
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) {
            voxel_box(m, sx * 3.5f - 0.5f, sx * 3.5f + 0.5f, sy * 3.5f - 0.5f, sy * 3.5f + 0.5f, 5, 6,
                      voxel_carve());
            voxel_box(m, sx * 2.5f - 0.5f, sx * 2.5f + 0.5f, sy * 2.5f - 0.5f, sy * 2.5f + 0.5f, 6, 7,
                      voxel_carve());
        }
    return m;
}

// Shirt (team), suspender webbing, belt with pouches and buckle. Hangs from B.
VoxelModel model_torso() {
    VoxelModel m = voxel_new("playertorso", -4, -2, -9, 8, 5, 9);
    voxel_box(m, -4, 4, -2, 2, -9, 0, fill(TEAM));
    voxel_box(m, -3, -2, -2, 2, -8, 0, paint(WEBBING));  // straps over both shoulders
    voxel_box(m, 2, 3, -2, 2, -8, 0, paint(WEBBING));
    voxel_box(m, -4, 4, -2, 2, -9, -8, paint(BELT));
    voxel_box(m, -1, 1, 1, 2, -9, -8, paint(BRASS));
    voxel_box(m, -4, -2, 2, 3, -9, -7, fill(WEBBING));  // ammunition pouches
    voxel_box(m, 2, 4, 2, 3, -9, -7, fill(WEBBING));
    return m;
}

// Leaning forward: each row down sits further back, so the hips end up 0.5 behind the
// shoulders, where the crouched legs are attached.
VoxelModel model_torso_crouched() {
    VoxelModel m = voxel_new("playertorsoc", -4, -7, -7, 8, 10, 7);
    const int shift[7] = {0, 1, 2, 3, 3, 4, 5};
    for (int r = 0; r < 7; r++) {
        float y0 = -2.0f - shift[r], z = -1.0f - r;
        voxel_box(m, -4, 4, y0, y0 + 4, z, z + 1, fill(TEAM));
        voxel_box(m, -3, -2, y0, y0 + 4, z, z + 1, paint(WEBBING));
        voxel_box(m, 2, 3, y0, y0 + 4, z, z + 1, paint(WEBBING));
    }
    voxel_box(m, -4, 4, -7, -3, -7, -6, paint(BELT));
    voxel_box(m, -1, 1, -4, -3, -7, -6, paint(BRASS));
    voxel_box(m, -4, -2, -3, -2, -7, -5, fill(WEBBING));
    voxel_box(m, 2, 4, -3, -2, -7, -5, fill(WEBBING));
    return m;
}

// Trouser leg with gaiter and boot, hanging from the hip.
VoxelModel model_leg() {
    VoxelModel m = voxel_new("playerleg", -2, -2, -12, 4, 5, 12);
    voxel_box(m, -2, 2, -2, 2, -10, 0, fill(TEAM));
    voxel_box(m, -2, 2, -2, 2, -10, -8, paint(GAITER));
    voxel_box(m, -2, 2, -2, 3, -12, -10, fill(BOOT));
    return m;
}

// Crouched leg: the thigh forward from the hip, the shin down to the floor 0.7 below.
VoxelModel model_leg_crouched() {
    VoxelModel m = voxel_new("playerlegc", -2, -2, -7, 4, 9, 7);
    voxel_box(m, -2, 2, -2, 5, -3, 0, fill(TEAM));
    voxel_box(m, -2, 2, 2, 5, -5, -3, fill(TEAM));
    voxel_box(m, -2, 2, 2, 5, -5, -4, paint(GAITER));
    voxel_box(m, -2, 2, 2, 6, -7, -5, fill(BOOT));
    return m;
}

// Both arms from the shoulders to a two-handed hold: the right hand at the grip of a held
// item (0.46 forward), the left hand under its fore-end (0.88 forward, across the chest).
VoxelModel model_arms() {
    VoxelModel m = voxel_new("playerarms", -5, -2, -6, 10, 12, 7);
    struct Arm {
        float sx, sy, sz, ex, ey, ez, hx, hy, hz;
    };
    const Arm arms[2] = {
        {-3.0f, 0.0f, -1.0f, -3.6f, 1.5f, -4.0f, -3.4f, 4.6f, -2.0f},  // right
        {3.0f, 0.0f, -1.0f, 2.6f, 4.2f, -3.4f, -2.4f, 8.8f, -1.4f},    // left
    };
    for (const Arm& a : arms) {
        voxel_segment(m, a.sx, a.sy, a.sz, a.ex, a.ey, a.ez, 1.05f, fill(TEAM));
        // Sleeve to two thirds of the forearm, then skin to the hand.
        float cx = a.ex + (a.hx - a.ex) * 0.6f, cy = a.ey + (a.hy - a.ey) * 0.6f,
              cz = a.ez + (a.hz - a.ez) * 0.6f;
        voxel_segment(m, a.ex, a.ey, a.ez, cx, cy, cz, 1.05f, fill(TEAM));
        voxel_segment(m, cx, cy, cz, a.hx, a.hy, a.hz, 0.9f, fill(SKIN));
        voxel_ellipsoid(m, a.hx, a.hy, a.hz, 1.2f, 1.3f, 1.2f, fill(SKIN));
    }
    return m;
}

// Lying on its back along y, helmet towards -y, boots towards +y; the pivot is the middle of
// the body at 0.3 above its underside.
VoxelModel model_dead() {
    VoxelModel m = voxel_new("playerdead", -6, -14, -3, 12, 28, 7);
    // Helmet and face (the face looks up).
    voxel_box(m, -4, 4, -14, -11, -3, 3, fill(HELMET));
    voxel_box(m, -4, 4, -11, -10, -3, 3, fill(HELMET_RIM));
    voxel_box(m, -4, 4, -14, -13, -3, -2, voxel_carve());
    voxel_box(m, -4, 4, -14, -13, 2, 3, voxel_carve());
    voxel_box(m, -3, 3, -10, -7, -3, 3, fill(SKIN));
    voxel_box(m, -2, -1, -10, -9, 2, 3, paint(EYE));
    voxel_box(m, 1, 2, -10, -9, 2, 3, paint(EYE));
    voxel_box(m, -1, 1, -9, -8, 3, 4, fill(SKIN_DARK));
    voxel_box(m, -1, 1, -8, -7, 2, 3, paint(MOUTH));
    // Torso with webbing and belt.
    voxel_box(m, -4, 4, -7, 2, -3, 1, fill(TEAM));
    voxel_box(m, -3, -2, -7, 1, 0, 1, paint(WEBBING));
    voxel_box(m, 2, 3, -7, 1, 0, 1, paint(WEBBING));
    voxel_box(m, -4, 4, 1, 2, -3, 1, paint(BELT));
    voxel_box(m, -1, 1, 1, 2, 0, 1, paint(BRASS));
    // Arms along the sides, hands at the hips.
    voxel_box(m, -6, -4, -7, 1, -3, -1, fill(TEAM));
    voxel_box(m, 4, 6, -7, 1, -3, -1, fill(TEAM));
    voxel_box(m, -6, -4, 1, 3, -3, -1, fill(SKIN));
    voxel_box(m, 4, 6, 1, 3, -3, -1, fill(SKIN));
    // Legs, gaiters and boots with the toes up.
    voxel_box(m, -4, 4, 2, 12, -3, 1, fill(TEAM));
    voxel_box(m, -4, 4, 10, 12, -3, 1, paint(GAITER));
    voxel_box(m, -4, -1, 12, 14, -3, 2, fill(BOOT));
    voxel_box(m, 1, 4, 12, 14, -3, 2, fill(BOOT));
    return m;
}

// ---- held items (scale 0.05) ----
// Every item's grip is at y -11..-9 (the right hand) and its fore-end near y -2 (the left
// hand); the bore line is z 0..1.

// Semi-automatic rifle: long wooden stock and fore-end, box magazine, telescopic sight.
VoxelModel model_semi() {
    VoxelModel m = voxel_new("semi", -1.5f, -21, -4, 3, 32, 8);
    voxel_box(m, -1.5f, 1.5f, -21, -17, -4, 1, fill(WOOD));
    voxel_box(m, -1.5f, 1.5f, -17, -13, -3, 1, fill(WOOD));
    voxel_box(m, -1.5f, 1.5f, -13, -9, -2, 1, fill(WOOD));
    voxel_box(m, -1.5f, 1.5f, -21, -20, -4, 1, paint(WOOD_DARK));
    voxel_box(m, -1.5f, 1.5f, -9, 1, -1, 2, fill(METAL));
    voxel_box(m, -0.5f, 0.5f, -8, -5, -3, -2, fill(METAL_DARK));  // trigger guard
    voxel_box(m, -0.5f, 0.5f, -5, -4, -3, -1, fill(METAL_DARK));
    voxel_box(m, -0.5f, 0.5f, -7, -6, -2, -1, fill(METAL_DARK));
    voxel_box(m, -1.5f, 1.5f, -4, -1, -3, -1, fill(METAL_DARK));  // magazine
    voxel_box(m, -1.5f, 1.5f, -3, 0, -4, -3, fill(METAL_DARK));
    voxel_box(m, -1.5f, 1.5f, 1, 8, -2, 0, fill(WOOD));
    voxel_box(m, -0.5f, 0.5f, 1, 11, 0, 1, fill(METAL));
    voxel_box(m, -1.5f, 1.5f, 6, 7, -2, 1, fill(METAL));  // barrel band
    voxel_box(m, -0.5f, 0.5f, 9, 10, 1, 2, fill(METAL));  // front sight
    // Sight: tube, eyepiece and objective bells, lens at the front.
    voxel_box(m, -0.5f, 0.5f, -7, 0, 2, 3, fill(METAL_DARK));
    voxel_box(m, -1.5f, 1.5f, -9, -7, 2, 4, fill(METAL_DARK));
    voxel_box(m, -1.5f, 1.5f, 0, 2, 2, 4, fill(METAL_DARK));
    voxel_box(m, -0.5f, 0.5f, 1, 2, 2, 4, paint(GLASS));
    return m;
}

// Submachine gun: short all-metal body, long stick magazine, skeleton wire stock.
VoxelModel model_smg() {
    VoxelModel m = voxel_new("smg", -1.5f, -20, -8, 3, 26, 11);
    voxel_box(m, -1.5f, 1.5f, -10, 3, -1, 2, fill(METAL));
    voxel_box(m, -1.5f, 1.5f, -10, 3, 1, 2, paint(METAL_DARK));
    voxel_box(m, -1.5f, 1.5f, 3, 4, -1, 1, fill(METAL_DARK));  // shroud ring
    voxel_box(m, -0.5f, 0.5f, 3, 6, 0, 1, fill(METAL_LIGHT));  // barrel
    voxel_box(m, -0.5f, 0.5f, 5, 6, 1, 2, fill(METAL_DARK));   // front sight
    voxel_box(m, -0.5f, 0.5f, -9, -8, 2, 3, fill(METAL_DARK));  // rear sight
    voxel_box(m, -1.5f, 1.5f, -12, -9, -5, -1, fill(BAKELITE));  // pistol grip
    voxel_box(m, -0.5f, 0.5f, -9, -6, -3, -2, fill(METAL_DARK));  // trigger guard
    voxel_box(m, -0.5f, 0.5f, -6, -5, -3, -1, fill(METAL_DARK));
    voxel_box(m, -1.5f, 1.5f, -4, -1, -8, -1, fill(METAL_DARK));  // stick magazine
    voxel_box(m, -1.5f, 1.5f, -4, -1, -8, -7, paint(METAL));
    voxel_box(m, -0.5f, 0.5f, -20, -10, 1, 2, fill(METAL_LIGHT));  // wire stock
    voxel_box(m, -0.5f, 0.5f, -20, -12, -3, -2, fill(METAL_LIGHT));
    voxel_box(m, -1.5f, 1.5f, -20, -19, -3, 2, fill(RUBBER));
    return m;
}

// Pump shotgun: heavy dark-red wooden stock, tall receiver, barrel over a tube magazine with a
// wooden pump, brass bead.
VoxelModel model_shotgun() {
    VoxelModel m = voxel_new("shotgun", -1.5f, -21, -4, 3, 33, 7);
    voxel_box(m, -1.5f, 1.5f, -21, -17, -4, 1, fill(WOOD_RED));
    voxel_box(m, -1.5f, 1.5f, -17, -13, -3, 1, fill(WOOD_RED));
    voxel_box(m, -1.5f, 1.5f, -13, -9, -2, 1, fill(WOOD_RED));
    voxel_box(m, -1.5f, 1.5f, -21, -20, -4, 1, paint(RUBBER));
    voxel_box(m, -1.5f, 1.5f, -9, -2, -2, 2, fill(BLUED));
    voxel_box(m, -1.5f, 1.5f, -7, -4, 0, 1, paint(METAL_DARK));  // ejection port
    voxel_box(m, -0.5f, 0.5f, -8, -5, -4, -3, fill(METAL_DARK));
    voxel_box(m, -0.5f, 0.5f, -5, -4, -4, -2, fill(METAL_DARK));
    voxel_box(m, -0.5f, 0.5f, -7, -6, -3, -2, fill(METAL_DARK));
    voxel_box(m, -0.5f, 0.5f, -2, 12, 1, 2, fill(BLUED));  // barrel
    voxel_box(m, -0.5f, 0.5f, -2, 9, 0, 1, fill(BLUED));   // tube magazine
    voxel_box(m, -0.5f, 0.5f, 11, 12, 1, 2, paint(METAL_DARK));
    voxel_box(m, -1.5f, 1.5f, -1, 5, -1, 1, fill(WOOD_RED));  // pump
    voxel_box(m, -1.5f, 1.5f, 0, 1, -1, 1, paint(WOOD_DARK));
    voxel_box(m, -1.5f, 1.5f, 3, 4, -1, 1, paint(WOOD_DARK));
    voxel_box(m, -0.5f, 0.5f, 11, 12, 2, 3, fill(BRASS));  // bead
    return m;
}

// Entrenching spade held like a rifle: T-grip at the back, shaft, blade forward.
VoxelModel model_spade() {
    VoxelModel m = voxel_new("spade", -2.5f, -14, -2.5f, 5, 27, 5);
    voxel_box(m, -2.5f, 2.5f, -14, -13, -0.5f, 0.5f, fill(WOOD_DARK));
    voxel_box(m, -0.5f, 0.5f, -13, 4, -0.5f, 0.5f, fill(WOOD));
    voxel_box(m, -1.5f, 1.5f, 3, 5, -1.5f, 1.5f, fill(METAL));
    voxel_box(m, -2.5f, 2.5f, 5, 11, -0.5f, 0.5f, fill(METAL_LIGHT));
    voxel_box(m, -1.5f, 1.5f, 11, 12, -0.5f, 0.5f, fill(METAL_LIGHT));
    voxel_box(m, -0.5f, 0.5f, 12, 13, -0.5f, 0.5f, fill(METAL_LIGHT));
    voxel_box(m, -2.5f, -1.5f, 5, 10, 0.5f, 1.5f, fill(METAL_LIGHT));  // raised edges
    voxel_box(m, 1.5f, 2.5f, 5, 10, 0.5f, 1.5f, fill(METAL_LIGHT));
    return m;
}

// A building block, centred on the pivot: the client recolours it with the chosen colour, so
// it is all grey 110.
VoxelModel model_block() {
    VoxelModel m = voxel_new("block", -4, -4, -4, 8, 8, 8);
    voxel_box(m, -4, 4, -4, 4, -4, 4, fill(BLOCK_GREY));
    return m;
}

// Fragmentation grenade: grooved olive body, fuse head, lever and pin ring.
VoxelModel model_grenade() {
    VoxelModel m = voxel_new("grenade", -3, -3, -3.5f, 6, 6, 9);
    voxel_ellipsoid(m, 0, 0, 0, 2.7f, 2.7f, 3.2f, fill(GRENADE_GREEN));
    voxel_box(m, -3, 3, -3, 3, -1, 0, paint(GRENADE_GROOVE));
    voxel_box(m, -3, 3, -3, 3, 1.5f, 2.5f, paint(GRENADE_GROOVE));
    voxel_cylinder_z(m, 0, 0, 1.3f, 2.5f, 4.5f, fill(METAL));
    voxel_box(m, -1, 1, 2, 3, -1.5f, 4.5f, fill(METAL));  // lever along the body
    voxel_box(m, 1, 3, -1, 0, 3.5f, 4.5f, fill(METAL_LIGHT));  // pin ring
    voxel_box(m, 2, 3, -1, 0, 4.5f, 5.5f, fill(METAL_LIGHT));
    return m;
}

// Tracer streak along +y with the pivot at its head: hot white at the front, cooling towards
// the tail.
VoxelModel model_tracer(const char* name, int length, Material tail) {
    VoxelModel m = voxel_new(name, -1, (float)-length, -1, 2, length, 2);
    for (int i = 0; i < length; i++) {
        float t = (float)i / (length - 1);
        Material c = {(uint8_t)(TRACER_HOT.r + (tail.r - TRACER_HOT.r) * t),
                      (uint8_t)(TRACER_HOT.g + (tail.g - TRACER_HOT.g) * t),
                      (uint8_t)(TRACER_HOT.b + (tail.b - TRACER_HOT.b) * t), 0};
        voxel_box(m, -1, 1, (float)-i - 1, (float)-i, -1, 1, fill(c));
    }
    return m;
}

// ---- casings (scale 0.0125), along +y, centred ----

VoxelModel model_semicasing() {
    VoxelModel m = voxel_new("semicasing", -2, -6, -2, 4, 12, 4);
    voxel_cylinder_y(m, 0, 0, 2.1f, -6, 3, fill(BRASS));
    voxel_cylinder_y(m, 0, 0, 1.2f, 3, 6, fill(BRASS));
    voxel_cylinder_y(m, 0, 0, 1.2f, -6, -5, paint(PRIMER));
    return m;
}

VoxelModel model_smgcasing() {
    VoxelModel m = voxel_new("smgcasing", -2, -3.5f, -2, 4, 7, 4);
    voxel_cylinder_y(m, 0, 0, 2.1f, -3.5f, 3.5f, fill(BRASS));
    voxel_cylinder_y(m, 0, 0, 1.2f, -3.5f, -2.5f, paint(PRIMER));
    return m;
}

VoxelModel model_shotguncasing() {
    VoxelModel m = voxel_new("shotguncasing", -3, -7, -3, 6, 14, 6);
    voxel_cylinder_y(m, 0, 0, 3.0f, -3, 7, fill(SHELL_RED));
    voxel_cylinder_y(m, 0, 0, 3.0f, 6, 7, paint(SHELL_CRIMP));
    voxel_cylinder_y(m, 0, 0, 3.2f, -7, -3, fill(BRASS));
    voxel_cylinder_y(m, 0, 0, 1.2f, -7, -6, paint(PRIMER));
    return m;
}

// ---- objectives ----

// Intel briefcase (scale 0.2), standing on the ground at the pivot: the case takes the team
// colour, handle and latches are metal. Carried on the back at half size.
VoxelModel model_intel() {
    VoxelModel m = voxel_new("intel", -3.5f, -1.5f, 0, 7, 3, 4);
    voxel_box(m, -3.5f, 3.5f, -1.5f, 1.5f, 0, 3, fill(TEAM));
    voxel_box(m, -1.5f, 1.5f, -0.5f, 0.5f, 3, 4, fill(METAL));
    voxel_box(m, -2.5f, -1.5f, -1.5f, 1.5f, 2, 3, paint(CASE_METAL));
    voxel_box(m, 1.5f, 2.5f, -1.5f, 1.5f, 2, 3, paint(CASE_METAL));
    voxel_box(m, -3.5f, 3.5f, -1.5f, 1.5f, 0, 1, paint(METAL));
    return m;
}

// Control point (scale 0.278): a ridge tent in the team colour with a dark doorway, wooden
// poles at both ends and a team pennant above the door.
VoxelModel model_cp() {
    VoxelModel m = voxel_new("cp", -5.5f, -6, 0, 11, 12, 9);
    for (int z = 0; z < 6; z++)
        voxel_box(m, -5.5f + z, 5.5f - z, -5, 5, (float)z, (float)z + 1, fill(TEAM));
    voxel_box(m, -1.5f, 1.5f, 4, 5, 0, 2, paint(TENT_DOOR));
    voxel_box(m, -0.5f, 0.5f, 4, 5, 2, 3, paint(TENT_DOOR));
    voxel_box(m, -0.5f, 0.5f, -6, -5, 0, 6, fill(WOOD));
    voxel_box(m, -0.5f, 0.5f, 5, 6, 0, 9, fill(WOOD));
    voxel_box(m, 0.5f, 3.5f, 5, 6, 7, 9, fill(TEAM));
    return m;
}

}  // namespace

std::vector<VoxelModel> models_build() {
    std::vector<VoxelModel> models;
    models.push_back(model_dead());
    models.push_back(model_head());
    models.push_back(model_torso());
    models.push_back(model_torso_crouched());
    models.push_back(model_arms());
    models.push_back(model_leg());
    models.push_back(model_leg_crouched());
    models.push_back(model_intel());
    models.push_back(model_cp());
    models.push_back(model_semi());
    models.push_back(model_smg());
    models.push_back(model_shotgun());
    models.push_back(model_spade());
    models.push_back(model_block());
    models.push_back(model_grenade());
    models.push_back(model_tracer("semitracer", 24, {255, 196, 64, 0}));
    models.push_back(model_tracer("smgtracer", 14, {255, 140, 40, 0}));
    models.push_back(model_tracer("shotguntracer", 8, {240, 90, 40, 0}));
    models.push_back(model_semicasing());
    models.push_back(model_smgcasing());
    models.push_back(model_shotguncasing());
    return models;
}
