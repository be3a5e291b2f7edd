// The record of display lists played over a context's state that the test
// gives: what a run would make the GL do and the state it leaves (the
// telling), and which textures a run writes (the player).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "scene/DisplayListWrites.h"

namespace {
namespace QEM_UNITY_ID {
namespace {

using Binding = DisplayListWrites::Binding;
using Telling = DisplayListWrites::Telling;
using Verdict = Telling::Verdict;

// The state a run starts from that the record does not keep: unit u has
// texture 100 + u bound on every target.
struct FakeGL final : DisplayListWrites::RunStart {
    int32_t ActiveUnit() override { return active; }
    bool Bound(int32_t unit, TextureTarget, uint32_t* name) override {
        *name = 100 + static_cast<uint32_t>(unit);
        return true;
    }
    int32_t active = 0;
};

const LevelZeroWrite kWrite{0, 0, 4, 4, false};

// One context over a record, with the calls a script makes.
struct Lists {
    Lists() { record.SetLimits(8, 16); }
    DisplayListWrites record;
    DisplayListWrites::Context c;
    FakeGL gl;

    void Compile(uint32_t list, const std::function<void()>& calls, uint32_t mode = GL_COMPILE) {
        record.Begin(c, list, mode, DisplayListWrites::Owner::kScript);
        calls();
        record.End(c);
    }
    void Command(uint64_t weight) { record.Command(c, weight); }
    void Bind(uint32_t name, uint32_t target = GL_TEXTURE_2D) { record.Bind(c, target, name); }
    void ActiveUnit(int32_t unit) { record.ActiveUnit(c, unit); }
    void Write(uint32_t target = GL_TEXTURE_2D, int32_t level = 0) {
        record.Wrote(c, DisplayListWrites::Write{target, level, kWrite, 64});
    }
    void Call(uint32_t list) { record.Called(c, list); }
    void CallLists(const std::string& offsets) {
        record.CalledLists(c, static_cast<int32_t>(offsets.size()), GL_UNSIGNED_BYTE, offsets.data());
    }
    void Base(uint32_t base) { record.ListBase(c, base); }
    void Push(uint32_t mask) { record.PushAttrib(c, mask); }
    void Pop() { record.PopAttrib(c); }
    void Begin() { record.Begun(c); }
    void End() { record.Ended(c); }
    // A frame pushed outside lists.
    void Pushed(uint32_t mask, uint32_t base, DisplayListWrites::Owner owner = DisplayListWrites::Owner::kScript) {
        DisplayListWrites::Frame f;
        f.owner = owner;
        f.mask = mask;
        f.base = base;
        c.frames.push_back(f);
    }

    Telling Tell(uint32_t list) const { return record.Tell(c, list); }
    Telling TellLists(const std::string& offsets) const {
        return record.TellLists(c, static_cast<int32_t>(offsets.size()), GL_UNSIGNED_BYTE, offsets.data());
    }
    // glCallList: told, then run (the state it leaves taken).
    Telling Run(uint32_t list) {
        const Telling t = Tell(list);
        if (t.verdict == Verdict::kTold && t.work <= DisplayListWrites::kMostWork) DisplayListWrites::Ran(c, t);
        return t;
    }

    // The names a run of `list` writes (level 0 of 2D textures), sorted;
    // "lost" when it cannot tell.
    std::string Written(uint32_t list) {
        DisplayListWrites::Run run(record, c, gl, list);
        const Telling t = Tell(list);
        DisplayListWrites::Ran(c, t);
        run.Ran(c);
        if (run.Lost()) return "lost";
        std::vector<uint32_t> names;
        for (const auto& [name, write] : run.Written()) names.push_back(name);
        std::sort(names.begin(), names.end());
        std::string text;
        for (const uint32_t name : names) text += (text.empty() ? "" : " ") + std::to_string(name);
        return text;
    }
};

}  // namespace

// What a run would make the GL do: each run and each command it holds,
// through nesting and offsets from the list base, as the GL would run them.
TEST(DisplayListTelling, WorkCountsRunsAndCommandsThroughNestingAndOffsets) {
    Lists t;
    t.Compile(1, [&] { t.Command(9); });  // ten: the run and its commands
    t.Compile(2, [&] {
        for (int i = 0; i < 16; ++i) t.Call(1);
    });
    t.Compile(3, [&] { t.CallLists(std::string(16, 'B')); });  // base + 'B' = 2
    t.c.base = 2 - 'B';
    EXPECT_EQ(t.Tell(1).work, 10u);
    EXPECT_EQ(t.Tell(2).work, 1u + 16u * 10u);
    EXPECT_EQ(t.Tell(3).work, 1u + 16u * (1u + 16u * 10u));
    EXPECT_EQ(t.TellLists("ABC").work, 10u + 161u + 2577u);
    // From another base the same offsets name lists that hold nothing.
    t.c.base = 100;
    EXPECT_EQ(t.Tell(3).work, 1u + 16u);
    // Past the bound, at once.
    t.c.base = 2 - 'B';
    t.Compile(4, [&] { t.CallLists(std::string(256, 'C')); });
    t.Compile(5, [&] { t.CallLists(std::string(256, 'D')); });
    EXPECT_LE(t.Tell(4).work, DisplayListWrites::kMostWork);
    const Telling past = t.Tell(5);
    EXPECT_EQ(past.verdict, Verdict::kTold);
    EXPECT_GT(past.work, DisplayListWrites::kMostWork);
    // A list compiled anew, or deleted, is told anew.
    t.Compile(1, [&] { t.Command(999); });
    EXPECT_EQ(t.Tell(2).work, 1u + 16u * 1000u);
    t.record.Deleted(1, 1);
    EXPECT_EQ(t.Tell(2).work, 1u + 16u);
    // The GL runs lists nested 64 deep, and nothing deeper: a list that
    // calls itself runs 64 times.
    t.Compile(6, [&] {
        t.Command(1);
        t.Call(6);
    });
    EXPECT_EQ(t.Tell(6).work, 64u * 2u);
    EXPECT_EQ(t.Tell(6).verdict, Verdict::kTold);
    t.Compile(7, [&] {
        t.Call(7);
        t.Call(7);
    });
    EXPECT_GT(t.Tell(7).work, DisplayListWrites::kMostWork);
}

// The lists of labels and fonts: a pop gives back the list base only when
// its push saved GL_LIST_BIT; a pop of a frame pushed before the run gives
// back what that frame saved.
TEST(DisplayListTelling, PopsGiveBackWhatTheirPushesSaved) {
    const uint32_t font = 1000;  // 256 lists, each one command
    const struct {
        const char* name;
        std::function<void(Lists&)> make;  // list 1 runs, from base `font`
        uint64_t glyphs;                   // font lists it runs
        uint32_t baseAfter;
    } rows[] = {
        {"a push of GL_ENABLE_BIT popped",
         [](Lists& t) {
             t.Compile(1, [&] {
                 t.Push(GL_ENABLE_BIT);
                 t.Command(1);
                 t.Pop();
                 t.CallLists("hello");
             });
         },
         5, font},
        {"a list that pushes and pops the current colour",
         [](Lists& t) {
             t.Compile(2, [&] {
                 t.Push(GL_CURRENT_BIT);
                 t.Command(1);
                 t.Pop();
             });
             t.Compile(1, [&] {
                 t.Call(2);
                 t.CallLists("hello");
             });
         },
         5, font},
        {"every bit pushed and popped, the text twice",
         [](Lists& t) {
             t.Compile(3, [&] { t.CallLists("abc"); });
             t.Compile(1, [&] {
                 t.Push(GL_ALL_ATTRIB_BITS);
                 t.Command(1);
                 t.Pop();
                 t.Call(3);
                 t.Call(3);
             });
         },
         6, font},
        {"a list that sets its own base inside a push of GL_LIST_BIT",
         [](Lists& t) {
             t.Compile(2, [&] {
                 t.Push(GL_LIST_BIT);
                 t.Base(1000);
                 t.CallLists("four");
                 t.Pop();
             });
             t.Compile(1, [&] {
                 t.Call(2);
                 t.CallLists("ab");
             });
         },
         6, font},
        {"a base set, then a pop of a push of GL_LIST_BIT from before the run",
         [](Lists& t) {
             t.c.base = 5;
             t.Pushed(GL_LIST_BIT, font);
             t.Compile(1, [&] {
                 t.Base(7);
                 t.Pop();
                 t.CallLists("xy");
             });
         },
         2, font},
        {"a pop of a push without GL_LIST_BIT from before the run keeps the base",
         [](Lists& t) {
             t.Pushed(GL_ENABLE_BIT, 5);
             t.Compile(1, [&] {
                 t.Pop();
                 t.CallLists("xyz");
             });
         },
         3, font},
        {"a push on a full stack pushes nothing: its pop pops the frame below",
         [](Lists& t) {
             t.record.SetLimits(8, 2);
             t.Pushed(GL_ENABLE_BIT, 5);
             t.Pushed(GL_LIST_BIT, font);
             t.c.base = 9;
             t.Compile(1, [&] {
                 t.Push(GL_LIST_BIT);
                 t.Base(7);
                 t.Pop();
                 t.CallLists("q");
             });
         },
         1, font},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Lists t;
        t.c.base = font;
        for (uint32_t k = 0; k < 256; ++k) t.Compile(font + k, [&] { t.Command(99); });
        row.make(t);
        const bool framesBefore = !t.c.frames.empty();
        const Telling told = t.Run(1);
        ASSERT_EQ(told.verdict, Verdict::kTold);
        // Each glyph list runs a hundred; the rest is a few.
        EXPECT_EQ(told.work / 100, row.glyphs);
        EXPECT_EQ(t.c.base, row.baseAfter);
        // Told again, from the same state, it runs the same.
        if (!framesBefore && t.c.frames.empty()) {
            EXPECT_EQ(t.Tell(1).work, told.work);
        }
    }
}

// What a run leaves outside lists: the list base, frames on the stack and
// a glBegin, whatever nested runs did; and where the GL refuses calls
// between glBegin and glEnd, a run that makes one is out of step.
TEST(DisplayListTelling, RunsLeaveTheStateTheGLHas) {
    Lists t;
    t.Compile(2, [&] { t.Begin(); });
    t.Compile(3, [&] { t.End(); });
    t.Compile(4, [&] {
        t.Push(GL_LIST_BIT);
        t.Base(40);
    });
    t.Compile(5, [&] { t.Pop(); });
    t.Compile(1, [&] {
        t.Call(4);
        t.Call(4);
        t.Call(5);
    });
    t.c.base = 7;
    Telling told = t.Run(1);
    EXPECT_EQ(told.verdict, Verdict::kTold);
    EXPECT_EQ(t.c.base, 40u);
    ASSERT_EQ(t.c.frames.size(), 1u);
    EXPECT_EQ(t.c.frames[0].base, 7u);
    t.Run(5);
    EXPECT_EQ(t.c.base, 7u);
    EXPECT_TRUE(t.c.frames.empty());
    // A glBegin one list opens and another closes.
    t.Run(2);
    EXPECT_TRUE(t.c.drawing);
    for (const uint32_t state : {4u, 5u, 2u}) EXPECT_EQ(t.Tell(state).verdict, Verdict::kOutOfStep) << state;
    t.Run(3);
    EXPECT_FALSE(t.c.drawing);
    // A glEnd with none open changes nothing.
    EXPECT_EQ(t.Run(3).verdict, Verdict::kTold);
    EXPECT_FALSE(t.c.drawing);
    // Inside a glBegin the list's own binds and writes are refused too.
    t.Compile(6, [&] {
        t.Begin();
        t.Write();
        t.End();
    });
    EXPECT_EQ(t.Tell(6).verdict, Verdict::kOutOfStep);
    // A list past the bound on what lists hold cannot be told.
    t.Compile(8, [&] {
        const std::string offsets(DisplayListWrites::kMaxLogBytes, 'x');
        t.CallLists(offsets);
    });
    EXPECT_EQ(t.Tell(8).verdict, Verdict::kNotTold);
}

// Contexts that share lists each have their own state: one that compiles
// a list changes nothing of what another runs.
TEST(DisplayListTelling, EachContextHasItsOwnState) {
    Lists t;
    DisplayListWrites::Context other;
    t.Compile(1, [&] { t.Command(1); });
    for (uint32_t k = 2; k <= 4; ++k)
        t.Compile(k, [&] {
            for (int i = 0; i < 256; ++i) t.Call(k - 1);
        });
    // The other context compiles a list of its own...
    t.record.Begin(other, 50, GL_COMPILE, DisplayListWrites::Owner::kScript);
    t.record.Called(other, 4);
    // ... while this one runs list 4 at once: told as past the bound.
    EXPECT_GT(t.Tell(4).work, DisplayListWrites::kMostWork);
    EXPECT_EQ(t.Tell(50).work, 1u);  // not made until its end
    t.record.End(other);
    EXPECT_GT(t.Tell(50).work, DisplayListWrites::kMostWork);
    // Each has its own list base.
    other.base = 3;
    t.c.base = 4;
    EXPECT_EQ(t.record.TellLists(other, 1, GL_UNSIGNED_BYTE, "\0").work, 1u + 256u * (1u + 256u * 2u));
    EXPECT_GT(t.TellLists(std::string(1, '\0')).work, DisplayListWrites::kMostWork);
}

TEST(DisplayListTelling, FloatOffsetsMustBeListNames) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        bool valid;
        uint32_t offset;
    } rows[] = {{0.0f, true, 0},       {1.9f, true, 1},     {-1.5f, true, 0xFFFFFFFFu}, {-0.5f, true, 0},
                {2147483520.0f, true, 2147483520u},        {2147483648.0f, false, 0}, {3.0e9f, false, 0},
                {-3.0e9f, false, 0},   {nan, false, 0},     {inf, false, 0},           {-inf, false, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        uint32_t offset = 0;
        EXPECT_EQ(DisplayListOffset(GL_FLOAT, &row.value, 0, &offset), row.valid);
        if (row.valid) {
            EXPECT_EQ(offset, row.offset);
        }
        const float three[] = {1.0f, row.value, 2.0f};
        EXPECT_EQ(DisplayListOffsetsValid(3, GL_FLOAT, three), row.valid);
    }
    EXPECT_TRUE(DisplayListOffsetsValid(1, GL_UNSIGNED_BYTE, "\xff"));
}

TEST(DisplayListWrites, RunsNameWhatTheGlWrites) {
    const struct {
        const char* name;
        // Compiles lists 1, 2, ... and sets the state outside; list 1 runs.
        std::function<void(Lists&)> make;
        std::string written;
    } cases[] = {
        {"nested pushes of the texture state put back what each saved",
         [](Lists& l) {
             l.Compile(1, [&] {
                 l.Bind(1);
                 l.Push(GL_TEXTURE_BIT);
                 l.ActiveUnit(2);
                 l.Bind(5);
                 l.Push(GL_TEXTURE_BIT | GL_ENABLE_BIT);
                 l.Bind(6);
                 l.ActiveUnit(0);
                 l.Bind(7);
                 l.Pop();
                 l.Write();  // unit 2: 5
                 l.Pop();
                 l.Write();  // unit 0: 1
                 l.ActiveUnit(3);
                 l.Write();  // unit 3 as before the run
             });
         },
         "1 5 103"},
        {"pushes past the GL's depth push nothing, a pop reaches the script's frame",
         [](Lists& l) {
             l.record.SetLimits(8, 2);
             DisplayListWrites::Frame saved;
             saved.mask = GL_TEXTURE_BIT;
             saved.texturesKnown = true;
             saved.active = 1;
             saved.bound.assign(8 * static_cast<size_t>(TextureTarget::kCount), Binding{0, Binding::kName});
             saved.bound[1 * static_cast<size_t>(TextureTarget::kCount)] = Binding{40, Binding::kName};
             l.c.frames.push_back(saved);
             l.Compile(1, [&] {
                 l.Push(GL_TEXTURE_BIT);
                 l.Push(GL_TEXTURE_BIT);
                 l.Bind(3);
                 l.Pop();
                 l.Write();  // unit 0 as before
                 l.Pop();
                 l.Write();  // the frame's unit 1
                 l.Pop();    // nothing left
                 l.Write();
             });
         },
         "40 100"},
        {"a pop of a frame whose textures are not known",
         [](Lists& l) {
             l.Pushed(GL_ALL_ATTRIB_BITS, 0, DisplayListWrites::Owner::kEngine);
             l.Compile(1, [&] {
                 l.Pop();
                 l.Write();
             });
         },
         "lost"},
        {"units the GL lacks change nothing; one texture through many is written once",
         [](Lists& l) {
             l.record.SetLimits(4, 16);
             l.Compile(1, [&] {
                 for (int32_t unit = 0; unit < 4; ++unit) {
                     l.ActiveUnit(unit);
                     l.Bind(9);
                 }
                 for (int32_t unit = 0; unit < 8; ++unit) {
                     l.ActiveUnit(unit);
                     l.Write();
                 }
             });
         },
         "9"},
        {"glCallLists runs its offsets from the base the list sets",
         [](Lists& l) {
             for (uint32_t list : {11u, 12u})
                 l.Compile(list, [&] {
                     l.Bind(list);
                     l.Write();
                 });
             const float offsets[] = {1.0f, 2.0f};
             l.Compile(1, [&] {
                 l.Base(10);
                 l.record.CalledLists(l.c, 2, GL_FLOAT, offsets);
             });
         },
         "11 12"},
        {"binds of other targets, and writes of other levels, are not level 0 of a 2D texture",
         [](Lists& l) {
             l.Compile(1, [&] {
                 l.Bind(8, GL_TEXTURE_CUBE_MAP);
                 l.Write(GL_TEXTURE_CUBE_MAP_POSITIVE_Y);
                 l.Write(GL_TEXTURE_2D, 1);
                 l.Write();
             });
         },
         "100"},
        {"a glBegin one list opens and the next closes",
         [](Lists& l) {
             l.Compile(2, [&] { l.Begin(); });
             // Unit 0's texture is the one asked at the glBegin.
             l.Compile(1, [&] {
                 l.End();
                 l.Write();
                 l.ActiveUnit(1);
                 l.Bind(8);
                 l.Write();
             });
             EXPECT_EQ(l.Written(2), "");
             EXPECT_TRUE(l.c.drawing);
             l.c.drawActive = 0;
             l.c.drawBound[0] = 77;
         },
         "8 77"},
        {"a deleted list is not run",
         [](Lists& l) {
             l.Compile(1, [&] { l.Write(); });
             l.record.Deleted(0, 2);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lists lists;
        c.make(lists);
        EXPECT_EQ(lists.Written(1), c.written);
    }
}

// The writes a run makes are named before the GL runs it, whatever their
// target, for what they make the GL do again of their levels.
TEST(DisplayListWrites, RunsNameEveryWriteBeforeTheGL) {
    Lists l;
    l.Compile(2, [&] {
        l.Bind(5, GL_TEXTURE_CUBE_MAP);
        l.Write(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0);
        l.Write(GL_TEXTURE_3D, 2);
    });
    l.Compile(1, [&] {
        for (int i = 0; i < 3; ++i) l.Call(2);
    });
    DisplayListWrites::Run run(l.record, l.c, l.gl, 1);
    ASSERT_EQ(run.Writes().size(), 2u);
    EXPECT_EQ(run.Writes()[0].name, 5u);
    EXPECT_EQ(run.Writes()[0].target, TextureTarget::kCube);
    EXPECT_EQ(run.Writes()[0].count, 3u);
    EXPECT_EQ(run.Writes()[1].name, 100u);
    EXPECT_EQ(run.Writes()[1].target, TextureTarget::k3D);
    EXPECT_EQ(run.Writes()[1].count, 3u);
    EXPECT_EQ(l.Tell(1).writes, 6u);
}

}  // namespace QEM_UNITY_ID
}  // namespace
