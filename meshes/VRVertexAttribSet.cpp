/*
 * Keeps a mesh's generic vertex attributes as one interleaved float array of floatsPerVertex
 * floats per vertex, sliced by the attribute list in order. AddAttribute widens that stride.
 * RemapVertices and ResizeVertices rebuild the array when vertices are renumbered or recounted.
 * BindLocations must run before SendVertex, which hands each attribute its part of one vertex's
 * slice.
 */
#include "meshes/VRVertexAttribSet.h"

#include <algorithm>

#include "scene/VRShaderProgram.h"

// Builds the new array beside the old one, so a source index may repeat or name any old vertex;
// e.g. width 3 and source {2, -1} give old floats 6..8, then three zeros.
void VRVertexAttribSet::RemapVertices(const std::vector<int32_t>& source) {
    if (floatsPerVertex <= 0) return;
    const size_t width = static_cast<size_t>(floatsPerVertex);
    const size_t held = data.size() / width;
    std::vector<float> fresh(source.size() * width, 0.0f);
    for (size_t k = 0; k < source.size(); ++k) {
        const int32_t from = source[k];
        if (from >= 0 && static_cast<size_t>(from) < held)
            std::copy_n(data.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(from) * width), width,
                        fresh.begin() + static_cast<ptrdiff_t>(k * width));
    }
    data = std::move(fresh);
}

void VRVertexAttribSet::ResizeVertices(size_t n) {
    if (floatsPerVertex <= 0) return;
    data.resize(n * static_cast<size_t>(floatsPerVertex), 0.0f);
}

void VRVertexAttribSet::AddAttribute(const char* name, int32_t size) {
    if (size < 1) return;
    attributes.emplace_back(name, size, static_cast<int32_t>(attributes.size()) + 1);
    floatsPerVertex += size;
}

void VRVertexAttribSet::BindLocations(VRShaderProgram& program) {
    for (VRVertexAttrib& a : attributes) a.location = program.GetAttributeIndex(a.name.c_str());
}

void VRVertexAttribSet::SendVertex(int32_t v) const {
    if (v < 0 || floatsPerVertex <= 0) return;
    const size_t width = static_cast<size_t>(floatsPerVertex);
    const size_t start = static_cast<size_t>(v) * width;
    if (start + width > data.size()) return;
    // Attributes edited in place may outgrow the floats per vertex: none
    // reads past its vertex.
    size_t offset = 0;
    for (const VRVertexAttrib& a : attributes) {
        // An attribute of 0 or fewer components still moves the offset by one float.
        const size_t size = a.components > 0 ? static_cast<size_t>(a.components) : 1;
        if (offset + size > width) return;
        if (a.location != -1) a.Send(&data[start + offset]);
        offset += size;
    }
}

void VRVertexAttribSet::Free() {
    attributes.clear();
    attributes.shrink_to_fit();
    data.clear();
    data.shrink_to_fit();
    floatsPerVertex = 0;
}
