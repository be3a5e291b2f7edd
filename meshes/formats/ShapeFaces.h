// What the older mesh's readers share: numbers read as the C library reads
// them (never failing, 0 for what is no number), and polygons split into
// the mesh's 16-bit triangles and quads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shape_faces {

// strtod / strtol from the start of the text, as atof and atoi read; an
// integer past the 32-bit range is clamped.
float ReadFloat(const char* text);
int32_t ReadInt(const char* text);

// Starts a load of the file at `path`: the warning about indexes past 16
// bits has not been given yet.
void BeginLoad(const std::string& path);

// True when every index fits the mesh's 16-bit indexes; otherwise gives the
// load's one warning and false.
bool FitsSixteenBits(const std::vector<int64_t>& indexes);

// Splits a polygon: 3 indexes make a triangle, 4 a quad, k > 4 the quad
// (0, 1, 2, 3) and the triangles (0, 3, 4), (0, 4, 5) ... (0, k-2, k-1);
// fewer than 3 nothing. The indexes must fit 16 bits.
void Split(const std::vector<int64_t>& indexes, std::vector<uint16_t>& triangles, std::vector<uint16_t>& quads);

}  // namespace shape_faces
