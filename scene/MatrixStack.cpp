/*
 * Builds the rotation matrix of glRotatef and keeps a stack of column-major 4x4 matrices,
 * multiplying each transform onto the top from the right. Translate, Rotate and Scale each build a
 * factor matrix and hand it to Multiply. Multiply forms the product in a temporary, and Load then
 * copies that over the top.
 */
#include "scene/MatrixStack.h"

#include <cmath>
#include <cstring>

#include "scene/EngineMath.h"

void RotationMatrix(float angle, float x, float y, float z, float* out) {
    MatrixIdentity4(out);
    const double radians = double(angle) * 3.14159265358979323846 / 180.0;
    const float s = float(std::sin(radians));
    const float c = float(std::cos(radians));
    // Rotations about a coordinate axis keep their exact entries: axis a
    // turns the plane (i, j), i to j for a positive axis.
    const float axis[3] = {x, y, z};
    // The two coordinates each axis's rotation turns. For z (a = 2) the plane is (0, 1), so out[0]
    // = out[5] = c, out[1] = s and out[4] = -s.
    static const int kPlanes[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    for (int a = 0; a < 3; ++a) {
        // Only an axis with exactly one nonzero component takes this path; any other axis falls
        // through to the general formula.
        if (axis[a] == 0.0f || axis[(a + 1) % 3] != 0.0f || axis[(a + 2) % 3] != 0.0f) continue;
        const int i = kPlanes[a][0], j = kPlanes[a][1];
        const float signedSine = axis[a] < 0.0f ? -s : s;
        out[i * 5] = c;
        out[j * 5] = c;
        out[i * 4 + j] = signedSine;
        out[j * 4 + i] = -signedSine;
        return;
    }
    const float length = std::sqrt(x * x + y * y + z * z);
    // The negated test also catches a NaN length; out then stays the identity set above.
    if (!(length > 1.0e-4f)) return;
    x /= length;
    y /= length;
    z /= length;
    const float one = 1.0f - c;
    // Column-major: out[c * 4 + r] is row r of column c.
    out[0] = one * x * x + c;
    out[1] = one * x * y + z * s;
    out[2] = one * z * x - y * s;
    out[4] = one * x * y - z * s;
    out[5] = one * y * y + c;
    out[6] = one * y * z + x * s;
    out[8] = one * z * x + y * s;
    out[9] = one * y * z - x * s;
    out[10] = one * z * z + c;
}

// The stack never holds fewer than one matrix, so Top and back() always have one to return.
MatrixStack::MatrixStack() : m_stack(1) { MatrixIdentity4(m_stack.back().data()); }

void MatrixStack::Push() { m_stack.push_back(m_stack.back()); }

void MatrixStack::Pop() {
    if (m_stack.size() > 1)
        m_stack.pop_back();
    else
        LoadIdentity();
}

void MatrixStack::LoadIdentity() { MatrixIdentity4(m_stack.back().data()); }

void MatrixStack::Load(const float* m) { std::memcpy(m_stack.back().data(), m, 16 * sizeof(float)); }

void MatrixStack::Multiply(const float* m) {
    float product[16];
    MatrixMultiply4(m_stack.back().data(), m, product);
    Load(product);
}

void MatrixStack::Translate(float x, float y, float z) {
    float m[16];
    MatrixIdentity4(m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
    Multiply(m);
}

void MatrixStack::Rotate(float angle, float x, float y, float z) {
    float m[16];
    RotationMatrix(angle, x, y, z, m);
    Multiply(m);
}

void MatrixStack::Scale(float x, float y, float z) {
    float m[16];
    MatrixIdentity4(m);
    m[0] = x;
    m[5] = y;
    m[10] = z;
    Multiply(m);
}

void MatrixStack::ReadInto(float* out) const { std::memcpy(out, Top(), 16 * sizeof(float)); }
