// Script meshes in end-to-end tests: a CVmNewMesh built from the test's own
// arrays through CreateGeometry, a frame under the scene's projection, and
// pixels and GL state read back by the script.
#pragma once

#include <string>
#include <vector>

#include "support/MethodScript.h"

namespace qemtest {

class ScratchFolder;

// CreateGeometry's parts; subsets are (first triangle, count, unused)
// triples, one name each; smoothing groups are passed when given.
struct ScriptMesh {
    std::vector<float> positions, faces, subsets;
    std::vector<const char*> names;
    std::vector<float> texCoords = {}, texFaces = {}, normals = {}, smoothingGroups = {};
};

// An Array of the Strings.
Opnd NamesArray(MethodScript& s, const std::vector<const char*>& names);
// mesh.CreateGeometry(...) with the parts of g.
Opnd CreateGeometry(MethodScript& s, const Opnd& mesh, const ScriptMesh& g);
// A new CVmNewMesh holding g.
Opnd NewScriptMesh(MethodScript& s, const ScriptMesh& g);

// A new CVmMaterial that shows only its emission (RGBA): black ambient,
// diffuse and specular.
Opnd EmissionMaterial(MethodScript& s, const std::vector<float>& emission);

// Shows GetInformation's five counts as one Array: subsets, vertices,
// triangles, materials, shaders.
void ShowInformation(ScriptTranscript& t, const Opnd& mesh, const char* label);
// Shows GetMeshData's triangle indexes as a Vector of `count` integers.
void ShowIndexes(ScriptTranscript& t, const Opnd& mesh, int count, const char* label);

// A frame under the scene's projection, the camera at the origin looking
// along -z, depth test, fog, blending, alpha test, culling and texturing off,
// cleared to black.
void BeginSceneFrame(MethodScript& s);
// The pixel (x, y) of the 160 x 120 window as a Vector of three floats.
Opnd PixelAt(MethodScript& s, int x, int y);

// Runs the transcript script through qem; its output up to "DONE\n".
std::string RunMeshScript(const std::string& program, const ScratchFolder& scratch, MethodScript& s,
                          const std::string& name);

}  // namespace qemtest
