// The GL context current on a thread, as an identity, and which contexts
// share their display lists: what the engine follows of the GL's state is
// kept for each context, its lists for each group of contexts that share
// them. A context made to share with another (a p-buffer's) says so here,
// and every context the engine ends says that it ended.
#pragma once

using GLContextId = const void*;

// The context current on the calling thread (GLX or EGL); null when none.
// Asked of GLX or EGL once after each NoteGLContextMadeCurrent (a
// question the GL library answers in some hundred instructions), and
// kept for the thread until the next.
GLContextId CurrentGLContext();
// Some thread may have made another context current: every code that
// makes one current (p-buffers, offscreen contexts, the window, a turn of
// the main loop or of GTK's) says so.
void NoteGLContextMadeCurrent();

// `context` shares display lists and textures with `with` (from its
// creation until it ends).
void NoteGLContextShares(GLContextId context, GLContextId with);
// The context at the root of the group `context` shares with (itself when
// it shares with none).
GLContextId GLShareRoot(GLContextId context);

// The engine ends `context`: the observer (one, set once) forgets what it
// kept of it. Called before the context is destroyed, on its thread.
void NoteGLContextEnded(GLContextId context);
void ObserveGLContextEnds(void (*observer)(GLContextId context));
