#include "matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "test_support.h"

namespace {

using Mat = std::array<float, 16>;

Mat identity() {
    Mat m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

// Column-major a x b, written independently of the module.
Mat multiply(const Mat& a, const Mat& b) {
    Mat r{};
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 4; col++) {
            double sum = 0.0;
            for (int k = 0; k < 4; k++)
                sum += static_cast<double>(a[4 * k + row]) * b[4 * col + k];
            r[4 * col + row] = static_cast<float>(sum);
        }
    return r;
}

// Builds a matrix from rows as one reads it on paper.
Mat from_rows(std::initializer_list<float> rows) {
    Mat m{};
    int i = 0;
    for (float v : rows) {
        m[4 * (i % 4) + i / 4] = v;
        i++;
    }
    return m;
}

// A matrix with sixteen distinct entries, to see where each one ends up.
Mat distinct() {
    Mat m;
    for (int i = 0; i < 16; i++)
        m[i] = 0.5f + static_cast<float>(i) * 0.25f;
    return m;
}

Mat current() {
    Mat m;
    memcpy(m.data(), current_matrix, sizeof(float) * 16);
    return m;
}

void load(float* target, const Mat& m) {
    memcpy(target, m.data(), sizeof(float) * 16);
}

void expect_near(const Mat& actual, const Mat& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(actual[i], expected[i], tolerance)
            << "element (row " << i % 4 << ", column " << i / 4 << ")";
}

struct MatrixTest : ::testing::Test {
    void SetUp() override {
        matrix_stack_top = 0;
        for (float* m : {model_matrix, view_matrix, projection_matrix}) {
            matrix_use(m);
            matrix_set_identity();
        }
        matrix_use(model_matrix);
    }
    void TearDown() override {
        matrix_stack_top = 0;
        matrix_use(view_matrix);
    }
};

TEST_F(MatrixTest, EightPushesFitTheNinthOverflowsAndAPopRestoresTheEighth) {
    LogCapture log;
    for (int i = 0; i < 8; i++) {
        matrix_set_identity();
        matrix_translate_by(static_cast<float>(i), 0.0f, 0.0f);
        matrix_stack_push();
    }
    EXPECT_EQ(matrix_stack_top, 8);
    EXPECT_EQ(log.text().find("Matrix stack overflow!"), std::string::npos);

    matrix_set_identity();
    matrix_translate_by(99.0f, 0.0f, 0.0f);
    matrix_stack_push();
    EXPECT_EQ(matrix_stack_top, 8);
    EXPECT_NE(log.text().find("FATAL"), std::string::npos);
    EXPECT_NE(log.text().find("Matrix stack overflow!"), std::string::npos);
    EXPECT_FLOAT_EQ(model_matrix[12], 99.0f) << "the current matrix is left alone";

    matrix_stack_pop();
    EXPECT_EQ(matrix_stack_top, 7);
    EXPECT_FLOAT_EQ(model_matrix[12], 7.0f);
    matrix_stack_pop();
    EXPECT_FLOAT_EQ(model_matrix[12], 6.0f);
}

TEST_F(MatrixTest, PopOnAnEmptyStackLogsUnderflowAndKeepsTheMatrix) {
    LogCapture log;
    load(model_matrix, distinct());
    matrix_stack_pop();
    EXPECT_EQ(matrix_stack_top, 0);
    EXPECT_NE(log.text().find("Matrix stack underflow!"), std::string::npos);
    EXPECT_NE(log.text().find("FATAL"), std::string::npos);
    expect_near(current(), distinct(), 0.0f);
}

TEST_F(MatrixTest, TheStackHoldsValuesSoAPopWritesIntoWhateverIsCurrent) {
    load(model_matrix, distinct());
    matrix_use(model_matrix);
    matrix_stack_push();
    matrix_set_identity();
    matrix_use(projection_matrix);
    matrix_stack_pop();

    Mat projection;
    memcpy(projection.data(), projection_matrix, sizeof projection_matrix);
    expect_near(projection, distinct(), 0.0f);
    Mat model;
    memcpy(model.data(), model_matrix, sizeof model_matrix);
    expect_near(model, identity(), 0.0f);
}

TEST_F(MatrixTest, RotationAboutAZeroAxisChangesNothingAndTheAxisIsNormalised) {
    load(model_matrix, distinct());
    matrix_rotate_axis(90.0f, 0.0f, 0.0f, 0.0f);
    expect_near(current(), distinct(), 0.0f);

    matrix_rotate_axis(90.0f, 0.0f, 2.0f, 0.0f);
    Mat long_axis = current();
    load(model_matrix, distinct());
    matrix_rotate_axis(90.0f, 0.0f, 1.0f, 0.0f);
    expect_near(long_axis, current(), 1e-6f);
}

TEST_F(MatrixTest, RotationMatchesTheRightHandedAxisAngleMatrix) {
    struct Case {
        float angle, x, y, z;
    };
    for (Case c : {Case{90, 0, 0, 1}, Case{-30, 1, 0, 0}, Case{45, 0, 1, 0}, Case{120, 1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.angle << " about " << c.x << "," << c.y << "," << c.z);
        double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        double x = c.x / len, y = c.y / len, z = c.z / len;
        double t = c.angle * M_PI / 180.0, cs = std::cos(t), sn = std::sin(t), k = 1 - cs;
        // Rodrigues' formula written out by rows.
        Mat r = from_rows({
            float(k * x * x + cs), float(k * x * y - sn * z), float(k * x * z + sn * y), 0,
            float(k * x * y + sn * z), float(k * y * y + cs), float(k * y * z - sn * x), 0,
            float(k * x * z - sn * y), float(k * y * z + sn * x), float(k * z * z + cs), 0,
            0, 0, 0, 1,
        });
        load(model_matrix, distinct());
        matrix_rotate_axis(c.angle, c.x, c.y, c.z);
        expect_near(current(), multiply(distinct(), r), 1e-5f);
    }
}

TEST_F(MatrixTest, FacingADirectionTurnsTheLocalXAxisOntoIt) {
    const float unchanged[][3] = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}};
    for (const float* d : unchanged) {
        load(model_matrix, distinct());
        matrix_face_direction(d[0], d[1], d[2]);
        expect_near(current(), distinct(), 1e-6f);
    }

    matrix_set_identity();
    matrix_face_direction(0.0f, 0.0f, 1.0f);
    Mat faced = current();
    matrix_set_identity();
    matrix_rotate_axis(-90.0f, 0.0f, 1.0f, 0.0f);
    expect_near(faced, current(), 1e-6f);

    // Any direction: the transformed +X is the normalised direction.
    const float dirs[][3] = {{0, 0, 1}, {3, 4, 0}, {-1, 2, -2}, {0.2f, -0.9f, 0.1f}};
    for (const float* d : dirs) {
        matrix_set_identity();
        matrix_face_direction(d[0], d[1], d[2]);
        float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        EXPECT_NEAR(model_matrix[0], d[0] / len, 1e-5f);
        EXPECT_NEAR(model_matrix[1], d[1] / len, 1e-5f);
        EXPECT_NEAR(model_matrix[2], d[2] / len, 1e-5f);
    }
}

TEST_F(MatrixTest, TransformsPostMultiplySoTheLastOneActsFirstOnAPoint) {
    // translate then rotate: p -> T(R p)
    matrix_translate_by(1.0f, 0.0f, 0.0f);
    matrix_rotate_axis(90.0f, 0.0f, 0.0f, 1.0f);
    float p[4] = {1, 0, 0, 1};
    matrix_project_point(p);
    EXPECT_NEAR(p[0], 1.0f, 1e-6f);
    EXPECT_NEAR(p[1], 1.0f, 1e-6f);
    EXPECT_NEAR(p[2], 0.0f, 1e-6f);

    // rotate then translate: p -> R(T p)
    matrix_set_identity();
    matrix_rotate_axis(90.0f, 0.0f, 0.0f, 1.0f);
    matrix_translate_by(1.0f, 0.0f, 0.0f);
    float q[4] = {1, 0, 0, 1};
    matrix_project_point(q);
    EXPECT_NEAR(q[0], 0.0f, 1e-6f);
    EXPECT_NEAR(q[1], 2.0f, 1e-6f);

    // scales multiply the columns: S(2,3,4) after a translation leaves the translation
    matrix_set_identity();
    matrix_translate_by(5.0f, 6.0f, 7.0f);
    matrix_scale_axes(2.0f, 3.0f, 4.0f);
    matrix_scale_all(0.5f);
    float r[4] = {1, 1, 1, 1};
    matrix_project_point(r);
    EXPECT_NEAR(r[0], 6.0f, 1e-6f);
    EXPECT_NEAR(r[1], 7.5f, 1e-6f);
    EXPECT_NEAR(r[2], 9.0f, 1e-6f);
}

TEST_F(MatrixTest, PremultiplyIsTheOnlyLeftMultiplication) {
    Mat a = distinct();
    Mat b = from_rows({1, 2, 0, 0, 0, 1, 0, 3, 0, 0, 1, 0, 0, 0, 0, 1});
    load(model_matrix, a);
    matrix_premultiply(b.data());
    expect_near(current(), multiply(b, a), 1e-4f);
}

TEST_F(MatrixTest, PerspectiveAndOrthoEqualTheTextbookMatrices) {
    struct Case {
        float fovy, aspect, near, far;
    };
    for (Case c : {Case{70, 800.0f / 600.0f, 0.1f, 320}, Case{47.15f, 1.0f, 1.0f, 10.0f}}) {
        double f = 1.0 / std::tan(c.fovy * M_PI / 360.0);
        Mat expected = from_rows({
            float(f / c.aspect), 0, 0, 0,
            0, float(f), 0, 0,
            0, 0, (c.far + c.near) / (c.near - c.far), 2 * c.far * c.near / (c.near - c.far),
            0, 0, -1, 0,
        });
        matrix_set_identity();
        matrix_apply_perspective(c.fovy, c.aspect, c.near, c.far);
        expect_near(current(), expected, 1e-4f);
        // On top of another matrix it post-multiplies.
        load(model_matrix, distinct());
        matrix_apply_perspective(c.fovy, c.aspect, c.near, c.far);
        expect_near(current(), multiply(distinct(), expected), 1e-3f);
    }

    float l = -2, r = 6, b = 1, t = 5, n = -1, fa = 3;
    Mat ortho = from_rows({
        2 / (r - l), 0, 0, -(r + l) / (r - l),
        0, 2 / (t - b), 0, -(t + b) / (t - b),
        0, 0, -2 / (fa - n), -(fa + n) / (fa - n),
        0, 0, 0, 1,
    });
    matrix_set_identity();
    matrix_apply_ortho(l, r, b, t, n, fa);
    expect_near(current(), ortho, 1e-6f);
    load(model_matrix, distinct());
    matrix_apply_ortho(l, r, b, t, n, fa);
    expect_near(current(), multiply(distinct(), ortho), 1e-5f);
}

TEST_F(MatrixTest, LookAtMatchesHandWorkedViews) {
    // From (2, 3, 4) towards +z: right is -x, up +y, and the eye moves to the origin.
    matrix_apply_look_at(2, 3, 4, 2, 3, 5, 0, 1, 0);
    expect_near(current(), from_rows({-1, 0, 0, 2, 0, 1, 0, -3, 0, 0, -1, 4, 0, 0, 0, 1}), 1e-6f);

    // From the origin towards +x with a long up vector: the view's forward (-z) is world +x,
    // its right (+x) is world +z.
    matrix_set_identity();
    matrix_apply_look_at(0, 0, 0, 7, 0, 0, 0, 5, 0);
    expect_near(current(), from_rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}), 1e-6f);

    // A skew view: the eye lands on the origin, the centre straight ahead at its distance.
    matrix_set_identity();
    matrix_apply_look_at(10, 20, 30, 13, 16, 30, 0, 1, 0);
    float eye[4] = {10, 20, 30, 1};
    matrix_project_point(eye);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(eye[i], 0.0f, 1e-5f);
    float centre[4] = {13, 16, 30, 1};
    matrix_project_point(centre);
    EXPECT_NEAR(centre[0], 0.0f, 1e-5f);
    EXPECT_NEAR(centre[1], 0.0f, 1e-5f);
    EXPECT_NEAR(centre[2], -5.0f, 1e-5f);
    float above[4] = {10, 21, 30, 1};
    matrix_project_point(above);
    EXPECT_GT(above[1], 0.0f) << "world up stays up on screen";
}

TEST_F(MatrixTest, ProjectPointDividesByWAndKeepsTheUndividedW) {
    float p[4] = {3, -4, 5, 1};
    matrix_project_point(p);
    EXPECT_FLOAT_EQ(p[0], 3.0f);
    EXPECT_FLOAT_EQ(p[1], -4.0f);
    EXPECT_FLOAT_EQ(p[2], 5.0f);
    EXPECT_FLOAT_EQ(p[3], 1.0f);

    matrix_apply_perspective(90.0f, 1.0f, 1.0f, 3.0f);
    float q[4] = {1, 1, -2, 1};
    matrix_project_point(q);
    EXPECT_FLOAT_EQ(q[3], 2.0f);
    EXPECT_NEAR(q[0], 0.5f, 1e-6f);
    EXPECT_NEAR(q[1], 0.5f, 1e-6f);
    // z' = (t * -2 + u) / 2 with t = -2, u = -3.
    EXPECT_NEAR(q[2], 0.5f, 1e-6f);
}

TEST_F(MatrixTest, IdentityFrustumIsTheUnitCubeAndClassifiesBoxes) {
    frustum_update();
    const float expected[6][4] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1},
                                  {0, -1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}};
    for (int p = 0; p < 6; p++)
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(frustum_planes[p][k], expected[p][k]) << "plane " << p << " component " << k;
    EXPECT_EQ(current_matrix, model_matrix);
    EXPECT_EQ(matrix_stack_top, 0);

    struct Case {
        float x, y, z, half, height;
        int result;
    };
    for (Case c :
         {Case{0, 0, 0, 0.5f, 0.5f, FRUSTUM_INSIDE}, Case{5, 0, 0, 1, 1, FRUSTUM_OUTSIDE},
          Case{1, 0, 0, 0.5f, 0.5f, FRUSTUM_INTERSECTS}, Case{0, -3, 0, 0.5f, 2.6f, FRUSTUM_INTERSECTS},
          Case{0, -3, 0, 0.5f, 1.9f, FRUSTUM_OUTSIDE}})
        EXPECT_EQ(frustum_box_visibility(c.x, c.y, c.z, c.half, c.height), c.result)
            << c.x << "," << c.y << "," << c.z << " half " << c.half << " height " << c.height;
}

TEST_F(MatrixTest, ASingleCornerOutsideOnePlaneMakesABoxIntersect) {
    // A view turning the cube diagonal (1, 1, 1) onto +x: of a centred box only the corners
    // (h, h, h) and (-h, -h, -h) can leave the unit cube, each through one plane.
    matrix_use(view_matrix);
    matrix_rotate_axis(54.7356103f, 0.0f, 1.0f, -1.0f);
    float corner[4] = {1, 1, 1, 1};
    matrix_project_point(corner);
    EXPECT_NEAR(corner[0], std::sqrt(3.0f), 1e-5f);
    EXPECT_NEAR(corner[1], 0.0f, 1e-5f);
    EXPECT_NEAR(corner[2], 0.0f, 1e-5f);
    matrix_use(model_matrix);
    frustum_update();
    EXPECT_EQ(frustum_box_visibility(0, 0, 0, 0.5f, 0.5f), FRUSTUM_INSIDE);    // corner at 0.87
    EXPECT_EQ(frustum_box_visibility(0, 0, 0, 0.6f, 0.6f), FRUSTUM_INTERSECTS);  // corner at 1.04
}

TEST_F(MatrixTest, FrustumCombinesProjectionViewAndModel) {
    // A camera at (0, 0, 10) looking down -z with a model matrix lifting everything by 100.
    matrix_use(projection_matrix);
    matrix_apply_perspective(90.0f, 1.0f, 1.0f, 50.0f);
    matrix_use(view_matrix);
    matrix_apply_look_at(0, 0, 10, 0, 0, 0, 0, 1, 0);
    matrix_use(model_matrix);
    matrix_translate_by(0.0f, 100.0f, 0.0f);
    Mat before = current();
    frustum_update();
    expect_near(current(), before, 0.0f);

    for (const float* p : frustum_planes)
        EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-5f);
    // Model coordinates: y = -100 is the camera's height.
    EXPECT_EQ(frustum_box_visibility(0, -100.5f, 0, 1, 1), FRUSTUM_INSIDE);
    EXPECT_EQ(frustum_box_visibility(0, -100.5f, 20, 1, 1), FRUSTUM_OUTSIDE) << "behind the camera";
    EXPECT_EQ(frustum_box_visibility(0, -100.5f, -35, 1, 1), FRUSTUM_INSIDE);
    EXPECT_EQ(frustum_box_visibility(0, -100.5f, -60, 1, 1), FRUSTUM_OUTSIDE) << "beyond the far plane";
    EXPECT_EQ(frustum_box_visibility(0, -0.5f, 0, 1, 1), FRUSTUM_OUTSIDE) << "100 above the view";
    EXPECT_EQ(frustum_box_visibility(10, -100.5f, 0, 1, 1), FRUSTUM_INTERSECTS) << "on the 45 degree edge";
}

// ---- boxes and rays ----

TEST(MatrixBox, BoxSizeThenCentreKeepsTheSize) {
    Aabb box = {{3, 4, 5}, {3, 4, 5}};
    aabb_set_size(&box, 0.8f, 1.8f, 0.4f);
    aabb_set_center(&box, 10.0f, 20.0f, 30.0f);
    const float min[3] = {9.6f, 19.1f, 29.8f}, max[3] = {10.4f, 20.9f, 30.2f};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(box.min[i], min[i], 1e-5f);
        EXPECT_NEAR(box.max[i], max[i], 1e-5f);
    }
}

TEST(MatrixBox, RayAgainstBoxSlabTestHandlesZeroDirectionComponents) {
    const float d = 0.70710677f;
    const Aabb box = {{0, 0, 0}, {1, 1, 1}};
    struct Case {
        Ray ray;
        bool hits;
        const char* what;
    };
    const Case cases[] = {
        {{{-1, 0.5f, 0.5f}, {1, 0, 0}}, true, "along x through the middle"},
        {{{-1, 1.5f, 0.5f}, {1, 0, 0}}, false, "along x above the box"},
        {{{-1, 0.5f, -0.5f}, {1, 0, 0}}, false, "along x in front of the box"},
        {{{2, 0.5f, 0.5f}, {1, 0, 0}}, false, "box behind the origin"},
        {{{2, 0.5f, 0.5f}, {-1, 0, 0}}, true, "back along x"},
        {{{0.5f, 0.5f, 0.5f}, {0, 1, 0}}, true, "from inside"},
        {{{0.5f, -3, 0.5f}, {0, 1, 0}}, true, "straight up into it"},
        {{{-1, -1, 0.5f}, {d, d, 0}}, true, "diagonal through the corner region"},
        {{{-1, -0.5f, 0.5f}, {d, -d, 0}}, false, "diagonal away from it"},
        {{{-1, 0.5f, -1.5f}, {d, 0, d}}, true, "diagonal entering through the -z face"},
        {{{-1, 0.5f, -2.5f}, {d, 0, d}}, false, "diagonal passing beside it"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aabb_hits_ray(&box, &c.ray), c.hits) << c.what;
}

}  // namespace
