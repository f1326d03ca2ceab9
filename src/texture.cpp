#include "texture.h"

#include <GL/glew.h>

#include <cmath>

texture texture_splash, texture_health, texture_block, texture_grenade;
texture texture_semiammo, texture_smgammo, texture_shotgunammo;
texture texture_semi, texture_smg, texture_shotgun;
texture texture_white, texture_target, texture_indicator;
texture texture_player, texture_medical, texture_intel, texture_command, texture_tracer;
texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input;
texture texture_ui_box_empty, texture_ui_box_check, texture_ui_arrow, texture_ui_flags;
texture texture_ui_alert;
texture texture_color_palette, texture_minimap, texture_fog;

// Two triangles from client arrays; corners in the order of the rectangle calls.
static void texture_emit(const float corners[8], float u0, float v0, float u1, float v1) {
    // corners: top-left, bottom-left, bottom-right, top-right as (x, y) pairs
    const float positions[12] = {corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                                 corners[0], corners[1], corners[4], corners[5], corners[6], corners[7]};
    const float coords[12] = {u0, v0, u0, v1, u1, v1, u0, v0, u1, v1, u1, v0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

static void texture_rect_corners(float corners[8], float x, float y, float w, float h) {
    const float c[8] = {x, y, x, y - h, x + w, y - h, x + w, y};
    for (int i = 0; i < 8; i++)
        corners[i] = c[i];
}

static void texture_rotated_corners(float corners[8], float x, float y, float w, float h, float angle) {
    const float local[8] = {-w / 2, h / 2, -w / 2, -h / 2, w / 2, -h / 2, w / 2, h / 2};
    float cs = cosf(angle), sn = sinf(angle);
    for (int i = 0; i < 8; i += 2) {
        corners[i] = x + cs * local[i] - sn * local[i + 1];
        corners[i + 1] = y + sn * local[i] + cs * local[i + 1];
    }
}

static void texture_begin(const texture* t) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, t->id);
}

static void texture_end() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void texture_draw(const texture* t, float x, float y, float w, float h) {
    texture_draw_part(t, x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f);
}

void texture_draw_part(const texture* t, float x, float y, float w, float h, float u, float v,
                       float us, float vs) {
    float corners[8];
    texture_rect_corners(corners, x, y, w, h);
    texture_begin(t);
    texture_emit(corners, u, v, u + us, v + vs);
    texture_end();
}

void texture_draw_bare(float x, float y, float w, float h) {
    float corners[8];
    texture_rect_corners(corners, x, y, w, h);
    texture_emit(corners, 0.0f, 0.0f, 1.0f, 1.0f);
}

void texture_draw_rotated(const texture* t, float x, float y, float w, float h, float angle) {
    float corners[8];
    texture_rotated_corners(corners, x, y, w, h, angle);
    texture_begin(t);
    texture_emit(corners, 0.0f, 0.0f, 1.0f, 1.0f);
    texture_end();
}

void texture_draw_bare_rotated(float x, float y, float w, float h, float angle) {
    float corners[8];
    texture_rotated_corners(corners, x, y, w, h, angle);
    texture_emit(corners, 0.0f, 0.0f, 1.0f, 1.0f);
}
