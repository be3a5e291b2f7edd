// The character dump and the XML log of the node tree.
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "characters/VRCharacter.h"
#include "scene/EngineServices.h"

namespace {

// Bytes every component, the root and the trailer take at least: a node
// block, a track block without keys, and the words of the per-component
// arrays (13 words and a centre of 3).
constexpr int64_t kNodeBytes = kNodeRecordSize;
constexpr int64_t kTrackBytes = 4 * (9 + 16 + 3 + 4 + 3 + 4 + 1);
constexpr int64_t kComponentArrayBytes = 4 * (13 + 3);
constexpr int64_t kMaterialBytes = 4 * kMaterialDumpWords;
constexpr int64_t kTrailerBytes = 28;

// The mesh block of an empty mesh: the least any mesh block takes.
int64_t EmptyMeshBytes(uint8_t withMaterials) {
    auto measure = [](uint8_t flag) {
        std::ostringstream out;
        VRNewMesh().Dump(out, flag);
        return int64_t(out.str().size());
    };
    static const int64_t bytes[2] = {measure(0), measure(1)};
    return bytes[withMaterials ? 1 : 0];
}

uint8_t MeshMaterialsFlag(int32_t typeCode) { return typeCode == kCharacterAsf ? 1 : 0; }

// Parents name components or the root (-1) and lead to the root without a
// cycle, within `maxDepth` levels; `depth` gets each component's level
// (1 under the root). Linear: each component is walked once.
bool SoundParents(const std::vector<int32_t>& parents, int32_t maxDepth, std::vector<int32_t>& depth) {
    const int32_t n = int32_t(parents.size());
    for (int32_t p : parents)
        if (p < -1 || p >= n) return false;
    // 0: not reached yet, -1: on the walk being made.
    depth.assign(size_t(n), 0);
    std::vector<int32_t> walk;
    for (int32_t i = 0; i < n; ++i) {
        walk.clear();
        int32_t c = i;
        while (c >= 0 && depth[size_t(c)] == 0) {
            depth[size_t(c)] = -1;
            walk.push_back(c);
            c = parents[size_t(c)];
        }
        if (c >= 0 && depth[size_t(c)] < 0) return false;  // back on the walk: a cycle
        int32_t level = c < 0 ? 0 : depth[size_t(c)];
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            if (++level > maxDepth) return false;
            depth[size_t(*it)] = level;
        }
    }
    return true;
}

// Appends the child to the node's children at `at`. The tree being built
// has been checked (one parent each, no cycle): AddChild's tests could not
// fail, and their walks over the subtree and the siblings would make a
// large dump quadratic.
void AttachChild(VRObj& parent, VRObj& child, const float* at) {
    parent.ReserveChildren(parent.childCount + 1);
    parent.children[parent.childCount++] = &child;
    child.SetPosition(at[0], at[1], at[2]);
}

}  // namespace

bool VRCharacter::Dump(std::ostream& out) const {
    const int32_t n = Components();
    const int32_t m = std::min(std::max(meshCount, 0), m_allocatedMeshes);
    const int32_t k = materials ? std::min(std::max(materialCount, 0), int32_t(materials->size())) : 0;
    const int32_t counts[4] = {typeCode, k, n, m};
    if (!StreamWriteInts(out, counts, 4)) return false;
    for (int32_t j = 0; j < k; ++j)
        if (!(*materials)[size_t(j)].Dump(out)) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!components[size_t(i)].Dump(out) || !tracks[size_t(i)].Dump(out)) return false;
    if (!root->Dump(out)) return false;
    for (int32_t j = 0; j < m; ++j)
        if (!meshes[size_t(j)].Dump(out, MeshMaterialsFlag(typeCode))) return false;
    const size_t c = size_t(n);
    return StreamWriteWords(out, parents, c, c) && StreamWriteWords(out, transparencyClasses, c, c) &&
           StreamWriteWords(out, hiddenStates, c, c) && StreamWriteWords(out, levelCounts, c, c) &&
           StreamWriteWords(out, currentLevels, c, c) && StreamWriteWords(out, firstLevels, c, c) &&
           StreamWriteWords(out, sizes, c, c) && StreamWriteWords(out, centres, 3 * c, 3 * c) &&
           StreamWriteWords(out, drawnFlags, c, c) && StreamWriteWords(out, shownFlags, c, c) &&
           StreamWriteWords(out, translucentList, c, c) && StreamWriteWords(out, cameraDistances, c, c) &&
           StreamWriteWords(out, listCopy, c, c) && StreamWriteWords(out, sortedOrder, c, c) &&
           StreamWriteInt(out, &spare1) && StreamWriteInt(out, &frameCount) && StreamWriteByte(out, &sceneRead) &&
           StreamWriteInt(out, &lastDrawnFrame) && StreamWriteByte(out, &animationFlag) &&
           StreamWriteByte(out, &transparencyFlag) && StreamWriteByte(out, &spareByte) &&
           StreamWriteInt(out, &loaderMeshCount) && StreamWriteInt(out, &spare2) && StreamWriteInt(out, &largestSize);
}

bool VRCharacter::Restore(std::istream& in) {
    const int64_t left = StreamBytesLeft(in);
    if (left >= 0) return RestoreFrom(in, left);
    // A stream that cannot tell its length (a pipe) is read whole first, so
    // that the counts can be checked against what it holds.
    std::istringstream whole(std::string(std::istreambuf_iterator<char>(in), {}));
    return RestoreFrom(whole, StreamBytesLeft(whole));
}

bool VRCharacter::RestoreFrom(std::istream& in, int64_t bytes) {
    int32_t head[4];
    if (!StreamReadInts(in, head, 4)) return false;
    const int32_t type = head[0], k = head[1], n = head[2], m = head[3];
    if (k < 0 || n < 0 || m < 0) return false;
    const uint8_t meshMaterials = MeshMaterialsFlag(type);
    const int64_t least = 16 + kMaterialBytes * k + (kNodeBytes + kTrackBytes + kComponentArrayBytes) * n +
                          kNodeBytes + EmptyMeshBytes(meshMaterials) * m + kTrailerBytes;
    if (least > bytes) return false;

    VRCharacter read;
    read.typeCode = type;
    read.Allocate(n, m, k);
    read.componentCount = n;
    for (int32_t j = 0; j < k; ++j)
        if (!(*read.materials)[size_t(j)].Restore(in)) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!read.components[size_t(i)].Restore(in) || !read.tracks[size_t(i)].Restore(in)) return false;
    if (!read.root->Restore(in)) return false;
    // Reading resets the node; the root keeps scaling its pivot.
    read.root->pivotScale = 1;
    for (int32_t j = 0; j < m; ++j) {
        VRNewMesh& mesh = read.meshes[size_t(j)];
        // Without their own materials the meshes use the character's.
        if (!meshMaterials) mesh.materials = read.materials;
        if (!mesh.Restore(in, meshMaterials)) return false;
    }
    std::vector<int32_t> depth;
    if (!StreamReadWords(in, read.parents, size_t(n)) || !SoundParents(read.parents, kMaxDumpDepth, depth))
        return false;

    // Level by level, each level in index order: every parent is in the
    // tree before its children, and siblings come in index order.
    std::vector<int32_t> order(static_cast<size_t>(n));
    std::vector<int32_t> levelStart(size_t(kMaxDumpDepth) + 2, 0);
    for (int32_t d : depth) ++levelStart[size_t(d) + 1];
    for (size_t d = 1; d < levelStart.size(); ++d) levelStart[d] += levelStart[d - 1];
    for (int32_t i = 0; i < n; ++i) order[size_t(levelStart[size_t(depth[size_t(i)])]++)] = i;
    for (int32_t i : order) {
        VRObj& node = read.components[size_t(i)];
        node.id = i;
        node.LinkToNewMesh(read.ComponentMesh(i));
        const int32_t p = read.parents[size_t(i)];
        AttachChild(p < 0 ? *read.root : read.components[size_t(p)], node, &read.tracks[size_t(i)].defaultTransform[12]);
    }

    const size_t c = size_t(n);
    const bool whole =
        StreamReadWords(in, read.transparencyClasses, c) && StreamReadWords(in, read.hiddenStates, c) &&
        StreamReadWords(in, read.levelCounts, c) && StreamReadWords(in, read.currentLevels, c) &&
        StreamReadWords(in, read.firstLevels, c) && StreamReadWords(in, read.sizes, c) &&
        StreamReadWords(in, read.centres, 3 * c) && StreamReadWords(in, read.drawnFlags, c) &&
        StreamReadWords(in, read.shownFlags, c) && StreamReadWords(in, read.translucentList, c) &&
        StreamReadWords(in, read.cameraDistances, c) && StreamReadWords(in, read.listCopy, c) &&
        StreamReadWords(in, read.sortedOrder, c) && StreamReadInt(in, &read.spare1) &&
        StreamReadInt(in, &read.frameCount) && StreamReadByte(in, &read.sceneRead) &&
        StreamReadInt(in, &read.lastDrawnFrame) && StreamReadByte(in, &read.animationFlag) &&
        StreamReadByte(in, &read.transparencyFlag) && StreamReadByte(in, &read.spareByte) &&
        StreamReadInt(in, &read.loaderMeshCount) && StreamReadInt(in, &read.spare2) &&
        StreamReadInt(in, &read.largestSize);
    if (!whole) return false;
    // The old contents go with `read`.
    Swap(read);
    return true;
}

void VRCharacter::Swap(VRCharacter& o) {
    using std::swap;
    swap(root, o.root);
    swap(componentCount, o.componentCount);
    swap(meshCount, o.meshCount);
    swap(components, o.components);
    swap(meshes, o.meshes);
    swap(names, o.names);
    swap(parents, o.parents);
    swap(frameCount, o.frameCount);
    swap(lastDrawnFrame, o.lastDrawnFrame);
    swap(materials, o.materials);
    swap(materialCount, o.materialCount);
    swap(spare1, o.spare1);
    swap(tracks, o.tracks);
    swap(sceneRead, o.sceneRead);
    swap(loaderMeshCount, o.loaderMeshCount);
    swap(levelCounts, o.levelCounts);
    swap(firstLevels, o.firstLevels);
    swap(currentLevels, o.currentLevels);
    swap(spare2, o.spare2);
    swap(sizes, o.sizes);
    swap(centres, o.centres);
    swap(orientedBoxes, o.orientedBoxes);
    swap(largestSize, o.largestSize);
    swap(typeCode, o.typeCode);
    swap(transparencyClasses, o.transparencyClasses);
    swap(hiddenStates, o.hiddenStates);
    swap(drawnFlags, o.drawnFlags);
    swap(shownFlags, o.shownFlags);
    swap(animationFlag, o.animationFlag);
    swap(transparencyFlag, o.transparencyFlag);
    swap(spareByte, o.spareByte);
    swap(translucentList, o.translucentList);
    swap(translucentCount, o.translucentCount);
    swap(cameraDistances, o.cameraDistances);
    swap(listCopy, o.listCopy);
    swap(sortedOrder, o.sortedOrder);
    swap(loadedObjectCount, o.loadedObjectCount);
    swap(lastRootMotionFrame, o.lastRootMotionFrame);
    swap(m_allocated, o.m_allocated);
    swap(m_allocatedMeshes, o.m_allocatedMeshes);
}

void VRCharacter::LogTree(std::ostream& out, const VRObj& node, int32_t depth) const {
    if (depth == 0) out << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<tree lang=\"en\">\n";
    // Depth first with an explicit stack, so that no tree is too deep to
    // log: an entry opens its node, or (close) ends its item.
    struct Entry {
        const VRObj* node;
        int32_t depth;
        bool close;
    };
    std::vector<Entry> pending{{&node, depth, false}};
    while (!pending.empty()) {
        const Entry e = pending.back();
        pending.pop_back();
        const std::string tabs(size_t(std::max(e.depth, 0)), '\t');
        if (e.close) {
            out << tabs << "</item>\n";
            continue;
        }
        const int32_t id = e.node->id;
        const std::string label = id >= 0 && id < Components() ? Name(id) : id == -1 ? "ROOT" : "NOT AVAILABLE";
        out << tabs << "<item label=\"" << label << "\" data=\"" << id << "\"";
        if (e.node->childCount <= 0) {
            out << " />\n";
            continue;
        }
        out << ">\n";
        pending.push_back({e.node, e.depth, true});
        for (int32_t c = e.node->childCount - 1; c >= 0; --c)
            if (e.node->children[c]) pending.push_back({e.node->children[c], e.depth + 1, false});
    }
    if (depth == 0) out << "</tree>";
}
