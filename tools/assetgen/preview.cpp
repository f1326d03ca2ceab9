// The contact sheet: every model rendered from a three-quarter view with a small software
// rasteriser (shaded voxel cubes as the client builds them, team colours and the block tint
// applied), assembled soldiers placed the way the client places the body parts, first-person
// views of the held items, every image, the flag atlas with its codes, both fonts and the
// waveform of every sound, all labelled on one PNG.
#include <stb/stb_truetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "assetgen.h"
#include "flags.h"
#include "kv6_write.h"
#include "log.h"
#include "synth.h"
#include "wav_write.h"

namespace {

// ---- 4 x 4 matrices, column-major, post-multiplied like the client's matrix stack ----

struct Mat {
    // Element (row r, column c) sits at m[4 * c + r], so m[12] to m[14] hold the translation.
    float m[16];
};

Mat mat_identity() {
    Mat r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

// The product applies b first and a second. It is built in a separate matrix, so a caller may
// assign the result back to one of the operands, as mat_rotate does.
Mat mat_mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0;
            for (int k = 0; k < 4; k++)
                s += a.m[4 * k + row] * b.m[4 * c + k];
            r.m[4 * c + row] = s;
        }
    return r;
}

// Same result as multiplying by a translation matrix on the right. The offset is measured along
// the matrix's current axes, so a move made after a rotation follows the rotated directions, and
// one made before it does not.
void mat_translate(Mat& m, float x, float y, float z) {
    for (int r = 0; r < 4; r++)
        m.m[12 + r] += x * m.m[r] + y * m.m[4 + r] + z * m.m[8 + r];
}

// Axis-angle rotation, right-handed: 90 degrees about +y takes +x to -z and +z to +x. The axis may
// have any length except zero, because it is divided by its length. As the new matrix goes on the
// right, it acts on points before everything already in m.
void mat_rotate(Mat& m, float degrees, float x, float y, float z) {
    float len = std::sqrt(x * x + y * y + z * z);
    x /= len;
    y /= len;
    z /= len;
    float t = degrees / 180.0f * (float)M_PI, cs = std::cos(t), sn = std::sin(t), k = 1 - cs;
    Mat r = {{cs + k * x * x, k * x * y + sn * z, k * x * z - sn * y, 0, k * x * y - sn * z,
              cs + k * y * y, k * y * z + sn * x, 0, k * x * z + sn * y, k * y * z - sn * x,
              cs + k * z * z, 0, 0, 0, 0, 1}};
    m = mat_mul(m, r);
}

// Local +x along the direction, as the client's matrix_face_direction.
void mat_face(Mat& m, float dx, float dy, float dz) {
    // The direction must not be the zero vector, since it is normalised by division.
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    dx /= len;
    dy /= len;
    dz /= len;
    // The yaw is negated because a positive turn about +y carries +x towards -z. For the direction
    // (0, 0, 1), atan2 gives 90, and turning by -90 takes +x to +z as wanted.
    mat_rotate(m, -std::atan2(dz, dx) * 180.0f / (float)M_PI, 0, 1, 0);
    if (dy != 0)
        mat_rotate(m, std::asin(dy) * 180.0f / (float)M_PI, 0, 0, 1);
}

// Use w = 1 for points and w = 0 for directions, which drops the translation. The output must not
// be the same array as the input, because later rows still read all three input components.
void mat_apply(const Mat& m, const float in[3], float w, float out[3]) {
    for (int r = 0; r < 3; r++)
        out[r] = m.m[r] * in[0] + m.m[4 + r] * in[1] + m.m[8 + r] * in[2] + m.m[12 + r] * w;
}

// ---- models as the client loads them ----

struct Voxel {
    int x, y, z;  // z counted from the bottom
    // visibility has one bit per cube face that is to be drawn, tested in scene_model; normal is
    // an index into the 256 entries of kv6_normal_table.
    int visibility, normal;
    uint32_t rgb;  // red << 16 | green << 8 | blue
};

// Still in model axes, with z up. scene_model exchanges y and z to reach the scene's axes, where y
// is up.
struct Model {
    std::string name;
    int xsiz, ysiz, zsiz;
    float xpiv, ypiv, zpiv;  // zpiv from the bottom
    float scale;
    std::vector<Voxel> voxels;
};

uint32_t get_u32(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian; at + 3 must be inside the buffer. The top byte is cast before its shift
    // because a byte promotes to int, and 128 or more shifted by 24 would run into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

float get_float(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = get_u32(b, at);
    float f;
    // The bits are copied because reading the integer through a float pointer would break the
    // aliasing rules.
    memcpy(&f, &v, 4);
    return f;
}

// Reads the encoder's own output, so the sheet shows exactly what the files hold.
Model model_decode(const std::string& name, const std::vector<uint8_t>& b, float scale) {
    // The data is a 32-byte header, n voxel records of 8 bytes, 4 bytes per x slice that are
    // skipped here, then a 16-bit voxel count per (x, y) column. The records carry no x or y; both
    // follow from walking the column counts in file order.
    Model m;
    m.name = name;
    m.scale = scale;
    m.xsiz = (int)get_u32(b, 4);
    m.ysiz = (int)get_u32(b, 8);
    m.zsiz = (int)get_u32(b, 12);
    m.xpiv = get_float(b, 16);
    m.ypiv = get_float(b, 20);
    // The file measures z downwards from the top. A stored pivot of 7 in a model 7 high therefore
    // becomes 0, the bottom edge.
    m.zpiv = m.zsiz - get_float(b, 24);
    uint32_t n = get_u32(b, 28);
    // Start of the column counts: 100 voxels and an xsiz of 8 give 32 + 800 + 32 = 864.
    size_t columns = 32 + 8 * (size_t)n + 4 * (size_t)m.xsiz;
    // Runs on across all columns and is never reset, so the loops must keep x outside and y
    // inside, or the voxels land in the wrong columns.
    size_t next = 0;
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++) {
            size_t at = columns + 2 * ((size_t)x * m.ysiz + y);
            int count = b[at] | b[at + 1] << 8;
            for (int i = 0; i < count; i++, next++) {
                size_t v = 32 + 8 * next;
                Voxel vox;
                vox.x = x;
                vox.y = y;
                vox.rgb = get_u32(b, v) & 0xFFFFFF;
                // The extra -1 is there because this is a cell index, while the pivot is a
                // position on an edge: in a model 7 high, the top cell 0 becomes 6 and the bottom
                // cell 6 becomes 0.
                vox.z = m.zsiz - (b[v + 4] | b[v + 5] << 8) - 1;
                vox.visibility = b[v + 6];
                vox.normal = b[v + 7];
                m.voxels.push_back(vox);
            }
        }
    return m;
}

// Indexed by a model's position among the kv6 files, not by its name: seven body parts, the intel,
// the tent, six held items and three tracers, then three casings. The table needs an entry for
// each model, in the order in which assetgen_build lists them.
const float MODEL_SCALES[21] = {0.1f,  0.1f,  0.1f,  0.1f,  0.1f,   0.1f,   0.1f,
                                0.2f,  0.278f, 0.05f, 0.05f, 0.05f,  0.05f,  0.05f,
                                0.05f, 0.05f, 0.05f, 0.05f, 0.0125f, 0.0125f, 0.0125f};

// ---- triangles and the rasteriser ----

struct Tri {
    float p[3][3];  // world positions
    float n[3];     // world normal of the voxel
    float rgb[3];   // colour 0..255 after the face factor
};

// Collects triangles already in world space. The current matrix is applied when a model is added,
// so changing it later leaves earlier triangles alone. Each pop needs an earlier push, since it
// reads the top of the stack unchecked.
struct Scene {
    std::vector<Tri> tris;
    Mat model = mat_identity();
    std::vector<Mat> stack;
    void push() { stack.push_back(model); }
    void pop() {
        model = stack.back();
        stack.pop_back();
    }
};

// scene_model looks up only entries 0 and 1; for team 2 and above, black voxels stay black.
Rgba TEAM_COLORS[3] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {0, 0, 0, 255}};
const float BLOCK_TINT[3] = {200 / 255.0f, 70 / 255.0f, 50 / 255.0f};

// Emits the model's cube faces the way the client builds them: visibility bits decide the
// faces, each with its brightness factor; black voxels take the team colour x 0.75.
void scene_model(Scene& s, const Model& m, int team) {
    // The normal table is filled on the first call and kept for all later ones.
    static float normals[256][3];
    static bool ready = false;
    if (!ready) {
        kv6_normal_table(normals);
        ready = true;
    }
    const float f = m.scale;
    struct Face {
        int bit;
        float factor;
        float c[4][3];  // corner offsets in units of the scale
    };
    // Corners are in scene axes with y up. Bits 16 and 32 are the top and bottom, 4 and 8 the low
    // and high z sides (the model's y), 1 and 2 the low and high x sides. The top is brightest and
    // the bottom darkest.
    const Face faces[6] = {
        {16, 1.0f, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
        {32, 0.6f, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
        {4, 0.95f, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
        {8, 0.9f, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
        {1, 0.85f, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
        {2, 0.8f, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
    };
    bool colorize = m.name == "block";
    for (const Voxel& v : m.voxels) {
        float base[3] = {(float)(v.rgb >> 16 & 255), (float)(v.rgb >> 8 & 255), (float)(v.rgb & 255)};
        // Only exact black is replaced. The result is cut to a whole number: 255 x 0.75 = 191.25
        // becomes 191.
        if (v.rgb == 0 && team < 2) {
            Rgba t = TEAM_COLORS[team];
            base[0] = (float)(int)(t.r * 0.75f);
            base[1] = (float)(int)(t.g * 0.75f);
            base[2] = (float)(int)(t.b * 0.75f);
        }
        // Stored normals point into the model; the preview's head light wants the outer side.
        const float* fn = normals[v.normal];
        // Besides swapping y and z, this reverses the vector to point outwards. The height
        // component keeps its sign because it is flipped twice: once for the reversal and once
        // because the file's z axis points down.
        float wn[3] = {-fn[0], fn[2], -fn[1]}, n[3];
        mat_apply(s.model, wn, 0, n);
        // Subtracting the pivot before scaling puts it at the local origin, where the matrix
        // places and turns the model. With x 5, pivot 4 and scale 0.1 the cube spans 0.1 to 0.2.
        float X = f * (v.x - m.xpiv), Y = f * (v.z - m.zpiv), Z = f * (v.y - m.ypiv);
        for (const Face& face : faces) {
            if (!(v.visibility & face.bit))
                continue;
            float rgb[3];
            for (int i = 0; i < 3; i++) {
                rgb[i] = (float)(int)(base[i] * face.factor);
                // Dividing by 0.4335 brings the block's grey close to full brightness before the
                // tint. Grey 110 on the top face gives 253.7, and with the tint 199, 69, 49. The
                // limit of 255 is needed because a lighter voxel would go beyond it.
                if (colorize)
                    rgb[i] = std::min(255.0f, (float)(int)(rgb[i] / 0.4335f * BLOCK_TINT[i]));
            }
            float q[4][3];
            for (int k = 0; k < 4; k++) {
                float p[3] = {X + f * face.c[k][0], Y + f * face.c[k][1], Z + f * face.c[k][2]};
                mat_apply(s.model, p, 1, q[k]);
            }
            // Splits the square along the diagonal from corner 0. Both halves get the same normal
            // and colour, so a face is shaded evenly.
            for (int t = 0; t < 2; t++) {
                Tri tri;
                const int idx[2][3] = {{0, 1, 2}, {0, 2, 3}};
                for (int k = 0; k < 3; k++)
                    memcpy(tri.p[k], q[idx[t][k]], sizeof tri.p[k]);
                memcpy(tri.n, n, sizeof n);
                memcpy(tri.rgb, rgb, sizeof rgb);
                s.tris.push_back(tri);
            }
        }
    }
}

// A checkered floor of world blocks at height y.
void scene_floor(Scene& s, float y, int half) {
    // The tiles are added directly in world coordinates, ignoring the scene's current matrix. A
    // half of 2 gives 4 x 4 tiles, from -2 to 2 on both axes.
    for (int i = -half; i < half; i++)
        for (int j = -half; j < half; j++) {
            // Testing the lowest bit keeps the pattern regular across zero; a remainder would be
            // -1 for negative odd sums.
            float k = (i + j) & 1 ? 92 : 112;
            float q[4][3] = {{(float)i, y, (float)j}, {(float)i, y, j + 1.0f}, {i + 1.0f, y, j + 1.0f}, {i + 1.0f, y, (float)j}};
            for (int t = 0; t < 2; t++) {
                Tri tri;
                const int idx[2][3] = {{0, 1, 2}, {0, 2, 3}};
                for (int c = 0; c < 3; c++)
                    memcpy(tri.p[c], q[idx[t][c]], sizeof tri.p[c]);
                tri.n[0] = 0;
                tri.n[1] = 1;
                tri.n[2] = 0;
                tri.rgb[0] = k * 0.9f;
                tri.rgb[1] = k;
                tri.rgb[2] = k * 0.8f;
                s.tris.push_back(tri);
            }
        }
}

// fov and lift matter only to perspective cameras, pixels_per_unit and centre only to orthographic
// ones. The cameras below are initialised by position, so the order of the fields must be kept.
struct Camera {
    Mat view;          // world to eye
    bool perspective;  // else orthographic, fitted to the viewport
    float fov;         // degrees, vertical
    float lift;        // eye-space downward shift of the scene (the client's lowered own view)
    float pixels_per_unit;  // orthographic scale; 0 fits the scene into the viewport
    float centre[2];   // orthographic eye-space point at the viewport centre (when not fitted)
};

// Three-quarter view from the front left, looking slightly down, at the given yaw.
Mat view_three_quarter(float yaw_degrees, float pitch_degrees) {
    // The last rotation acts on points first: the world is turned by the yaw, then tipped about
    // the eye's own x axis. A positive pitch brings the top towards the viewer, which shows upper
    // faces.
    Mat v = mat_identity();
    mat_rotate(v, pitch_degrees, 1, 0, 0);
    mat_rotate(v, yaw_degrees, 0, 1, 0);
    return v;
}

// Renders the scene into the rectangle (x, y, w, h) of the image at twice the resolution and
// filters it down.
void render(Image& out, int x0, int y0, int w, int h, const Scene& s, const Camera& cam, Rgba background) {
    // W and H count samples, not pixels. A 144 x 144 cell is drawn into 288 x 288 samples, and
    // each pixel averages 2 x 2 of them at the end.
    const int ss = 2, W = w * ss, H = h * ss;
    std::vector<float> depth((size_t)W * H, 1e30f);
    std::vector<float> color((size_t)W * H * 3);
    for (int j = 0; j < H; j++)
        for (int i = 0; i < W; i++) {
            // Backdrop gradient from 1.1 times the background colour at the top to about 0.8 times
            // at the bottom.
            float t = (float)j / H;
            color[((size_t)j * W + i) * 3] = background.r * (1.1f - 0.3f * t);
            color[((size_t)j * W + i) * 3 + 1] = background.g * (1.1f - 0.3f * t);
            color[((size_t)j * W + i) * 3 + 2] = background.b * (1.1f - 0.3f * t);
        }
    // Eye-space triangles, clipped at the near plane for perspective views.
    struct ETri {
        float p[3][3];
        float shade[3];
    };
    std::vector<ETri> eye;
    // The eye looks along -z, so a point is in front of the plane when its z is at or below this
    // value. Without the clipping, the perspective division would meet zero or negative depths.
    const float near_z = -0.1f;
    for (const Tri& t : s.tris) {
        float e[3][3], n[3];
        for (int k = 0; k < 3; k++)
            mat_apply(cam.view, t.p[k], 1, e[k]);
        mat_apply(cam.view, t.n, 0, n);
        float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Light comes from the viewer: 0.7 for surfaces turned sideways or away, up to 1.2 for
        // those facing the eye. The guard on the length keeps a zero normal from causing a
        // division by zero, leaving 0.7.
        float light = 0.7f + 0.5f * std::max(0.0f, n[2] / (nl > 0 ? nl : 1));
        ETri et;
        for (int c = 0; c < 3; c++)
            et.shade[c] = std::min(255.0f, t.rgb[c] * light);
        if (!cam.perspective) {
            memcpy(et.p, e, sizeof e);
            eye.push_back(et);
            continue;
        }
        // Walks the three edges, keeping corners in front of the plane and adding a point wherever
        // an edge crosses it. One corner behind leaves four points, two behind leave three, and
        // all three behind leave none.
        std::vector<std::array<float, 3>> poly;
        for (int k = 0; k < 3; k++) {
            const float* a = e[k];
            const float* b = e[(k + 1) % 3];
            bool ain = a[2] <= near_z, bin = b[2] <= near_z;
            if (ain)
                poly.push_back({a[0], a[1], a[2]});
            if (ain != bin) {
                // Fraction of the way from a to b at which the plane is met: z from -0.3 to 0.1
                // gives 0.2 / 0.4 = 0.5. The divisor cannot be zero, since the two ends lie on
                // different sides.
                float u = (near_z - a[2]) / (b[2] - a[2]);
                poly.push_back({a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u, near_z});
            }
        }
        // Fans the polygon out from its first point, so four points make two triangles. Writing
        // the test as k + 1 < size also copes with an empty polygon, where size - 1 would wrap
        // round.
        for (size_t k = 1; k + 1 < poly.size(); k++) {
            for (int c = 0; c < 3; c++) {
                et.p[0][c] = poly[0][c];
                et.p[1][c] = poly[k][c];
                et.p[2][c] = poly[k + 1][c];
            }
            eye.push_back(et);
        }
    }
    // Projection to pixels.
    float scale = cam.pixels_per_unit * ss, cx = cam.centre[0], cy = cam.centre[1];
    // Fits the scene into 86% of the viewport. The axis needing more units per sample sets the
    // scale, so proportions are kept: 0.8 wide by 0.7 high in 288 x 288 samples is ruled by the
    // width, at about 310 samples per unit.
    if (!cam.perspective && cam.pixels_per_unit == 0 && !eye.empty()) {
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (const ETri& t : eye)
            for (int k = 0; k < 3; k++)
                for (int c = 0; c < 2; c++) {
                    lo[c] = std::min(lo[c], t.p[k][c]);
                    hi[c] = std::max(hi[c], t.p[k][c]);
                }
        float span = std::max((hi[0] - lo[0]) / (W * 0.86f), (hi[1] - lo[1]) / (H * 0.86f));
        // The lower bound prevents a division by zero when the scene has no extent in the view.
        scale = 1 / std::max(span, 1e-6f);
        cx = (lo[0] + hi[0]) / 2;
        cy = (lo[1] + hi[1]) / 2;
    }
    // Distance in samples at which the field of view spans the height: 70 degrees and 360 rows
    // give 180 / tan 35, about 257. Orthographic cameras pass a fov of 0, but project does not use
    // the focal length for them.
    float focal = H / 2.0f / std::tan(cam.fov / 2 / 180.0f * (float)M_PI);
    // Rows grow downwards, hence the minus on y. In both modes a smaller third value means nearer,
    // which the depth test relies on; orthographic depths may be negative.
    auto project = [&](const float p[3], float q[3]) {
        if (cam.perspective) {
            float d = -p[2];
            q[0] = W / 2.0f + p[0] / d * focal;
            q[1] = H / 2.0f - (p[1] - cam.lift) / d * focal;
            q[2] = d;
        } else {
            q[0] = W / 2.0f + (p[0] - cx) * scale;
            q[1] = H / 2.0f - (p[1] - cy) * scale;
            q[2] = -p[2];
        }
    };
    for (const ETri& t : eye) {
        float q[3][3];
        for (int k = 0; k < 3; k++)
            project(t.p[k], q[k]);
        // Twice the signed area, which later divides the weights, so triangles seen edge-on are
        // skipped. Its sign depends on the winding, and neither sign is rejected.
        float area = (q[1][0] - q[0][0]) * (q[2][1] - q[0][1]) - (q[2][0] - q[0][0]) * (q[1][1] - q[0][1]);
        if (std::fabs(area) < 1e-8f)
            continue;
        // Limiting the box to the buffer keeps the depth and colour indices valid. A triangle
        // wholly outside leaves a minimum above its maximum, and the loops do not run.
        int minx = std::max(0, (int)std::floor(std::min({q[0][0], q[1][0], q[2][0]})));
        int maxx = std::min(W - 1, (int)std::ceil(std::max({q[0][0], q[1][0], q[2][0]})));
        int miny = std::max(0, (int)std::floor(std::min({q[0][1], q[1][1], q[2][1]})));
        int maxy = std::min(H - 1, (int)std::ceil(std::max({q[0][1], q[1][1], q[2][1]})));
        for (int py = miny; py <= maxy; py++)
            for (int px = minx; px <= maxx; px++) {
                float sx = px + 0.5f, sy = py + 0.5f;
                // Weights of the three corners at the sample's centre. Dividing by the signed area
                // makes them positive inside for either winding. A weight of exactly zero counts
                // as inside, so neighbouring triangles leave no gap along a shared edge.
                float w0 = ((q[1][0] - sx) * (q[2][1] - sy) - (q[2][0] - sx) * (q[1][1] - sy)) / area;
                float w1 = ((q[2][0] - sx) * (q[0][1] - sy) - (q[0][0] - sx) * (q[2][1] - sy)) / area;
                float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                // Under perspective, 1 / depth varies evenly across the screen, while depth does
                // not. Halfway along an edge from depth 1 to depth 3, the true depth is 1 / (0.5 +
                // 0.1667) = 1.5, not 2.
                float z = cam.perspective ? 1 / (w0 / q[0][2] + w1 / q[1][2] + w2 / q[2][2])
                                          : w0 * q[0][2] + w1 * q[1][2] + w2 * q[2][2];
                size_t i = (size_t)py * W + px;
                // At equal depth the triangle drawn first stays.
                if (z >= depth[i])
                    continue;
                depth[i] = z;
                memcpy(&color[i * 3], t.shade, sizeof t.shade);
            }
    }
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            float c[3] = {0, 0, 0};
            for (int dy = 0; dy < ss; dy++)
                for (int dx = 0; dx < ss; dx++)
                    for (int k = 0; k < 3; k++)
                        c[k] += color[((size_t)(j * ss + dy) * W + i * ss + dx) * 3 + k];
            image_set(out, x0 + i, y0 + j,
                      rgba_f(c[0] / (255.0f * ss * ss), c[1] / (255.0f * ss * ss), c[2] / (255.0f * ss * ss)));
        }
}

// ---- the soldier, placed as the client places a player's parts ----

struct Models {
    std::map<std::string, Model> by_name;
    // An unknown name throws std::out_of_range, as map::at does.
    const Model& get(const char* n) const { return by_name.at(n); }
};

enum { POSE_STANDING, POSE_CROUCHED };

// A remote player at draw position (0, 0, 0) facing the horizontal direction (dx, dz), legs
// at rest, holding the named item.
void scene_soldier(Scene& s, const Models& m, int pose, const char* item, float dx, float dz, int team) {
    bool crouch = pose == POSE_CROUCHED;
    float by = crouch ? 0.8f : 0.85f;
    const Model& torso = m.get(crouch ? "playertorsoc" : "playertorso");
    const Model& leg = m.get(crouch ? "playerlegc" : "playerleg");
    s.push();
    mat_translate(s.model, 0, by, 0);
    // mat_face turns +x to the view direction, but a model's forward axis is z here. The following
    // 90 degrees about y carry +z onto that +x, so the two calls belong together in this order.
    mat_face(s.model, dx, 0, dz);
    mat_rotate(s.model, 90, 0, 1, 0);
    scene_model(s, m.get("playerhead"), team);
    s.pop();
    s.push();
    // The small offset comes before the facing, so it lies along world z whichever way the soldier
    // looks.
    mat_translate(s.model, 0, by, -0.01f);
    mat_face(s.model, dx, 0, dz);
    mat_rotate(s.model, 90, 0, 1, 0);
    scene_model(s, torso, team);
    s.pop();
    for (int side : {1, -1}) {
        s.push();
        mat_translate(s.model, 0, by, 0);
        mat_face(s.model, dx, 0, dz);
        mat_rotate(s.model, 90, 0, 1, 0);
        // Half the width difference in blocks: a torso 8 wide and a leg 4 wide give 4 x 0.05 = 0.2
        // to each side. Standing, the hip is a full torso height down, 0.9 for 9 rows; crouched, 7
        // rows give 0.42 down and 0.525 back.
        mat_translate(s.model, side * (torso.xsiz - leg.xsiz) * 0.05f, -torso.zsiz * 0.1f * (crouch ? 0.6f : 1.0f),
                      crouch ? -torso.zsiz * 0.075f : 0.0f);
        scene_model(s, leg, team);
        s.pop();
    }
    s.push();
    mat_translate(s.model, 0, by, 0);
    mat_translate(s.model, 0, crouch ? -0.1f : -0.2f, 0);
    mat_face(s.model, dx, 0, dz);
    mat_rotate(s.model, 90, 0, 1, 0);
    scene_model(s, m.get("playerarms"), team);
    // There is no pop before this, so the item inherits the place and facing of the arms. The x
    // offset is negative because +x is the holder's left.
    mat_translate(s.model, -0.34f, 0, 1);
    scene_model(s, m.get(item), team);
    s.pop();
}

// The local player's own view of a held item: eye at the origin looking along +x.
void scene_own_view(Scene& s, const Models& m, const char* item) {
    s.push();
    mat_face(s.model, 1, 0, 0);
    mat_rotate(s.model, 90, 0, 1, 0);
    // Together with the next line the item's pivot ends up 0.8 in front of the eye, 0.34 to its
    // right and 0.2 below. The camera's lift lowers it further when it is drawn.
    mat_translate(s.model, 0, -0.2f, -0.2f);
    mat_translate(s.model, -0.34f, 0, 1);
    scene_model(s, m.get(item), 0);
    s.pop();
}

// ---- sheet layout ----

const Rgba SHEET_BG = {30, 32, 36, 255};
const Rgba CELL_BG = {70, 78, 90, 255};
const Rgba LABEL = {230, 230, 230, 255};
const Rgba LABEL_DIM = {150, 156, 166, 255};
const Rgba HEADING = {255, 206, 90, 255};

// Places cells from left to right in rows. The row height grows to the tallest cell and is used
// only when the row ends, so newline must run before anything is placed below; heading does that
// itself.
struct Sheet {
    Image img;
    int x = 0, y = 0, row_h = 0;
    const int margin = 12;
    void heading(const char* text) {
        newline();
        y += 6;
        image_text(img, margin, y, text, 3, HEADING);
        y += 30;
    }
    void newline() {
        x = margin;
        y += row_h;
        // Cleared so that a second newline in a row does not move down again.
        row_h = 0;
    }
    // Reserves a cell, wrapping to the next row when needed.
    void cell(int w, int h, int* cx, int* cy) {
        // Zero means that no row has been started, as real cells begin at the margin.
        if (x == 0)
            x = margin;
        // In the 1600 wide sheet, cells of 144 advance by 152, so ten fit before the eleventh, at
        // 1532, would cross 1588. Only the width is tested; the height has to fit the image made
        // in assetgen_preview.
        if (x + w > img.width - margin)
            newline();
        *cx = x;
        *cy = y;
        x += w + 8;
        row_h = std::max(row_h, h + 8);
    }
};

void checkerboard(Image& img, int x0, int y0, int w, int h) {
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            image_set(img, x0 + i, y0 + j, ((i / 8 + j / 8) & 1) ? Rgba{96, 96, 100, 255} : Rgba{132, 132, 138, 255});
}

void label(Image& img, int x, int y, const std::string& text, Rgba c = LABEL) {
    image_text(img, x, y, text.c_str(), 1, c);
}

void sheet_image(Sheet& sh, const std::string& name, const Image& src, int w, int h) {
    int cx, cy;
    // The width covers the name as well, so a long name under a small image does not run into the
    // next cell. The 22 extra rows hold the two label lines.
    sh.cell(std::max(w, image_text_width(name.c_str(), 1)), h + 22, &cx, &cy);
    checkerboard(sh.img, cx, cy, w, h);
    image_draw_scaled(sh.img, src, cx, cy, w, h);
    label(sh.img, cx, cy + h + 4, name);
    char size[32];
    snprintf(size, sizeof size, "%dx%d", src.width, src.height);
    label(sh.img, cx, cy + h + 13, size, LABEL_DIM);
}

// Glyph quads from stb_truetype's simple baker, as the client draws text.
void sheet_font(Sheet& sh, const std::vector<uint8_t>& ttf, const char* name, float px) {
    int bw = 512, bh = 512;
    std::vector<unsigned char> bitmap((size_t)bw * bh);
    stbtt_bakedchar glyphs[224];
    // Bakes 224 characters from code 31 on. The lookup below subtracts the same 31, so the two
    // must change together.
    stbtt_BakeFontBitmap(ttf.data(), 0, px, bitmap.data(), bw, bh, 31, 224, glyphs);
    const char* text = px > 40 ? "Mortarhold 100-42 #12" : "Mortarhold 0123456789 The quick brown fox: 100-42 #12 [Dead]";
    int cx, cy, w = sh.img.width - 2 * sh.margin, h = (int)(px * 1.3f) + 4;
    sh.cell(w, h, &cx, &cy);
    // The pen starts 150 to the right to leave room for the dim label, and its y is the baseline,
    // not the top of the text.
    float pen_x = cx + 150, pen_y = cy + px * 0.9f;
    for (const char* p = text; *p; p++) {
        stbtt_aligned_quad q;
        // Also advances pen_x to the next character. The quad's corners are whole pixels, which
        // allows the loop below to copy one atlas texel per pixel without filtering.
        stbtt_GetBakedQuad(glyphs, bw, bh, *p - 31, &pen_x, &pen_y, &q, 1);
        for (int y = (int)q.y0; y < (int)q.y1; y++)
            for (int x = (int)q.x0; x < (int)q.x1; x++) {
                int u = (int)(q.s0 * bw) + (x - (int)q.x0), v = (int)(q.t0 * bh) + (y - (int)q.y0);
                if (u >= 0 && v >= 0 && u < bw && v < bh)
                    image_blend(sh.img, x, y, {255, 255, 255, 255}, bitmap[(size_t)v * bw + u] / 255.0f);
            }
    }
    char info[64];
    snprintf(info, sizeof info, "%s %.0fPX", name, px);
    label(sh.img, cx, cy + 4, info, LABEL_DIM);
}

void sheet_sound(Sheet& sh, const std::string& name, const std::vector<uint8_t>& wav) {
    const int w = 370, h = 44;
    int cx, cy;
    sh.cell(w, h + 12, &cx, &cy);
    image_fill_rect(sh.img, cx, cy, cx + w, cy + h, {18, 20, 24, 255});
    // Samples are 16 bits after a header of 44 bytes, so the buffer must hold at least the header
    // or the unsigned subtraction wraps round.
    size_t n = (wav.size() - 44) / 2;
    const float seconds = 3.0f;  // common time axis: 3 s across
    for (int i = 0; i < w; i++) {
        // Column i covers the samples from a up to, but not including, b. Shorter sounds stop
        // early; longer ones are cut at 3 seconds, though the label gives their full length.
        size_t a = (size_t)(i * seconds * SYNTH_RATE / w), b = (size_t)((i + 1) * seconds * SYNTH_RATE / w);
        if (a >= n)
            break;
        // Starting both at zero makes every column touch the centre line, even where all its
        // samples have one sign.
        int lo = 0, hi = 0;
        for (size_t k = a; k < std::min(b, n); k++) {
            int v = (int16_t)(wav[44 + 2 * k] | wav[45 + 2 * k] << 8);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // Full scale is half the cell's height: a peak of 16384 reaches 16384 x 22 / 32768 = 11
        // rows above the centre. The + 1 in the fill keeps silence visible as a line one pixel
        // thick.
        int y0 = cy + h / 2 - hi * (h / 2) / 32768, y1 = cy + h / 2 - lo * (h / 2) / 32768;
        image_fill_rect(sh.img, cx + i, y0, cx + i + 1, y1 + 1, {110, 200, 140, 255});
    }
    char info[64];
    snprintf(info, sizeof info, "%s  %.2fS", name.c_str(), (double)n / SYNTH_RATE);
    label(sh.img, cx, cy + h + 3, info);
}

}  // namespace

// Returns 1 on success and 0 if the assets cannot be built or the PNG cannot be fully written. The
// assets stay in memory; the PNG is the one file opened here.
int assetgen_preview(const std::string& png_path) {
    std::vector<AssetFile> files;
    if (!assetgen_build(files))
        return 0;
    // Holds pointers into files, so that vector must not be changed while the map is in use.
    std::map<std::string, const AssetFile*> by_path;
    for (const AssetFile& f : files)
        by_path[f.path] = &f;

    Models models;
    std::vector<std::string> order;
    {
        int i = 0;
        for (const AssetFile& f : files)
            if (f.path.rfind("kv6/", 0) == 0) {
                // Drops the four characters of "kv6/" and a four-character extension, leaving the
                // name that scene_soldier and the own views look up.
                std::string name = f.path.substr(4, f.path.size() - 8);
                // The counter advances for models only, which keeps it in step with MODEL_SCALES.
                models.by_name[name] = model_decode(name, f.bytes, MODEL_SCALES[i++]);
                order.push_back(name);
            }
    }

    Sheet sh;
    sh.img = image_new(1600, 4400, SHEET_BG);
    sh.y = sh.margin;
    image_text(sh.img, sh.margin, sh.y, "MORTARHOLD ASSETS", 4, HEADING);
    sh.y += 40;

    sh.heading("MODELS  (BLACK = TEAM COLOUR, SHOWN BLUE; BLOCK TINTED)");
    for (const std::string& name : order) {
        const Model& m = models.get(name.c_str());
        Scene s;
        scene_model(s, m, 0);
        // A pixels_per_unit of 0 fits each model to its cell, so sizes cannot be compared between
        // cells; the printed dimensions and scale serve for that.
        Camera cam{view_three_quarter(-35, 25), false, 0, 0, 0, {0, 0}};
        int cx, cy;
        sh.cell(144, 144 + 32, &cx, &cy);
        render(sh.img, cx, cy, 144, 144, s, cam, CELL_BG);
        label(sh.img, cx, cy + 148, name);
        char info[96];
        snprintf(info, sizeof info, "%dX%dX%d S%g", m.xsiz, m.ysiz, m.zsiz, m.scale);
        label(sh.img, cx, cy + 157, info, LABEL_DIM);
        snprintf(info, sizeof info, "PIV %g %g %g", m.xpiv, m.ypiv, m.zpiv);
        label(sh.img, cx, cy + 166, info, LABEL_DIM);
    }

    sh.heading("SOLDIERS  (PARTS PLACED AS THE GAME PLACES THEM; FLOOR AT THE FEET; 1 SQUARE = 1 BLOCK)");
    struct Pose {
        const char* title;
        int pose;
        const char* item;
        float yaw;
        int team;
    };
    const Pose poses[] = {
        {"STANDING RIFLE", POSE_STANDING, "semi", -35, 0},  {"CROUCHED RIFLE", POSE_CROUCHED, "semi", -35, 1},
        {"STANDING SMG", POSE_STANDING, "smg", -100, 1},    {"STANDING SHOTGUN", POSE_STANDING, "shotgun", 30, 0},
        {"CROUCHED SPADE", POSE_CROUCHED, "spade", -60, 0}, {"STANDING BLOCK", POSE_STANDING, "block", -150, 1},
    };
    for (const Pose& p : poses) {
        Scene s;
        // The standing floor follows from the body: base 0.85, less 0.9 of torso, less 1.2 of leg,
        // is -1.25.
        scene_floor(s, p.pose == POSE_CROUCHED ? -0.35f : -1.25f, 2);
        scene_soldier(s, models, p.pose, p.item, 1, 0, p.team);
        // A fixed 88 pixels per block, so the 250 pixel wide cell shows about 2.8 blocks.
        Camera cam{view_three_quarter(p.yaw, 18), false, 0, 0, 88, {0, 0}};
        // Centre on the body, the same scale for every pose.
        float mid[3] = {0, p.pose == POSE_CROUCHED ? 0.25f : -0.1f, 0}, e[3];
        // The camera's centre is given in eye space, so the world point has to go through the view
        // first.
        mat_apply(cam.view, mid, 1, e);
        cam.centre[0] = e[0];
        cam.centre[1] = e[1];
        int cx, cy;
        sh.cell(250, 300 + 14, &cx, &cy);
        render(sh.img, cx, cy, 250, 300, s, cam, {96, 120, 150, 255});
        label(sh.img, cx, cy + 304, p.title);
    }
    {
        Scene s;
        scene_floor(s, -0.05f, 2);
        s.push();
        // The body's pivot is 0.3 above its underside, so a height of 0.25 rests it on the floor
        // at -0.05.
        mat_translate(s.model, 0, 0.25f, 0);
        mat_face(s.model, 1, 0, 0);
        mat_rotate(s.model, 90, 0, 1, 0);
        scene_model(s, models.get("playerdead"), 1);
        s.pop();
        Camera cam{view_three_quarter(-35, 35), false, 0, 0, 88, {0, 0}};
        float mid[3] = {0, 0, 0}, e[3];
        mat_apply(cam.view, mid, 1, e);
        cam.centre[0] = e[0];
        cam.centre[1] = e[1];
        int cx, cy;
        sh.cell(250, 300 + 14, &cx, &cy);
        render(sh.img, cx, cy, 250, 300, s, cam, {96, 120, 150, 255});
        label(sh.img, cx, cy + 304, "DEAD BODY");
    }

    sh.heading("OWN VIEW  (FIRST PERSON, FOV 70, 4:3)");
    for (const char* item : {"semi", "smg", "shotgun", "spade", "block", "grenade"}) {
        Scene s;
        scene_own_view(s, models, item);
        Mat view = mat_identity();
        // Looking along +x: eye space -z is world +x.
        mat_rotate(view, 90, 0, 1, 0);
        Camera cam{view, true, 70, 0.25f, 0, {0, 0}};
        int cx, cy;
        sh.cell(240, 180 + 14, &cx, &cy);
        render(sh.img, cx, cy, 240, 180, s, cam, {120, 170, 220, 255});
        // The crosshair: two bars, 2 x 8 and 8 x 2 pixels, crossing at the middle (120, 90) of the
        // view.
        image_fill_rect(sh.img, cx + 119, cy + 86, cx + 121, cy + 94, {255, 255, 255, 200});
        image_fill_rect(sh.img, cx + 116, cy + 89, cx + 124, cy + 91, {255, 255, 255, 200});
        label(sh.img, cx, cy + 184, item);
    }

    sh.heading("IMAGES");
    for (const ImageAsset& a : images_build()) {
        const Image& im = a.image;
        int w = im.width, h = im.height;
        // Large images shrink until the longer side is 256, so 1024 x 512 becomes 256 x 128.
        // Narrow ones are enlarged by whole factors, chosen by width alone: 4 up to 16 pixels, 2
        // up to 64.
        if (w > 256 || h > 256) {
            float k = 256.0f / std::max(w, h);
            w = (int)(w * k);
            h = (int)(h * k);
        } else if (w <= 16) {
            w *= 4;
            h *= 4;
        } else if (w <= 64) {
            w *= 2;
            h *= 2;
        }
        sheet_image(sh, a.path.substr(4), im, w, h);
    }
    {
        // The tile repeated 2 x 2 at half size, to show that its edges meet.
        Image bg;
        for (const ImageAsset& a : images_build())
            if (a.path == "png/ui/bg.png")
                bg = a.image;
        Image tiled = image_new(512, 512);
        // Taking every second pixel and wrapping at 512 makes column 256 start again at source
        // column 0, so the seams fall in the middle of the picture.
        for (int j = 0; j < 512; j++)
            for (int i = 0; i < 512; i++)
                image_set(tiled, i, j, image_get(bg, (i * 2) % 512, (j * 2) % 512));
        sheet_image(sh, "ui/bg.png tiled 2x2", tiled, 256, 256);
    }

    sh.heading("FLAGS  (ATLAS CELLS WITH THEIR CODES)");
    {
        Image atlas = flag_atlas_build();
        for (int i = 0; i < flags_count; i++) {
            int fx, fy;
            flags_cell_origin(i, &fx, &fy);
            Image f = image_new(FLAGS_IMAGE_WIDTH, FLAGS_IMAGE_HEIGHT);
            for (int y = 0; y < FLAGS_IMAGE_HEIGHT; y++)
                for (int x = 0; x < FLAGS_IMAGE_WIDTH; x++)
                    image_set(f, x, y, image_get(atlas, fx + x, fy + y));
            int cx, cy;
            sh.cell(70, 28 + 14, &cx, &cy);
            image_draw_scaled(sh.img, f, cx, cy, 60, 28);
            label(sh.img, cx, cy + 31, i == 0 ? "(UNKNOWN)" : flags_codes[i]);
        }
    }

    sh.heading("FONTS");
    for (const FontSource& f : assetgen_fonts) {
        // Throws if a listed font is not among the built files. The + 6 below leaves out the first
        // six characters of the path in the label.
        const AssetFile* file = by_path.at(f.path);
        for (float px : {12.0f, 18.0f, 27.0f, 53.0f})
            sheet_font(sh, file->bytes, f.path + 6, px);
    }

    sh.heading("SOUNDS  (3 SECONDS ACROSS)");
    for (const AssetFile& f : files)
        if (f.path.rfind("wav/", 0) == 0)
            sheet_sound(sh, f.path.substr(4, f.path.size() - 8), f.bytes);
    // Adds the height of the last row to y; without it the trim below would cut that row off.
    sh.newline();

    // Trim the unused bottom.
    Image out = image_new(sh.img.width, std::min(sh.img.height, sh.y + sh.margin));
    image_draw(out, sh.img, 0, 0);
    std::vector<uint8_t> png = image_encode_png(out);
    FILE* fp = fopen(png_path.c_str(), "wb");
    if (!fp)
        return 0;
    size_t written = fwrite(png.data(), 1, png.size(), fp);
    // fclose runs even after a short write, and its result counts because buffered bytes may fail
    // to reach the disk only at that point.
    return (fclose(fp) == 0) & (written == png.size());
}
