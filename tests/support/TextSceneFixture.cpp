/*
 * Prepares a GL window test whose projection maps m_left..m_right and m_bottom..m_top onto the
 * window, with a scratch base folder and engine errors collected. TearDown undoes that setup only
 * when SetUp finished it, then tears down the window fixture.
 */
#include "support/TextSceneFixture.h"

#include <GL/gl.h>

#include "scene/EngineServices.h"
#include "scene/GLListCalls.h"
#include "scene/SharedTextureManager.h"
#include "support/ZipWriter.h"

namespace qemtest {

// Shared by every test and cleared in each SetUp.
std::vector<std::string> TextSceneFixture::errors;

namespace {

int CaptureError(const char* text) {
    TextSceneFixture::errors.emplace_back(text);
    return 0;
}

int Quiet(const char*) { return 0; }

}  // namespace

void TextSceneFixture::SetUp() {
    GlWindowFixture::SetUp();
    // When the window fixture skipped the test, nothing here is set up and prepared is not set.
    if (IsSkipped()) return;
    // Paired with the PopAttrib in TearDown, so tests leave no GL state behind.
    EngineGL::PushAttrib(GL_ALL_ATTRIB_BITS);
    SetBaseDirectory(scratch.Path().c_str());
    errors.clear();
    SetEngineErrorHandler(CaptureError);
    SetEngineWarningHandler(Quiet);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(m_left, m_right, m_bottom, m_top, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    prepared = true;
}

void TextSceneFixture::TearDown() {
    if (prepared) {
        EndSharedTextureManager();
        SetBaseDirectory("");
        SetEngineErrorHandler(nullptr);
        SetEngineWarningHandler(nullptr);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        EngineGL::PopAttrib();
    }
    GlWindowFixture::TearDown();
}

void TextSceneFixture::Write(const std::string& name, const std::string& bytes) {
    WriteFile(scratch.Make(name), bytes);
}

RgbPixel TextSceneFixture::At(float x, float y) const {
    // x = m_left maps to column 0 and x = m_right to kWidth; int() truncates toward zero.
    return ReadPixel(int((x - m_left) / (m_right - m_left) * kWidth),
                     int((y - m_bottom) / (m_top - m_bottom) * kHeight));
}

}  // namespace qemtest
