/*
 * Tests CVmValue and its helper types: the byte encoding, the text form, type names, CVmString
 * compare and editing, CVmVector arithmetic, array reference counts and CVmArray element
 * operations. The helpers below build values and expected byte lists. Most tests walk tables of
 * rows, using SCOPED_TRACE or streamed labels to name the row that fails. Reading goes through
 * ByteReader with a CountingObjectFactory, or with null where no object is read. Writing goes
 * through ByteWriter into a vector.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "support/TestObjects.h"
#include "vm/VmValue.h"

namespace {
namespace QEM_UNITY_ID {

using qemtest::CountingObject;
using qemtest::CountingObjectFactory;
using qemtest::Int;
using qemtest::Str;

namespace {

// Returns whatever bytes WriteTo appended, even when it fails, so unwritable values can still be
// compared byte for byte; the status row, for example, yields {1}. The success flag is stored only
// when ok is non-null.
std::vector<uint8_t> Encode(const CVmValue& v, bool* ok = nullptr) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    const bool r = v.WriteTo(w);
    if (ok) *ok = r;
    return out;
}

// Renders the value through the stream operator, the same form the ValueText rows compare against.
std::string Text(const CVmValue& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// Narrows each int to one byte, so 0xFF becomes 255 and 'a' becomes 97.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

// Copies the floats into a temporary so SetVector gets a contiguous pointer and a count; an empty
// list passes a count of 0.
CVmValue Vec(std::initializer_list<float> f) {
    CVmValue v;
    std::vector<float> tmp(f);
    v.SetVector(tmp.data(), static_cast<int32_t>(tmp.size()));
    return v;
}

// The new array is handed to v first, leaving one reference as the refcount test shows, and the
// items are then appended in order.
CVmValue Arr(std::initializer_list<CVmValue> items) {
    CVmValue v;
    CVmArray* a = new CVmArray();
    v.SetArray(a);
    for (const CVmValue& e : items) a->Append(e);
    return v;
}

CVmString MakeString(const char* s) {
    CVmString r;
    r.Init(s, -1);
    return r;
}

}  // namespace

// Each row gives a value maker, its exact expected bytes and whether WriteTo should succeed.
// Writable rows must read back in full, keep their type and re-encode to the same bytes.
TEST(ValueEncoding, EveryTypeWritesItsExactBytes) {
    CountingObjectFactory factory;
    struct Row {
        const char* name;
        std::function<CVmValue()> make;
        std::vector<uint8_t> bytes;
        bool writable;
    };
    // Counts and integers go high byte first (Int(-2) is 2, FF FF FF FE), while floats go low byte
    // first (1.0f is 0,0,0x80,0x3F). The object row is type 9, a 4-byte name length of 7, the
    // class name, then four bytes carrying the object's 7.
    const std::vector<Row> rows = {
        {"void", [] { return CVmValue(); }, Bytes({0}), true},
        {"integer", [] { return Int(1); }, Bytes({2, 0, 0, 0, 1}), true},
        {"negative", [] { return Int(-2); }, Bytes({2, 0xFF, 0xFF, 0xFF, 0xFE}), true},
        {"real",
         [] {
             CVmValue v;
             v.SetReal(1.0f);
             return v;
         },
         Bytes({3, 0, 0, 0x80, 0x3F}), true},
        {"bool",
         [] {
             CVmValue v;
             v.SetBool(true);
             return v;
         },
         Bytes({4, 1}), true},
        {"string", [] { return Str("ab"); }, Bytes({5, 0, 0, 0, 2, 'a', 'b'}), true},
        {"vector", [] { return Vec({1.0f, 2.0f}); }, Bytes({8, 0, 0, 0, 2, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}), true},
        {"array", [] { return Arr({Int(1), Str("a")}); },
         Bytes({7, 0, 0, 0, 2, 2, 0, 0, 0, 1, 5, 0, 0, 0, 1, 'a'}), true},
        {"object",
         [] {
             CVmValue v;
             v.SetObject(new CountingObject(7));
             return v;
         },
         Bytes({9, 0, 0, 0, 7, 'T', 'E', 'S', 'T', 'O', 'B', 'J', 0, 0, 0, 7}), true},
        {"status",
         [] {
             // Status and int-vector values emit only their type byte, and WriteTo reports
             // failure.
             CVmValue v;
             v.SetStatus(1, 2, 3);
             return v;
         },
         Bytes({1}), false},
        {"vectorint",
         [] {
             CVmValue v;
             const int32_t n[2] = {1, 2};
             v.SetVectorInt(n, 2);
             return v;
         },
         Bytes({14}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CVmValue v = row.make();
        bool ok = false;
        EXPECT_EQ(Encode(v, &ok), row.bytes);
        EXPECT_EQ(ok, row.writable);
        // Unwritable rows are not read back, because a lone status or type-14 byte is refused by
        // ReadFrom, as the bad-input rows show.
        if (!row.writable) continue;
        ByteReader in(row.bytes);
        CVmValue back;
        ASSERT_TRUE(back.ReadFrom(in, &factory));
        // A remaining count of 0 shows ReadFrom consumed exactly the encoding and nothing after
        // it.
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_EQ(back.type, v.type);
        EXPECT_EQ(Encode(back), row.bytes);
    }
}

// Mixes nested arrays, a vector, an empty string and an empty array. In the text form an empty
// string prints as nothing between commas, and an empty array prints as "{  }".
TEST(ValueEncoding, NestedArraysRoundTripByteForByte) {
    CountingObjectFactory factory;
    const CVmValue v = Arr({Arr({Str("x"), Vec({0.5f, -1.0f, 3.0f})}), Str(""), Arr({}), Int(9)});
    const std::vector<uint8_t> bytes = Encode(v);
    ByteReader in(bytes);
    CVmValue back;
    ASSERT_TRUE(back.ReadFrom(in, &factory));
    EXPECT_EQ(Encode(back), bytes);
    EXPECT_EQ(Text(back), "{ { x , [ 0.5 , -1 , 3 ] } ,  , {  } , 9 }");
}

// Only bytes 1 through 0x7F read as true, so 0x80 and 0xFF, negative as signed bytes, read as
// false. A null factory is enough because no object is read.
TEST(ValueEncoding, BoolReadsTrueOnlyForPositiveSignedByte) {
    for (int b : {0, 1, 0x7F, 0x80, 0xFF}) {
        const std::vector<uint8_t> bytes = Bytes({4, b});
        ByteReader in(bytes);
        CVmValue v;
        ASSERT_TRUE(v.ReadFrom(in, nullptr));
        EXPECT_EQ(v.asBool != 0, b >= 1 && b <= 0x7F) << b;
    }
}

// Each malformed input must fail, leave the value Void and never move the reader past the input.
// For example, "array count beyond input" declares 0x10000000 elements with two bytes left, and it
// must fail rather than trust the count.
TEST(ValueEncoding, BadInputIsRefusedAndLeavesVoid) {
    CountingObjectFactory factory;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> rows = {
        {"empty", {}},
        {"status type", Bytes({1, 0, 0, 0, 0})},
        {"string constant reference", Bytes({6, 0, 0, 0, 3})},
        {"vector constant reference", Bytes({10, 0, 0, 0, 3})},
        {"constant reference in an array", Bytes({7, 0, 0, 0, 1, 6, 0, 0, 0, 0})},
        {"type 11", Bytes({11})},
        {"type 12", Bytes({12})},
        {"type 13", Bytes({13})},
        {"type 14", Bytes({14, 0, 0, 0, 0})},
        {"unknown type", Bytes({0x42})},
        {"short integer", Bytes({2, 0, 0})},
        {"negative string length", Bytes({5, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"string longer than input", Bytes({5, 0, 0, 0, 9, 'a'})},
        {"huge string length", Bytes({5, 0x7F, 0xFF, 0xFF, 0xFF})},
        {"negative array count", Bytes({7, 0x80, 0, 0, 0})},
        {"array count beyond input", Bytes({7, 0x10, 0, 0, 0, 0, 0})},
        {"vector count beyond input", Bytes({8, 0, 0, 0, 2, 0, 0, 0x80, 0x3F})},
        {"bad element", Bytes({7, 0, 0, 0, 2, 2, 0, 0, 0, 1, 0x33})},
        {"unknown class", Bytes({9, 0, 0, 0, 1, 'Q', 0, 0, 0, 1})},
        {"class data missing", Bytes({9, 0, 0, 0, 7, 'T', 'E', 'S', 'T', 'O', 'B', 'J'})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        ByteReader in(row.second);
        CVmValue v;
        // Preloading a string shows that a failed read clears the earlier content rather than
        // keeping it.
        v.SetString("previous");
        EXPECT_FALSE(v.ReadFrom(in, &factory));
        EXPECT_TRUE(v.IsVoid());
        EXPECT_LE(in.Position(), row.second.size());
    }
}

// Every strict prefix, from 0 to size-1 bytes, must fail and leave Void; the full length is
// excluded because it reads.
TEST(ValueEncoding, EveryTruncationOfAValidEncodingFails) {
    CountingObjectFactory factory;
    CVmValue obj;
    obj.SetObject(new CountingObject(3));
    const std::vector<uint8_t> bytes = Encode(Arr({Str("abc"), Vec({1, 2}), Arr({Int(4), obj}), Int(5)}));
    for (size_t n = 0; n < bytes.size(); ++n) {
        // The reader sees only the first n bytes of the encoding.
        ByteReader in(bytes.data(), n);
        CVmValue v;
        EXPECT_FALSE(v.ReadFrom(in, &factory)) << n;
        EXPECT_TRUE(v.IsVoid());
    }
}

// Each level is an array header holding one element (7,0,0,0,1), ending in a Void byte.
// kMaxNesting levels must read and re-encode, while 100000 levels must fail and leave Void.
TEST(ValueEncoding, NestingDepthIsBounded) {
    CountingObjectFactory factory;
    auto nested = [](int depth) {
        std::vector<uint8_t> b;
        for (int i = 0; i < depth; ++i) b.insert(b.end(), {7, 0, 0, 0, 1});
        b.push_back(0);
        return b;
    };
    {
        const std::vector<uint8_t> ok = nested(CVmValue::kMaxNesting);
        ByteReader in(ok);
        CVmValue v;
        EXPECT_TRUE(v.ReadFrom(in, &factory));
        EXPECT_EQ(Encode(v), ok);
    }
    {
        const std::vector<uint8_t> deep = nested(100000);
        ByteReader in(deep);
        CVmValue v;
        EXPECT_FALSE(v.ReadFrom(in, &factory));
        EXPECT_TRUE(v.IsVoid());
    }
}

TEST(ValueEncoding, SelfContainingAndSharedArraysWriteBoundedAndFail) {
    // a holds itself once; b holds itself twice; c is no cycle but 60 levels
    // of arrays that each hold the level below twice. Written as trees, b and
    // c have more elements than there are atoms: the bytes written show the
    // work stopped at the budget.
    CVmValue a = Arr({Int(1)});
    // a's array now holds a reference to itself as its second element.
    a.asArray->Append(a);
    CVmValue b = Arr({});
    b.asArray->Append(b);
    b.asArray->Append(b);
    CVmValue c = Arr({Int(7)});
    for (int i = 0; i < 60; ++i) {
        // up holds c twice and then replaces c, so after 60 rounds there are 61 arrays but 2^60
        // leaves when written as a tree.
        CVmValue up = Arr({c, c});
        c.Move(up);
    }
    for (const CVmValue* v : {&a, &b, &c}) {
        std::vector<uint8_t> bytes;
        ByteWriter w(bytes);
        std::string error;
        EXPECT_FALSE(v->WriteTo(w, &error));
        // Output must stay within six bytes per allowed element, showing the writer stopped at the
        // budget.
        EXPECT_LE(bytes.size(), size_t(CVmValue::kMaxEncodedElements) * 6);
        // Only b and c are required to give the self-holding message.
        if (v != &a) {
            EXPECT_NE(error.find("an array that holds itself"), std::string::npos) << error;
        }
    }
    // A large array without sharing still writes whole.
    CVmValue big;
    // 100000 Void elements at one byte each, plus 5 bytes for the type and count.
    big.SetArray(new CVmArray(100000));
    bool ok = false;
    EXPECT_EQ(Encode(big, &ok).size(), 5u + 100000u);
    EXPECT_TRUE(ok);
    // Few elements, but a shared array holding a 4 MB string, written again
    // for each of the 40 places that hold it: the repeats stop the encoding.
    CVmValue shared = Arr({Str(std::string(4 << 20, 'x').c_str())});
    CVmValue many = Arr({});
    for (int i = 0; i < 40; ++i) many.asArray->Append(shared);
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    std::string error;
    EXPECT_FALSE(many.WriteTo(w, &error));
    // The bound allows kMaxRepeatedBytes plus 5 MB, room for one 4 MB copy in flight.
    EXPECT_LE(bytes.size(), size_t(CVmValue::kMaxRepeatedBytes) + (5u << 20));
    EXPECT_NE(error.find("more than once"), std::string::npos) << error;
    // Held twice it still writes whole.
    many.asArray->Resize(2);
    // 5 bytes of outer header, then for each of the two copies 5 bytes of inner array header and 5
    // bytes plus 4 MiB for the string.
    EXPECT_EQ(Encode(many, &ok).size(), 5u + 2 * (10u + (4u << 20)));
    EXPECT_TRUE(ok);
    a.asArray->RemoveAt(1);  // break the cycles so the arrays are freed
    b.asArray->Resize(0);
}

// Shows the text form of each type: Void, False, <Status>, sr followed by the int, <null> for a
// string of length -1, and exponent form for 1e7.
TEST(ValueText, FormsOfEveryType) {
    CVmValue obj;
    obj.SetObject(new CountingObject());
    CVmValue real, big, boolean, status, rif, nullString, emptyString, bad;
    real.SetReal(2.5f);
    big.SetReal(1.0e7f);
    boolean.SetBool(false);
    status.SetStatus(0, 0, 0);
    rif.SetType(VmValueType::VmRifStr);
    rif.asInt = 4;
    nullString.SetType(VmValueType::String);
    nullString.asString->InitCount(-1);
    emptyString.SetType(VmValueType::String);
    emptyString.asString->InitCount(0);
    bad.SetString("a\tb\r\n\x01\xE8");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {Text(CVmValue()), "Void"},
        {Text(Int(-12)), "-12"},
        {Text(real), "2.5"},
        {Text(big), "1e+07"},
        {Text(boolean), "False"},
        {Text(status), "<Status>"},
        {Text(rif), "sr4"},
        {Text(nullString), "<null>"},
        {Text(emptyString), ""},
        {Text(bad), "a?b\r\n??"},
        {Text(obj), "(Obj:TestObj)"},
        {Text(Arr({Int(1), Str("a"), Vec({})})), "{ 1 , a , [  ] }"},
        {Text(Arr({})), "{  }"},
        {Text(Vec({1, 2.25f})), "[ 1 , 2.25 ]"},
    };
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;
    std::ostringstream os;
    // A null value pointer streams as "NULL".
    os << static_cast<const CVmValue*>(nullptr);
    EXPECT_EQ(os.str(), "NULL");
}

// The self-held element prints as "{ ... }" instead of recursing. RemoveAt then breaks the cycle.
TEST(ValueText, SelfContainingArrayPrintsAMarker) {
    CVmValue a = Arr({Int(1)});
    a.asArray->Append(a);
    EXPECT_EQ(Text(a), "{ 1 , { ... } }");
    a.asArray->RemoveAt(1);
}

TEST(ValueTypeNames, CodesToNames) {
    const char* expected[] = {"Void",   "VmStatus", "Integer",  "Real",  "Bool", "String", "VmRifStr", "Array",
                              "Vector", "Object",   "????",     "VmMethod", "VmVar", "????", "VectorInt"};
    for (int i = 0; i < 15; ++i) EXPECT_STREQ(VmTypeName(i), expected[i]) << i;
    EXPECT_STREQ(VmTypeName(15), "????");
    EXPECT_STREQ(VmTypeName(-1), "????");
}

// Compare and CompareText must agree, returning -1, 0 or 1, and a proper prefix sorts first. For
// 0xE8 against 'a', 232 > 97 gives 1 without ignoreCase, while signed -24 < 97 gives -1 with it.
TEST(VmStringTest, CompareRules) {
    struct Row {
        const char* a;
        const char* b;
        bool ignoreCase;
        int expected;
    };
    const Row rows[] = {
        {"abc", "abcd", false, -1}, {"abcd", "abc", false, 1}, {"abc", "abc", false, 0},
        {"ABC", "abc", true, 0},    {"ABC", "abc", false, -1}, {"", "", false, 0},
        // Above 0x7F: unsigned without ignoreCase, signed with it.
        {"\xE8", "a", false, 1},    {"\xE8", "a", true, -1},
    };
    for (const Row& r : rows) {
        CVmString a = MakeString(r.a), b = MakeString(r.b);
        EXPECT_EQ(a.Compare(b, r.ignoreCase), r.expected) << r.a << " / " << r.b;
        EXPECT_EQ(a.CompareText(r.b, r.ignoreCase), r.expected) << r.a << " / " << r.b;
        a.Free();
        b.Free();
    }
    // A string initialised with count -1 compares equal to an empty string.
    CVmString none;
    none.InitCount(-1);
    CVmString empty = MakeString("");
    EXPECT_EQ(none.Compare(empty, false), 0);
    EXPECT_TRUE(none.Equals(empty));
    empty.Free();
}

// InitCount(3) fills with spaces. InitCount(0) still yields a NUL-terminated buffer whose capacity
// is a multiple of 32.
TEST(VmStringTest, BuildingAndEditing) {
    CVmString s;
    s.InitCount(3);
    EXPECT_STREQ(s.data, "   ");
    s.Free();
    s.InitCount(0);
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(s.data[0], '\0');
    EXPECT_EQ(s.capacity % 32, 0);
    s.Free();

    s = MakeString("abc");
    s.Append(s);  // appending to itself reads the old characters
    EXPECT_STREQ(s.data, "abcabc");
    // Assigns from the second half of the string's own buffer.
    s.Assign(s.data + 3, 3);
    EXPECT_STREQ(s.data, "abc");
    s.MakeUpper();
    EXPECT_STREQ(s.data, "ABC");
    s.Truncate(1);
    EXPECT_STREQ(s.data, "A");
    EXPECT_EQ(s.length, 1);

    std::strcpy(s.data, "xyz1");
    // UpdateLength rescans for the NUL and returns the new length.
    EXPECT_EQ(s.UpdateLength(), 4);
    std::memset(s.data, 'q', static_cast<size_t>(s.capacity));  // no NUL left
    // With no NUL inside the capacity, UpdateLength returns -1 and keeps the old length of 4.
    EXPECT_EQ(s.UpdateLength(), -1);
    EXPECT_EQ(s.length, 4);
    s.Free();

    CVmString a = MakeString(""), b;
    b.InitCount(-1);
    CVmString c;
    // Concatenating an empty string with a count -1 string gives null data and length 0.
    c.InitConcat(a, b);
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(c.length, 0);
    a.Free();
}

TEST(VmVectorTest, Arithmetic) {
    CVmValue a = Vec({1, 2, 3}), b = Vec({10, 20});
    // b is shorter, so the third component stays 3: 1+10, 2+20, 3.
    a.asVector->Add(*b.asVector);
    EXPECT_EQ(Text(a), "[ 11 , 22 , 3 ]");
    // The dot product pairs only the components both hold: 11*10 + 22*20 = 550.
    EXPECT_FLOAT_EQ(a.asVector->Dot(*b.asVector), 11 * 10 + 22 * 20);
    a.asVector->Sub(*b.asVector);
    EXPECT_EQ(Text(a), "[ 1 , 2 , 3 ]");
    CVmValue n = Vec({3, 4});
    EXPECT_FLOAT_EQ(n.asVector->Norm(), 5.0f);
    // Shorter vectors count their missing components as 0.
    CVmValue x = Vec({1}), y = Vec({0, 1});
    // Treated as (1,0,0) × (0,1,0) = (0,0,1).
    x.asVector->Cross(*y.asVector);
    EXPECT_EQ(Text(x), "[ 0 , 0 , 1 ]");
    // Reading past the count returns 0.
    EXPECT_FLOAT_EQ(Vec({}).asVector->GetAt(0), 0.0f);
}

// Self-assignment, re-assigning an array already held and SetArray with the held pointer each
// leave refCount unchanged. Move transfers the reference without counting and voids its source.
TEST(ValueReferences, ArraysAreSharedAndCounted) {
    CVmValue a = Arr({Int(1)});
    CVmArray* arr = a.asArray;
    EXPECT_EQ(arr->refCount, 1);
    a.Assign(a);
    EXPECT_EQ(arr->refCount, 1);
    CVmValue b;
    b.Assign(a);
    EXPECT_EQ(arr->refCount, 2);
    b.Assign(a);  // already holds it
    EXPECT_EQ(arr->refCount, 2);
    a.SetArray(arr);
    EXPECT_EQ(arr->refCount, 2);
    b.SetVoid();
    EXPECT_EQ(arr->refCount, 1);
    CVmValue m;
    m.Move(a);
    EXPECT_TRUE(a.IsVoid());
    EXPECT_EQ(arr->refCount, 1);
}

// Objects inside arrays die only when the last array reference goes. o1 is held twice but is
// destroyed once, so two destructions in total.
TEST(ValueReferences, ReleasingTheLastArrayReleasesItsObjects) {
    CountingObject::s_destroyed = 0;
    {
        CVmValue o1, o2;
        o1.SetObject(new CountingObject(1));
        o2.SetObject(new CountingObject(2));
        CVmValue a = Arr({o1, Arr({o2}), o1});
        o1.SetVoid();
        o2.SetVoid();
        EXPECT_EQ(CountingObject::s_destroyed, 0);
        // The copy adds a reference, so voiding a frees nothing.
        CVmValue b = a;
        a.SetVoid();
        EXPECT_EQ(CountingObject::s_destroyed, 0);
    }
    EXPECT_EQ(CountingObject::s_destroyed, 2);
}

TEST(ValueReferences, AssigningAnElementOverItsOwnArrayIsSafe) {
    // a = a[0], where a holds the only reference to the array.
    CVmValue a = Arr({Str("inner"), Int(2)});
    // Assign must keep the element before it drops the array's last reference, since the element
    // lives inside that array.
    a.Assign(a.asArray->items[0]);
    EXPECT_EQ(Text(a), "inner");

    CVmValue b = Arr({Arr({Int(5)})});
    b.Assign(b.asArray->items[0]);
    EXPECT_EQ(Text(b), "{ 5 }");

    CVmValue c = Arr({Vec({1, 2})});
    c.Move(c.asArray->items[0]);
    EXPECT_EQ(Text(c), "[ 1 , 2 ]");

    CVmValue s = Str("hello");
    // SetString copies 3 characters starting inside its own current buffer, giving "ell".
    s.SetString(s.asString->data + 1, 3);
    EXPECT_EQ(Text(s), "ell");
}

TEST(ValueReferences, DeeplyNestedArraysReleaseWithoutRecursing) {
    CVmValue top = Arr({});
    // Each pass wraps the chain in one more array, giving 200000 levels.
    for (int i = 0; i < 200000; ++i) {
        CVmValue outer = Arr({});
        outer.asArray->Append(top);
        top.Move(outer);
    }
    top.SetVoid();  // must not overflow the native stack
    SUCCEED();
}

TEST(VmArrayTest, ElementOperations) {
    CVmValue a;
    // CVmArray(2) starts with two Void elements. SetAt returns null for indexes 2 and -1, which
    // are outside 0..1.
    a.SetArray(new CVmArray(2));
    CVmArray* arr = a.asArray;
    EXPECT_TRUE(arr->items[0].IsVoid());
    EXPECT_EQ(arr->SetAt(2, Int(1)), nullptr);
    EXPECT_EQ(arr->SetAt(-1, Int(1)), nullptr);
    ASSERT_NE(arr->SetAt(1, Str("s")), nullptr);
    // The array's own element appended while its table grows and moves.
    for (int i = 0; i < 100; ++i) arr->Append(arr->items[1]);
    // Removes index 0, leaving 2 + 100 - 1 = 101 elements. RemoveAt(500) is out of range and
    // changes nothing.
    arr->RemoveAt(0);
    arr->RemoveAt(500);
    EXPECT_EQ(arr->count, 101);
    EXPECT_EQ(Text(arr->items[100]), "s");
    arr->Resize(2);
    EXPECT_EQ(Text(a), "{ s , s }");
    // A negative size leaves the array empty.
    arr->Resize(-5);
    EXPECT_EQ(arr->count, 0);
}

}  // namespace QEM_UNITY_ID
}  // namespace
