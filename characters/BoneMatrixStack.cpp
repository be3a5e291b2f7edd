/*
 * Keeps bone-walk matrices in a vector: the constructor seeds one entry, Push copies the top, and
 * Multiply post-multiplies the top in place.
 */
#include "characters/BoneMatrixStack.h"

#include <cstring>

#include "characters/AvatarMath.h"
#include "scene/EngineMath.h"

BoneMatrixStack::BoneMatrixStack(const float* base) : m_entries(1) {
    if (base)
        std::memcpy(m_entries.back().data(), base, 16 * sizeof(float));
    else
        MatrixIdentity4(m_entries.back().data());
}

void BoneMatrixStack::Multiply(const float* m) {
    float* top = m_entries.back().data();
    MatrixProduct4(top, top, m);
}
