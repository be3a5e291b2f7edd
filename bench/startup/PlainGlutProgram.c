/* The yardstick of the start-up benchmark: the least a GLUT program does to
 * show something, a 640 x 480 double-buffered window and one frame drawn in
 * it, after which it says so and ends.
 * With the argument "quad" it draws, in every frame, one blended quad over
 * the cleared window (the least drawing there is: its first draw brings in
 * the renderer's code for it), and says so after as many frames as qem idles
 * through before its memory is taken; then it ends. */
#include <GL/freeglut.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int g_quadFrames; /* 0: clear only, once */

static void Display(void) {
    static int frames;
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (g_quadFrames) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1.0f, 0.0f, 0.0f, 0.5f);
        glBegin(GL_QUADS);
        glVertex3f(-0.5f, 0.5f, 0.0f);
        glVertex3f(-0.5f, -0.5f, 0.0f);
        glVertex3f(0.5f, -0.5f, 0.0f);
        glVertex3f(0.5f, 0.5f, 0.0f);
        glEnd();
    }
    glutSwapBuffers();
    glFinish();
    if (++frames < g_quadFrames) {
        glutPostRedisplay();
        return;
    }
    fputs("FRAME\n", stdout);
    fflush(stdout);
    exit(0);
}

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    if (argc > 1 && strcmp(argv[1], "quad") == 0) g_quadFrames = IDLE_FRAMES;
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(640, 480);
    glutCreateWindow("plain");
    glutDisplayFunc(Display);
    glutMainLoop();
    return 0;
}
