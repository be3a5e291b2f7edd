// What the procedural mesh scripts show of a mesh, and reading its vertex
// positions back out of the output.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/MethodScript.h"

namespace proceduralscript {

using qemtest::Opnd;
using qemtest::ScriptTranscript;

// The numbers of the "label [ ... ]" line of the output, which is taken
// out of it.
inline std::vector<float> TakeVector(std::string& out, const std::string& label) {
    const size_t at = out.find(label + " [");
    if (at == std::string::npos) return {};
    const size_t end = out.find('\n', at);
    std::istringstream line(out.substr(at + label.size() + 2, end - at - label.size() - 2));
    out.erase(at, end + 1 - at);
    std::vector<float> numbers;
    std::string word;
    while (line >> word)
        if (word != "," && word != "]") numbers.push_back(std::stof(word));
    return numbers;
}

inline void ExpectNumbers(const std::vector<float>& got, size_t from, const std::vector<float>& want) {
    ASSERT_GE(got.size(), from + want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[from + k], want[k], 1e-5f) << k;
}

// What a script asks of a shape: its triangle count, its subsets' names
// (as many as asked), its box and, when asked, (into "label positions") its
// vertex positions.
inline void ShowShape(ScriptTranscript& t, const std::string& label, const Opnd& mesh, int names,
                      bool positions = true) {
    qemtest::MethodScript& s = t.s;
    t.Show(label + " triangles", s.CallOutputs(mesh, "GETINFORMATION", 3)[2]);
    for (int k = 0; k < names; ++k)
        t.Show(label + " name", s.Call(mesh, "SUBSETGETDESCRIPTION", {qemtest::VInt(k)}));
    t.Show(label + " box", s.Call(mesh, "GETBOUNDINGBOX", {}));
    if (!positions) return;
    const Opnd vertices = s.Local(qemtest::VInt(0));
    s.Call(mesh, "GETMESHDATA", {vertices}, 1, vertices);
    t.Show(label + " positions", vertices);
}

}  // namespace proceduralscript
