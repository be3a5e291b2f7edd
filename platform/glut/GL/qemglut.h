/* The engine's GLUT: freeglut's API as libqemglut.so exports it, with the
 * engine's window creation, which takes a borderless flag:
 *
 *   int glutCreateWindow(const char* title, unsigned char borderless);
 *   int __glutCreateWindowWithExit(const char* title, void (*exitFunction)(int),
 *                                  unsigned char borderless);
 *
 * A borderless window is a top-level window that asks the window manager for
 * no decorations (no title bar, no frame), as the engine's own window with
 * -b. Include this header in place of <GL/freeglut.h> or <GL/glut.h> (not
 * after them) and link with libqemglut.so (pkg-config qemengine). Every other
 * function and constant is freeglut's.
 *
 * Linkage: freeglut's own one-argument glutCreateWindow keeps its name in the
 * process, so that every other caller of it (freeglut itself, libraries
 * built against freeglut) still gets it. The two-argument function has a
 * linkage name of its own, "qemglutCreateWindow", which this header gives the
 * name glutCreateWindow in the caller's source. The font constants are read
 * from libqemglut.so too, so that a module needs no other GLUT library.
 */
#ifndef QEMGLUT_H
#define QEMGLUT_H

/* freeglut's declarations, its one-argument glutCreateWindow under a name
 * nothing uses. */
#define glutCreateWindow qemglutFreeglutCreateWindow_
#include <GL/freeglut.h>
#undef glutCreateWindow

#ifdef __cplusplus
extern "C" {
#endif

/* A top-level window as freeglut's glutCreateWindow makes it, without
 * decorations when borderless is not 0. Answers the GLUT window id. */
int glutCreateWindow(const char* title, unsigned char borderless) __asm__("qemglutCreateWindow");

/* Keeps the exit function and creates the window as glutCreateWindow. The
 * process has one C library, so freeglut's own exit already runs every
 * module's exit handlers; the function is kept, not called. */
int __glutCreateWindowWithExit(const char* title, void (*exitFunction)(int), unsigned char borderless);

/* freeglut's fonts, in the order of the constants below. */
extern void* const qemglutFonts[9];

#ifdef __cplusplus
}
#endif

#undef GLUT_STROKE_ROMAN
#undef GLUT_STROKE_MONO_ROMAN
#undef GLUT_BITMAP_9_BY_15
#undef GLUT_BITMAP_8_BY_13
#undef GLUT_BITMAP_TIMES_ROMAN_10
#undef GLUT_BITMAP_TIMES_ROMAN_24
#undef GLUT_BITMAP_HELVETICA_10
#undef GLUT_BITMAP_HELVETICA_12
#undef GLUT_BITMAP_HELVETICA_18
#define GLUT_STROKE_ROMAN (qemglutFonts[0])
#define GLUT_STROKE_MONO_ROMAN (qemglutFonts[1])
#define GLUT_BITMAP_9_BY_15 (qemglutFonts[2])
#define GLUT_BITMAP_8_BY_13 (qemglutFonts[3])
#define GLUT_BITMAP_TIMES_ROMAN_10 (qemglutFonts[4])
#define GLUT_BITMAP_TIMES_ROMAN_24 (qemglutFonts[5])
#define GLUT_BITMAP_HELVETICA_10 (qemglutFonts[6])
#define GLUT_BITMAP_HELVETICA_12 (qemglutFonts[7])
#define GLUT_BITMAP_HELVETICA_18 (qemglutFonts[8])

#endif /* QEMGLUT_H */
