// Reading back what a mesh draw left in the test window.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>

#include "support/GlWindowFixture.h"

namespace meshtest {

// The window pixel where the point (in the current model-view) lands.
inline qemtest::RgbPixel PixelAt(float x, float y, float z) {
    double mv[16], pr[16], wx, wy, wz;
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    gluProject(x, y, z, mv, pr, vp, &wx, &wy, &wz);
    return qemtest::GlWindowFixture::ReadPixel(static_cast<int>(wx), static_cast<int>(wy));
}

}  // namespace meshtest
