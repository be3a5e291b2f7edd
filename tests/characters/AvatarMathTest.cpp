/*
 * Tests the engine's 4x4 matrix and vector helpers, then the avatar debug shapes drawn through
 * OpenGL. The math tests check Gauss-Jordan inversion against transposes and identity products,
 * and check that singular input leaves the output untouched. They also cover Euler extraction for
 * two order codes, the argument order of the product, transform and copy helpers, and a vector
 * angle that can return NaN. The shape tests draw the box, pyramid and axes in GL feedback mode
 * with identity matrices. They map each returned window-space vertex back to object space before
 * comparing it.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "characters/AvatarMath.h"
#include "scene/EngineMath.h"
#include "support/GlWindowFixture.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

// Compares all 16 elements one by one, so a tolerance of 0 demands exact equality.
void ExpectMatrixNear(const float* expected, const float* actual, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

// Rotation of glRotatef, built from the engine's quaternion functions.
void AxisRotation(float degrees, float x, float y, float z, float* out) {
    // The axis is normalised first, so the axis (1, 2, 3) used below works as well as a unit axis,
    // and the angle is converted from degrees.
    const float length = std::sqrt(x * x + y * y + z * z);
    const float angleAxis[4] = {degrees * kDegreesToRadians, x / length, y / length, z / length};
    float q[4], m3[9];
    AngleAxisToQuaternion(angleAxis, q);
    QuaternionToMatrix3(q, m3);
    MatrixIdentity4(out);
    // Copies the 3x3 rotation into the upper-left block, reading and writing both as column c, row
    // r; for example m3[3] (column 1, row 0) lands in out[4]. Translation stays zero.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[4 * c + r] = m3[3 * c + r];
}

TEST(AvatarMath, GaussJordanInvertsRotationsToTheirTranspose) {
    // Each row holds an angle in degrees, then an axis. A rotation is orthonormal, so its inverse
    // must equal its transpose.
    const float axes[][4] = {{30, 0, 0, 1}, {90, 1, 0, 0}, {-135, 1, 2, 3}, {180, 0, 1, 0}};
    for (const auto& a : axes) {
        float r[16], inverse[16], transpose[16];
        AxisRotation(a[0], a[1], a[2], a[3], r);
        // The function returns 1 when it inverts and 0 when it refuses, as the singular test
        // shows.
        ASSERT_EQ(1, MatrixInverse4GaussJordan(r, inverse));
        MatrixTranspose4(r, transpose);
        ExpectMatrixNear(transpose, inverse, 1e-6f);
    }
}

TEST(AvatarMath, GaussJordanInvertsGeneralMatricesThroughEveryPivotSwap) {
    // A permutation with zeros on the diagonal forces a swap in every column.
    std::vector<std::vector<float>> cases = {
        {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0},
        {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1},
    };
    // A fixed seed gives the same 20 random matrices on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int k = 0; k < 20; ++k) {
        std::vector<float> m(16);
        for (float& e : m) e = value(random);
        // Indices 0, 5, 10 and 15 are the diagonal.
        for (int d = 0; d < 4; ++d) m[5 * d] += 4.0f;  // well conditioned
        cases.push_back(m);
    }
    float identity[16];
    MatrixIdentity4(identity);
    for (const auto& m : cases) {
        float inverse[16], product[16];
        ASSERT_EQ(1, MatrixInverse4GaussJordan(m.data(), inverse));
        // m times its inverse must come back as the identity within 1e-5.
        MatrixProduct4(product, m.data(), inverse);
        ExpectMatrixNear(identity, product, 1e-5f);
    }
}

TEST(AvatarMath, GaussJordanRefusesSingularMatricesWithoutWriting) {
    // Read column-major: zeroColumn has elements 4-7 at zero, zeroRow has elements 0, 4, 8 and 12
    // at zero, and twoEqualColumns repeats elements 0-3 in 4-7. Each has determinant 0.
    const float zeroColumn[16] = {1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 6, 0, 7, 8, 9, 1};
    const float zeroRow[16] = {0, 1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0, 7, 8, 1};
    const float twoEqualColumns[16] = {1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const float* m : {zeroColumn, zeroRow, twoEqualColumns}) {
        float out[16];
        // Pre-filling with 42 makes any write by a refusing call visible.
        for (float& e : out) e = 42.0f;
        EXPECT_EQ(0, MatrixInverse4GaussJordan(m, out));
        for (float e : out) EXPECT_EQ(42.0f, e);
    }
}

TEST(AvatarMath, EulerOrder21OnTheIdentityIsZero) {
    float identity[16], out[4];
    MatrixIdentity4(identity);
    EulerFromMatrix(out, identity, kEulerOrderXYZRotating);
    // fabs lets a result of -0.0 pass as well as +0.0.
    EXPECT_EQ(0.0f, std::fabs(out[0]));
    EXPECT_EQ(0.0f, std::fabs(out[1]));
    EXPECT_EQ(0.0f, std::fabs(out[2]));
    // The fourth output slot receives the order code itself, as a float.
    EXPECT_EQ(21.0f, out[3]);
}

TEST(AvatarMath, EulerOrder21RoundTripsRowMajorRotations) {
    // EulerToMatrix4 gives Rx(a) Ry(b) Rz(c) in row-major order.
    const float angles[][3] = {{0.3f, 0, 0}, {0, -0.7f, 0}, {0, 0, 1.2f}, {0.4f, 0.5f, -0.6f}, {-2.5f, 1.1f, 3.0f}};
    for (const auto& a : angles) {
        float m[16], out[4];
        EulerToMatrix4(m, a[0], a[1], a[2]);
        EulerFromMatrix(out, m, kEulerOrderXYZRotating);
        EXPECT_NEAR(a[0], out[0], 1e-5f);
        EXPECT_NEAR(a[1], out[1], 1e-5f);
        EXPECT_NEAR(a[2], out[2], 1e-5f);
    }
    // At the pole the first angle takes the whole turn and the last is 0;
    // the matrix is still reproduced.
    float m[16], out[4], back[16];
    // A second angle of pi/2 is the pole, where the first and third angles are not unique.
    EulerToMatrix4(m, 0.4f, static_cast<float>(M_PI / 2), 0.3f);
    EulerFromMatrix(out, m, kEulerOrderXYZRotating);
    EXPECT_EQ(0.0f, out[0]);
    // Since the angles at the pole are not unique, the check rebuilds the matrix from the returned
    // angles instead of comparing them with 0.4 and 0.3.
    EulerToMatrix4(back, out[0], out[1], out[2]);
    ExpectMatrixNear(m, back, 1e-5f);
}

TEST(AvatarMath, EulerWithARepeatedAxisReproducesTheMatrix) {
    // Order 2: x, y, x again, parity even, static axes:
    // M = Rx(third) Ry(second) Rx(first).
    float rx1[16], ry[16], rx2[16], m[16], out[4];
    AxisRotation(20, 1, 0, 0, rx1);
    AxisRotation(50, 0, 1, 0, ry);
    AxisRotation(-70, 1, 0, 0, rx2);
    MatrixProduct4(m, rx2, ry);
    MatrixProduct4(m, m, rx1);
    float rowMajor[16];
    // AxisRotation builds column-major matrices and EulerFromMatrix reads row-major ones, hence
    // the transpose.
    MatrixTranspose4(m, rowMajor);
    EulerFromMatrix(out, rowMajor, 2);
    EXPECT_NEAR(20 * kDegreesToRadians, out[0], 1e-5f);
    EXPECT_NEAR(50 * kDegreesToRadians, out[1], 1e-5f);
    EXPECT_NEAR(-70 * kDegreesToRadians, out[2], 1e-5f);
    EXPECT_EQ(2.0f, out[3]);
}

TEST(AvatarMath, ProductTransformAndCopies) {
    const float a[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
    const float b[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0, 1};
    float identity[16], out[16], expected[16];
    MatrixIdentity4(identity);
    MatrixProduct4(out, a, identity);
    ExpectMatrixNear(a, out, 0);
    // MatrixMultiply4 takes its output last and MatrixProduct4 takes it first; both must give the
    // same product.
    MatrixMultiply4(a, b, expected);
    MatrixProduct4(out, a, b);
    ExpectMatrixNear(expected, out, 1e-6f);
    // The result may overwrite an argument.
    MatrixCopy4(a, out);
    // out is both the destination and the first factor here.
    MatrixProduct4(out, out, b);
    ExpectMatrixNear(expected, out, 1e-6f);

    const float p[3] = {1, -1, 2};
    float q[3];
    // b maps (x, y, z) to (3 - y, x, 2z); for p = (1, -1, 2) that gives (3 + 1, 1, 4) = (4, 1, 4).
    TransformPoint(b, p, q);
    EXPECT_FLOAT_EQ(4, q[0]);
    EXPECT_FLOAT_EQ(1, q[1]);
    EXPECT_FLOAT_EQ(4, q[2]);

    // MatrixCopy4 takes the source first, VectorCopy the destination.
    float copy[16] = {};
    MatrixCopy4(a, copy);
    EXPECT_EQ(0, std::memcmp(a, copy, sizeof copy));
    float v[3] = {};
    // VectorCopy returns its source pointer p, not the destination.
    EXPECT_EQ(p, VectorCopy(v, p));
    EXPECT_EQ(0, std::memcmp(p, v, sizeof v));
}

TEST(AvatarMath, VectorAngleIsNotClamped) {
    const float x[3] = {2, 0, 0}, y[3] = {0, 3, 0}, d[3] = {1, 1, 0};
    // The vectors have lengths 2 and 3, so this also checks that lengths do not affect the angle.
    EXPECT_FLOAT_EQ(static_cast<float>(M_PI / 2), VectorAngle(x, y));
    EXPECT_FLOAT_EQ(static_cast<float>(M_PI / 4), VectorAngle(x, d));
    // A unit vector whose rounded cosine with itself passes 1.
    bool found = false;
    // Scans up to 3999 normalised vectors for one whose rounded cosine with itself exceeds 1.
    // Since acos of a value above 1 is NaN, VectorAngle returning NaN shows it does not clamp.
    for (int i = 1; i < 4000 && !found; ++i) {
        float u[3] = {i * 0.001f, 0.3f + i * 0.0007f, 0.7f};
        VectorNormalize(u, 3);
        const float length = VectorLength(u);
        if (VectorDot(u, u) / (length * length) <= 1.0f) continue;
        found = true;
        EXPECT_TRUE(std::isnan(VectorAngle(u, u)));
    }
    // found guards against a scan that never reaches the NaN case.
    EXPECT_TRUE(found);
}

// --- The debug shapes, read back through GL feedback --------------------------

class AvatarShapes : public qemtest::GlWindowFixture {
protected:
    // With both matrices at identity, ToObject can undo the viewport mapping alone. Culling is off
    // so faces turned away still reach the feedback buffer.
    void SetUp() override {
        GlWindowFixture::SetUp();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
    }

    // Runs `draw` in feedback mode and returns the buffer.
    template <typename Draw>
    std::vector<float> Feedback(GLenum type, Draw draw) {
        std::vector<float> buffer(4096);
        // GL requires the feedback buffer to be set before switching to GL_FEEDBACK.
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), type, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        const GLint n = glRenderMode(GL_RENDER);
        // glRenderMode returns the count of values written, or a negative value if the buffer
        // overflowed; the negative case yields an empty buffer, so the tests fail on counts.
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }

    // Window coordinates back to object coordinates (identity matrices).
    static void ToObject(const float* window, float* out) {
        // Inverts a kWidth by kHeight viewport and the default 0-1 depth range: window x of kWidth
        // / 2 gives 0, and depth 0.5 gives z 0.
        out[0] = window[0] / (kWidth / 2.0f) - 1;
        out[1] = window[1] / (kHeight / 2.0f) - 1;
        out[2] = window[2] * 2 - 1;
    }
};

TEST_F(AvatarShapes, DrawBoxGivesSixQuadsInItsCornerOrder) {
    // Expected corners are corner * size - size / 2, so the box is centred on the origin; a corner
    // x of 1 is expected at 0.25.
    const float w = 0.5f, h = 0.8f, d = 1.2f;
    // Corners in units of (w, h, d), face by face, in drawing order; the
    // texture corners follow (0,0) (1,0) (1,1) (0,1).
    const float corners[6][4][3] = {
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}},
        {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}},
    };
    const float texture[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<float> fb = Feedback(GL_3D_COLOR_TEXTURE, [&] { DrawBox(w, h, d); });
    // The GL hands quads back as polygons of 4 or split into triangles:
    // each face's vertices come in sequence, each with its own texture
    // corner, so the texture coordinates tell which corner a vertex is.
    constexpr size_t kVertex = 11;  // x, y, z, RGBA, s, t, r, q
    size_t at = 0;
    for (int face = 0; face < 6; ++face) {
        bool seen[4] = {false, false, false, false};
        int vertices = 0;
        // One face yields 6 vertices as two triangles or 4 as one polygon, so reading stops at 6
        // vertices or at the first 4-vertex polygon.
        while (vertices < 6 && at < fb.size()) {
            ASSERT_EQ(GL_POLYGON_TOKEN, static_cast<GLenum>(fb[at]));
            // Each entry is a token, a vertex count, then that many 11-float vertices.
            const int n = static_cast<int>(fb[at + 1]);
            at += 2;
            for (int v = 0; v < n; ++v, at += kVertex) {
                int corner = -1;
                for (int k = 0; k < 4; ++k)
                    if (fb[at + 7] == texture[k][0] && fb[at + 8] == texture[k][1]) corner = k;
                ASSERT_GE(corner, 0);
                seen[corner] = true;
                float p[3];
                ToObject(&fb[at], p);
                EXPECT_NEAR(corners[face][corner][0] * w - w / 2, p[0], 1e-3f) << face << "/" << corner;
                EXPECT_NEAR(corners[face][corner][1] * h - h / 2, p[1], 1e-3f) << face << "/" << corner;
                EXPECT_NEAR(corners[face][corner][2] * d - d / 2, p[2], 1e-3f) << face << "/" << corner;
            }
            vertices += n;
            if (n == 4) break;
        }
        for (bool s : seen) EXPECT_TRUE(s) << "face " << face;
    }
    // Every feedback value was consumed, so the box drew nothing beyond its six faces.
    EXPECT_EQ(fb.size(), at);
    // The translation stayed inside the box's own push and pop.
    float m[16], identity[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    MatrixIdentity4(identity);
    ExpectMatrixNear(identity, m, 0);
}

TEST_F(AvatarShapes, DrawPyramidGivesFourTrianglesToTheApex) {
    const float base[4][2][3] = {
        {{0, 1, 1}, {0, -1, 1}}, {{0, 1, -1}, {0, -1, -1}}, {{0, 1, 1}, {0, 1, -1}}, {{0, -1, 1}, {0, -1, -1}}};
    // Scaling by 0.5 keeps the apex at 1.5 inside the unit view volume; every expected coordinate
    // is halved to match.
    glScalef(0.5f, 0.5f, 0.5f);
    const std::vector<float> fb = Feedback(GL_3D, [] { DrawPyramid(1.5f); });
    // In GL_3D mode a triangle is a token, a count and 3 vertices of 3 floats, 11 in all; four
    // triangles give 44.
    ASSERT_EQ(4u * 11u, fb.size());
    for (int t = 0; t < 4; ++t) {
        const float* tri = &fb[11 * t];
        EXPECT_EQ(GL_POLYGON_TOKEN, static_cast<GLenum>(tri[0]));
        EXPECT_EQ(3.0f, tri[1]);
        const float* expected[3] = {base[t][0], base[t][1], nullptr};
        // Each of the four triangles ends at the apex on the x axis.
        const float apex[3] = {1.5f, 0, 0};
        expected[2] = apex;
        for (int v = 0; v < 3; ++v) {
            float p[3];
            ToObject(tri + 2 + 3 * v, p);
            EXPECT_NEAR(expected[v][0] * 0.5f, p[0], 1e-3f);
            EXPECT_NEAR(expected[v][1] * 0.5f, p[1], 1e-3f);
            EXPECT_NEAR(expected[v][2] * 0.5f, p[2], 1e-3f);
        }
    }
}

TEST_F(AvatarShapes, DrawAxesDrawsItsStrokesAndPutsLightingBack) {
    for (bool lit : {true, false}) {
        // Runs once with lighting on and once off, so restoring either state is checked.
        lit ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
        const std::vector<float> fb = Feedback(GL_3D, [] { DrawAxes(0.9f); });
        // Three axes, two strokes of X, three of Y, three segments of Z.
        int lines = 0;
        // In GL_3D mode a line entry is a token and two 3-float vertices, 7 floats.
        for (size_t at = 0; at < fb.size(); at += 7) {
            const GLenum token = static_cast<GLenum>(fb[at]);
            // GL_LINE_RESET_TOKEN marks the first segment after a begin, and GL_LINE_TOKEN marks
            // the following ones.
            EXPECT_TRUE(token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN);
            ++lines;
        }
        EXPECT_EQ(11, lines);
        // DrawAxes must leave lighting as it found it.
        EXPECT_EQ(lit, glIsEnabled(GL_LIGHTING) == GL_TRUE);
    }
    glDisable(GL_LIGHTING);
    // The x axis reaches 15 units of L / 15.
    const std::vector<float> fb = Feedback(GL_3D, [] { DrawAxes(0.9f); });
    ASSERT_GE(fb.size(), 7u);
    float p[3];
    // fb[4] is the x of the first segment's second vertex: fb[0] is the token and fb[1-3] the
    // first vertex.
    ToObject(&fb[4], p);
    EXPECT_NEAR(0.9f, p[0], 1e-3f);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
