#pragma once

#include "scene/MatrixStack.h"

// Where the column and the cross vault take the matrices that place their
// parts: a model-view style stack with OpenGL's composition order. The
// shapes compute them on the CPU (no GL context needed, and the caller's
// GL matrices stay as they are); the same steps can be run on the GL
// model-view stack by handing another implementation in.
class ShapePlacement {
public:
    virtual ~ShapePlacement() = default;
    virtual void Push() = 0;
    virtual void Pop() = 0;
    virtual void LoadIdentity() = 0;
    virtual void Translate(float x, float y, float z) = 0;
    // Degrees about the axis, as glRotatef.
    virtual void Rotate(float angle, float x, float y, float z) = 0;
    // The top matrix, 16 floats column-major.
    virtual void Read(float* out) = 0;
};

class CpuShapePlacement : public ShapePlacement {
public:
    void Push() override { m_stack.Push(); }
    void Pop() override { m_stack.Pop(); }
    void LoadIdentity() override { m_stack.LoadIdentity(); }
    void Translate(float x, float y, float z) override { m_stack.Translate(x, y, z); }
    void Rotate(float angle, float x, float y, float z) override { m_stack.Rotate(angle, x, y, z); }
    void Read(float* out) override { m_stack.ReadInto(out); }

private:
    MatrixStack m_stack;
};
