/*
 * Helpers for end-to-end tests that write a MethodScript into a scratch folder, run the program on
 * it as a child process, and cut lines out of its output. RunScript is the core:
 * ExpectEachStopsTheScript builds scripts around it, and AfterBegin and TakeVectorLine take its
 * output apart. The GL helpers and KeyStep only append calls or jumps to a script being built, so
 * they must be called in the order the script should run them.
 */
#include "support/ScriptRun.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <vector>

#include "support/MethodScript.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace qemtest {

// The body's code is emitted between a jump that skips it when the key differs and the label that
// jump targets, so it runs only for that key.
void KeyStep(MethodScript& s, const Opnd& key, const char* name, const std::function<void()>& body) {
    ProgramBuilder& b = s.Builder();
    const Label next = b.NewLabel();
    b.Emit(OP_JUMP_NE, key, VStr(name), At(next));
    body();
    s.Print((std::string("END ") + name + "\n").c_str());
    b.Bind(next);
}

void DownloadEachFile(MethodScript& script, const std::string& folder) {
    script.Then("ONDOWNLOAD");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // The name in the cache is the path below folder; for example, folder/maps/a.png becomes
        // maps/a.png. Directories are skipped.
        const std::string local = std::filesystem::relative(entry.path(), folder).string();
        script.Global("FILEDOWNLOAD", {VStr(entry.path().string().c_str()), VStr(local.c_str())});
    }
}

std::string FirstCacheFolder(const ScratchFolder& scratch) { return scratch.Path() + "Velm00001.tmp/"; }

std::string RunScript(const std::string& program, const ScratchFolder& scratch, MethodScript& script,
                      const std::string& name, const std::string& until,
                      const std::map<std::string, std::string>& environment) {
    const std::vector<uint8_t> bytes = script.File();
    const std::string path = scratch.Make(name + ".bin");
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    std::map<std::string, std::string> variables = environment;
    // TMPDIR is set after the caller's variables are copied, so the scratch folder wins even if
    // environment names TMPDIR.
    variables["TMPDIR"] = scratch.Path();
    QemProcess qem(program, {path, "-w", "160", "-h", "120"}, path + ".out", variables);
    EXPECT_TRUE(qem.Started());
    // EXPECT rather than ASSERT: a timeout is reported with the output and errors so far, and the
    // output is still returned.
    EXPECT_TRUE(qem.WaitFor(until, std::chrono::seconds(90))) << qem.Output() << qem.Errors();
    return qem.Output();
}

void ExpectEachStopsTheScript(const std::string& program, const ScratchFolder& scratch,
                              const std::vector<StoppingScript>& scripts, const std::string& files) {
    for (size_t i = 0; i < scripts.size(); ++i) {
        MethodScript s("ONINIT");
        s.Print("BEGIN\n");
        scripts[i].build(s);
        s.Print("DONE\n");
        s.Then("ONERROR");
        s.Print("went on\n");
        if (!files.empty()) DownloadEachFile(s, files);
        // Each script gets its own file name (stopping0, stopping1 and so on), and its run ends
        // when OnError's line appears; only the part after BEGIN is checked.
        const std::string out = AfterBegin(RunScript(program, scratch, s, "stopping" + std::to_string(i), "went on\n"));
        EXPECT_NE(out.find(scripts[i].error + "\n"), std::string::npos) << out;
        // The absence of DONE is what shows the build steps stopped the script instead of
        // finishing.
        EXPECT_EQ(out.find("DONE"), std::string::npos) << out;
        EXPECT_NE(out.find("went on"), std::string::npos) << out;
    }
}

std::vector<float> TakeVectorLine(std::string& out, const std::string& label) {
    const size_t start = out.find(label + " [");
    if (start == std::string::npos) return {};
    const size_t end = out.find('\n', start);
    // The numbers start just after the label and " [". Tokens are split at whitespace and the
    // separators "," and "]" are dropped, so "pos [ 1 , 2 , 3 ]" gives 1, 2, 3.
    std::istringstream line(out.substr(start + label.size() + 2, end - start - label.size() - 2));
    std::vector<float> values;
    std::string token;
    while (line >> token)
        if (token != "," && token != "]") values.push_back(std::stof(token));
    // The line is erased with its newline, so a later call with the same label finds the next such
    // line.
    out.erase(start, end - start + 1);
    return values;
}

void BeginIdentityFrame(MethodScript& s) {
    s.Global("SCENEBEGIN");
    for (int matrix : {GL_PROJECTION, GL_MODELVIEW}) {
        s.Global("glMatrixMode", {VInt(matrix)});
        s.Global("glLoadIdentity");
    }
    s.Global("glTexEnvi", {VInt(GL_TEXTURE_ENV), VInt(GL_TEXTURE_ENV_MODE), VInt(GL_REPLACE)});
    for (int cap : {GL_DEPTH_TEST, GL_FOG, GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE}) s.Global("glDisable", {VInt(cap)});
}

void ShowTexelsAsTheyAre(MethodScript& s) {
    s.Global("glTexEnvi", {VInt(GL_TEXTURE_ENV), VInt(GL_TEXTURE_ENV_MODE), VInt(GL_REPLACE)});
    for (int cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_FOG, GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE})
        s.Global("glDisable", {VInt(cap)});
    for (int matrix : {GL_PROJECTION, GL_MODELVIEW}) {
        s.Global("glMatrixMode", {VInt(matrix)});
        s.Global("glLoadIdentity");
    }
}

std::string AfterBegin(const std::string& output, const std::string& end) {
    const size_t begin = output.find("BEGIN\n");
    if (begin == std::string::npos) return output;
    // 6 is the length of "BEGIN\n", and end is searched for only after it; for example,
    // "x\nBEGIN\nab\nEND" with end "END" gives "ab\n".
    const size_t stop = end.empty() ? std::string::npos : output.find(end, begin + 6);
    return output.substr(begin + 6, stop == std::string::npos ? std::string::npos : stop - begin - 6);
}

void CopyEngineLibraries(const std::string& program, const std::string& folder) {
    const std::filesystem::path build = std::filesystem::path(program).parent_path();
    // copy_file with default options throws if the library is already in folder, so folder must
    // not hold them yet.
    for (const char* library : {"libqemengine.so.2", "libqemglut.so.1"})
        std::filesystem::copy_file(build / library, std::filesystem::path(folder) / library);
}

}  // namespace qemtest
