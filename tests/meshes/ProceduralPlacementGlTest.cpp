// The column and the cross vault place their parts with matrices computed
// on the CPU; built through the GL model-view stack instead (under some
// other model-view matrix) they come out the same, and the stack is left as
// it was found.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "meshes/procedural/Colonnab.h"
#include "meshes/procedural/Loggiata.h"
#include "meshes/procedural/ShapePlacement.h"
#include "support/GlWindowFixture.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

using qemtest::GlWindowFixture;

class GlShapePlacement : public ShapePlacement {
public:
    void Push() override { glPushMatrix(); }
    void Pop() override { glPopMatrix(); }
    void LoadIdentity() override { glLoadIdentity(); }
    void Translate(float x, float y, float z) override { glTranslatef(x, y, z); }
    void Rotate(float angle, float x, float y, float z) override { glRotatef(angle, x, y, z); }
    void Read(float* out) override { glGetFloatv(GL_MODELVIEW_MATRIX, out); }
};

class ProceduralPlacementGl : public GlWindowFixture {};

void ExpectClose(const std::vector<float>& gl, const std::vector<float>& cpu) {
    ASSERT_EQ(gl.size(), cpu.size());
    ASSERT_FALSE(cpu.empty());
    for (size_t k = 0; k < cpu.size(); ++k) ASSERT_NEAR(gl[k], cpu[k], 1e-5f) << k;
}

TEST_F(ProceduralPlacementGl, ColumnAndVaultMatchTheGlStack) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(3, -2, 5);
    glRotatef(33, 1, 2, 0.5f);
    float before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    GlShapePlacement gl;

    Colonnab cpuColumn(1.0f, 3.0f, 1, 7), glColumn(1.0f, 3.0f, 1, 7);
    cpuColumn.Build(nullptr);
    glColumn.Build(nullptr, &gl);
    ExpectClose(glColumn.positions, cpuColumn.positions);
    ExpectClose(glColumn.normals, cpuColumn.normals);

    Loggiata cpuVault(1.0f, 1.5f, 6), glVault(1.0f, 1.5f, 6);
    cpuVault.Build(nullptr);
    glVault.Build(nullptr, &gl);
    ExpectClose(glVault.positions, cpuVault.positions);
    ExpectClose(glVault.normals, cpuVault.normals);

    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(after[k], before[k]) << k;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
