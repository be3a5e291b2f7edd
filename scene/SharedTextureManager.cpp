/*
 * Keeps the single texture manager in a file-local pointer: it is made on first request once a GL
 * context answers, handed out or peeked at without making one, and dropped on request; releasing
 * an unlisted record first clears every unit slot still naming it.
 */
#include "SharedTextureManager.h"

#include <GL/gl.h>

#include <memory>

#include "scene/VRTextureManager.h"

namespace {

std::unique_ptr<VRTextureManager> g_shared;

}  // namespace

VRTextureManager* SharedTextureManager() {
    // Without a current context the GL answers no version.
    if (!g_shared && glGetString(GL_VERSION)) g_shared = std::make_unique<VRTextureManager>();
    return g_shared.get();
}

VRTextureManager* ExistingTextureManager() { return g_shared.get(); }

void EndSharedTextureManager() { g_shared.reset(); }

void ReleaseUnlistedTexture(VRTexture* texture) {
    if (!texture) return;
    if (VRTextureManager* manager = ExistingTextureManager())
        for (int32_t unit = 0; unit < kTextureUnits; ++unit)
            if (manager->BoundTexture(unit) == texture) manager->ClearBoundTexture(unit);
    texture->glName = 0;
    texture->removed = true;
    VRTextureRelease(texture);
}
