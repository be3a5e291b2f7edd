// A model-view style matrix stack computed on the CPU, with OpenGL's
// composition order: every product multiplies the top on the right, so the
// factor given last applies to points first. Matrices are column-major
// 4x4 floats, as GL reads them back. Used where the engine wants a matrix
// without drawing (character components, animation keys), so that no GL
// context is needed and nothing disturbs the caller's GL matrices.
#pragma once

#include <array>
#include <vector>

class MatrixStack {
public:
    // One identity matrix.
    MatrixStack();

    // Duplicates the top.
    void Push();
    // Drops the top; the last matrix stays (popping it loads the identity).
    void Pop();
    void LoadIdentity();
    void Load(const float* m);
    // top = top * m.
    void Multiply(const float* m);
    void Translate(float x, float y, float z);
    // Degrees about the axis (made unit), as glRotatef: a rotation about a
    // coordinate axis has exact zeros and ones; an axis shorter than 1e-4
    // turns nothing.
    void Rotate(float angle, float x, float y, float z);
    void Scale(float x, float y, float z);

    const float* Top() const { return m_stack.back().data(); }
    void ReadInto(float* out) const;

private:
    std::vector<std::array<float, 16>> m_stack;
};

// The rotation matrix of glRotatef (angle in degrees) into out.
void RotationMatrix(float angle, float x, float y, float z, float* out);
