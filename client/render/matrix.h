// The model, view and projection matrices, their value stack, upload and the view frustum;
// boxes and rays.
// Matrices are 16 floats in column-major order; element (row r, column c) is at 4c + r.
// Main thread only.
#pragma once

extern float model_matrix[16];
extern float view_matrix[16];
extern float projection_matrix[16];
// Where the 3D view being drawn looks from, and its vertical field of view in degrees: the fog
// is centred on the eye, the chunks are meshed and drawn nearest to it first, point models are
// sized by the field of view. The camera sets them with the view.
extern float view_eye[3];
extern float view_fov;
// The matrix every operation below acts on (initially view_matrix).
extern float* current_matrix;

static const int MATRIX_STACK_SIZE = 8;
extern float matrix_stack_slots[MATRIX_STACK_SIZE][16];
extern int matrix_stack_top;

// Planes (a, b, c, d) in the order right, left, bottom, top, far, near; in front when > 0.
extern float frustum_planes[6][4];

enum {
    FRUSTUM_OUTSIDE = 0,
    FRUSTUM_INTERSECTS = 1,
    FRUSTUM_INSIDE = 2,
};

void matrix_use(float* matrix);
void matrix_set_identity();
void matrix_copy_from(const float* m);
// r := a x b (column-major 4 x 4; r may be a or b).
void matrix_multiply(float* r, const float* a, const float* b);
// current := m x current (the only multiplication on the left).
void matrix_premultiply(const float* m);
// The remaining operations post-multiply: current := current x T. Angles in degrees.
void matrix_translate_by(float x, float y, float z);
void matrix_rotate_axis(float angle, float x, float y, float z);
void matrix_scale_all(float s);
void matrix_scale_axes(float sx, float sy, float sz);
// Rotates so that the local +X axis points along (dx, dy, dz).
void matrix_face_direction(float dx, float dy, float dz);
void matrix_apply_perspective(float fovy, float aspect, float near, float far);
void matrix_apply_ortho(float left, float right, float bottom, float top, float near, float far);
void matrix_apply_look_at(double eye_x, double eye_y, double eye_z, double centre_x,
                          double centre_y, double centre_z, double up_x, double up_y, double up_z);
// Saves a copy of the current matrix; pop writes it into whatever matrix is current then.
void matrix_stack_push();
void matrix_stack_pop();
// v := current x v, divided by the new w (which is kept undivided in v[3]).
void matrix_project_point(float v[4]);
// Loads view x model as the OpenGL modelview matrix.
void matrix_send_modelview();
// Loads the projection matrix into OpenGL.
void matrix_send_projection();
// Recomputes frustum_planes from projection x view x model. Note: model_matrix must be current.
void frustum_update();
// Box x - half .. x + half, y - half .. y + height, z - half .. z + half against the frustum.
int frustum_box_visibility(float x, float y, float z, float half, float height);
// Box x0 .. x1, y0 .. y1, z0 .. z1 against the frustum.
int frustum_aabb_visibility(float x0, float y0, float z0, float x1, float y1, float z1);

// A box and a ray in world coordinates.
struct Aabb {
    float min[3];
    float max[3];
};

struct Ray {
    float origin[3];
    float direction[3];
};

// Moves the box so that its centre is (x, y, z), keeping its size.
void aabb_set_center(Aabb* box, float x, float y, float z);
// max := min + size.
void aabb_set_size(Aabb* box, float sx, float sy, float sz);
// Slab test: true when the ray enters the box ahead of its origin.
bool aabb_hits_ray(const Aabb* box, const Ray* ray);
