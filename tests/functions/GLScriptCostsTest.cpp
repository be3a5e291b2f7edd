// What a script's GL calls would make the GL do, told without a GL: the
// names held, the bytes of levels, and the work of the lists a call runs.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>
#include <string>
#include <vector>

#include "functions/GLScriptCosts.h"

namespace {
namespace QEM_UNITY_ID {

using namespace GLScriptCosts;

TEST(GLScriptCosts, NamesAreKeptAsRunsAndTakenOutByRange) {
    NameSet names;
    names.Add(10, 5);   // 10..14
    names.Add(15, 5);   // meets it: 10..19
    names.Add(30, 1);
    names.Add(0xFFFFFFF0u, 100);  // stops at the last name
    EXPECT_EQ(names.Count(), 10u + 1u + 16u);
    for (const uint32_t held : {10u, 19u, 30u, 0xFFFFFFFFu}) EXPECT_TRUE(names.Holds(held)) << held;
    for (const uint32_t free : {9u, 20u, 29u, 31u, 0u}) EXPECT_FALSE(names.Holds(free)) << free;
    // A range over all names takes out only those held, a run at a time.
    const auto taken = names.Remove(12, 0x7FFFFFFF);
    EXPECT_EQ(taken, (std::vector<std::pair<uint32_t, uint64_t>>{{12, 8}, {30, 1}}));
    EXPECT_EQ(names.Count(), 2u + 16u);
    EXPECT_TRUE(names.Holds(11));
    EXPECT_FALSE(names.Holds(12));
    EXPECT_EQ(names.Remove(0xFFFFFFF8u, 100).size(), 1u);
    EXPECT_EQ(names.Count(), 2u + 8u);
}

TEST(GLScriptCosts, LevelsCountWhatTheGLKeepsOfEachTexel) {
    EXPECT_EQ(LevelBytes(GL_RGBA, 16384, 16384, 1), int64_t{1} << 30);
    EXPECT_EQ(LevelBytes(GL_RGB, 4096, 4096, 1), int64_t{64} << 20);  // kept as four bytes
    EXPECT_EQ(LevelBytes(GL_LUMINANCE, 4, 4, 1), 16);
    EXPECT_EQ(LevelBytes(GL_RGBA32F, 2, 2, 2), 128);
    EXPECT_EQ(LevelBytes(0x12345, 1, 1, 1), 16);  // not known: the most a texel takes
    EXPECT_EQ(LevelBytes(GL_RGBA, 0, 16384, 1), 0);
    EXPECT_EQ(LevelBytes(GL_RGBA, -1, 16384, 1), 0);
    EXPECT_GT(LevelBytes(GL_RGBA, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), kMostObjectBytes);
}

// Lists built through the calls a compiled list records, and the work of
// running them.
struct Lists {
    void Compile(uint32_t list, const std::function<void()>& calls) {
        work.Begin(list);
        calls();
        work.End();
    }
    ListWork::Outcome Running(uint32_t list) { return work.Run(list, owner, baseNow); }
    ListWork::Outcome RunningLists(const std::string& offsets) {
        return work.RunLists(static_cast<int32_t>(offsets.size()), GL_UNSIGNED_BYTE, offsets.data(), owner, baseNow);
    }
    ListWork work;
    uint32_t base = 0;
    bool baseAskable = true;
    int baseAsked = 0;
    std::vector<uint32_t> others;  // lists the GL has that the script did not make
    ListWork::Foreign owner = [this](uint32_t list) {
        for (const uint32_t other : others)
            if (other == list) return ListWork::Owner::kOther;
        return ListWork::Owner::kNone;
    };
    ListWork::BaseNow baseNow = [this](uint32_t* out) {
        ++baseAsked;
        *out = base;
        return baseAskable;
    };
};

class ListRuns : public ::testing::Test, protected Lists {};

TEST_F(ListRuns, WorkCountsRunsAndCommandsThroughNesting) {
    Compile(1, [&] { work.Command(9); });  // ten: the run and its commands
    Compile(2, [&] {
        for (int i = 0; i < 16; ++i) work.Call(1);
    });
    Compile(3, [&] { work.CallLists(16, GL_UNSIGNED_BYTE, std::string(16, 'B').data()); });  // base + 'B' = 2
    base = 2 - 'B';
    EXPECT_EQ(Running(1).work, 10u);
    EXPECT_EQ(Running(2).work, 1u + 16u * 10u);
    EXPECT_EQ(Running(3).work, 1u + 16u * (1u + 16u * 10u));
    EXPECT_EQ(RunningLists("ABC").work, 10u + 161u + 2577u);
    // From another base the same offsets name lists that do not exist.
    base = 100;
    EXPECT_EQ(Running(3).work, 1u + 16u);
    // Past the bound.
    Compile(4, [&] { work.CallLists(256, GL_UNSIGNED_BYTE, std::string(256, 'C').data()); });
    Compile(5, [&] { work.CallLists(256, GL_UNSIGNED_BYTE, std::string(256, 'D').data()); });
    base = 2 - 'B';
    EXPECT_LE(Running(4).work, kMostListWork);
    EXPECT_GT(Running(5).work, kMostListWork);
    EXPECT_TRUE(Running(5).told);
}

// What a list calls is told again once a list changes: a list compiled
// anew, deleted, or a name that was nobody's made the engine's.
TEST_F(ListRuns, ChangesReachTheListsThatCallThem) {
    Compile(1, [] {});
    Compile(2, [&] {
        for (int i = 0; i < 256; ++i) work.Call(1);
    });
    EXPECT_EQ(Running(2).work, 1u + 256u);
    Compile(1, [&] { work.Command(1000); });
    EXPECT_EQ(Running(2).work, 1u + 256u * 1001u);
    work.Deleted(1, 1);
    EXPECT_EQ(Running(2).work, 1u + 256u);
    // A name no list had, then the engine's.
    Compile(3, [&] { work.Call(7); });
    EXPECT_EQ(Running(3).work, 2u);
    others = {7};
    EXPECT_EQ(Running(3).work, 1u + kForeignListWork);
}

TEST_F(ListRuns, RunsThatCannotBeToldAreSaidSo) {
    const struct {
        const char* name;
        std::function<void(Lists&)> lists;  // list 1 is run
        bool told;
    } rows[] = {
        {"a list that calls itself", [](Lists& t) { t.Compile(1, [&] { t.work.Call(1); }); }, false},
        {"two that call each other",
         [](Lists& t) {
             t.Compile(1, [&] { t.work.Call(2); });
             t.Compile(2, [&] { t.work.Call(1); });
         },
         false},
        {"nested 64 deep",
         [](Lists& t) {
             for (uint32_t k = 1; k < 64; ++k) t.Compile(k, [&] { t.work.Call(k + 1); });
         },
         true},
        {"nested 65 deep",
         [](Lists& t) {
             for (uint32_t k = 1; k < 65; ++k) t.Compile(k, [&] { t.work.Call(k + 1); });
             t.Compile(65, [] {});
         },
         false},
        {"offsets from a base the GL is not asked",
         [](Lists& t) {
             t.baseAskable = false;
             t.Compile(1, [&] { t.work.CallLists(1, GL_UNSIGNED_BYTE, "A"); });
         },
         false},
        {"offsets from a base set in the list",
         [](Lists& t) {
             t.baseAskable = false;
             t.Compile(1, [&] {
                 t.work.Base(100);
                 t.work.CallLists(1, GL_UNSIGNED_BYTE, "A");
             });
         },
         true},
        {"offsets from a base a pop may have put back",
         [](Lists& t) {
             t.Compile(1, [&] {
                 t.work.Base(100);
                 t.work.Pop();
                 t.work.CallLists(1, GL_UNSIGNED_BYTE, "A");
             });
         },
         false},
        {"offsets after lists that set the base and lists that read it",
         [](Lists& t) {
             t.Compile(2, [&] { t.work.Base(5); });
             t.Compile(3, [&] { t.work.CallLists(1, GL_UNSIGNED_BYTE, "A"); });
             t.base = 0;
             t.Compile(1, [&] {
                 t.work.Base(0);
                 const char offsets[] = {2, 3};
                 t.work.CallLists(2, GL_UNSIGNED_BYTE, offsets);
             });
         },
         false},
    };
    for (const auto& row : rows) {
        Lists t;
        row.lists(t);
        EXPECT_EQ(t.Running(1).told, row.told) << row.name;
    }
}

// A list that reads the base it starts from is told for each base, and the
// GL is asked the base once a run, only when a list reads it.
TEST_F(ListRuns, TheBaseIsAskedOnlyWhenAListReadsIt) {
    Compile(1, [&] { work.Command(99); });
    Compile(2, [&] { work.CallLists(3, GL_UNSIGNED_BYTE, "\1\1\1"); });
    Compile(3, [&] {
        work.Call(2);
        work.Base(50);
        work.Call(2);
    });
    base = 0;
    EXPECT_EQ(Running(1).work, 100u);
    EXPECT_EQ(baseAsked, 0);
    EXPECT_EQ(Running(3).work, 1u + (1u + 3u * 100u) + (1u + 3u));
    EXPECT_EQ(baseAsked, 1);
    uint32_t after = 0;
    EXPECT_EQ(work.BaseAfterRun(&after), 1);
    EXPECT_EQ(after, 50u);
    base = 50;
    EXPECT_EQ(Running(3).work, 1u + (1u + 3u) + (1u + 3u));
}

}  // namespace QEM_UNITY_ID
}  // namespace
