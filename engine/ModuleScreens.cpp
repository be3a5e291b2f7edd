// What the module draws itself: the loading screen, the stopped screen and
// the fade.
#include "EngineModule.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include "scene/GLListCalls.h"
#include "scene/TextureGL.h"

// Covers the whole viewport in the background colour with opacity 1 - alpha: alpha 1 or above
// draws nothing, 0 hides the scene fully and 0.5 half. Identity projection and modelview make the
// corners at ±1 span the viewport exactly. Both matrices are pushed and popped, so the caller's
// view is unchanged afterwards.
void CVRModule3D::DrawFade(float alpha) {
    if (alpha >= 1.0f) return;
    if (alpha < 0.0f) alpha = 0.0f;
    // The attributes are popped only when this push succeeded, which keeps the attribute stack
    // balanced.
    const bool pushed = EngineGL::PushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Example: background (255, 128, 0) with alpha 0.25 gives the colour (1, 0.502, 0) at opacity
    // 0.75.
    glColor4f(m_background[0] / 255.0f, m_background[1] / 255.0f, m_background[2] / 255.0f, 1.0f - alpha);
    glBegin(GL_QUADS);
    glVertex3f(-1, 1, 0);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glEnd();
    EngineGL::Drew(4);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if (pushed) EngineGL::PopAttrib();
    // The current colour is not among the pushed attribute groups, so it is reset to white here
    // for whatever is drawn next.
    glColor4f(1, 1, 1, 1);
}

namespace {

// Width over height of the current viewport, for example 1280 by 720 giving 1.778. A height of
// zero or less gives 1, so gluPerspective never divides by zero.
double ViewportAspect() {
    GLint v[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, v);
    return v[3] > 0 ? static_cast<double>(v[2]) / v[3] : 1.0;
}

// One face of an axis box: the axis (0 x, 1 y, 2 z), its sign, the extent
// along it and across it.
void BoxFace(int axis, float sign, float along, float across, bool outline) {
    float corners[4][2] = {{-across, -across}, {across, -across}, {across, across}, {-across, across}};
    glBegin(outline ? GL_LINE_LOOP : GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        // Reversing the corner order on the negative face keeps every face wound the same way seen
        // from outside, so back-face culling removes only the inner sides.
        const int c = sign > 0 ? i : 3 - i;  // outward winding
        float p[3];
        p[axis] = sign * along;
        p[(axis + 1) % 3] = corners[c][0];
        p[(axis + 2) % 3] = corners[c][1];
        // Each corner maps to a corner of the 0..1 texture square, so a texture covers the face
        // once.
        glTexCoord2f(corners[c][0] > 0 ? 1.0f : 0.0f, corners[c][1] > 0 ? 1.0f : 0.0f);
        glVertex3fv(p);
    }
    glEnd();
    EngineGL::Drew(4);
}

// The stopped screen's bar, 0.6 wide, 2 high, 0.2 deep.
void DrawStoppedBar() {
    // All 24 vertices go into one GL_QUADS block. Each axis's pair of faces shares one colour, and
    // the corners keep one order for both signs, so the stopped screen draws the bar with culling
    // off.
    const float extent[3] = {0.3f, 1.0f, 0.1f};
    const float colours[3][3] = {{0.6f, 0, 0}, {0.7f, 0.2f, 0.2f}, {0.8f, 0, 0}};  // x, y, z faces
    glBegin(GL_QUADS);
    for (int axis = 0; axis < 3; ++axis) {
        glColor3fv(colours[axis]);
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (float sign : {1.0f, -1.0f}) {
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int i = 0; i < 4; ++i) {
                float p[3];
                p[axis] = sign * extent[axis];
                p[u] = corners[i][0] * extent[u];
                p[v] = corners[i][1] * extent[v];
                glVertex3fv(p);
            }
        }
    }
    glEnd();
    EngineGL::Drew(24);
}

}  // namespace

void CVRModule3D::DrawLoadingScreen(float alpha, float progress, float red, float green, float blue) {
    glClearColor(m_background[0] / 255.0f, m_background[1] / 255.0f, m_background[2] / 255.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(70.0, ViewportAspect(), 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -8);
    // One full turn every 6 seconds: 6000 ms times 0.06 is 360 degrees, so 1500 ms gives 90
    // degrees.
    const float angle = static_cast<float>(NowMs() % 6000) * 0.06f;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);

    // The progress bar appears only for a colour with some component above zero; black leaves the
    // screen with the cube alone.
    if (red + green + blue > 0) {
        glPushMatrix();
        glTranslatef(0, -4, 0);
        glLineWidth(1);
        glColor3f(0.5f, 0.5f, 0.5f);
        glBegin(GL_LINE_LOOP);
        glVertex3f(-4.1f, -0.2f, 0);
        glVertex3f(4.1f, -0.2f, 0);
        glVertex3f(4.1f, 0.2f, 0);
        glVertex3f(-4.1f, 0.2f, 0);
        glEnd();
        EngineGL::Drew(4);
        // From the given colour at the left to green at the right.
        const float mid[3] = {red * 0.5f, (green + 1.0f) * 0.5f, blue * 0.5f};
        glBegin(GL_QUADS);
        glColor3f(red, green, blue);
        glVertex3f(-4, -0.1f, 0);
        glColor3fv(mid);
        glVertex3f(0, -0.1f, 0);
        glVertex3f(0, 0.1f, 0);
        glColor3f(red, green, blue);
        glVertex3f(-4, 0.1f, 0);
        glColor3fv(mid);
        glVertex3f(0, -0.1f, 0);
        glColor3f(0, 1, 0);
        glVertex3f(4, -0.1f, 0);
        glVertex3f(4, 0.1f, 0);
        glColor3fv(mid);
        glVertex3f(0, 0.1f, 0);
        glEnd();
        EngineGL::Drew(8);
        // The part not reached yet is hidden in the background colour.
        glColor3ub(m_background[0], m_background[1], m_background[2]);
        // Progress 0 puts the cover's left edge at -4.03, hiding the whole bar; 0.5 puts it at 0,
        // and 1 at 4.03, where it has no width. At z 0.01 it lies in front of the bar.
        const float from = (1.0f - 2.0f * progress) * -4.03f;
        glBegin(GL_QUADS);
        glVertex3f(from, -0.15f, 0.01f);
        glVertex3f(4.03f, -0.15f, 0.01f);
        glVertex3f(4.03f, 0.15f, 0.01f);
        glVertex3f(from, 0.15f, 0.01f);
        glEnd();
        EngineGL::Drew(4);
        glPopMatrix();
    }

    glPushMatrix();
    glRotatef(45, 1, 0, 1);
    glRotatef(-angle, 0, 1, 0);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    const float colours[6][3] = {{1, 0, 0}, {0.5f, 0, 0}, {0, 1, 0}, {0, 0.5f, 0}, {0, 0, 1}, {0, 0, 0.5f}};
    // Face f lies on axis f / 2 with sign negative for odd f, so f = 3 is the negative y face.
    // Each axis has a bright and a dark colour. The faces sit 1.15 from the centre but are only 2
    // wide, leaving their edges apart.
    for (int f = 0; f < 6; ++f) {
        glColor3fv(colours[f]);
        BoxFace(f / 2, f % 2 ? -1.0f : 1.0f, 1.15f, 1.0f, false);
    }
    glDisable(GL_TEXTURE_2D);
    glLineWidth(2);
    glColor3f(0, 0, 0);
    // The same faces again as black outlines, with texturing off.
    for (int f = 0; f < 6; ++f) BoxFace(f / 2, f % 2 ? -1.0f : 1.0f, 1.15f, 1.0f, true);
    glDisable(GL_CULL_FACE);

    const float a = angle * 3.14159265f / 180.0f;
    // Each component runs from 0 to 2 as the cube turns; fixed-function GL clamps values above 1.
    glColor3f(std::sin(a) + 1, std::sin(a) + 1, std::sin(a + 0.8f) + 1);
    // Scaling these unit faces by 1.2 gives a wire cube of half-size 1.2, just outside the faces
    // at 1.15.
    glScalef(1.2f, 1.2f, 1.2f);
    glLineWidth(1);
    for (int f = 0; f < 6; ++f) BoxFace(f / 2, f % 2 ? -1.0f : 1.0f, 1.0f, 1.0f, true);
    glPopMatrix();

    // The fade is drawn last so that it covers the whole screen.
    DrawFade(alpha);
}

void CVRModule3D::DrawStoppedScreen() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(70.0, ViewportAspect(), 0.1, 100.0);
    // The active unit is the script's: one past the GL's texture
    // coordinates has no matrix.
    if (TextureGL::ActiveUnitHasMatrix()) {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }
    // Texture coordinate generation left on would change how the bar is drawn.
    for (GLenum coord : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}) glDisable(coord);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -8);
    // Zero means no list yet; once made, the list is reused on every later call.
    if (!m_stoppedList) {
        m_stoppedList = EngineGL::GenLists(1);
        // Inside a list compiled already (a script's left open) the bar is
        // drawn directly below and its list made at a later screen.
        if (m_stoppedList && EngineGL::NewList(m_stoppedList, GL_COMPILE)) {
            DrawStoppedBar();
            EngineGL::EndList();
        } else if (m_stoppedList) {
            EngineGL::DeleteLists(m_stoppedList, 1);
            m_stoppedList = 0;
        }
    }
    const auto bar = [this] {
        if (m_stoppedList)
            EngineGL::CallList(m_stoppedList);
        else
            DrawStoppedBar();
    };
    glScalef(3, 3, 3);
    // The same 6-second turn as the loading screen's cube.
    glRotatef(static_cast<float>(NowMs() % 6000) * 0.06f, 0, 1, 0);
    GLboolean stereo = GL_FALSE;
    glGetBooleanv(GL_STEREO, &stereo);
    // With a stereo buffer, each eye's back buffer is cleared and drawn with identical geometry;
    // the draw buffer returns to GL_BACK afterwards.
    for (int eye = 0; eye < (stereo ? 2 : 1); ++eye) {
        if (stereo) glDrawBuffer(eye == 0 ? GL_BACK_LEFT : GL_BACK_RIGHT);
        glClearColor(m_background[0] / 255.0f, m_background[1] / 255.0f, m_background[2] / 255.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLineWidth(2);
        glColor3f(0.8f, 0.8f, 0.8f);
        glBegin(GL_LINE_LOOP);
        glVertex3f(-1.1f, -1.1f, 0);
        glVertex3f(1.1f, -1.1f, 0);
        glVertex3f(1.1f, 1.1f, 0);
        glVertex3f(-1.1f, 1.1f, 0);
        glEnd();
        EngineGL::Drew(4);
        glPushMatrix();
        // The two bars at 45 and 135 degrees form a cross inside the square outline; after the
        // scale by 3 the square is 6.6 wide and each bar 6 long.
        glRotatef(45, 0, 0, 1);
        bar();
        glRotatef(90, 0, 0, 1);
        bar();
        glPopMatrix();
    }
    if (stereo) glDrawBuffer(GL_BACK);
}
