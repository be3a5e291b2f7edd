/*
 * Helpers that emit script code through a MethodScript to build meshes and materials, draw into a
 * frame and show results in a transcript. CreateGeometry passes each ScriptMesh array as an
 * element count followed by its floats, and the subset names as a script Array. NewScriptMesh
 * wraps that around a fresh CVMNEWMESH. The read-back helpers take output parameters into locals
 * and record them through ScriptTranscript::Show, and the GL calls go out as global functions by
 * name.
 */
#include "support/MeshScripts.h"

#include <GL/gl.h>

#include "support/ScriptRun.h"

namespace qemtest {

Opnd NamesArray(MethodScript& s, const std::vector<const char*>& names) {
    // The local first holds an integer and is then turned into an empty Array in place, so an
    // empty names list still gives an Array.
    const Opnd list = s.Local(VInt(0));
    s.Builder().Emit(OP_ARRAY, I(0), None(), list);
    for (const char* n : names) s.Builder().Emit(OP_ARRAY_APPEND, VStr(n), None(), list);
    return list;
}

Opnd CreateGeometry(MethodScript& s, const Opnd& mesh, const ScriptMesh& g) {
    // The count is of elements, not floats: nine position floats at three per element give 3, and
    // a trailing partial element is dropped.
    auto count = [](const std::vector<float>& v, size_t per) { return VInt(static_cast<int32_t>(v.size() / per)); };
    std::vector<Opnd> args = {count(g.positions, 3), VFloats(g.positions), count(g.texCoords, 2), VFloats(g.texCoords),
                              count(g.faces, 3),     VFloats(g.faces),     count(g.texFaces, 3),  VFloats(g.texFaces),
                              count(g.normals, 3),   VFloats(g.normals),   count(g.subsets, 3),   VFloats(g.subsets),
                              NamesArray(s, g.names)};
    // Without smoothing groups the call has 13 arguments; with them it has 14.
    if (!g.smoothingGroups.empty()) args.push_back(VFloats(g.smoothingGroups));
    return s.Call(mesh, "CREATEGEOMETRY", args);
}

Opnd NewScriptMesh(MethodScript& s, const ScriptMesh& g) {
    const Opnd m = s.New("CVMNEWMESH");
    CreateGeometry(s, m, g);
    return m;
}

Opnd EmissionMaterial(MethodScript& s, const std::vector<float>& emission) {
    const Opnd o = s.New("CVMMATERIAL");
    for (const char* member : {"AMBIENT", "DIFFUSE", "SPECULAR"})
        s.Builder().Emit(OP_MEMBER_WRITE, s.Local(VFloats({0, 0, 0, 1})), I(s.Builder().MethodName(member)), o);
    s.Builder().Emit(OP_MEMBER_WRITE, s.Local(VFloats(emission)), I(s.Builder().MethodName("EMISSION")), o);
    return o;
}

void ShowInformation(ScriptTranscript& t, const Opnd& mesh, const char* label) {
    MethodScript& s = t.s;
    const std::vector<Opnd> counts = s.CallOutputs(mesh, "GETINFORMATION", 5);
    const Opnd all = s.Local(VInt(0));
    s.Builder().Emit(OP_ARRAY, I(0), None(), all);
    for (const Opnd& c : counts) s.Builder().Emit(OP_ARRAY_APPEND, c, None(), all);
    t.Show(label, all);
}

void ShowIndexes(ScriptTranscript& t, const Opnd& mesh, int count, const char* label) {
    MethodScript& s = t.s;
    const Opnd positions = s.Local(VInt(0)), indexes = s.Local(VInt(0));
    // Parameters 1 and 2 are outputs, taken back into the same locals they were passed from.
    s.Call(mesh, "GETMESHDATA", {positions, indexes}, {{1, positions}, {2, indexes}});
    // A count of 6 gives the format "<6i".
    t.Show(label, s.Global("UNPACKVECTOR", {VStr(("<" + std::to_string(count) + "i").c_str()), indexes}));
}

void BeginSceneFrame(MethodScript& s) {
    s.Global("SCENEBEGIN");
    s.Global("glMatrixMode", {VInt(GL_MODELVIEW)});
    s.Global("glLoadIdentity");
    for (int cap : {GL_DEPTH_TEST, GL_FOG, GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE, GL_TEXTURE_2D})
        s.Global("glDisable", {VInt(cap)});
    s.Global("glClearColor", {VReal(0), VReal(0), VReal(0)});
}

Opnd PixelAt(MethodScript& s, int x, int y) {
    return s.Global("glReadPixels", {VInt(x), VInt(y), VInt(1), VInt(1), VInt(GL_RGB), VInt(GL_FLOAT)});
}

std::string RunMeshScript(const std::string& program, const ScratchFolder& scratch, MethodScript& s,
                          const std::string& name) {
    return AfterBegin(RunScript(program, scratch, s, name, "DONE\n"), "DONE\n");
}

}  // namespace qemtest
