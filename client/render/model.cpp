#include "model.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "file.h"
#include "log.h"
#include "map.h"
#include "matrix.h"

kv6_model model_playerdead, model_playerhead, model_playertorso, model_playertorsoc;
kv6_model model_playerarms, model_playerleg, model_playerlegc, model_intel, model_cp;
kv6_model model_semi, model_smg, model_shotgun, model_spade, model_block, model_grenade;
kv6_model model_semitracer, model_smgtracer, model_shotguntracer;
kv6_model model_semicasing, model_smgcasing, model_shotguncasing;

int kv6_shader = -1;

struct kv6_table_row {
    kv6_model* model;
    const char* path;
    float scale;
};

static const kv6_table_row kv6_table[] = {
    {&model_playerdead, "kv6/playerdead.kv6", 0.1f},
    {&model_playerhead, "kv6/playerhead.kv6", 0.1f},
    {&model_playertorso, "kv6/playertorso.kv6", 0.1f},
    {&model_playertorsoc, "kv6/playertorsoc.kv6", 0.1f},
    {&model_playerarms, "kv6/playerarms.kv6", 0.1f},
    {&model_playerleg, "kv6/playerleg.kv6", 0.1f},
    {&model_playerlegc, "kv6/playerlegc.kv6", 0.1f},
    {&model_intel, "kv6/intel.kv6", 0.2f},
    {&model_cp, "kv6/cp.kv6", 0.278f},
    {&model_semi, "kv6/semi.kv6", 0.05f},
    {&model_smg, "kv6/smg.kv6", 0.05f},
    {&model_shotgun, "kv6/shotgun.kv6", 0.05f},
    {&model_spade, "kv6/spade.kv6", 0.05f},
    {&model_block, "kv6/block.kv6", 0.05f},
    {&model_grenade, "kv6/grenade.kv6", 0.05f},
    {&model_semitracer, "kv6/semitracer.kv6", 0.05f},
    {&model_smgtracer, "kv6/smgtracer.kv6", 0.05f},
    {&model_shotguntracer, "kv6/shotguntracer.kv6", 0.05f},
    {&model_semicasing, "kv6/semicasing.kv6", 0.0125f},
    {&model_smgcasing, "kv6/smgcasing.kv6", 0.0125f},
    {&model_shotguncasing, "kv6/shotguncasing.kv6", 0.0125f},
};

// The models that carry team colours come first in the table.
static const int KV6_TEAM_MODELS = 9;

void kv6_init() {
    for (const kv6_table_row& row : kv6_table) {
        kv6_model* model = row.model;
        model->created = 0;
        model->colorize = 0;
        model->scale = row.scale;
        size_t size = 0;
        uint8_t* data = file_load(row.path, &size);
        // A file without the magic is no model: it leaves the model empty.
        bool magic = size >= 4 && memcmp(data, "Kvxl", 4) == 0;
        if (!kv6_load(model, data, magic ? size : 0) && magic)
            log_warn("Model %s is damaged: %i voxels kept", row.path, model->voxel_count);
        free(data);
    }
    model_block.colorize = 1;
    // voxlap_models may change with a save: every model is built anew in the new mode.
    config_settings_changed_hook = kv6_rebuild_all;
}

// Point mode: builds the three variants; colorize models keep the last variant's arrays (no
// meshes) with the colours as built copied behind the drawn ones.
static void kv6_build_points(kv6_model* model) {
    const size_t vertices = static_cast<size_t>(kv6_vertex_count(model, 1));
    float* positions = static_cast<float*>(log_alloc(vertices * 12, "kv6_render", __LINE__));
    uint8_t* colors = static_cast<uint8_t*>(log_alloc(vertices * 8, "kv6_render", __LINE__));
    int8_t* normals = static_cast<int8_t*>(log_alloc(vertices * 3, "kv6_render", __LINE__));
    for (int variant = 0; variant < KV6_VARIANTS; variant++) {
        int count = kv6_build_vertices(model, variant, 1, positions, colors, normals);
        if (!model->colorize) {
            mesh_create(&model->meshes[variant]);
            mesh_upload(&model->meshes[variant], count, MESH_FLOAT_RGBA_POINTS, colors, positions, normals);
        }
    }
    if (model->colorize) {
        model->positions = positions;
        model->colors = colors;
        model->normals = normals;
        model->vertex_count = static_cast<int>(vertices);
        memcpy(colors + 4 * vertices, colors, 4 * vertices);
    } else {
        free(positions);
        free(colors);
        free(normals);
    }
}

static void kv6_upload(GLuint buffer, size_t bytes, const void* data) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, bytes ? data : nullptr, GL_STATIC_DRAW);
}

// Cube mode: the merged geometry of the three variants (colorize models: of the last variant
// into the first slot, with the colours as built behind the drawn ones). The vertex arrays
// stay where they are drawn from client memory or recoloured.
static void kv6_build_cubes(kv6_model* model) {
    const size_t most = static_cast<size_t>(kv6_vertex_count(model, 0));
    const int variants = model->colorize ? 1 : KV6_VARIANTS;
    const bool keep = model->colorize || !gl_has_buffers;
    for (int variant = 0; variant < variants; variant++) {
        kv6_cubes& c = model->cubes[variant];
        c.positions = static_cast<float*>(log_alloc(most * 12, "kv6_render", __LINE__));
        c.colors = static_cast<uint8_t*>(log_alloc(most * (model->colorize ? 8 : 4), "kv6_render", __LINE__));
        c.normals = static_cast<int8_t*>(log_alloc(most * 3, "kv6_render", __LINE__));
        c.planes = static_cast<kv6_plane*>(log_alloc((most / 4 + 1) * sizeof(kv6_plane), "kv6_render", __LINE__));
        const int built = model->colorize ? KV6_VARIANTS - 1 : variant;
        c.vertex_count = kv6_build_merged(model, built, c.positions, c.colors, c.normals, c.planes, &c.plane_count);
        const size_t n = static_cast<size_t>(c.vertex_count);
        if (model->colorize) {
            memcpy(c.colors + 4 * n, c.colors, 4 * n);
            // Drawn colours as built: the first draw recolours them.
            c.applied_tint[0] = c.applied_tint[1] = c.applied_tint[2] = -1.0f;
        }
        if (gl_has_buffers) {
            glGenBuffers(3, c.buffers);
            kv6_upload(c.buffers[0], 12 * n, c.positions);
            kv6_upload(c.buffers[1], 4 * n, c.colors);
            kv6_upload(c.buffers[2], 3 * n, c.normals);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
        if (!keep) {
            free(c.positions);
            free(c.colors);
            free(c.normals);
            c.positions = nullptr;
            c.colors = nullptr;
            c.normals = nullptr;
        }
    }
}

static void kv6_build(kv6_model* model, int points) {
    points ? kv6_build_points(model) : kv6_build_cubes(model);
    model->points = points;
    model->created = 1;
}

// Recolours a colorize model and draws it from its arrays.
static void kv6_draw_arrays(kv6_model* model, GLenum primitive) {
    const int n = model->vertex_count;
    const uint8_t* saved = model->colors + 4 * n;
    for (int i = 0; i < n; i++)
        for (int c = 0; c < 3; c++)
            model->colors[4 * i + c] = kv6_tint_channel(saved[4 * i + c], model->tint[c]);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, model->positions);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, model->colors);
    glNormalPointer(GL_BYTE, 0, model->normals);
    glDrawArrays(primitive, 0, n);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// A colorize model's drawn colours from the tint, redone only when the tint changed.
static void kv6_apply_tint(const kv6_model* model, kv6_cubes& c) {
    if (!memcmp(c.applied_tint, model->tint, sizeof c.applied_tint))
        return;
    memcpy(c.applied_tint, model->tint, sizeof c.applied_tint);
    const int n = c.vertex_count;
    const uint8_t* saved = c.colors + 4 * n;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 3; k++)
            c.colors[4 * i + k] = kv6_tint_channel(saved[4 * i + k], model->tint[k]);
    if (c.buffers[1]) {
        glBindBuffer(GL_ARRAY_BUFFER, c.buffers[1]);
        glBufferSubData(GL_ARRAY_BUFFER, 0, 4 * static_cast<size_t>(n), c.colors);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

// The vertex ranges to draw: the planes facing the eye when back faces are culled the usual
// way, everything otherwise.
static int kv6_draw_ranges(const kv6_model* model, const kv6_cubes& c, GLint first[KV6_DIRECTIONS],
                           GLsizei count[KV6_DIRECTIONS]) {
    GLint mode = 0, front = 0;
    if (glIsEnabled(GL_CULL_FACE)) {
        glGetIntegerv(GL_CULL_FACE_MODE, &mode);
        glGetIntegerv(GL_FRONT_FACE, &front);
    }
    if (mode != GL_BACK || front != GL_CCW) {
        first[0] = 0;
        count[0] = c.vertex_count;
        return 1;
    }
    float projection[16], modelview[16], clip[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    matrix_multiply(clip, projection, modelview);
    return kv6_facing_ranges(model, c.planes, c.plane_count, clip, first, count);
}

static void kv6_draw_cubes(kv6_model* model, int variant) {
    kv6_cubes& c = model->cubes[model->colorize ? 0 : variant];
    if (model->colorize)
        kv6_apply_tint(model, c);
    GLint first[KV6_DIRECTIONS];
    GLsizei count[KV6_DIRECTIONS];
    const int ranges = kv6_draw_ranges(model, c, first, count);
    if (!ranges)
        return;
    const bool buffers = c.buffers[0] != 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (buffers)
        glBindBuffer(GL_ARRAY_BUFFER, c.buffers[0]);
    glVertexPointer(3, GL_FLOAT, 0, buffers ? nullptr : c.positions);
    if (buffers)
        glBindBuffer(GL_ARRAY_BUFFER, c.buffers[1]);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, buffers ? nullptr : c.colors);
    if (buffers)
        glBindBuffer(GL_ARRAY_BUFFER, c.buffers[2]);
    glNormalPointer(GL_BYTE, 0, buffers ? nullptr : c.normals);
    if (buffers)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (glMultiDrawArrays) {
        glMultiDrawArrays(GL_QUADS, first, count, ranges);
    } else {
        for (int i = 0; i < ranges; i++)
            glDrawArrays(GL_QUADS, first[i], count[i]);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

static void kv6_lighting(int on) {
    const GLenum states[4] = {GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL, GL_RESCALE_NORMAL};
    if (on)
        glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    for (GLenum s : states)
        on ? glEnable(s) : glDisable(s);
}

static const char kv6_vertex_source[] =
    "uniform float size;\n"
    "uniform vec3 fog;\n"
    "uniform vec3 camera;\n"
    "uniform mat4 model;\n"
    "uniform float dist_factor;\n"
    "void main(void) {\n"
    "\tgl_Position = gl_ModelViewProjectionMatrix*gl_Vertex;\n"
    "\tfloat dist = length((model*gl_Vertex).xz-camera.xz)*dist_factor;\n"
    "\tvec3 N = normalize(model*vec4(gl_Normal,0)).xyz;\n"
    "\tvec3 L = normalize(vec3(0,-1,1));\n"
    "\tfloat d = clamp(dot(N,L),0.0,1.0)*0.5+0.5;\n"
    "\tgl_FrontColor = mix(vec4(d,d,d,1.0)*gl_Color,vec4(fog,1.0),min(dist,1.0));\n"
    "\tgl_PointSize = size/gl_Position.w;\n"
    "}\n";
static const char kv6_fragment_source[] =
    "void main(void) {\n"
    "\tgl_FragColor = gl_Color;\n"
    "}\n";

// Compile and link errors are not reported: a broken program draws nothing.
static void kv6_create_shader() {
    GLuint program = glCreateProgram();
    const char* sources[2] = {kv6_vertex_source, kv6_fragment_source};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    for (int i = 0; i < 2; i++) {
        GLuint shader = glCreateShader(kinds[i]);
        glShaderSource(shader, 1, &sources[i], nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
    }
    glLinkProgram(program);
    kv6_shader = static_cast<int>(program);
}

static float kv6_column_length(int column) {
    const float* m = model_matrix + 4 * column;
    return sqrtf(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
}

static void kv6_draw_points(kv6_model* model, int variant) {
    const float fov = view_fov / 180.0f * static_cast<float>(M_PI);
    const float d = settings.yres / (2.0f * tanf(fov / 2.0f)) * 1.414f;
    const float size = d * model->scale * (kv6_column_length(0) + kv6_column_length(1) + kv6_column_length(2)) / 3.0f;
    if (settings.multisamples)
        glDisable(GL_MULTISAMPLE);
    if (gl_has_buffers) {
        if (kv6_shader < 0)
            kv6_create_shader();
        GLuint program = static_cast<GLuint>(kv6_shader);
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glUseProgram(program);
        glUniform1f(glGetUniformLocation(program, "dist_factor"), fog_active ? 1.0f / settings.render_distance : 0.0f);
        glUniform1f(glGetUniformLocation(program, "size"), size);
        glUniform3f(glGetUniformLocation(program, "fog"), fog_color[0], fog_color[1], fog_color[2]);
        glUniform3f(glGetUniformLocation(program, "camera"), view_eye[0], view_eye[1], view_eye[2]);
        glUniformMatrix4fv(glGetUniformLocation(program, "model"), 1, GL_FALSE, model_matrix);
    } else {
        const GLfloat attenuation[3] = {0.0f, 0.0f, 1.0f};
        if (glPointParameterfv)
            glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        glPointSize(size);
        kv6_lighting(1);
    }
    if (model->colorize)
        kv6_draw_arrays(model, GL_POINTS);
    else
        mesh_draw(&model->meshes[variant], MESH_FLOAT_RGBA_POINTS);
    if (gl_has_buffers) {
        glUseProgram(0);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    } else {
        kv6_lighting(0);
    }
    if (settings.multisamples)
        glEnable(GL_MULTISAMPLE);
}

void kv6_render(kv6_model* model, int team) {
    if (!model->created) {
        const int points = settings.voxlap_models != 0;
        kv6_build(model, points);
        // Cubes are drawn from the next call on; points right away.
        if (!points)
            return;
    }
    const int variant = (team & 0xFF) % KV6_VARIANTS;
    if (model->points) {
        kv6_draw_points(model, variant);
        return;
    }
    kv6_lighting(1);
    kv6_draw_cubes(model, variant);
    kv6_lighting(0);
}

void kv6_destroy(kv6_model* model) {
    if (!model->created)
        return;
    if (!model->points) {
        for (kv6_cubes& c : model->cubes) {
            if (c.buffers[0])
                glDeleteBuffers(3, c.buffers);
            free(c.positions);
            free(c.colors);
            free(c.normals);
            free(c.planes);
            c = {};
        }
    } else if (model->colorize) {
        free(model->positions);
        free(model->colors);
        free(model->normals);
        model->positions = nullptr;
        model->colors = nullptr;
        model->normals = nullptr;
        model->vertex_count = 0;
    } else {
        for (mesh_buffer& mesh : model->meshes)
            mesh_destroy(&mesh);
    }
    model->created = 0;
}

void kv6_rebuild_team_models() {
    for (int i = 0; i < KV6_TEAM_MODELS; i++)
        kv6_destroy(kv6_table[i].model);
}

void kv6_rebuild_all() {
    for (const kv6_table_row& row : kv6_table)
        kv6_destroy(row.model);
}

float kv6_light_level(int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0)
        return 0.5f;
    return 0.5f * map_sun_shadow(x, y, z);
}

void kv6_set_light(int x, int y, int z) {
    const float l = kv6_light_level(x, y, z);
    const GLfloat color[4] = {l, l, l, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, color);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, color);
}

// Corner i (bit 0: x, bit 1: height, bit 2: depth) of the model's box in model space.
static void kv6_box_corner(const kv6_model* model, int i, float out[4]) {
    const float s = model->scale;
    out[0] = s * ((i & 1 ? model->xsiz : 0) - model->xpiv);
    out[1] = s * ((i & 2 ? model->zsiz : 0) - model->zpiv);
    out[2] = s * ((i & 4 ? model->ysiz : 0) - model->ypiv);
    out[3] = 1.0f;
}

void kv6_screen_box(const kv6_model* model, float box[6]) {
    // Copies first: whichever matrix is current is overwritten until the pop.
    float projection[16], view[16], modelview[16];
    memcpy(projection, projection_matrix, sizeof projection);
    memcpy(view, view_matrix, sizeof view);
    memcpy(modelview, model_matrix, sizeof modelview);
    matrix_stack_push();
    matrix_copy_from(modelview);
    matrix_premultiply(view);
    matrix_premultiply(projection);
    for (int i = 0; i < 8; i++) {
        float v[4];
        kv6_box_corner(model, i, v);
        matrix_project_point(v);
        box[0] = fminf(box[0], v[0]);
        box[1] = fminf(box[1], v[1]);
        box[3] = fmaxf(box[3], v[0]);
        box[4] = fmaxf(box[4], v[1]);
    }
    matrix_stack_pop();
}

int kv6_hits_ray(const kv6_model* model, const Ray* ray) {
    Aabb box = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (int i = 0; i < 8; i++) {
        float v[4];
        kv6_box_corner(model, i, v);
        matrix_project_point(v);
        for (int c = 0; c < 3; c++) {
            box.min[c] = fminf(box.min[c], v[c]);
            box.max[c] = fmaxf(box.max[c], v[c]);
        }
    }
    return aabb_hits_ray(&box, ray);
}
