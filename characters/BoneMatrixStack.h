// A matrix stack in main memory for walks over a skeleton. The GL model-view
// stack holds only a few dozen entries (32 on Mesa), fewer than a deep
// skeleton and its caller need, so bone walks keep their matrices here and
// load a result into GL only where something is drawn.
#pragma once

#include <array>
#include <vector>

class BoneMatrixStack {
public:
    // One entry: `base` (16 floats, column-major), or the identity.
    explicit BoneMatrixStack(const float* base = nullptr);

    // A copy of the top becomes the new top.
    void Push() { m_entries.push_back(m_entries.back()); }
    // The last entry always stays.
    void Pop() {
        if (m_entries.size() > 1) m_entries.pop_back();
    }
    // top = top M, as glMultMatrixf.
    void Multiply(const float* m);
    const float* Top() const { return m_entries.back().data(); }

private:
    std::vector<std::array<float, 16>> m_entries;
};
