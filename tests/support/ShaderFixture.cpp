/*
 * A GL test fixture that, on top of the window fixture, saves all GL attributes, captures engine
 * errors and warnings into two lists, and provides a scene and a scratch folder for shader files.
 * TearDown undoes SetUp in reverse order, and neither does anything of its own when the base
 * fixture skipped the test.
 */
#include "support/ShaderFixture.h"

#include <GL/gl.h>

#include <fstream>

#include "scene/EngineServices.h"
#include "scene/GLListCalls.h"
#include "scene/GLEntryPoints.h"
#include "scene/VRShaderProgram.h"

namespace qemtest {

const char* const ShaderFixture::kVertexSource = "void main() { gl_Position = gl_Vertex; }\n";
const char* const ShaderFixture::kFragmentSource =
    "uniform vec4 col;\n"
    "uniform vec3 tint;\n"
    "void main() { gl_FragColor = col * vec4(tint, 1.0); }\n";

// The list is a function-local static reached by name, so the capture-free handlers set in SetUp
// can append to it without any pointer to the fixture.
std::vector<std::string>& ShaderFixture::Errors() {
    static std::vector<std::string> errors;
    return errors;
}

std::vector<std::string>& ShaderFixture::Warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

void ShaderFixture::SetUp() {
    GlWindowFixture::SetUp();
    if (IsSkipped()) return;
    // Attributes pushed here are popped in TearDown, so GL state one test changes does not reach
    // the next. The lists are cleared so each test sees only its own messages.
    EngineGL::PushAttrib(GL_ALL_ATTRIB_BITS);
    Errors().clear();
    Warnings().clear();
    SetEngineErrorHandler([](const char* text) {
        Errors().push_back(text);
        return 0;
    });
    SetEngineWarningHandler([](const char* text) {
        Warnings().push_back(text);
        return 0;
    });
    scene = std::make_unique<VRScene>(60.0f, 0.1f, 1000.0f);
    folder = std::make_unique<ScratchFolder>();
}

void ShaderFixture::TearDown() {
    if (!IsSkipped()) {
        // Unbinds any shader program before the scene is released, but only when that entry point
        // was loaded.
        if (GLEntryPoints.glUseProgramObjectARB) GLEntryPoints.glUseProgramObjectARB(0);
        scene.reset();
        folder.reset();
        SetEngineErrorHandler(nullptr);
        SetEngineWarningHandler(nullptr);
        EngineGL::PopAttrib();
    }
    GlWindowFixture::TearDown();
}

std::string ShaderFixture::WriteFile(const std::string& name, const std::string& text) const {
    const std::string path = folder->Make(name);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Both matrices are the identity during the draw, so the quad's corners at -1 and 1 cover the
// whole viewport. The matrices are restored afterwards, but the three disabled capabilities stay
// off and the matrix mode ends as model-view.
void ShaderFixture::DrawQuad() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

}  // namespace qemtest
