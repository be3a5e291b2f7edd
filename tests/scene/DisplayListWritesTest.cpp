// The logs of a script's display lists played over a GL's state that the
// test gives: which textures a run writes, what it leaves outside lists,
// and where it cannot tell.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scene/DisplayListWrites.h"

namespace {
namespace QEM_UNITY_ID {
namespace {

using Binding = DisplayListWrites::Binding;

// The state a run starts from: unit u has texture 100 + u bound.
struct FakeGL final : DisplayListWrites::RunStart {
    int32_t ActiveUnit() override { return active; }
    uint32_t ListBase() override { return base; }
    int32_t StackDepth() override { return depth; }
    bool Bound(int32_t unit, uint32_t* name) override {
        *name = 100 + static_cast<uint32_t>(unit);
        return true;
    }
    int32_t active = 0;
    uint32_t base = 0;
    int32_t depth = 0;
};

const LevelZeroWrite kWrite{0, 0, 4, 4, false};

// Compiles `list` of what `calls` logs.
void Compile(DisplayListWrites& lists, uint32_t list, const std::function<void()>& calls) {
    lists.Begin(list, GL_COMPILE);
    calls();
    lists.End();
}

// The names a run of `list` writes, sorted; "lost" when it cannot tell.
std::string Written(DisplayListWrites& lists, FakeGL& gl, uint32_t list) {
    DisplayListWrites::Run run(lists, gl, list);
    run.Ran();
    if (run.Lost()) return "lost";
    std::vector<uint32_t> names;
    for (const auto& [name, write] : run.Written()) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const uint32_t name : names) text += (text.empty() ? "" : " ") + std::to_string(name);
    return text;
}

}  // namespace

TEST(DisplayListWrites, RunsNameWhatTheGlWrites) {
    const struct {
        const char* name;
        // Compiles lists 1, 2, ... and sets the state outside; list 1 runs.
        std::function<void(DisplayListWrites&, FakeGL&)> make;
        std::string written;
    } cases[] = {
        {"nested pushes of the texture state put back what each saved",
         [](DisplayListWrites& l, FakeGL&) {
             Compile(l, 1, [&] {
                 l.Bind(GL_TEXTURE_2D, 1);
                 l.PushAttrib(GL_TEXTURE_BIT);
                 l.ActiveUnit(2);
                 l.Bind(GL_TEXTURE_2D, 5);
                 l.PushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
                 l.Bind(GL_TEXTURE_2D, 6);
                 l.ActiveUnit(0);
                 l.Bind(GL_TEXTURE_2D, 7);
                 l.PopAttrib();
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);  // unit 2: 5
                 l.PopAttrib();
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);  // unit 0: 1
                 l.ActiveUnit(3);
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);  // unit 3 as before the run
             });
         },
         "1 5 103"},
        {"pushes past the GL's depth push nothing, a pop reaches the script's frame",
         [](DisplayListWrites& l, FakeGL& gl) {
             l.SetLimits(8, 2);
             DisplayListWrites::Frame saved;
             saved.textures = true;
             saved.active = 1;
             saved.bound.assign(8, Binding{0, Binding::kName});
             saved.bound[1] = Binding{40, Binding::kName};
             l.FramePushed(1, saved);
             gl.depth = 1;
             Compile(l, 1, [&] {
                 l.PushAttrib(GL_TEXTURE_BIT);
                 l.PushAttrib(GL_TEXTURE_BIT);
                 l.Bind(GL_TEXTURE_2D, 3);
                 l.PopAttrib();
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);  // unit 0 as before
                 l.PopAttrib();
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);  // the frame's unit 1
                 l.PopAttrib();                              // nothing left
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);
             });
         },
         "40 100"},
        {"a pop of a frame the script did not push",
         [](DisplayListWrites& l, FakeGL& gl) {
             gl.depth = 1;
             Compile(l, 1, [&] {
                 l.PopAttrib();
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);
             });
         },
         "lost"},
        {"units the GL lacks change nothing; one texture through many is written once",
         [](DisplayListWrites& l, FakeGL&) {
             l.SetLimits(4, 16);
             Compile(l, 1, [&] {
                 for (int32_t unit = 0; unit < 4; ++unit) {
                     l.ActiveUnit(unit);
                     l.Bind(GL_TEXTURE_2D, 9);
                 }
                 for (int32_t unit = 0; unit < 8; ++unit) {
                     l.ActiveUnit(unit);
                     l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);
                 }
             });
         },
         "9"},
        {"glCallLists runs its offsets from the base the list sets",
         [](DisplayListWrites& l, FakeGL&) {
             for (uint32_t list : {11u, 12u})
                 Compile(l, list, [&] {
                     l.Bind(GL_TEXTURE_2D, list);
                     l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);
                 });
             const float offsets[] = {1.0f, 2.0f, 1e20f};
             Compile(l, 1, [&] {
                 l.ListBase(10);
                 l.CalledLists(3, GL_FLOAT, offsets);
             });
         },
         "11 12"},
        {"a glBegin one list opens and the next closes",
         [](DisplayListWrites& l, FakeGL& gl) {
             Compile(l, 2, [&] { l.Begun(); });
             // Unit 0's texture is asked after the run, where the run
             // left it.
             Compile(l, 1, [&] {
                 l.Ended();
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);
                 l.ActiveUnit(1);
                 l.Bind(GL_TEXTURE_2D, 8);
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);
             });
             EXPECT_EQ(Written(l, gl, 2), "");
             EXPECT_EQ(l.Draws(), DisplayListWrites::Drawing::kYes);
         },
         "8 100"},
        {"binds and writes between glBegin and glEnd take no effect",
         [](DisplayListWrites& l, FakeGL&) {
             Compile(l, 1, [&] {
                 l.Begun();
                 l.Bind(GL_TEXTURE_2D, 8);
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);
                 l.Ended();
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);
             });
         },
         "100"},
        {"a frame a run leaves is the script's",
         [](DisplayListWrites& l, FakeGL& gl) {
             Compile(l, 2, [&] {
                 l.PushAttrib(GL_TEXTURE_BIT);
                 l.Bind(GL_TEXTURE_2D, 5);
             });
             Compile(l, 1, [&] {
                 l.PopAttrib();
                 l.LevelWritten(GL_TEXTURE_2D, 0, kWrite);
             });
             EXPECT_EQ(Written(l, gl, 2), "");
             gl.depth = 1;
         },
         "100"},
        {"a deleted list is not run",
         [](DisplayListWrites& l, FakeGL&) {
             Compile(l, 1, [&] { l.LevelWritten(GL_TEXTURE_2D, 0, kWrite); });
             l.Deleted(0, 2);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayListWrites lists;
        lists.SetLimits(8, 16);
        FakeGL gl;
        c.make(lists, gl);
        EXPECT_EQ(Written(lists, gl, 1), c.written);
    }
}

// A log holds no more than its bound, and a run plays no more than its own:
// past either, the run cannot tell what it wrote, and what it left open
// is not known. A log that neither pushes nor draws leaves them known.
TEST(DisplayListWrites, PastTheirBoundsRunsAreLost) {
    DisplayListWrites lists;
    lists.SetLimits(8, 16);
    FakeGL gl;
    const std::vector<uint8_t> offsets(DisplayListWrites::kMaxLogBytes, 0);
    Compile(lists, 1, [&] { lists.CalledLists(static_cast<int32_t>(offsets.size()), GL_UNSIGNED_BYTE, offsets.data()); });
    EXPECT_EQ(Written(lists, gl, 1), "lost");
    EXPECT_EQ(lists.Draws(), DisplayListWrites::Drawing::kNo);

    // 4096 calls of a list of 4096 calls of a list that draws.
    const std::vector<uint8_t> two(4096, 1), four(4096, 3);
    Compile(lists, 2, [&] { lists.CalledLists(4096, GL_UNSIGNED_BYTE, four.data()); });
    Compile(lists, 3, [&] {
        lists.ListBase(1);
        lists.CalledLists(4096, GL_UNSIGNED_BYTE, two.data());
    });
    Compile(lists, 4, [&] {
        lists.Begun();
        lists.Ended();
    });
    gl.base = 1;
    EXPECT_EQ(Written(lists, gl, 3), "lost");
    EXPECT_EQ(lists.Draws(), DisplayListWrites::Drawing::kUnknown);
}

}  // namespace QEM_UNITY_ID
}  // namespace
