/*
 * Float helpers for avatar code (Euler angles from a matrix, 4x4 inverse and product, point
 * transform, vector angle and copies) plus immediate-mode GL debug shapes.
 * MatrixInverse4GaussJordan, MatrixProduct4 and TransformPoint use column-major 16-float arrays,
 * with element (row r, column c) at 4*c+r and the translation at 12..14, while EulerFromMatrix
 * reads a row-major one. Each draw function emits vertices between glBegin and glEnd and reports
 * that batch's vertex count to EngineGL::Drew. No state is shared except function-local constant
 * tables.
 */
#include "characters/AvatarMath.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "scene/EngineMath.h"
#include "scene/GLListCalls.h"

// --- Euler angles ------------------------------------------------------------

void EulerFromMatrix(float* out, const float* rowMajor, int32_t order) {
    // kSafe folds the two axis bits to an axis 0..2 (3 becomes 0); kNext gives the next axis
    // cyclically, and its fourth entry keeps kNext[i + 1] in range when i is 2.
    static const int kSafe[4] = {0, 1, 2, 0};
    static const int kNext[4] = {1, 2, 0, 1};
    // Below this the middle angle is at its pole and the first angle takes
    // the whole turn.
    constexpr double kPole = 1.9073486e-6;

    // The order code is decoded from its low bit up. For example, order 5 (binary 101) gives
    // rotatingFrame 1, repeated 0, odd 1, i = kSafe[0] = 0, j = kNext[1] = 2 and k = kNext[0] = 1.
    int o = order;
    const int rotatingFrame = o & 1;
    o >>= 1;
    const int repeated = o & 1;
    o >>= 1;
    const int odd = o & 1;
    o >>= 1;
    const int i = kSafe[o & 3];
    const int j = kNext[i + odd];
    const int k = kNext[i + 1 - odd];
    // M(r, c) is row r, column c of the row-major input, widened to double so the atan2 work runs
    // in double before the final float casts.
    auto M = [rowMajor](int r, int c) { return static_cast<double>(rowMajor[4 * r + c]); };

    double x, y, z;
    // With a repeated axis, sy is the magnitude of the middle angle's sine; without one, cy is the
    // magnitude of its cosine.
    if (repeated) {
        const double sy = std::sqrt(M(i, j) * M(i, j) + M(i, k) * M(i, k));
        if (sy > kPole) {
            x = std::atan2(M(i, j), M(i, k));
            y = std::atan2(sy, M(i, i));
            z = std::atan2(M(j, i), -M(k, i));
        } else {
            x = std::atan2(-M(j, k), M(j, j));
            y = std::atan2(sy, M(i, i));
            z = 0;
        }
    } else {
        const double cy = std::sqrt(M(i, i) * M(i, i) + M(j, i) * M(j, i));
        if (cy > kPole) {
            x = std::atan2(M(k, j), M(k, k));
            y = std::atan2(-M(k, i), cy);
            z = std::atan2(M(j, i), M(i, i));
        } else {
            x = std::atan2(-M(j, k), M(j, j));
            y = std::atan2(-M(k, i), cy);
            z = 0;
        }
    }
    // Odd parity flips the sign of all three angles.
    if (odd) {
        x = -x;
        y = -y;
        z = -z;
    }
    // For a rotating frame, the first and last angles trade places.
    if (rotatingFrame) std::swap(x, z);
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
    out[2] = static_cast<float>(z);
    // out needs room for four floats; out[3] carries the order code back as a float.
    out[3] = static_cast<float>(order);
}

// --- Matrices ----------------------------------------------------------------

int32_t MatrixInverse4GaussJordan(const float* m, float* out) {
    // The augmented rows [matrix row | identity row]; rows are swapped by
    // swapping pointers.
    float rows[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Row r of the augmented matrix takes row r of the column-major input; m is read only
            // here, so out may be the same array as m.
            rows[r][c] = m[4 * c + r];
            rows[r][4 + c] = r == c ? 1.0f : 0.0f;
        }
    }
    float* r0 = rows[0];
    float* r1 = rows[1];
    float* r2 = rows[2];
    float* r3 = rows[3];
    auto larger = [](float a, float b) { return std::fabs(a) > std::fabs(b); };
    // Subtracts factor times the pivot row from `row` over columns from
    // `first`; zero entries of the identity half are skipped.
    auto eliminate = [](float* row, float factor, const float* pivot, int first) {
        for (int c = first; c < 8; ++c) {
            // A zero pivot entry leaves the row unchanged, so skipping it only saves work; the
            // left-half columns from first to 3 are always updated.
            if (c >= 4 && pivot[c] == 0.0f) continue;
            row[c] -= factor * pivot[c];
        }
    };

    // Column 0: the largest entry bubbles up from the bottom.
    if (larger(r3[0], r2[0])) std::swap(r3, r2);
    if (larger(r2[0], r1[0])) std::swap(r2, r1);
    if (larger(r1[0], r0[0])) std::swap(r1, r0);
    // Only an exactly zero pivot makes it give up with 0, and then out is not written.
    if (r0[0] == 0.0f) return 0;
    {
        const float m1 = r1[0] / r0[0], m2 = r2[0] / r0[0], m3 = r3[0] / r0[0];
        // Entries left of `first` are never cleared because back substitution reads only the upper
        // triangle.
        eliminate(r1, m1, r0, 1);
        eliminate(r2, m2, r0, 1);
        eliminate(r3, m3, r0, 1);
    }
    // Column 1 among rows 1 to 3.
    if (larger(r3[1], r2[1])) std::swap(r3, r2);
    if (larger(r2[1], r1[1])) std::swap(r2, r1);
    if (r1[1] == 0.0f) return 0;
    {
        const float m2 = r2[1] / r1[1], m3 = r3[1] / r1[1];
        eliminate(r2, m2, r1, 2);
        eliminate(r3, m3, r1, 2);
    }
    // Column 2 among rows 2 and 3.
    if (larger(r3[2], r2[2])) std::swap(r3, r2);
    if (r2[2] == 0.0f) return 0;
    eliminate(r3, r3[2] / r2[2], r2, 3);
    if (r3[3] == 0.0f) return 0;

    // Back substitution, row 3 up to row 0.
    float s = 1.0f / r3[3];
    // Back substitution touches only the right half; each row removes the contributions of the
    // rows already solved below it, then divides by its own pivot.
    for (int c = 4; c < 8; ++c) r3[c] *= s;
    s = 1.0f / r2[2];
    for (int c = 4; c < 8; ++c) {
        r2[c] = s * (r2[c] - r3[c] * r2[3]);
        r1[c] -= r3[c] * r1[3];
        r0[c] -= r3[c] * r0[3];
    }
    s = 1.0f / r1[1];
    for (int c = 4; c < 8; ++c) {
        r1[c] = s * (r1[c] - r2[c] * r1[2]);
        r0[c] -= r2[c] * r0[2];
    }
    s = 1.0f / r0[0];
    for (int c = 4; c < 8; ++c) r0[c] = s * (r0[c] - r1[c] * r0[1]);

    const float* ordered[4] = {r0, r1, r2, r3};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * c + r] = ordered[r][4 + c];
    return 1;
}

void MatrixProduct4(float* out, const float* a, const float* b) {
    // p[4c+r] is the sum over k of a[4k+r] times b[4c+k], i.e. a times b; the temporary lets out
    // alias a or b.
    float p[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            p[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] +
                           a[12 + r] * b[4 * c + 3];
    std::memcpy(out, p, sizeof p);
}

void TransformPoint(const float* m, const float* p, float* out) {
    // w is taken as 1 with no perspective divide; x, y and z are read first, so out may be the
    // same array as p.
    const float x = p[0], y = p[1], z = p[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

float VectorAngle(const float* a, const float* b) {
    // The result is in radians, and both vectors need nonzero length.
    return std::acos(VectorDot(a, b) / (VectorLength(b) * VectorLength(a)));
}

// Copies three floats (overlap allowed) but returns source, not destination.
const float* VectorCopy(float* destination, const float* source) {
    std::memmove(destination, source, 3 * sizeof(float));
    return source;
}

// Takes source first, the reverse of VectorCopy's argument order.
void MatrixCopy4(const float* source, float* destination) { std::memmove(destination, source, 16 * sizeof(float)); }

// --- Debug shapes ------------------------------------------------------------

void DrawBox(float w, float h, float d) {
    struct Face {
        float normal[3];
        float corners[4][3];
    };
    // Corners in units of (w, h, d), each face's in drawing order.
    static const Face kFaces[6] = {
        {{0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
        {{1, 0, 0}, {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}},
        {{0, 0, -1}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
        {{-1, 0, 0}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
        {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
        {{0, 1, 0}, {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}},
    };
    static const float kTexture[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glPushMatrix();
    // The unit corners scaled by w, h and d span 0..w and so on, so this shift centres the box on
    // the origin.
    glTranslatef(-w / 2, -h / 2, -d / 2);
    glBegin(GL_QUADS);
    for (const Face& face : kFaces) {
        glNormal3fv(face.normal);
        for (int v = 0; v < 4; ++v) {
            glTexCoord2fv(kTexture[v]);
            glVertex3f(face.corners[v][0] * w, face.corners[v][1] * h, face.corners[v][2] * d);
        }
    }
    glEnd();
    // Six faces of four vertices each make 24.
    EngineGL::Drew(24);
    glPopMatrix();
}

void DrawPyramid(float length) {
    // Each side pairs two base corners in the x = 0 plane at y, z = ±1 with the apex at (length,
    // 0, 0); the base stays 2 by 2 whatever the length, and no base face is drawn.
    static const float kBase[4][2][3] = {
        {{0, 1, 1}, {0, -1, 1}},
        {{0, 1, -1}, {0, -1, -1}},
        {{0, 1, 1}, {0, 1, -1}},
        {{0, -1, 1}, {0, -1, -1}},
    };
    glPushMatrix();
    glBegin(GL_TRIANGLES);
    for (const auto& side : kBase) {
        glVertex3fv(side[0]);
        glVertex3fv(side[1]);
        glVertex3f(length, 0, 0);
    }
    glEnd();
    EngineGL::Drew(12);
    glPopMatrix();
}

void DrawAxisLines(float ux, float uy, float uz) {
    glBegin(GL_LINES);
    glColor3f(0.1f, 1.0f, 0.0f);
    glVertex3f(0, 0, 0);
    // Each axis runs 15 units; DrawAxes(30) gives u = 2, axes to 30 and the X letter from x = 30
    // to 34.
    glVertex3f(15 * ux, 0, 0);
    glColor3f(0.1f, 1.0f, 1.0f);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 15 * uy, 0);
    glColor3f(0.1f, 0.1f, 1.0f);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 0, 15 * uz);
    glEnd();
    EngineGL::Drew(6);

    glColor3f(1.0f, 0.1f, 0.0f);
    glBegin(GL_LINES);
    // X: two crossing strokes past the end of the x axis.
    glVertex3f(15 * ux, uy, 0);
    glVertex3f(17 * ux, -uy, 0);
    glVertex3f(15 * ux, -uy, 0);
    glVertex3f(17 * ux, uy, 0);
    // Y: two arms meeting at the end of the y axis, and the stem below.
    glVertex3f(0, 16 * uy, 0);
    glVertex3f(ux, 15 * uy, 0);
    glVertex3f(2 * ux, 16 * uy, 0);
    glVertex3f(ux, 15 * uy, 0);
    glVertex3f(ux, 15 * uy, 0);
    glVertex3f(ux, 14 * uy, 0);
    glEnd();
    // The X and Y letters together are 10 vertices.
    EngineGL::Drew(10);
    // Z: one strip at the end of the z axis.
    glBegin(GL_LINE_STRIP);
    glVertex3f(0, uy, 15 * uz);
    glVertex3f(2 * ux, uy, 15 * uz);
    glVertex3f(0, -uy, 15 * uz);
    glVertex3f(2 * ux, -uy, 15 * uz);
    glEnd();
    EngineGL::Drew(4);
}

void DrawAxes(float length) {
    // Lighting is switched off so the glColor3f colours show, and it is turned back on only if it
    // was on before.
    const bool lit = glIsEnabled(GL_LIGHTING);
    if (lit) glDisable(GL_LIGHTING);
    const float u = length / 15;
    DrawAxisLines(u, u, u);
    if (lit) glEnable(GL_LIGHTING);
}
