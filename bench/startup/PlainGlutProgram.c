/* The yardstick of the start-up benchmark: the least a GLUT program does to
 * show something, a 640 x 480 double-buffered window and one frame drawn in
 * it, after which it says so and ends. */
#include <GL/freeglut.h>
#include <stdio.h>
#include <stdlib.h>

static void Display(void) {
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
    glFinish();
    fputs("FRAME\n", stdout);
    fflush(stdout);
    exit(0);
}

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(640, 480);
    glutCreateWindow("plain");
    glutDisplayFunc(Display);
    glutMainLoop();
    return 0;
}
