#include "platform/GLContextId.h"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace {

std::mutex g_sharesLock;
std::unordered_map<GLContextId, GLContextId> g_shares;  // context -> the one it shares with
std::atomic<void (*)(GLContextId)> g_observer{nullptr};
std::atomic<uint64_t> g_madeCurrent{1};

struct Current {
    GLContextId id = nullptr;
    uint64_t seen = 0;  // the g_madeCurrent it was asked at
};
thread_local Current t_current;

GLContextId AskCurrent() {
    if (GLXContext glx = glXGetCurrentContext()) return glx;
    const EGLContext egl = eglGetCurrentContext();
    return egl == EGL_NO_CONTEXT ? nullptr : egl;
}

}  // namespace

GLContextId CurrentGLContext() {
    const uint64_t now = g_madeCurrent.load(std::memory_order_acquire);
    Current& current = t_current;
    if (current.seen != now) {
        current.id = AskCurrent();
        current.seen = now;
    }
    return current.id;
}

void NoteGLContextMadeCurrent() { g_madeCurrent.fetch_add(1, std::memory_order_acq_rel); }

void NoteGLContextShares(GLContextId context, GLContextId with) {
    if (!context || !with || context == with) return;
    const std::lock_guard<std::mutex> lock(g_sharesLock);
    g_shares[context] = with;
}

GLContextId GLShareRoot(GLContextId context) {
    const std::lock_guard<std::mutex> lock(g_sharesLock);
    // A context shares with one made before it: the chain ends.
    for (auto found = g_shares.find(context); found != g_shares.end(); found = g_shares.find(context))
        context = found->second;
    return context;
}

void NoteGLContextEnded(GLContextId context) {
    if (!context) return;
    NoteGLContextMadeCurrent();
    if (auto observer = g_observer.load()) observer(context);
    const std::lock_guard<std::mutex> lock(g_sharesLock);
    GLContextId root = nullptr;
    if (const auto found = g_shares.find(context); found != g_shares.end()) {
        root = found->second;
        g_shares.erase(found);
    }
    // Those that shared with it share with what it shared with; when it
    // shared with none, the first of them is the others' root.
    for (auto& [member, with] : g_shares) {
        if (with != context) continue;
        if (!root) root = member;
        with = root;
    }
    for (auto it = g_shares.begin(); it != g_shares.end();)
        it = it->first == it->second ? g_shares.erase(it) : std::next(it);
}

void ObserveGLContextEnds(void (*observer)(GLContextId context)) { g_observer.store(observer); }
