// The generic per-vertex attributes of a mesh: a list of named attributes
// of 1 to 4 floats and one float array holding, vertex after vertex, the
// values of every attribute of that vertex in list order. The mesh owns its
// set; whatever renumbers or adds vertices carries the set's data along.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/ShaderPass.h"

class VRShaderProgram;

class VRVertexAttribSet {
public:
    std::vector<VRVertexAttrib> attributes;
    // Sum of the attributes' sizes.
    int32_t floatsPerVertex = 0;
    std::vector<float> data;

    // Appends an attribute of `size` floats (nothing for a size below 1);
    // its location is its 1-based position in the list until BindLocations.
    void AddAttribute(const char* name, int32_t size);
    // The values of every vertex, floatsPerVertex per vertex.
    void SetData(std::vector<float> values) { data = std::move(values); }
    // Each attribute's location in the program (-1 for one it lacks, which
    // is then never sent).
    void BindLocations(VRShaderProgram& program);
    // Sends vertex v's values of every attribute that has a location;
    // nothing for a vertex the data does not hold whole.
    void SendVertex(int32_t v) const;
    // No attributes and no data.
    void Free();

    // Vertex k of the new data holds what vertex source[k] held (zeros
    // where the old data had no such vertex).
    void RemapVertices(const std::vector<int32_t>& source);
    // Data for n vertices: what there was, then zeros.
    void ResizeVertices(size_t n);
};
