/*
 * Splits a 4×4 matrix, stored row by row with m[row*4 + column], into a translation (the last
 * column), a per-axis scale (the lengths of the first three columns) and an angle-axis rotation.
 * The rotation is found by dividing each column by its scale, turning that 3×3 matrix into a
 * quaternion and the quaternion into degrees and a unit axis.
 */
#include "NodeTransform.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

double Column(const float m[16], int column, int row) {
    return m[row * 4 + column];
}

double ColumnLength(const float m[16], int column) {
    return std::sqrt(Column(m, column, 0) * Column(m, column, 0) + Column(m, column, 1) * Column(m, column, 1) +
                     Column(m, column, 2) * Column(m, column, 2));
}

double Determinant3(const float m[16]) {
    return m[0] * (double(m[5]) * m[10] - double(m[6]) * m[9]) - m[1] * (double(m[4]) * m[10] - double(m[6]) * m[8]) +
           m[2] * (double(m[4]) * m[9] - double(m[5]) * m[8]);
}

// Scale per axis; a mirroring transform mirrors along x.
void Scales(const float m[16], double s[3]) {
    for (int c = 0; c < 3; ++c) s[c] = ColumnLength(m, c);
    // A negative determinant means a mirror. With columns (-2,0,0), (0,3,0), (0,0,1), the scale is
    // (-2,3,1), and dividing by -2 makes the rotation the identity.
    if (Determinant3(m) < 0) s[0] = -s[0];
}

}  // namespace

void TransformPosition(const float matrix[16], float position[3]) {
    position[0] = matrix[3];
    position[1] = matrix[7];
    position[2] = matrix[11];
}

void TransformScale(const float matrix[16], float scale[3]) {
    double s[3];
    Scales(matrix, s);
    for (int c = 0; c < 3; ++c) scale[c] = static_cast<float>(s[c]);
}

void TransformAngleAxis(const float matrix[16], float rotation[4]) {
    rotation[0] = 0;
    rotation[1] = 1;
    rotation[2] = 0;
    rotation[3] = 0;
    double s[3];
    Scales(matrix, s);
    double r[3][3];
    for (int c = 0; c < 3; ++c) {
        // The negated comparison also rejects NaN. A near-zero or non-finite scale leaves the
        // default of 0° about y.
        if (!(std::fabs(s[c]) > 1e-12) || !std::isfinite(s[c])) return;
        for (int row = 0; row < 3; ++row) r[row][c] = Column(matrix, c, row) / s[c];
    }
    // The quaternion of the rotation matrix, from its largest component.
    double q[4];  // w, x, y, z
    const double trace = r[0][0] + r[1][1] + r[2][2];
    // Each branch builds on the largest of w, x, y and z, which keeps t well away from zero before
    // it is used as a divisor.
    if (trace > 0) {
        const double t = std::sqrt(trace + 1.0) * 2;
        q[0] = 0.25 * t;
        q[1] = (r[2][1] - r[1][2]) / t;
        q[2] = (r[0][2] - r[2][0]) / t;
        q[3] = (r[1][0] - r[0][1]) / t;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double t = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q[0] = (r[2][1] - r[1][2]) / t;
        q[1] = 0.25 * t;
        q[2] = (r[0][1] + r[1][0]) / t;
        q[3] = (r[0][2] + r[2][0]) / t;
    } else if (r[1][1] > r[2][2]) {
        const double t = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q[0] = (r[0][2] - r[2][0]) / t;
        q[1] = (r[0][1] + r[1][0]) / t;
        q[2] = 0.25 * t;
        q[3] = (r[1][2] + r[2][1]) / t;
    } else {
        const double t = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q[0] = (r[1][0] - r[0][1]) / t;
        q[1] = (r[0][2] + r[2][0]) / t;
        q[2] = (r[1][2] + r[2][1]) / t;
        q[3] = 0.25 * t;
    }
    // q and -q are the same rotation. With w ≥ 0, atan2 stays within 90°, so the angle stays
    // within 0..180.
    if (q[0] < 0)
        for (double& v : q) v = -v;
    const double sine = std::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // A sine near zero means an angle near zero with no defined axis. Example: 90° about z gives
    // trace 1, t ≈ 2.83, w = z ≈ 0.707, hence 90° about (0,0,1).
    if (!std::isfinite(sine) || !std::isfinite(q[0]) || sine < 1e-9) return;
    rotation[0] = static_cast<float>(2 * std::atan2(sine, q[0]) * 180 / kPi);
    for (int k = 0; k < 3; ++k) rotation[k + 1] = static_cast<float>(q[k + 1] / sine);
}
