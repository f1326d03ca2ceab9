#include "gl.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "matrix.h"
#include "config.h"
#include "texture.h"

int gl_has_buffers = 0;
int gl_has_packed_positions = 0;
float fog_color[4] = {0.5f, 0.9098f, 1.0f, 1.0f};
int fog_active = 0;

void gl_init() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    gl_has_buffers = version && atoi(version) > 1;
    gl_has_packed_positions = gl_has_buffers && (GLEW_VERSION_3_3 || GLEW_ARB_vertex_type_2_10_10_10_rev);
#ifdef __GLIBC__
    // A software renderer allocates and frees megabytes of vertex and bin memory every
    // frame; keep it in the heap instead of mapping, faulting in and trimming it each time
    // (this halved the frame time of a dense map under the software renderer).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void mesh_create(mesh_buffer* mesh) {
    if (gl_has_buffers)
        glGenBuffers(3, mesh->buffers);
    else
        mesh->list = glGenLists(1);
}

void mesh_create_grouped(mesh_buffer* mesh) {
    mesh->grouped = 1;
    if (gl_has_buffers)
        glGenBuffers(3, mesh->buffers);
    else
        mesh->list = glGenLists(MESH_GROUPS);
}

void mesh_destroy(mesh_buffer* mesh) {
    if (gl_has_buffers)
        glDeleteBuffers(3, mesh->buffers);
    else
        glDeleteLists(mesh->list, mesh->grouped ? MESH_GROUPS : 1);
}

// Per-vertex sizes of a format.
struct gl_layout {
    GLenum position_type;
    int position_components;
    int position_bytes;
    int color_components;
    GLenum primitive;
};

static gl_layout gl_format_layout(int format) {
    if (format == MESH_SHORT_RGB)
        return {GL_SHORT, 3, 6, 3, GL_QUADS};
    if (format == MESH_FLOAT_RGB)
        return {GL_FLOAT, 3, 12, 3, GL_QUADS};
    if (format == MESH_PACKED_RGB)
        return {GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, 3, GL_QUADS};
    return {GL_FLOAT, 3, 12, 4, static_cast<GLenum>(format == MESH_FLOAT_RGBA_POINTS ? GL_POINTS : GL_QUADS)};
}

// Enables the client arrays and points them at colours, positions and normals (addresses in
// the bound buffers or in client memory).
static void gl_point_arrays(const gl_layout& layout, const void* colors, const void* positions,
                            const void* normals, int has_normals, const GLuint* buffers) {
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (buffers)
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glColorPointer(layout.color_components, GL_UNSIGNED_BYTE, 0, colors);
    if (buffers)
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glVertexPointer(layout.position_components, layout.position_type, 0, positions);
    if (has_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        if (buffers)
            glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
        glNormalPointer(GL_BYTE, 0, normals);
    }
    if (buffers)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
}

static void gl_disable_arrays(int has_normals) {
    if (has_normals)
        glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

// Draws count vertices from the arrays and disables them again.
static void gl_draw_arrays(const gl_layout& layout, int count, const void* colors, const void* positions,
                           const void* normals, int has_normals, const GLuint* buffers) {
    gl_point_arrays(layout, colors, positions, normals, has_normals, buffers);
    glDrawArrays(layout.primitive, 0, count);
    gl_disable_arrays(has_normals);
}

void mesh_upload(mesh_buffer* mesh, int count, int format, const void* colors, const void* positions,
                 const void* normals) {
    gl_layout layout = gl_format_layout(format);
    mesh->count = count;
    mesh->has_normals = normals != nullptr;
    if (gl_has_buffers) {
        size_t n = count > 0 ? static_cast<size_t>(count) : 0;
        glBindBuffer(GL_ARRAY_BUFFER, mesh->buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, n * layout.position_bytes, n ? positions : nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, mesh->buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, n * layout.color_components, n ? colors : nullptr, GL_DYNAMIC_DRAW);
        if (normals) {
            glBindBuffer(GL_ARRAY_BUFFER, mesh->buffers[2]);
            glBufferData(GL_ARRAY_BUFFER, n * 3, n ? normals : nullptr, GL_DYNAMIC_DRAW);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    // The list keeps its own copy of the vertices: the arrays are read while compiling.
    glNewList(mesh->list, GL_COMPILE);
    if (count > 0)
        gl_draw_arrays(layout, count, colors, positions, normals, mesh->has_normals, nullptr);
    glEndList();
}

void mesh_draw(const mesh_buffer* mesh, int format) {
    if (!gl_has_buffers) {
        glCallList(mesh->list);
        return;
    }
    if (mesh->count <= 0)
        return;
    gl_draw_arrays(gl_format_layout(format), mesh->count, nullptr, nullptr, nullptr, mesh->has_normals,
                   mesh->buffers);
}

void mesh_upload_grouped(mesh_buffer* mesh, int format, const void* colors, const void* positions,
                         const int first[MESH_GROUPS + 1]) {
    for (int g = 0; g <= MESH_GROUPS; g++)
        mesh->group_first[g] = first[g];
    if (gl_has_buffers) {
        mesh_upload(mesh, first[MESH_GROUPS], format, colors, positions, nullptr);
        return;
    }
    mesh->count = first[MESH_GROUPS];
    mesh->has_normals = 0;
    gl_layout layout = gl_format_layout(format);
    const uint8_t* c = static_cast<const uint8_t*>(colors);
    const uint8_t* p = static_cast<const uint8_t*>(positions);
    for (int g = 0; g < MESH_GROUPS; g++) {
        int n = first[g + 1] - first[g];
        glNewList(mesh->list + g, GL_COMPILE);
        if (n > 0)
            gl_draw_arrays(layout, n, c + static_cast<size_t>(first[g]) * layout.color_components,
                           p + static_cast<size_t>(first[g]) * layout.position_bytes, nullptr, 0, nullptr);
        glEndList();
    }
}

void mesh_draw_groups(const mesh_buffer* mesh, int format, uint64_t mask) {
    if (!gl_has_buffers) {
        for (int g = 0; g < MESH_GROUPS; g++)
            if ((mask >> g) & 1 && mesh->group_first[g + 1] > mesh->group_first[g])
                glCallList(mesh->list + g);
        return;
    }
    // Runs of adjacent groups, each one range of the buffers.
    GLint firsts[MESH_GROUPS];
    GLsizei counts[MESH_GROUPS];
    int runs = 0;
    for (int g = 0; g < MESH_GROUPS; g++) {
        if (!((mask >> g) & 1))
            continue;
        int n = mesh->group_first[g + 1] - mesh->group_first[g];
        if (n <= 0)
            continue;
        if (runs > 0 && firsts[runs - 1] + counts[runs - 1] == mesh->group_first[g]) {
            counts[runs - 1] += n;
        } else {
            firsts[runs] = mesh->group_first[g];
            counts[runs++] = n;
        }
    }
    if (runs == 0)
        return;
    gl_layout layout = gl_format_layout(format);
    gl_point_arrays(layout, nullptr, nullptr, nullptr, 0, mesh->buffers);
    glMultiDrawArrays(layout.primitive, firsts, counts, runs);
    gl_disable_arrays(0);
}

void mesh_draw_client(int format, int count, const void* colors, const void* positions) {
    if (count > 0)
        gl_draw_arrays(gl_format_layout(format), count, colors, positions, nullptr, 0, nullptr);
}

void fog_texture_fill(uint32_t* pixels) {
    uint32_t red = static_cast<uint32_t>(fog_color[0] * 255.0f) & 0xFF;
    uint32_t green = static_cast<uint32_t>(fog_color[1] * 255.0f) & 0xFF;
    uint32_t blue = static_cast<uint32_t>(fog_color[2] * 255.0f) & 0xFF;
    for (int i = 0; i < 512; i++) {
        for (int j = 0; j < 512; j++) {
            float d = sqrtf(static_cast<float>((i - 256) * (i - 256) + (j - 256) * (j - 256))) / 512.0f;
            float a = d * 2.0f * 255.0f;
            uint32_t alpha = a < 255.0f ? static_cast<uint32_t>(a) : 255u;
            pixels[512 * i + j] = alpha << 24 | blue << 16 | green << 8 | red;
        }
    }
}

void fog_enable() {
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glBindTexture(GL_TEXTURE_2D, texture_fog.id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    // Given while the modelview holds the camera's view, so the planes are in world space:
    // the image's centre under the camera, its rim at the render distance.
    float r2 = 2.0f * settings.render_distance;
    const float s_plane[4] = {0.0f, 0.0f, 1.0f / r2, 0.5f - view_eye[2] / r2};
    const float t_plane[4] = {1.0f / r2, 0.0f, 0.0f, 0.5f - view_eye[0] / r2};
    glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
    glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    fog_active = 1;
}

void fog_disable() {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    fog_active = 0;
}
