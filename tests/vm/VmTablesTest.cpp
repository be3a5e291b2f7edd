/*
 * Tests the machine's storage helpers: the block pool with its size classes and per-thread
 * instance, the name-keyed hash search table, the integer-keyed hash table and the pointer list.
 * Counted counts destructor calls, so each test can tell which container deletes its entries.
 * Checks of size class and reuse are made only when QEM_NO_POOL is not defined.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "vm/HashSearchTable.h"
#include "vm/HashTable.h"
#include "vm/PtrList.h"
#include "vm/VmBlockMgr.h"
#include "vm/VmValue.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

// destroyed is shared by all tests, so each test resets it before counting.
struct Counted {
    explicit Counted(int v) : value(v) {}
    ~Counted() { ++destroyed; }
    int value;
    static int destroyed;
};
int Counted::destroyed = 0;

}  // namespace

TEST(BlockPool, GrantsMultiplesOf32AndSizeClasses) {
    CVmMemManager::__BlockMgr pool(16);
    // Every grant is the request rounded up to a multiple of 32. Zero and negative requests get
    // 32.
    EXPECT_EQ(pool.Granularity(), 32);
    struct Row {
        int64_t request;
        int32_t granted;
        int sizeClass;
    };
    // The class is the grant divided by 32, minus one: 33 gives 64 in class 1, 320 gives class 9.
    // 321 falls in class 10, the class for larger blocks.
    const Row rows[] = {{1, 32, 0}, {32, 32, 0}, {33, 64, 1}, {320, 320, 9}, {321, 352, 10}, {0, 32, 0}, {-7, 32, 0}};
    for (const Row& r : rows) {
        int32_t granted = -1;
        void* p = pool.Alloc(r.request, &granted);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(granted, r.granted) << r.request;
        // Writing every granted byte shows the whole grant belongs to the caller.
        std::memset(p, 0xAB, static_cast<size_t>(granted));  // the whole grant is usable
#ifndef QEM_NO_POOL
        EXPECT_EQ(CVmMemManager::__BlockMgr::ClassOf(p), r.sizeClass) << r.request;
#endif
        pool.Free(p);
    }
    pool.FreeIfSet(nullptr);
}

TEST(BlockPool, FreedBlocksAreReusedByClass) {
#ifdef QEM_NO_POOL
    GTEST_SKIP() << "built without the pool";
#else
    CVmMemManager::__BlockMgr pool(16);
    void* a = pool.Alloc(64);
    pool.Free(a);
    // 40 rounds up to 64, class 1, so the block just freed is handed back.
    EXPECT_EQ(pool.Alloc(40), a);
    void* b = pool.Alloc(100);  // class 3, not the freed class-1 block
    EXPECT_NE(b, a);
    pool.Free(b);
    pool.Free(a);
    void* big = pool.Alloc(1000);
    // This block is not kept, so it cannot come back from the pool.
    pool.Free(big);  // class 10 goes back to the heap, nothing to reuse
    // 100 rounds up to 128, class 3, whose free list holds b.
    EXPECT_EQ(pool.Alloc(100), b);
#endif
}

TEST(BlockPool, BlocksGrownLargeKeepTheirBytesAndTakeWritesToTheEnd) {
    CVmMemManager::__BlockMgr pool(16);
    int32_t granted = 0;
    auto* p = static_cast<unsigned char*>(pool.Alloc(100, &granted));
    for (int32_t i = 0; i < granted; ++i) p[i] = static_cast<unsigned char>(i * 7);
    size_t kept = static_cast<size_t>(granted);
    // From a pooled block to a large one, then a large one grown again.
    for (int64_t size : {int64_t(300) * 1024 + 5, int64_t(3) * 1024 * 1024 + 100}) {
        p = static_cast<unsigned char*>(pool.Realloc(p, kept, size, &granted));
        ASSERT_GE(granted, size);
        // Every byte of the old grant must survive the move. The new bytes are then filled up to
        // the new grant.
        for (size_t i = 0; i < kept; ++i) ASSERT_EQ(p[i], static_cast<unsigned char>(i * 7)) << i;
        for (size_t i = kept; i < static_cast<size_t>(granted); ++i) p[i] = static_cast<unsigned char>(i * 7);
        kept = static_cast<size_t>(granted);
    }
    pool.Free(p);
}

TEST(BlockPool, EachThreadHasItsOwnLists) {
    void* mine = VmBlockMgr().Alloc(64);
    VmBlockMgr().Free(mine);
    void* other = nullptr;
    std::thread t([&] {
        // This thread's alloc and free must not take the block from the main thread's lists.
        other = VmBlockMgr().Alloc(64);
        VmBlockMgr().Free(other);
    });
    t.join();
    void* again = VmBlockMgr().Alloc(64);
#ifndef QEM_NO_POOL
    // The main thread's free list still holds mine, so the same block comes back.
    EXPECT_EQ(again, mine);
#endif
    VmBlockMgr().Free(again);
}

TEST(NameTable, InsertFindAndExactness) {
    Counted::destroyed = 0;
    {
        CHashSearchTable<Counted> table(43);
        // Insert returns 0 when it adds an entry and -1 for a name already present. On -1 the
        // caller keeps the object, which is why dup is deleted here.
        EXPECT_EQ(table.Insert("ABC", new Counted(1)), 0);
        Counted* dup = new Counted(2);
        EXPECT_EQ(table.Insert("ABC", dup), -1);
        delete dup;
        // Lookup is exact and case-sensitive.
        EXPECT_EQ(table.Find("abc"), nullptr);
        ASSERT_NE(table.Find("ABC"), nullptr);
        EXPECT_EQ(table.Find("ABC")->value, 1);

        // Same first 15 characters: same bucket, told apart by the search.
        EXPECT_EQ(table.Insert("ABCDEFGHIJKLMNOP", new Counted(3)), 0);
        EXPECT_EQ(table.Insert("ABCDEFGHIJKLMNOQ", new Counted(4)), 0);
        EXPECT_EQ(table.BucketOf("ABCDEFGHIJKLMNOP"), table.BucketOf("ABCDEFGHIJKLMNOQ"));
        EXPECT_EQ(table.Find("ABCDEFGHIJKLMNOP")->value, 3);
        EXPECT_EQ(table.Find("ABCDEFGHIJKLMNOQ")->value, 4);
        // A prefix of a stored name is not found.
        EXPECT_EQ(table.Find("ABCDEFGHIJKLMNO"), nullptr);
        EXPECT_EQ(table.Insert("", new Counted(5)), 0);
        EXPECT_EQ(table.Find("")->value, 5);
        // Reset so the count below covers only what the table itself deletes: entries 1, 3, 4 and
        // 5.
        Counted::destroyed = 0;
    }
    EXPECT_EQ(Counted::destroyed, 4);  // atoms own their entries
}

TEST(NameTable, HashTakesSignedBytesOfTheFirst15Characters) {
    using Table = CHashSearchTable<Counted>;
    // Each of the first 15 bytes, taken as a signed char, is added and the sum multiplied by 31.
    // So "A" is 65*31, and the byte 0xE8 counts as -24.
    EXPECT_EQ(Table::Hash(""), 0u);
    EXPECT_EQ(Table::Hash("A"), 65u * 31u);
    EXPECT_EQ(Table::Hash("AB"), (65u * 31u + 66u) * 31u);
    EXPECT_EQ(Table::Hash("\xE8"), static_cast<uint32_t>(-24 * 31));
    EXPECT_EQ(Table::Hash("ABCDEFGHIJKLMNOxyz"), Table::Hash("ABCDEFGHIJKLMNO"));
}

TEST(NameTable, BucketsStaySortedForBinarySearch) {
    // With one bucket, every name shares the sorted list that Find searches.
    CHashSearchTable<Counted> table(1);  // everything in one bucket
    const char* names[] = {"M", "B", "Z", "A", "\xE8", "Q"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(table.Insert(names[i], new Counted(i)), 0);
    std::string previous;
    table.ForEach([&](const std::string& name, Counted*) {
        EXPECT_LT(previous, name);  // unsigned byte order: 0xE8 sorts last
        previous = name;
    });
    EXPECT_EQ(previous, "\xE8");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(table.Find(names[i])->value, i);
    // A miss returns minus one more than the insertion position. C would go at position 2, so the
    // result is -3.
    EXPECT_EQ(table.Search(0, "C"), -3);  // would go after A and B
}

TEST(IntegerTable, NewestFirstAndOwnership) {
    Counted::destroyed = 0;
    {
        CHashTable<Counted> table(41);
        Counted older(1), newer(2);
        // false: the table does not own these entries, so removing them deletes nothing.
        table.Add(7, &older, false);
        table.Add(7, &newer, false);
        // Entries under the same key are found newest first, and Remove takes the newest.
        EXPECT_EQ(table.Find(7), &newer);
        EXPECT_TRUE(table.Remove(7));
        EXPECT_EQ(table.Find(7), &older);
        EXPECT_FALSE(table.Remove(8));
        table.Add(3, new Counted(3), true);
        table.Add(48, new Counted(48), true);  // 48 % 41 = 7, after 3's bucket
        // First scans the buckets from 0, so key 3 comes before bucket 7. Bucket 7 holds 48, the
        // newest entry there, ahead of older.
        EXPECT_EQ(table.First()->value, 3);
        EXPECT_TRUE(table.Remove(3));
        // Removing an owned entry deletes it.
        EXPECT_EQ(Counted::destroyed, 1);
        EXPECT_EQ(table.First()->value, 48);
    }
    EXPECT_EQ(Counted::destroyed, 4);  // 48 owned, plus the two locals
    CHashTable<Counted> empty(41);
    EXPECT_EQ(empty.First(), nullptr);
}

TEST(PointerList, AppendIterateInsertRemove) {
    Counted::destroyed = 0;
    {
        PtrList<Counted> list;
        // A null item is refused and does not enter the list.
        EXPECT_FALSE(list.Append(nullptr));
        EXPECT_TRUE(list.IsEmpty());
        for (int i : {1, 2, 4}) list.Append(new Counted(i));
        // Insert 3 before 4.
        for (Counted* c = list.First(); c; c = list.Next())
            if (c->value == 4) break;
        // The cursor is left on 4, the item it pointed to before the insert.
        list.InsertBeforeCurrent(new Counted(3));
        EXPECT_EQ(list.Current()->value, 4);
        std::vector<int> order;
        for (Counted* c = list.First(); c; c = list.Next()) order.push_back(c->value);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));

        list.First();
        list.Next();
        // The list owns its items, so removal deletes 2 and moves the cursor to the next item.
        list.RemoveCurrent();  // removes 2, cursor moves to 3
        EXPECT_EQ(Counted::destroyed, 1);
        EXPECT_EQ(list.Current()->value, 3);
        EXPECT_EQ(list.Count(), 3);
        list.First();
        list.RemoveCurrent();  // head
        // Removing the head updates head, and tail stays on the last item.
        EXPECT_EQ(list.head->item->value, 3);
        EXPECT_EQ(list.tail->item->value, 4);
    }
    EXPECT_EQ(Counted::destroyed, 4);

    PtrList<CVmValue> values;
    CVmValue* v = new CVmValue();
    v->SetString("owned by the list");
    values.Append(v);
    // Clear empties the list, so First finds nothing.
    values.Clear();
    EXPECT_EQ(values.First(), nullptr);
}

}  // namespace QEM_UNITY_ID
}  // namespace
