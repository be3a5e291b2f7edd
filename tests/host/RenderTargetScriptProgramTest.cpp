// CVmFbo and CVmPBuffer end to end: qem runs scripts whose OnInit makes
// render targets, draws nothing but the brackets, and prints what the
// objects answer.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// A script's OnInit printing "label value" lines between BEGIN and DONE.
struct Transcript {
    // BEGIN is printed before anything the test adds, so it is the first line of the transcript
    // and the marker where AfterBegin cuts off whatever qem printed before the script.
    Transcript() { s.Print("BEGIN\n"); }
    // The arguments reach the CVMFBO constructor as given: a mode, then a width and an optional
    // height. With one dimension the target is square, as in {2, 32}, which the modes loop below
    // expects to answer WIDTH 32 and HEIGHT 32.
    Opnd Fbo(std::vector<Opnd> args) { return s.New("CVMFBO", args); }
    // Each answer becomes one line "label METHOD answer"; the expected strings show Record ending
    // every answer with a newline.
    void Show(const std::string& label, const Opnd& object, const char* method, const std::vector<Opnd>& args = {}) {
        s.Print((label + " " + method + " ").c_str());
        s.Record(s.Call(object, method, args));
    }
    // Asks the target for its texture once and prints its members in the order WIDTH, HEIGHT,
    // DEPTH; the expected text below depends on that order.
    void ShowTexture(const std::string& label, const Opnd& fbo) {
        const Opnd texture = s.Call(fbo, "GETTEXTURE", {});
        for (const char* member : {"WIDTH", "HEIGHT", "DEPTH"}) Show(label, texture, member);
    }
    // All code goes into ONINIT in the order the helpers are called, so the printed lines come in
    // that same order.
    MethodScript s{"ONINIT"};
};

// Runs the script in qem until it prints `until`; its output from BEGIN on.
std::string RunQem(const ScratchFolder& scratch, Transcript& t, const std::string& until, const std::string& name) {
    // `name` keeps each run's files apart in the shared scratch folder; ScriptErrors uses
    // "error0", "error1" and so on.
    return AfterBegin(RunScript(QEM_PROGRAM, scratch, t.s, name, until));
}

}  // namespace

TEST(RenderTargetScriptProgram, TargetsDrawAndGiveTextures) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    Transcript t;
    // Mode 1 with 64 and 32 makes the "plain" target that is expected to answer 64, 32 and 1.
    const Opnd fbo = t.Fbo({VInt(1), VInt(64), VInt(32)});
    // One START/STOP bracket with nothing drawn comes before the texture is queried.
    t.s.Call(fbo, "START", {});
    t.s.Call(fbo, "STOP", {});
    t.ShowTexture("plain", fbo);
    // The id goes on a line of its own so that the check below can cut it out; it only has to be
    // nonzero, because its value is not fixed.
    const Opnd texture = t.s.Call(fbo, "GETTEXTURE", {});
    t.s.Print("id ");
    t.s.Record(t.s.Call(texture, "ID", {}));
    // The expected answers are False, True, False, True: before INITMULTISAMPLING(4) the call
    // answers False, and after it the call with no argument answers True even right after a call
    // with false.
    t.Show("before", fbo, "ENABLEMULTISAMPLING");
    t.Show("init", fbo, "INITMULTISAMPLING", {VInt(4)});
    t.Show("off", fbo, "ENABLEMULTISAMPLING", {VBool(false)});
    t.Show("on", fbo, "ENABLEMULTISAMPLING");
    // Only "mipmaps" is printed after this bracket; reaching that line shows that the mipmapped
    // START/STOP did not stop the script.
    t.s.Call(fbo, "ENABLEMIPMAPS", {});
    t.s.Call(fbo, "START", {});
    t.s.Call(fbo, "STOP", {});
    t.s.Print("mipmaps\n");
    // Each mode from 2 to 6 makes a new target from the single dimension 32, and each is expected
    // to be 32 x 32 x 1.
    for (int mode = 2; mode <= 6; ++mode) t.ShowTexture("mode" + std::to_string(mode), t.Fbo({VInt(mode), VInt(32)}));

    // Two textures of different sizes, 64 and 32 square, both receive a copy from the same 64 x 64
    // p-buffer.
    const Opnd square = t.s.Call(t.Fbo({VInt(1), VInt(64)}), "GETTEXTURE", {});
    const Opnd small = t.s.Call(t.Fbo({VInt(1), VInt(32)}), "GETTEXTURE", {});
    const Opnd pbuffer = t.s.New("CVMPBUFFER", {VInt(64), VInt(64), VInt(8), VInt(24)});
    t.s.Call(pbuffer, "START", {});
    t.s.Call(pbuffer, "COPYTOTEXTURE", {square});
    // The copy into the smaller texture is checked only by the script going on to print "copied".
    t.s.Call(pbuffer, "COPYTOTEXTURE", {small});
    t.s.Call(pbuffer, "STOP", {});
    t.s.Print("copied\n");
    // Mode 4 with 16 and 8 is expected to give a 16 x 8 texture with depth 1.
    t.ShowTexture("after", t.Fbo({VInt(4), VInt(16), VInt(8)}));
    // A target's texture keeps the target: released by the script, its record
    // still answers.
    const Opnd released = t.Fbo({VInt(1), VInt(16), VInt(8)});
    const Opnd kept = t.s.Call(released, "GETTEXTURE", {});
    // Copying 0 over `released` drops the script's only reference to the target, so the later
    // WIDTH and HEIGHT of `kept` (16 and 8) show that the texture still holds it.
    t.s.Builder().Emit(OP_COPY, VInt(0), None(), released);
    t.Show("kept", kept, "WIDTH");
    t.Show("kept", kept, "HEIGHT");
    t.s.Print("DONE\n");

    const std::string out = RunQem(scratch, t, "DONE\n", "targets");
    const size_t id = out.find("id ");
    ASSERT_NE(id, std::string::npos) << out;
    // Takes the text from "id " up to its newline and only requires that it is not "id 0".
    EXPECT_NE(out.substr(id, out.find('\n', id) - id), "id 0");
    std::string modes;
    for (int mode = 2; mode <= 6; ++mode)
        for (const char* member : {"WIDTH 32\n", "HEIGHT 32\n", "DEPTH 1\n"})
            modes += "mode" + std::to_string(mode) + " " + member;
    // The whole text before "id " must be the three plain lines, so nothing else may be printed
    // between BEGIN and there.
    EXPECT_EQ(out.substr(0, id), "plain WIDTH 64\nplain HEIGHT 32\nplain DEPTH 1\n") << out;
    const size_t before = out.find("before");
    ASSERT_NE(before, std::string::npos) << out;
    // The + 5 takes in "DONE\n", so the comparison runs up to and including the marker.
    EXPECT_EQ(out.substr(before, out.find("DONE\n") + 5 - before),
              "before ENABLEMULTISAMPLING False\ninit INITMULTISAMPLING True\noff ENABLEMULTISAMPLING False\n"
              "on ENABLEMULTISAMPLING True\nmipmaps\n" + modes +
                  "copied\nafter WIDTH 16\nafter HEIGHT 8\nafter DEPTH 1\nkept WIDTH 16\nkept HEIGHT 8\nDONE\n");
}

// A p-buffer draws in a GL context of its own (the native library tells the
// contexts apart) a red quad on blue, copies it into a texture of the
// window's, and the window draws that texture: its pixels read back.
TEST(RenderTargetScriptProgram, APBufferDrawsInItsOwnContextIntoATextureTheWindowDraws) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    // The native test library's current_context_id is added under the name ContextId, and the
    // script then calls it as CONTEXTID to report which GL context is current.
    const Opnd dll = s.New("CVMEXTERNDLL", {VStr(QEM_NATIVE_TEST_LIBRARY)});
    s.Call(dll, "__ADDFUNCTION", {VInt(1), VStr("current_context_id"), VStr("ContextId"), VInt(0)});
    // The texture belongs to a target made in the window's context, and it has the p-buffer's 64 x
    // 64 size.
    const Opnd texture = s.Call(s.New("CVMFBO", {VInt(1), VInt(64), VInt(64)}), "GETTEXTURE", {});
    const Opnd pbuffer = s.New("CVMPBUFFER", {VInt(64), VInt(64), VInt(8), VInt(24)});
    // Each corner coordinate c goes to 2c - 1, which is -1 or 1, and then is scaled by `half`. So
    // half 0.5 gives a square from -0.5 to 0.5, and half 1 spans the whole range. When textured,
    // each texture coordinate is the corner's 0 or 1.
    auto quad = [&s](float half, bool textured) {
        s.Global("glBegin", {VInt(GL_QUADS)});
        const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners) {
            if (textured) s.Global("glTexCoord", {VInt(c[0]), VInt(c[1])});
            s.Global("glVertex", {VReal(half * (2 * c[0] - 1)), VReal(half * (2 * c[1] - 1))});
        }
        s.Global("glEnd");
    };
    // The expected ids are 1 for the window, 2 while the p-buffer is started, and 1 again after
    // STOP.
    t.Show("window", s.Call(dll, "CONTEXTID", {}));
    s.Call(pbuffer, "START", {});
    t.Show("pbuffer", s.Call(dll, "CONTEXTID", {}));
    // Blue is cleared and then a red quad is drawn over the middle half each way.
    s.Global("glClearColor", {VInt(0), VInt(0), VInt(1)});
    s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)});
    s.Global("glColor", {VInt(1), VInt(0), VInt(0)});
    quad(0.5f, false);
    // The copy runs while the p-buffer's context is still current, before STOP.
    s.Call(pbuffer, "COPYTOTEXTURE", {texture});
    s.Call(pbuffer, "STOP", {});
    t.Show("stopped", s.Call(dll, "CONTEXTID", {}));

    // The texture over the whole window.
    ShowTexelsAsTheyAre(s);
    s.Global("SETACTIVETEXTURE", {texture});
    quad(1, true);
    // The window is 160 x 120: its middle and a corner.
    for (const auto& [label, x, y] : {std::tuple{"middle", 80, 60}, std::tuple{"corner", 10, 10}})
        t.Show(label, s.Global("glReadPixels", {VInt(x), VInt(y), VInt(1), VInt(1), VInt(GL_RGB), VInt(GL_FLOAT)}));
    s.Print("DONE\n");

    // With "DONE\n" as its second argument, AfterBegin's text ends before the marker, as the
    // expected string shows.
    const std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "pbuffer", "DONE\n"), "DONE\n");
    // Reading GL_RGB as GL_FLOAT prints each pixel as a three-member vector.
    EXPECT_EQ(out, "window 1\npbuffer 2\nstopped 1\nmiddle [ 1 , 0 , 0 ]\ncorner [ 0 , 0 , 1 ]\n");
}

// Errors stop the script: each run ends with one.
TEST(RenderTargetScriptProgram, ScriptErrors) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    struct Row {
        std::function<void(Transcript&)> build;
        std::string error;
    };
    // The rows cover a mode out of range (7), a cubemap mode (5) given 256 x 128, a missing size,
    // a zero height, freeing a target's texture, and COPYTOTEXTURE with no argument.
    const Row rows[] = {
        {[](Transcript& t) { t.Fbo({VInt(7), VInt(256)}); }, "CVMFBO: Wrong mode parameter for CVmFbo constructor"},
        {[](Transcript& t) { t.Fbo({VInt(5), VInt(256), VInt(128)}); },
         "CVMFBO: Error while initializing CVmFbo, Framebuffer Object: Cubemap fbos must have square dimensions"},
        {[](Transcript& t) { t.Fbo({VInt(1)}); }, "CVMFBO: Not enough parameters while initializing CVmFbo"},
        {[](Transcript& t) { t.Fbo({VInt(1), VInt(16), VInt(0)}); },
         "CVMFBO: Each framebuffer dimension should be positive ..."},
        {[](Transcript& t) { t.s.Call(t.s.Call(t.Fbo({VInt(1), VInt(16)}), "GETTEXTURE", {}), "FREE", {}); },
         "FREE: The texture of a render target cannot be freed."},
        {[](Transcript& t) { t.s.Call(t.s.New("CVMPBUFFER", {VInt(8), VInt(8)}), "COPYTOTEXTURE", {}); },
         "COPYTOTEXTURE: CopyToTexture needs a CVmTexture object"},
    };
    // Each row gets a new Transcript and its own qem run, so an error from one row cannot hide
    // another.
    for (size_t i = 0; i < std::size(rows); ++i) {
        Transcript t;
        rows[i].build(t);
        t.s.Print("DONE\n");
        // The run waits for the whole error line, ending in its newline. If DONE is absent, the
        // error stopped OnInit before the print.
        const std::string out = RunQem(scratch, t, "): " + rows[i].error + "\n", "error" + std::to_string(i));
        EXPECT_EQ(out.find("DONE"), std::string::npos) << out;
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
