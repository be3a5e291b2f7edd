// Shader passes over the test window: state commands around a pass, user
// and built-in rows, timers on the test's clock, sampler units, and the
// model-matrix uniforms with their cached inverse.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <string>

#include "platform/MillisecondClock.h"
#include "scene/GLEntryPoints.h"
#include "scene/SharedTextureManager.h"
#include "scene/ShaderPass.h"
#include "support/ShaderFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The time TestClock reports; the timer test sets it by hand, so every step depends only on the
// assignments in the test and not on real time.
uint32_t clockNow = 0;
// Installed with SetMillisecondSource and removed again in TearDown, so only the test that
// installs it reads clockNow.
uint32_t TestClock() { return clockNow; }

// Each declared uniform feeds gl_FragColor, so the compiler keeps it active and it has a location
// to query. The 0.0001 factor keeps the drawn colour within rounding of col.
const char* const kPassFragment =
    "uniform vec4 col;\n"
    "uniform mat4 ModelMatrix;\n"
    "uniform mat4 ModelMatrixT;\n"
    "uniform mat4 invMatrixObj;\n"
    "uniform vec3 cameraPosition_obj;\n"
    "uniform float timer0;\n"
    "uniform sampler2D tex;\n"
    "void main() {\n"
    "  vec4 any = ModelMatrix[0] + ModelMatrixT[0] + invMatrixObj[0] + vec4(cameraPosition_obj, timer0)\n"
    "           + texture2D(tex, vec2(0.5));\n"
    "  gl_FragColor = col + 0.0001 * any;\n"
    "}\n";

class ShaderPassTest : public ShaderFixture {
protected:
    // A skipped fixture returns before compiling, so program stays null and no test body should
    // rely on it.
    void SetUp() override {
        ShaderFixture::SetUp();
        if (IsSkipped()) return;
        // The third argument asks the library for a custom program built from the two source
        // strings rather than from files.
        program = SharedShaderLibrary().GetProgram(kVertexSource, kPassFragment, true);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override {
        // The millisecond source is reset before the base teardown, so no later test reads the
        // stale TestClock.
        SetMillisecondSource(nullptr);
        ShaderFixture::TearDown();
    }

    // Reads n floats of a uniform back from the linked program. n must be at least the uniform's
    // component count, because the GL writes that many floats into the vector.
    std::vector<float> Uniform(const char* name, int n) {
        std::vector<float> v(static_cast<size_t>(n));
        GLEntryPoints.glGetUniformfvARB(program->Handle(), program->GetUniformLocation(name), v.data());
        return v;
    }

    static GLint Integer(GLenum what) {
        GLint v = 0;
        glGetIntegerv(what, &v);
        return v;
    }

    // A pointer into the shared shader library. The tests never delete it, and after
    // SharedShaderLibrary().Clear() it no longer names a live program for a pass.
    VRShaderProgram* program = nullptr;
};

}  // namespace

// The pass's uniform list and state list are moved into the pass list below, so the test reaches
// them afterwards only through the pass it gets back.
TEST_F(ShaderPassTest, StatesAroundAPassAndItsColour) {
    auto uniforms = std::make_unique<ShaderUniformList>();
    const float col[4] = {0.25f, 0.5f, 0.75f, 1};
    // The row gets a type from a named type and a value, so it counts as set at once (row 0
    // below).
    uniforms->AddUniform("col", UniformTypeFromName("vec4f"), col, nullptr);
    const float gl[4] = {1, 1, 1, 1};
    // gl_Color is a built-in row. Even with a value passed here, it stays unset until SetValue is
    // called.
    uniforms->AddUniform("gl_Color", GL_FLOAT_VEC4_ARB, gl, nullptr);
    auto states = std::make_unique<GLStateList>();
    const float blend[1] = {GL_BLEND}, func[2] = {770.9f, 771}, cull[1] = {GL_CULL_FACE};
    states->Add("glEnable", blend);
    states->Add("glBlendFunc", func);
    states->Add("glEnable", cull);
    // glScissor is not a command the list knows. It keeps a row that prints as "0" with no
    // arguments.
    states->Add("glScissor", cull);
    // Each row prints its command followed by its arguments truncated to int, each argument
    // followed by a blank, and the row ends in CRLF.
    EXPECT_EQ(states->ToText(), "glEnable 3042 \r\nglBlendFunc 770 771 \r\nglEnable 2884 \r\n0 \r\n");

    // Built-in rows wait for a value of their own.
    EXPECT_TRUE(uniforms->Row(0).set);
    EXPECT_FALSE(uniforms->Row(1).set);
    EXPECT_TRUE(uniforms->SetValue("gl_Color", gl));
    EXPECT_TRUE(uniforms->Row(1).set);
    // SetValue on a name that has no row reports false and changes nothing.
    EXPECT_FALSE(uniforms->SetValue("absent", gl));

    ShaderPassList passes;
    passes.AddPass(program, std::move(uniforms), std::move(states));
    ShaderPass& pass = *passes.Pass(0);
    // The depth is recorded first, so the push made by the pass and the pop that undoes it can be
    // checked against it.
    const GLint depth = Integer(GL_ATTRIB_STACK_DEPTH);
    // Both states are turned off before applying, so the pass's glEnable rows make a visible
    // change.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    ASSERT_TRUE(ApplyShaderPass(pass));
    // Applying the pass pushes two attribute-stack levels, and EndShaderPass pops both.
    EXPECT_EQ(Integer(GL_ATTRIB_STACK_DEPTH), depth + 2);
    EXPECT_EQ(Integer(GL_BLEND_SRC), 770);
    DrawQuad();
    EndShaderPass(pass);
    EXPECT_EQ(Integer(GL_ATTRIB_STACK_DEPTH), depth);
    // Blending is back off after the pass, as it was before ApplyShaderPass.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);
    // The expected bytes are col × 255, rounded: 0.25 gives 63.75 → 64, 0.5 gives 127.5 → 128,
    // 0.75 gives 191.25 → 191. The tolerance of 1 covers rounding and the 0.0001 term.
    const RgbPixel px = ReadPixel(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(px.r, 64, 1);
    EXPECT_NEAR(px.g, 128, 1);
    EXPECT_NEAR(px.b, 191, 1);

    // A pass whose program is gone applies nothing.
    SharedShaderLibrary().Clear();
    EXPECT_FALSE(ApplyShaderPass(pass));
    // Index 1 is past the single pass in the list, so ReplacePass refuses it. In the same way,
    // GetGLStates(3) finds no pass and gives null.
    EXPECT_FALSE(passes.ReplacePass(1, nullptr, nullptr, nullptr));
    EXPECT_EQ(passes.GetGLStates(3), nullptr);
}

TEST_F(ShaderPassTest, TimersStepOnlyAfterTenMilliseconds) {
    // From here on, the pass reads time from clockNow, which starts at 50000 so the time base
    // cannot be mistaken for zero.
    SetMillisecondSource(TestClock);
    clockNow = 50000;
    ShaderPassList passes;
    auto uniforms = std::make_unique<ShaderUniformList>();
    const float half = 0.5f;
    // The stored 0.5 is the amount the timer grows per step. The values in the table below go 0 →
    // 0.5 → 1.0.
    uniforms->AddUniform("timer0", GL_FLOAT, &half, nullptr);
    passes.AddPass(program, std::move(uniforms), nullptr);
    ShaderPass& pass = *passes.Pass(0);
    // The first pass sets the time base; then steps 5, 15, 20 and 26 ms
    // after it: only the second and the last come 10 ms after a step.
    const struct {
        uint32_t at;
        float value;
    } steps[] = {{0, 0}, {5, 0}, {15, 0.5f}, {20, 0.5f}, {26, 1.0f}};
    uint32_t base = 0;
    for (const auto& step : steps) {
        clockNow = 50000 + step.at;
        ApplyShaderPass(pass);
        if (step.at == 0) base = clockNow;
        // The value is checked both in the list and in the uniform actually sent to the GL, so a
        // step that is computed but never sent fails.
        EXPECT_EQ(pass.uniforms->TimerValue(0), step.value) << step.at;
        EXPECT_EQ(Uniform("timer0", 1)[0], step.value) << step.at;
        EndShaderPass(pass);
    }
    EXPECT_EQ(base, 50000u);
}

TEST_F(ShaderPassTest, SamplersBindTheirUnitTruncated) {
    VRTextureManager* manager = SharedTextureManager();
    ASSERT_NE(manager, nullptr);
    // A 4 × 4 RGB buffer of 48 bytes, all set to 200, handed to the texture manager as a texture
    // named "t".
    auto* pixels = static_cast<uint8_t*>(std::malloc(4 * 4 * 3));
    std::memset(pixels, 200, 4 * 4 * 3);
    VRTexture* texture = manager->CreateTextureFromBuffer("t", pixels, 4, 4, 3, kTexNoMipmaps, 0, 0);
    ASSERT_NE(texture, nullptr);

    ShaderPassList passes;
    auto uniforms = std::make_unique<ShaderUniformList>();
    const float unit = 2.7f;
    uniforms->AddUniform("tex", UniformTypeFromName("sampler2D"), &unit, texture);
    const float col[4] = {0, 0, 0, 1};
    uniforms->AddUniform("col", GL_FLOAT_VEC4_ARB, col, nullptr);
    passes.AddPass(program, std::move(uniforms), nullptr);
    ShaderPass& pass = *passes.Pass(0);

    float out[4];
    std::string text;
    // For a sampler row, GetValue returns the texture's name in text and the stored float in out.
    ASSERT_TRUE(pass.uniforms->GetValue("tex", out, text));
    EXPECT_EQ(text, "t");
    EXPECT_EQ(out[0], 2.7f);

    ASSERT_TRUE(ApplyShaderPass(pass));
    GLint bound = -1;
    GLEntryPoints.glGetUniformivARB(program->Handle(), program->GetUniformLocation("tex"), &bound);
    EXPECT_EQ(bound, 2);
    // GL_TEXTURE_BINDING_2D reports the active unit, so unit 2 is selected before querying it.
    GLEntryPoints.glActiveTextureARB(GL_TEXTURE2);
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_TEXTURE_BINDING_2D)), texture->glName);
    EndShaderPass(pass);
    // After the pass ends, unit 2 no longer has 2D texturing enabled. Unit 0 is then made active
    // again so later GL calls act on it.
    GLEntryPoints.glActiveTextureARB(GL_TEXTURE2);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLEntryPoints.glActiveTextureARB(GL_TEXTURE0);

    // Only samplers take a texture; a file that is not there is reported.
    EXPECT_FALSE(passes.SetPassTexture(0, "col", "x.png", 0));
    EXPECT_FALSE(passes.SetPassTexture(0, "absent", "x.png", 0));
    const std::string missing = folder->Path() + "none.png";
    // Errors are cleared first, so back() can only be the message from this call. The call still
    // returns true for the sampler row.
    Errors().clear();
    EXPECT_TRUE(passes.SetPassTexture(0, "tex", missing.c_str(), 0));
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors().back(), "Texture not found: " + missing);
    // Ends the shared texture manager that this test obtained at its start.
    EndSharedTextureManager();
}

TEST_F(ShaderPassTest, ModelMatrixRowsAndTheCachedInverse) {
    ShaderPassList passes;
    auto uniforms = std::make_unique<ShaderUniformList>();
    // Rows passed no value (null) are filled from the scene's state when the pass is applied.
    for (const char* name : {"ModelMatrix", "ModelMatrixT", "invMatrixObj"})
        uniforms->AddUniform(name, GL_FLOAT_MAT4_ARB, nullptr, nullptr);
    uniforms->AddUniform("cameraPosition_obj", GL_FLOAT_VEC3_ARB, nullptr, nullptr);
    // Names of built-in values map to fixed nonzero auto codes. The numbers are checked exactly as
    // the code's table gives them.
    EXPECT_EQ(uniforms->Row(0).autoCode, 72);
    EXPECT_EQ(uniforms->Row(3).autoCode, 66);
    passes.AddPass(program, std::move(uniforms), nullptr);
    ShaderPass& pass = *passes.Pass(0);

    // A translation by (1, 2, 3), column-major.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    SetCurrentModelMatrix(m);
    // The count is taken before applying. Two applies with no new matrix between them must invert
    // only once, because the inverse is cached.
    const uint64_t before = ModelMatrixInversions();
    ASSERT_TRUE(ApplyShaderPass(pass));
    EndShaderPass(pass);
    ASSERT_TRUE(ApplyShaderPass(pass));
    EXPECT_EQ(ModelMatrixInversions(), before + 1);

    EXPECT_EQ(Uniform("ModelMatrix", 16), std::vector<float>(m, m + 16));
    // The transpose moves the translation into the last row: t[3] = m[12] = 1, t[7] = m[13] = 2,
    // and t[12] = m[3] = 0.
    const std::vector<float> t = Uniform("ModelMatrixT", 16);
    EXPECT_EQ(t[3], 1);
    EXPECT_EQ(t[7], 2);
    EXPECT_EQ(t[12], 0);
    const std::vector<float> inv = Uniform("invMatrixObj", 16);
    // The inverse of a translation by (1, 2, 3) is a translation by (−1, −2, −3). In column-major
    // order that appears at indices 12 to 14.
    EXPECT_EQ(inv[12], -1);
    EXPECT_EQ(inv[14], -3);
    // The scene's first camera stands at the origin: (-1, -2, -3) in the
    // model's space.
    EXPECT_EQ(Uniform("cameraPosition_obj", 3), (std::vector<float>{-1, -2, -3}));
    EndShaderPass(pass);

    // Setting the same values again still makes the cache stale, so the next apply inverts a
    // second time.
    SetCurrentModelMatrix(m);
    ApplyShaderPass(pass);
    EndShaderPass(pass);
    EXPECT_EQ(ModelMatrixInversions(), before + 2);
}

TEST(ShaderPassTables, NamesAndArgumentCounts) {
    // Names are looked up exactly as written. "Timer0", with a capital letter, has no code and
    // gives 0; "glenable" likewise has no argument count.
    EXPECT_EQ(UniformAutoCode("lightPosition2"), 57);
    EXPECT_EQ(UniformAutoCode("lightPosition3_obj"), 71);
    EXPECT_EQ(UniformAutoCode("timer4"), 65);
    EXPECT_EQ(UniformAutoCode("Timer0"), 0);
    EXPECT_EQ(GLParamArgCount("glBlendFunc"), 2);
    EXPECT_EQ(GLParamArgCount("glenable"), 0);
    // Counts are looked up by command index here: index 2 takes one argument and index 4 none.
    EXPECT_EQ(GLStateCommandArgCount(2), 1);
    EXPECT_EQ(GLStateCommandArgCount(4), 0);
    // Only names with the f suffix are known, so "vec3" gives type 0. Type 0 still counts as one
    // component, while mat3f counts 3 × 3 = 9.
    EXPECT_EQ(UniformTypeFromName("vec3"), 0u);
    EXPECT_EQ(UniformTypeComponentCount(UniformTypeFromName("mat3f")), 9);
    EXPECT_EQ(UniformTypeComponentCount(0), 1);
    EXPECT_TRUE(IsSamplerType(GL_SAMPLER_CUBE_SHADOW_EXT));
    EXPECT_FALSE(IsSamplerType(GL_FLOAT));

    // Arguments no int holds (a model file's numbers) become INT32_MIN.
    GLStateList states;
    // 7e17 is beyond the int range and NaN has no int value, so both are written as −2147483648.
    const float huge[2] = {7e17f, std::nanf("")};
    states.Add("glBlendFunc", huge);
    EXPECT_EQ(states.ToText(), "glBlendFunc -2147483648 -2147483648 \r\n");
}

}  // namespace QEM_UNITY_ID
}  // namespace
