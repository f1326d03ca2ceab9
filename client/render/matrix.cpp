#include "matrix.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

#include "log.h"

float model_matrix[16];
float view_matrix[16];
float projection_matrix[16];
float view_eye[3] = {256.0f, 60.0f, 256.0f};
float view_fov = 70.0f;
float* current_matrix = view_matrix;
float matrix_stack_slots[MATRIX_STACK_SIZE][16];
int matrix_stack_top = 0;
float frustum_planes[6][4];

static const float MATRIX_PI = 3.1415927f;

// r := a x b; r may alias a or b.
void matrix_multiply(float* r, const float* a, const float* b) {
    float t[16];
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++)
            t[4 * c + row] = a[row] * b[4 * c] + a[4 + row] * b[4 * c + 1] + a[8 + row] * b[4 * c + 2] +
                             a[12 + row] * b[4 * c + 3];
    memcpy(r, t, sizeof t);
}

void matrix_use(float* matrix) {
    current_matrix = matrix;
}

void matrix_set_identity() {
    memset(current_matrix, 0, 16 * sizeof(float));
    current_matrix[0] = current_matrix[5] = current_matrix[10] = current_matrix[15] = 1.0f;
}

void matrix_copy_from(const float* m) {
    memmove(current_matrix, m, 16 * sizeof(float));
}

void matrix_premultiply(const float* m) {
    matrix_multiply(current_matrix, m, current_matrix);
}

void matrix_translate_by(float x, float y, float z) {
    float* m = current_matrix;
    for (int r = 0; r < 4; r++)
        m[12 + r] += x * m[r] + y * m[4 + r] + z * m[8 + r];
}

void matrix_rotate_axis(float angle, float x, float y, float z) {
    float len = sqrtf(x * x + y * y + z * z);
    if (len == 0.0f)
        return;
    if (len != 1.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
    float theta = angle / 180.0f * MATRIX_PI;
    float cs = cosf(theta), sn = sinf(theta), k = 1.0f - cs;
    float r[16] = {cs + k * x * x,     k * x * y + sn * z, k * x * z - sn * y, 0,
                   k * x * y - sn * z, cs + k * y * y,     k * y * z + sn * x, 0,
                   k * x * z + sn * y, k * y * z - sn * x, cs + k * z * z,     0,
                   0,                  0,                  0,                  1};
    matrix_multiply(current_matrix, current_matrix, r);
}

void matrix_scale_all(float s) {
    matrix_scale_axes(s, s, s);
}

void matrix_scale_axes(float sx, float sy, float sz) {
    float* m = current_matrix;
    for (int r = 0; r < 4; r++) {
        m[r] *= sx;
        m[4 + r] *= sy;
        m[8 + r] *= sz;
    }
}

void matrix_face_direction(float dx, float dy, float dz) {
    float len = sqrtf(dx * dx + dy * dy + dz * dz);
    if (len != 0.0f) {
        dx /= len;
        dy /= len;
        dz /= len;
    }
    matrix_rotate_axis(-atan2f(dz, dx) * 180.0f / MATRIX_PI, 0.0f, 1.0f, 0.0f);
    if (dy != 0.0f)
        matrix_rotate_axis(asinf(dy) * 180.0f / MATRIX_PI, 0.0f, 0.0f, 1.0f);
}

void matrix_apply_perspective(float fovy, float aspect, float near, float far) {
    float* m = current_matrix;
    float f = 1.0f / tanf(fovy * 0.5f / 180.0f * MATRIX_PI);
    float t = (near + far) / (near - far);
    float u = 2.0f * near * far / (near - far);
    for (int r = 0; r < 4; r++) {
        m[r] *= f / aspect;
        m[4 + r] *= f;
        float c2 = m[8 + r], c3 = m[12 + r];
        m[8 + r] = c2 * t - c3;
        m[12 + r] = c2 * u;
    }
}

void matrix_apply_ortho(float left, float right, float bottom, float top, float near, float far) {
    float* m = current_matrix;
    float tx = -(right + left) / (right - left);
    float ty = -(top + bottom) / (top - bottom);
    float tz = -(far + near) / (far - near);
    for (int r = 0; r < 4; r++) {
        m[12 + r] += tx * m[r] + ty * m[4 + r] + tz * m[8 + r];
        m[r] *= 2.0f / (right - left);
        m[4 + r] *= 2.0f / (top - bottom);
        m[8 + r] *= -2.0f / (far - near);
    }
}

static void matrix_normalize(double v[3]) {
    double len = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len != 0.0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

static void matrix_cross(double r[3], const double a[3], const double b[3]) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

void matrix_apply_look_at(double eye_x, double eye_y, double eye_z, double centre_x,
                          double centre_y, double centre_z, double up_x, double up_y, double up_z) {
    double f[3] = {centre_x - eye_x, centre_y - eye_y, centre_z - eye_z};
    double up[3] = {up_x, up_y, up_z};
    double s[3], u[3];
    matrix_normalize(f);
    matrix_normalize(up);
    matrix_cross(s, f, up);
    matrix_normalize(s);
    matrix_cross(u, s, f);
    // Rows s, u, -f, stored column-major.
    float l[16] = {(float)s[0], (float)u[0], (float)-f[0], 0,
                   (float)s[1], (float)u[1], (float)-f[1], 0,
                   (float)s[2], (float)u[2], (float)-f[2], 0,
                   0,           0,           0,            1};
    matrix_multiply(current_matrix, current_matrix, l);
    matrix_translate_by((float)-eye_x, (float)-eye_y, (float)-eye_z);
}

void matrix_stack_push() {
    if (matrix_stack_top >= MATRIX_STACK_SIZE) {
        log_fatal("Matrix stack overflow!");
        return;
    }
    memcpy(matrix_stack_slots[matrix_stack_top++], current_matrix, 16 * sizeof(float));
}

void matrix_stack_pop() {
    if (matrix_stack_top <= 0) {
        log_fatal("Matrix stack underflow!");
        return;
    }
    memcpy(current_matrix, matrix_stack_slots[--matrix_stack_top], 16 * sizeof(float));
}

void matrix_project_point(float v[4]) {
    const float* m = current_matrix;
    float x = v[0], y = v[1], z = v[2], w = v[3];
    float wp = m[3] * x + m[7] * y + m[11] * z + m[15] * w;
    v[0] = (m[0] * x + m[4] * y + m[8] * z + m[12] * w) / wp;
    v[1] = (m[1] * x + m[5] * y + m[9] * z + m[13] * w) / wp;
    v[2] = (m[2] * x + m[6] * y + m[10] * z + m[14] * w) / wp;
    v[3] = wp;
}

void matrix_send_modelview() {
    float modelview[16];
    matrix_multiply(modelview, view_matrix, model_matrix);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelview);
}

void matrix_send_projection() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection_matrix);
}

void frustum_update() {
    matrix_stack_push();
    matrix_copy_from(model_matrix);
    matrix_premultiply(view_matrix);
    matrix_premultiply(projection_matrix);
    float q[16];
    memcpy(q, current_matrix, sizeof q);
    matrix_stack_pop();

    auto row = [&](int i, float out[4]) {
        out[0] = q[i];
        out[1] = q[4 + i];
        out[2] = q[8 + i];
        out[3] = q[12 + i];
    };
    float r0[4], r1[4], r2[4], r3[4];
    row(0, r0);
    row(1, r1);
    row(2, r2);
    row(3, r3);
    for (int k = 0; k < 4; k++) {
        frustum_planes[0][k] = r3[k] - r0[k];  // right
        frustum_planes[1][k] = r3[k] + r0[k];  // left
        frustum_planes[2][k] = r3[k] + r1[k];  // bottom
        frustum_planes[3][k] = r3[k] - r1[k];  // top
        frustum_planes[4][k] = r3[k] - r2[k];  // far
        frustum_planes[5][k] = r3[k] + r2[k];  // near
    }
    for (float* p : frustum_planes) {
        float len = sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int k = 0; k < 4; k++)
            p[k] /= len;
    }
}

int frustum_aabb_visibility(float x0, float y0, float z0, float x1, float y1, float z1) {
    // Per plane, the corner farthest in front of it and the one farthest behind: the box is
    // outside when the first is not in front, inside when the second is in front of all.
    bool inside = true;
    for (const float* p : frustum_planes) {
        float most = p[0] * (p[0] > 0.0f ? x1 : x0) + p[1] * (p[1] > 0.0f ? y1 : y0) + p[2] * (p[2] > 0.0f ? z1 : z0) + p[3];
        if (!(most > 0.0f))
            return FRUSTUM_OUTSIDE;
        float least = p[0] * (p[0] > 0.0f ? x0 : x1) + p[1] * (p[1] > 0.0f ? y0 : y1) + p[2] * (p[2] > 0.0f ? z0 : z1) + p[3];
        if (!(least > 0.0f))
            inside = false;
    }
    return inside ? FRUSTUM_INSIDE : FRUSTUM_INTERSECTS;
}

int frustum_box_visibility(float x, float y, float z, float half, float height) {
    return frustum_aabb_visibility(x - half, y - half, z - half, x + half, y + height, z + half);
}

void aabb_set_center(Aabb* box, float x, float y, float z) {
    const float c[3] = {x, y, z};
    for (int i = 0; i < 3; i++) {
        float size = box->max[i] - box->min[i];
        box->min[i] = c[i] - size * 0.5f;
        box->max[i] = box->min[i] + size;
    }
}

void aabb_set_size(Aabb* box, float sx, float sy, float sz) {
    box->max[0] = box->min[0] + sx;
    box->max[1] = box->min[1] + sy;
    box->max[2] = box->min[2] + sz;
}

bool aabb_hits_ray(const Aabb* box, const Ray* ray) {
    float t1[3], t2[3];
    for (int i = 0; i < 3; i++) {
        t1[i] = (box->min[i] - ray->origin[i]) / ray->direction[i];
        t2[i] = (box->max[i] - ray->origin[i]) / ray->direction[i];
    }
    // fminf/fmaxf drop the NaN of an origin on a slab face with a zero direction component.
    float tmin = fminf(t1[0], t2[0]), tmax = fmaxf(t1[0], t2[0]);
    for (int i = 1; i < 3; i++) {
        tmin = fmaxf(tmin, fminf(fminf(t1[i], t2[i]), tmax));
        tmax = fminf(tmax, fmaxf(fmaxf(t1[i], t2[i]), tmin));
    }
    return tmax > fmaxf(tmin, 0.0f);
}
