// The character fuzz targets' check: whatever the file, the character that
// comes out holds together. Its parents form a tree (each -1 or a component,
// no cycle), the node tree from the root reaches each component once, its
// linked meshes are its own and each mesh holds together.
#pragma once

#include <vector>

#include "FuzzModelFile.h"
#include "characters/VRCharacter.h"

namespace fuzzmodel {

inline void CheckCharacter(const VRCharacter& c) {
    const int32_t n = c.Components();
    Check(c.root != nullptr);
    for (int32_t i = 0; i < n; ++i) {
        int32_t p = c.parents[size_t(i)];
        for (int32_t steps = 0; p != -1; ++steps) {
            Check(p >= 0 && p < n && steps < n);
            p = c.parents[size_t(p)];
        }
        if (const VRNewMesh* mesh = c.LinkedMesh(i)) {
            Check(mesh >= c.meshes.get() && mesh < c.meshes.get() + c.meshCount);
            CheckMesh(*mesh);
        }
    }
    std::vector<uint8_t> seen(size_t(n), 0);
    std::vector<const VRObj*> open = {c.root.get()};
    while (!open.empty()) {
        const VRObj* node = open.back();
        open.pop_back();
        for (int32_t k = 0; k < node->childCount; ++k) {
            const VRObj* child = node->children[k];
            const int64_t i = child - c.components.get();
            Check(i >= 0 && i < n && !seen[size_t(i)]);
            seen[size_t(i)] = 1;
            open.push_back(child);
        }
    }
}

}  // namespace fuzzmodel
