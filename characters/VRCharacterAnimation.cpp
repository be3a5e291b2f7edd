// Posing a character from its tracks, the plain, relative and animated
// draws, one component's draw, the hidden marks, mesh hiding and the rest
// pose.
#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "characters/VRCharacter.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/ModelViewScope.h"
#include "scene/VRCamera.h"
#include "scene/VRScene.h"

namespace {

// Sampled rotation keys hold their angle in radians, and SetFrame and SetFrameRel multiply by this
// constant to get the degrees that SetRotation takes.
constexpr double kDegreesPerRadian = 57.29577951308232;

// Visits the id of every node below `node` that names a component, each
// after the nodes below it, children in order (a post-order walk); nodes
// of other ids end the walk there. An explicit stack, so that no tree is
// too deep.
template <class Visit>
void BelowInPostOrder(const VRObj& node, int32_t n, Visit visit) {
    // Each node goes on the stack twice in effect: first unexpanded, and again on top with
    // expanded set after all its descendants have been visited and popped.
    struct Entry {
        const VRObj* node;
        bool expanded;
    };
    std::vector<Entry> pending;
    auto expand = [&](const VRObj& at) {
        // Children are pushed last to first, so the first child ends on top of the stack and is
        // visited first.
        for (int32_t c = at.childCount - 1; c >= 0; --c) {
            const VRObj* child = at.children[c];
            // A null child or one whose id is outside 0..n-1 is never pushed, so nothing below it
            // is visited either.
            if (child && child->id >= 0 && child->id < n) pending.push_back({child, false});
        }
    };
    expand(node);
    while (!pending.empty()) {
        // This reference can dangle once expand pushes and the vector grows, so the expanded flag
        // is set before expand is called and `e` is not used after it.
        Entry& e = pending.back();
        if (e.expanded) {
            visit(e.node->id);
            pending.pop_back();
            continue;
        }
        e.expanded = true;
        expand(*e.node);
    }
}

}  // namespace

// --- Posing ------------------------------------------------------------------

int32_t VRCharacter::CheckFrame(int32_t frame) const {
    // Frames -1 through frameCount pass. The result is -1 on error, 0 for frame -1 and 1
    // otherwise, and callers return it unless it is 1, so frame -1 poses nothing.
    if (frame > frameCount || frame < -1) {
        ReportError("The specified frame number is greater than the total number of frames", nullptr);
        return -1;
    }
    return frame == -1 ? 0 : 1;
}

// Sets each component's position, rotation and scale absolutely from its track at frame f. A
// channel with no keys, or whose key lookup fails, keeps its current value.
int32_t VRCharacter::SetFrame(int32_t f) {
    const int32_t check = CheckFrame(f);
    if (check <= 0) return check;
    for (int32_t i = 0; i < Components(); ++i) {
        const VRAnimTrack& t = tracks[size_t(i)];
        VRObj& node = components[size_t(i)];
        if (t.positionCount > 0) {
            float p[3];
            if (t.positionKind == kKeysSampled) {
                // Sampled keys use the same (x, z, -y) order as keyframe files, so key (1, 2, 3)
                // places the node at (1, -3, 2).
                if (const float* k = t.SampledPosition(f)) node.SetPosition(k[0], -k[2], k[1]);
            } else if (t.positionKind == kKeysBezier && t.GetBezierPosition(f, p) == 0) {
                // Keyframe files store (x, z, -y); skeleton files as drawn.
                if (typeCode == kCharacterAam)
                    node.SetPosition(p[0], -p[2], p[1]);
                else if (typeCode == kCharacterAsf)
                    node.SetPosition(p);
            }
        }
        if (t.rotationCount > 0) {
            float r[16];
            if (t.rotationKind == kKeysSampled) {
                // The axis is k[0..2] and the negated angle is in k[3]. For example, 1.5708
                // radians becomes -90 degrees.
                if (const float* k = t.SampledRotation(f))
                    node.SetRotation(float(-k[3] * kDegreesPerRadian), k[0], k[1], k[2]);
            } else if (t.rotationKind == kKeysEuler) {
                // Euler keys produce a full 4x4 matrix rather than an axis and angle.
                if (t.GetEulerRotation(f, r, 0) == 0) node.SetRotationMatrix(r);
            } else if (t.GetRotation(f, r) == 0) {
                node.SetRotation(r[3], r[0], r[1], r[2]);
            }
        }
        if (t.scaleCount > 0) {
            float s[3];
            if (t.scaleKind == kKeysSampled) {
                // Sampled scale is read from entries 4 to 6 of the key.
                if (const float* k = t.SampledScale(f)) node.SetScale(k[4], k[5], k[6]);
            } else if (t.scaleKind == kKeysBezier && t.GetBezierScale(f, s) == 0 &&
                       (typeCode == kCharacterAam || typeCode == kCharacterAsf)) {
                node.SetScale(s[0], s[1], s[2]);
            }
        }
    }
    return 0;
}

// Rotations are set absolutely, but positions move the root by the change since frame f-1, so
// repeated calls walk the character forward.
int32_t VRCharacter::SetFrameRel(int32_t f) {
    const int32_t check = CheckFrame(f);
    if (check <= 0) return check;
    for (int32_t i = 0; i < Components(); ++i) {
        const VRAnimTrack& t = tracks[size_t(i)];
        VRObj& node = components[size_t(i)];
        if (t.rotationCount > 0) {
            float r[4];
            if (t.rotationKind == kKeysSampled) {
                if (const float* k = t.SampledRotation(f))
                    node.SetRotation(float(-k[3] * kDegreesPerRadian), k[0], k[1], k[2]);
            } else if (t.GetRotation(f, r) == 0) {
                node.SetRotation(r[3], r[0], r[1], r[2]);
                // A non-sampled rotation on component 0 records f here, which makes the position
                // step below skip this frame.
                if (i == 0) lastRootMotionFrame = f;
            }
        }
        // Frame 0 has no earlier frame to subtract. Because lastRootMotionFrame is set to f at the
        // end of this iteration, only the first component that reaches this point each frame can
        // move the root.
        if (t.positionCount <= 0 || f <= 0 || f == lastRootMotionFrame) continue;
        // The change from the frame before, in the file's axes for sampled
        // keys; none when either frame has no position.
        float delta[4] = {0, 0, 0, 1};
        bool moved = false;
        if (t.positionKind == kKeysSampled) {
            const float* k1 = t.SampledPosition(f);
            const float* k0 = t.SampledPosition(f - 1);
            if (k1 && k0) {
                // Uses the same axis swap as SetFrame. For example, k0 = (0, 0, 0) and k1 = (1, 2,
                // 3) give a delta of (1, -3, 2).
                delta[0] = k1[0] - k0[0], delta[1] = k0[2] - k1[2], delta[2] = k1[1] - k0[1];
                moved = true;
            }
        } else if (t.positionKind == kKeysBezier) {
            float p1[3], p0[3];
            if (t.GetBezierPosition(f, p1) == 0 && t.GetBezierPosition(f - 1, p0) == 0) {
                for (int k = 0; k < 3; ++k) delta[k] = p1[k] - p0[k];
                moved = true;
            }
        }
        if (moved) {
            float rotation[16], turned[4];
            // The delta is turned by the root's current rotation, so the step follows the way the
            // root is facing.
            root->GetRotationMatrix(rotation);
            MatrixMultiplyVector4(rotation, delta, turned);
            root->Translate(turned[0], turned[1], turned[2]);
        }
        lastRootMotionFrame = f;
    }
    return 0;
}

// --- Drawing -----------------------------------------------------------------

int32_t VRCharacter::Draw(int32_t flags) {
    // Draws the current pose as it stands and does not touch any frame.
    root->Draw(flags, 0, 0);
    return 0;
}

int32_t VRCharacter::DrawRel(int32_t frame, int32_t flags) {
    // The return from SetFrameRel is ignored, so a bad frame still draws the unchanged pose.
    SetFrameRel(frame);
    root->Draw(flags, 0, 0);
    return 0;
}

int32_t VRCharacter::DrawAbs(int32_t f, int32_t flags) {
    // Frames below -1 go to CheckFrame only to report the error and return -1.
    if (f < -1) return CheckFrame(f);
    if (f >= 0) {
        // A damaged source may count no frames: drawn as without one.
        if (frameCount <= 0)
            f = -1;
        else if (f >= frameCount)
            f %= frameCount;
    }
    if (f != -1 && frameCount == 1) {
        ReportWarning("The character has no animation frames", nullptr);
        f = -1;
    }
    const int32_t n = Components();
    // The visibility loops start at component 0 for keyframe files and at 1 for the other types.
    const int32_t first = typeCode == kCharacterAam ? 0 : 1;
    if (typeCode == kCharacterAam && f != lastDrawnFrame) translucentCount = 0;
    // Hiding, marking and the translucent second pass run for any real frame, or at rest only when
    // transparencyFlag is set.
    const bool passes = f != -1 || transparencyFlag;
    const bool forced = (flags & kDrawForceUpdate) != 0;
    auto addTranslucent = [&](int32_t j) {
        if (translucentCount < n) translucentList[size_t(translucentCount++)] = j;
    };

    // Keyframe characters are re-posed on every call, other types only when the frame changes.
    // kDrawForceUpdate re-poses regardless but skips the material and opacity resets.
    if (((typeCode == kCharacterAam || f != lastDrawnFrame) && passes) || forced) {
        translucentCount = 0;
        SetFrame(f);
        if (!forced) root->ModulateMaterials(1, 1, 1, 1);
        for (int32_t j = 0; j < n; ++j) {
            VRNewMesh* mesh = LinkedMesh(j);
            if (!mesh) continue;
            const VRAnimTrack& t = tracks[size_t(j)];
            VRObj& node = components[size_t(j)];
            if (!forced) {
                float opacity = 0;
                // With no opacity keys, ApplyTransparency receives 0.
                if (t.opacityCount > 0) t.GetOpacity(f, &opacity);
                node.ApplyTransparency(opacity);
            }
            int32_t cls;
            if (typeCode == kCharacterAam) {
                cls = mesh->CheckTransparency(0);
                float v;
                // A visibility key of exactly 0 overrides whatever class the mesh reported.
                if (t.GetVisibility(f, &v) == 0 && v == 0.0f) cls = kComponentInvisible;
            } else {
                cls = mesh->CheckTransparency(1);
            }
            transparencyClasses[size_t(j)] = cls;
            if (cls == kComponentTranslucent) addTranslucent(j);
            float rgb[3];
            // A diffuse of -1 in any channel means no colour is set for this frame.
            if (t.GetDiffuse(f, &rgb[0], &rgb[1], &rgb[2]) == 0 && rgb[0] != -1.0f && rgb[1] != -1.0f &&
                rgb[2] != -1.0f && mesh->materials) {
                // Keyframe files name the material by the first subset of
                // the component's mesh; the others colour material 0.
                int32_t index = 0;
                if (typeCode == kCharacterAam) {
                    const VRNewMesh* own = ComponentMesh(j);
                    // -1 is used when the component's own mesh is missing or has no subsets, and
                    // the Material lookup then decides whether anything is coloured.
                    index = own && own->SubsetCount() > 0 ? own->subsets[0].materialIndex : -1;
                }
                if (VRMaterial* material = mesh->Material(index)) {
                    std::memcpy(material->diffuse, rgb, sizeof rgb);
                    // Invalidated after the copy so the mesh picks up the new diffuse.
                    mesh->InvalidateMaterials(nullptr);
                }
            }
        }
    }

    std::vector<int32_t> savedHidden;
    if (passes) {
        for (int32_t j = first; j < n; ++j) {
            // Starts from the shownFlags marks, 1 meaning shown, before the visibility keys below
            // override them.
            if (shownFlags[size_t(j)] == 1)
                ComponentUnhide(j);
            else
                ComponentHide(j);
        }
        for (int32_t j = first; j < n; ++j) {
            float v;
            if (tracks[size_t(j)].GetVisibility(f, &v) == 0) {
                if (v == 0.0f) {
                    ComponentHideBranch(j);
                } else {
                    // A visible component also unhides its parent and marks the parent as drawn.
                    ComponentUnhideBranch(j);
                    const int32_t p = parents[size_t(j)];
                    if (p >= 0 && p < n) {
                        ComponentUnhide(p);
                        drawnFlags[size_t(p)] = 1;
                    }
                    if (typeCode == kCharacterAam && v < 1.0f) {
                        // Partial visibility becomes transparency. For example, v = 0.25 gives
                        // 0.75, and the component joins the translucent list once.
                        components[size_t(j)].ApplyTransparency(1.0f - v);
                        if (transparencyClasses[size_t(j)] != kComponentTranslucent) {
                            transparencyClasses[size_t(j)] = kComponentTranslucent;
                            addTranslucent(j);
                        }
                    }
                }
            }
            drawnFlags[size_t(j)] = 1 - hiddenStates[size_t(j)];
            // The main pass skips translucent components; they come last.
            if (transparencyClasses[size_t(j)] == kComponentTranslucent) ComponentHide(j);
        }
        // The marks are snapshotted after translucent components were hidden, so the restore below
        // unhides only those visible in the main pass.
        savedHidden = hiddenStates;
    }

    root->Draw(flags, 0, 0);

    if (passes) {
        // Everything is hidden, then only translucent components that were drawn are unhidden
        // together with their parent chains.
        ComponentHideAll();
        for (int32_t j = 0; j < n; ++j)
            if (transparencyClasses[size_t(j)] == kComponentTranslucent && drawnFlags[size_t(j)] > 0)
                ComponentUnhideUpper(j);
        if (translucentCount > 0) {
            const int32_t count = SortByCameraDistance(translucentList.data(), std::min(translucentCount, n), 0);
            // Frame -1 keeps the current pose, and skipping children draws only each component
            // itself, in the order sorted by camera distance with ascending set to 0.
            for (int32_t k = 0; k < count; ++k) ComponentDraw(translucentList[size_t(k)], -1, flags | kDrawSkipChildren);
        }
        for (int32_t j = 0; j < n; ++j)
            if (savedHidden[size_t(j)] == 0) ComponentUnhide(j);
    }
    // Recorded even when no pass ran, so the next call compares against this frame.
    lastDrawnFrame = f;
    return 0;
}

int32_t VRCharacter::ComponentDraw(int32_t i, int32_t frame, int32_t flags) {
    if (!Valid(i)) return -1;
    // A frame of -1 draws the current pose without re-posing.
    if (frame != -1) SetFrame(frame);
    ModelViewScope scope;
    float parent[16];
    ParentMatrix(i, parent);
    glMultMatrixf(parent);
    VRObj& node = components[size_t(i)];
    // The hidden flag is cleared only for this draw and then restored, so a component hidden by
    // the marks still draws, and hiddenStates is never changed.
    const bool hidden = node.hidden != 0;
    node.hidden = 0;
    node.Draw(flags, 0, 0);
    node.hidden = hidden ? 1 : 0;
    return 0;
}

int32_t VRCharacter::SortByCameraDistance(int32_t* list, int32_t count, uint8_t ascending) {
    const int32_t n = Components();
    // A count of 0 or less, or one above the component count, means all components, so `list` must
    // then hold Components() entries.
    if (count <= 0 || count > n) count = n;
    float camera[3] = {0, 0, 0};
    // With no scene camera, distances are measured from the origin.
    if (g_scene && g_scene->currentCamera) g_scene->currentCamera->GetPosition(camera);
    for (int32_t k = 0; k < count; ++k) {
        listCopy[size_t(k)] = list[k];
        float p[3];
        cameraDistances[size_t(k)] =
            ComponentGetPositionABS(list[k], p) == 0 ? VectorDistance(p, camera) : std::nanf("");
    }
    SortIndicesByDepth(ascending ? 1 : 0, count, cameraDistances.data(), sortedOrder.data());
    // The list is rebuilt from the copy through the sorted order. For example, order {2, 0, 1}
    // puts the old third entry first.
    for (int32_t k = 0; k < count; ++k) list[k] = listCopy[size_t(sortedOrder[size_t(k)])];
    return count;
}

// --- Marks and hiding -----------------------------------------------------------

int32_t VRCharacter::ComponentHide(int32_t i) {
    if (!Valid(i)) return -1;
    // hiddenStates mirrors the node's hidden flag, and both change only when the state differs.
    if (hiddenStates[size_t(i)] == 0) {
        components[size_t(i)].hidden = 1;
        hiddenStates[size_t(i)] = 1;
    }
    return 0;
}

int32_t VRCharacter::ComponentUnhide(int32_t i) {
    if (!Valid(i)) return -1;
    if (hiddenStates[size_t(i)] != 0) {
        components[size_t(i)].hidden = 0;
        hiddenStates[size_t(i)] = 0;
    }
    return 0;
}

int32_t VRCharacter::ComponentUnhideUpper(int32_t i) {
    if (!Valid(i)) return -1;
    // If the component is already marked shown, its parents are left as they are.
    if (hiddenStates[size_t(i)] == 0) return 0;
    components[size_t(i)].hidden = 0;
    std::vector<int32_t> chain;
    ParentChain(i, chain);
    // Parents have their node flag cleared, but their hiddenStates entries keep their old value.
    for (int32_t p : chain) components[size_t(p)].hidden = 0;
    hiddenStates[size_t(i)] = 0;
    return 0;
}

int32_t VRCharacter::MarkBranch(int32_t i, bool hide) {
    if (!Valid(i)) return -1;
    auto mark = [&](int32_t id) { hide ? ComponentHide(id) : ComponentUnhide(id); };
    BelowInPostOrder(components[size_t(i)], Components(), mark);
    // The component itself is marked after every component below it.
    mark(i);
    return 0;
}

int32_t VRCharacter::ComponentHideBranch(int32_t i) { return MarkBranch(i, true); }

int32_t VRCharacter::ComponentUnhideBranch(int32_t i) { return MarkBranch(i, false); }

int32_t VRCharacter::ComponentIsHidden(int32_t i) const { return Valid(i) ? hiddenStates[size_t(i)] : -1; }

void VRCharacter::ComponentHideAll() {
    for (int32_t i = 0; i < Components(); ++i) ComponentHide(i);
}

void VRCharacter::ComponentUnhideAll() {
    for (int32_t i = 0; i < Components(); ++i) ComponentUnhide(i);
}

int32_t VRCharacter::Hide(int32_t i) {
    if (!Valid(i)) return -1;
    // Hides the linked mesh's geometry. This is separate from the component hidden marks used by
    // DrawAbs.
    if (VRNewMesh* mesh = LinkedMesh(i)) mesh->HideAll();
    return 0;
}

int32_t VRCharacter::Unhide(int32_t i) {
    if (!Valid(i)) return -1;
    if (VRNewMesh* mesh = LinkedMesh(i)) mesh->UnhideAll();
    return 0;
}

void VRCharacter::HideAll() {
    for (int32_t i = 0; i < Components(); ++i) Hide(i);
}

void VRCharacter::UnhideAll() {
    for (int32_t i = 0; i < Components(); ++i) Unhide(i);
}

int32_t VRCharacter::ComponentReset(int32_t i) {
    if (!Valid(i)) return -1;
    // The rest transform is 16 floats, with the translation in entries 12 to 14.
    const float* rest = tracks[size_t(i)].defaultTransform;
    VRObj& node = components[size_t(i)];
    node.SetPosition(rest[12], rest[13], rest[14]);
    float rotation[16];
    std::memcpy(rotation, rest, sizeof rotation);
    // Zeroing the translation leaves only the rotation part for SetRotationMatrix.
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    node.SetRotationMatrix(rotation);
    return 0;
}

void VRCharacter::ResetAll() {
    for (int32_t i = 0; i < Components(); ++i) ComponentReset(i);
}
