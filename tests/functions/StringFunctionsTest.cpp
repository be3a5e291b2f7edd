// Sprintf, Sscanf, Split, the pack functions and the value encoding, called
// from script bytecode; the format parser on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "functions/CVmFunction.h"
#include "functions/ScriptFormat.h"
#include "support/GlobalCalls.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// A machine with the texts of the messages these functions give.
class Machine : public CVirtualMachine {
    // Gives the message texts for the ids these functions raise, and nullptr for any other id. The
    // texts for 2024, 2025 and 4003 are only markers the tests search for.
    const char* StringForId(int32_t id) override {
        switch (id) {
        case 2012: return "Param n. %i must be a vector.";
        case 2013: return "Param n. %i must be a string.";
        case 2017: return "Param n. %i is invalid.";
        case 2020: return "Param n. %i contains invalid format symbols.";
        case 2021: return "The number of parameters must not exceed 15.";
        case 2022: return "Param n. %i is not valid or is not compatible with the correspondent format symbol.";
        case 2023: return "Param n. %i is a string with inadeguate length.";
        case 2024: return "2024 fewer than the format.";
        case 2025: return "2025 fewer than the format.";
        case 4003: return "4003 fewer than the format.";
        default: return nullptr;
        }
    }
};

// Each test gets a fresh machine, with the global functions registered once in the constructor.
class StringFunctions : public ::testing::Test {
protected:
    StringFunctions() { vm.RegisterFunctions(new CVmFunction()); }

    // What the function answers (Void after an error, which fails the test).
    CVmValue Answer(const std::string& name, const std::vector<Opnd>& args) {
        MethodScript s("MAIN");
        s.Record(s.Global(name, args));
        std::ostringstream out;
        std::ostream* previous = vm.GetOutputStream();
        // The quiet setting is passed back unchanged, so only the stream changes while the script
        // runs.
        vm.SetOutputStream(&out, vm.IsQuiet());
        CVmValue answer;
        if (vm.StartProgram(s.Program())) {
            const CVmValue* r = vm.CallFunctionByName("MAIN");
            // MAIN's value is taken as an Array of what was recorded, and element 0 is the one
            // call's answer; any other result leaves answer Void.
            const CVmValue* first = r && r->type == VmValueType::Array ? r->asArray->GetAt(0) : nullptr;
            if (first) answer = *first;
        }
        EXPECT_FALSE(vm.HasError()) << out.str();
        // Restored before returning, so later runs print where they did before.
        vm.SetOutputStream(previous, vm.IsQuiet());
        return answer;
    }

    // The answer's bytes when it is a String.
    std::string Text(const std::string& name, const std::vector<Opnd>& args) {
        const CVmValue v = Answer(name, args);
        // The length is used rather than a terminator, so answers holding zero bytes, such as
        // packed values, compare whole.
        return v.type == VmValueType::String ? std::string(v.asString->CStr(), v.asString->Length()) : "<no string>";
    }

    // The answer's Strings when it is an Array of them, joined by "|".
    std::string Pieces(const std::string& name, const std::vector<Opnd>& args) {
        const CVmValue v = Answer(name, args);
        if (v.type != VmValueType::Array) return "<no array>";
        std::string joined;
        for (int32_t i = 0; i < v.asArray->count; ++i) {
            const CVmValue* e = v.asArray->GetAt(i);
            if (e->type != VmValueType::String) return "<no string>";
            joined += (i ? "|" : "") + std::string(e->asString->CStr(), e->asString->Length());
        }
        // The count is appended after # because the joined text alone hides an empty trailing
        // piece: "a," gives a|#2, and an empty input gives #1.
        return joined + "#" + std::to_string(v.asArray->count);
    }

    Machine vm;
};

// Passes the String as a value operand; the explicit size keeps embedded zero bytes.
Opnd Bytes(const std::string& bytes) {
    CVmValue v;
    v.SetString(bytes.data(), static_cast<int32_t>(bytes.size()));
    return VValue(v);
}

}  // namespace

// Classes are one letter each: l for plain integers, i for h-sized ones, f for floating point, s
// for strings, c for characters. %% and %*d add no class, and each invalid format is expected with
// no conversions.
TEST(ScriptFormat, ParserClassifiesConversionsAndRejectsWhatItCannotPass) {
    struct Case {
        const char* format;
        bool valid;
        const char* classes;  // one letter per conversion
    } cases[] = {
        {"a%%b%d!", true, "l"},     {"%hd|%hx", true, "ii"},       {"%5.2f%e%G", true, "fff"},
        {"%s%S%[a-z]%c%C", true, "sssc" "c"},                      {"%I64d%ld%Lu", true, "lll"},
        {"50%%", true, ""},         {"%*d %d", true, "l"},         {"no conversion", true, ""},
        {"%+-5d", false, ""},       {"50%", false, ""},            {"%5.2.1f", false, ""},
        {"%I32d", false, ""},       {"%X", false, ""},             {"%p", false, ""},
        {"%n", false, ""},          {"%F", false, ""},             {"%[abc", false, ""},
        {"%lld", false, ""},
    };
    for (const Case& c : cases) {
        const ParsedFormat p = ParseScriptFormat(c.format);
        EXPECT_EQ(p.valid, c.valid) << c.format;
        std::string classes;
        // cls holds the class's letter, so casting it builds the string compared with the table.
        for (const FormatConversion& k : p.conversions) classes += static_cast<char>(k.cls);
        EXPECT_EQ(classes, c.classes) << c.format;
    }
}

TEST(ScriptFormat, SegmentsRunToTheNextPercentAndTheSixteenthConversionIsMarked) {
    // Indices: x 0, % 1, % 2, y 3, % 4, d 5, z 6, % 7, % 8, w 9, % 10, s 11, ! 12.
    const std::string f = "x%%y%dz%%w%s!";
    const ParsedFormat p = ParseScriptFormat(f);
    ASSERT_EQ(p.conversions.size(), 2u);
    // The first segment runs from 0 to 7, the '%' of the next "%%", so an escape that follows a
    // conversion belongs to the next segment.
    EXPECT_EQ(f.substr(0, p.conversions[0].segmentEnd), "x%%y%dz");
    // The second segment starts at 7, where the first ended, and runs to the end at 13.
    EXPECT_EQ(f.substr(p.conversions[1].segmentStart, p.conversions[1].segmentEnd - p.conversions[1].segmentStart),
              "%%w%s!");
    std::string many;
    for (int i = 0; i < 15; ++i) many += "%d,";
    EXPECT_FALSE(ParseScriptFormat(many).moreThanMax);
    // The sixteenth conversion is not classified: %q is no valid conversion, yet the result stays
    // valid, with moreThanMax set and only 15 conversions kept.
    const ParsedFormat more = ParseScriptFormat(many + "%q");
    EXPECT_TRUE(more.valid);
    EXPECT_TRUE(more.moreThanMax);
    EXPECT_EQ(more.conversions.size(), 15u);
}

TEST_F(StringFunctions, SprintfPrintsEachSegmentWithItsValue) {
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "%d.";
    std::vector<Opnd> numbers = {VStr(sixteen.c_str())};
    // Sixteen conversions and sixteen values; the expected text stops after 15, as only 15
    // conversions are printed.
    for (int i = 1; i <= 16; ++i) numbers.push_back(VInt(i));
    // Worked cases: %hd of 70000 prints 70000 - 65536 = 4464, and so does the Real 70000.9 after
    // truncation; %d of 2.7 prints 2; %lx of -1 is 32 bits wide, ffffffff; 3e10f as a float is
    // 30000001024; %c takes the first character of a String; values beyond the conversions are
    // ignored.
    struct Case {
        std::vector<Opnd> args;
        std::string text;
    } cases[] = {
        {{VStr("a%%b%d!"), VInt(5)}, "a%b5!"},
        {{VStr("%d%%"), VInt(5)}, "5"},
        {{VStr("x=%5.2f"), VInt(3)}, "x= 3.00"},
        {{VStr("%hd"), VInt(70000)}, "4464"},
        {{VStr("%hd"), VReal(70000.9f)}, "4464"},
        {{VStr("%s-%c"), VStr("ab"), VStr("xy")}, "ab-x"},
        {{VStr("50%%")}, "50%%"},
        {{VStr("%d"), VReal(2.7f)}, "2"},
        {{VStr("%x|%05d"), VInt(255), VInt(42)}, "ff|00042"},
        {{VStr("%lx %ld"), VInt(-1), VInt(-1)}, "ffffffff -1"},
        {{VStr("%I64d %I64x"), VReal(3e10f), VInt(-1)}, "30000001024 ffffffffffffffff"},
        {{VStr("%d"), VInt(1), VInt(2)}, "1"},
        {{VStr("%S|%C|%ls"), VStr("hi"), VStr("q"), VStr("w")}, "hi|q|w"},
        {{VStr("%e %Lf"), VReal(1.5f), VReal(1.5f)}, "1.500000e+00 1.500000"},
        {numbers, "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15."},
    };
    for (const Case& c : cases) EXPECT_EQ(Text("Sprintf", c.args), c.text);
}

TEST_F(StringFunctions, SprintfOutputIsCutAt2047Characters) {
    // Each text is cut to 2047 characters: a width of 999999999 leaves only spaces, a
    // left-justified 7 keeps 2046 padding spaces and loses the "|", and a long precision keeps
    // "1." and 2045 zeros.
    EXPECT_EQ(Text("Sprintf", {VStr("%999999999d"), VInt(7)}), std::string(2047, ' '));
    EXPECT_EQ(Text("Sprintf", {VStr("%-5000d|"), VInt(7)}), "7" + std::string(2046, ' '));
    EXPECT_EQ(Text("Sprintf", {VStr("%.99999f"), VReal(1)}), "1." + std::string(2045, '0'));
}

TEST_F(StringFunctions, FormattingErrorsStopTheScriptWithoutAResult) {
    struct Case {
        const char* name;
        std::vector<Opnd> args;
        const char* message;
    } cases[] = {
        {"Sprintf", {VStr("%+-5d"), VInt(1)}, "Param n. 1 contains invalid format symbols."},
        {"Sprintf", {VStr("50%")}, "Param n. 1 contains invalid format symbols."},
        {"Sprintf", {VStr("%d"), VValue([] { CVmValue v; v.SetBool(true); return v; }())}, "Param n. 2 is invalid."},
        {"Sprintf", {VStr("%s"), VInt(1)}, "Param n. 2 is invalid."},
        {"Sprintf", {VStr("%d%d"), VInt(1)}, "2025 fewer"},
        {"Sprintf", {VInt(1)}, "Param n. 1 must be a string."},
        {"Sscanf", {VInt(1), VStr("%d"), VInt(0)}, "Param n. 1 must be a string."},
        {"Sscanf", {VStr("1"), VInt(1), VInt(0)}, "Param n. 2 must be a string."},
        {"Sscanf", {VStr("1"), VStr("%5.2.1f"), VInt(0)}, "Param n. 2 contains invalid format symbols."},
        {"Sscanf", {VStr("1"), VStr("%9c"), VInt(0)}, "Param n. 2 contains invalid format symbols."},
        {"Sscanf", {VStr("1 2"), VStr("%d %d"), VInt(0), VInt(0), VInt(0)}, "2024 fewer"},
        {"Sscanf", {VStr("1"), VStr("%d%s"), VInt(0), VInt(0)}, "Param n. 4 is not valid"},
        {"Sscanf", {VStr("1"), VStr("%s"), VStr("")}, "Param n. 3 is a string with inadeguate length."},
        {"Sscanf", {VStr("1"), VStr("%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d")}, "must not exceed 15."},
    };
    // Each bad call must set the error, print its message and leave the call's value Void. The
    // "fewer" cases give too few values for Sprintf and too many variables for Sscanf, and 16
    // conversions are an error for Sscanf, while Sprintf prints only the first 15.
    for (const Case& c : cases) {
        const CallOutcome o = CallGlobal(vm, c.name, c.args);
        EXPECT_TRUE(o.error) << c.message;
        EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
        EXPECT_EQ(o.type, VmValueType::Void) << c.message;
    }
}

TEST_F(StringFunctions, SscanfStoresEachConversionInItsVariable) {
    MethodScript s("MAIN");
    const Opnd i = s.Local(VInt(0));
    // Ten blanks give %s room to write into; after the scan the String is three long, as OP_LEN
    // shows.
    const Opnd text = s.Blanks(10);
    // The second list pairs parameter positions, counted from 1, with the locals that receive the
    // scanned values; the call's answer is the number of conversions stored, here 2.
    s.Record(s.Global("Sscanf", {VStr("12 abc"), VStr("%d %s"), i, text}, {{3, i}, {4, text}}));
    s.Record(i);
    s.Record(text);
    const Opnd len = s.Local(VInt(0));
    s.Builder().Emit(OP_LEN, text, None(), len);
    s.Record(len);
    const Opnd h = s.Local(VInt(0));
    // A short conversion wraps: 70000 is stored as 4464.
    s.Record(s.Global("Sscanf", {VStr("70000"), VStr("%hd"), h}, {{3, h}}));
    s.Record(h);
    const Opnd r = s.Local(VInt(0));
    const Opnd c = s.Local(VInt(0));
    s.Record(s.Global("Sscanf", {VStr("2.5;xyz"), VStr("%f;%c"), r, c}, {{3, r}, {4, c}}));
    s.Record(r);
    s.Record(c);
    const Opnd d = s.Local(VInt(0));
    const Opnd big = s.Local(VInt(0));
    const Opnd word = s.Blanks(4);
    // -9000000000 keeps only its low 32 bits in the Integer: -9000000000 + 2 x 4294967296 =
    // -410065408. %[a-z] stops at the comma, leaving "ab".
    s.Record(s.Global("Sscanf", {VStr("0.25 -9000000000 ab,cd"), VStr("%lf %I64d %[a-z]"), d, big, word},
                      {{3, d}, {4, big}, {5, word}}));
    s.Record(d);
    s.Record(big);
    s.Record(word);
    const CallOutcome o = RunScript(vm, s);
    EXPECT_FALSE(o.error) << o.output;
    EXPECT_EQ(o.output, "2\n12\nabc\n3\n1\n4464\n2\n2.5\nx\n3\n0.25\n-410065408\nab\n");
}

TEST_F(StringFunctions, SscanfWarnsWhenTheInputEndsFirstAndLeavesTheVariable) {
    MethodScript s("MAIN");
    const Opnd v = s.Local(VInt(77));
    // Empty input: the answer is -1, a warning rather than an error is printed, and v keeps 77.
    s.Record(s.Global("Sscanf", {VStr(""), VStr("%d"), v}, {{3, v}}));
    s.Record(v);
    const CallOutcome o = RunScript(vm, s);
    EXPECT_FALSE(o.error) << o.output;
    EXPECT_NE(o.output.find("4003 fewer"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("-1\n77\n"), std::string::npos) << o.output;
}

TEST_F(StringFunctions, SscanfNeverWritesPastAString) {
    // The text is cut at the String's length, which is then reported.
    MethodScript s("MAIN");
    const Opnd small = s.Blanks(3);
    // 26 letters into a three-blank String: the scan is refused with an error.
    s.Record(s.Global("Sscanf", {VStr("abcdefghijklmnopqrstuvwxyz"), VStr("%s"), small}, {{3, small}}));
    const CallOutcome o = RunScript(vm, s);
    EXPECT_TRUE(o.error);
    EXPECT_NE(o.output.find("Param n. 3 is a string with inadeguate length."), std::string::npos) << o.output;

    // Whatever comes after "%*" that the scanner might take for another
    // conversion is matched as text.
    MethodScript t("MAIN");
    const Opnd word = t.Blanks(8);
    // The answer of 1 counts only %s, the one conversion stored.
    t.Record(t.Global("Sscanf", {VStr("%*%d abc"), VStr("%*%%d %s"), word}, {{3, word}}));
    t.Record(word);
    const CallOutcome u = RunScript(vm, t);
    EXPECT_FALSE(u.error) << u.output;
    EXPECT_EQ(u.output, "1\nabc\n");
}

TEST_F(StringFunctions, SplitCutsAtEachSeparator) {
    struct Case {
        std::vector<Opnd> args;
        std::string pieces;
    } cases[] = {
        {{VStr("a,b,c"), VStr(",")}, "a|b|c#3"},
        {{VStr("a,,b"), VStr(",")}, "a||b#3"},
        {{VStr("a,"), VStr(",")}, "a|#2"},
        {{VStr(""), VStr(",")}, "#1"},
        {{VStr("abc"), VStr(",")}, "abc#1"},
        {{VStr("a::b"), VStr("::")}, "a|b#2"},
        {{VStr("a,b,c"), VStr(","), VInt(2)}, "a|b|#3"},
        {{Bytes(std::string("x\0y\0z", 5)), Bytes(std::string("\0", 1))}, std::string("x|y|z#3")},
    };
    // Empty pieces are kept between and after separators, a separator may be several bytes or a
    // zero byte, and an empty input still gives one empty piece. With 2 as the third parameter,
    // the result holds a and b plus an empty third piece.
    for (const Case& c : cases) EXPECT_EQ(Pieces("Split", c.args), c.pieces);
    // An empty separator and a missing one are both refused as parameter 2.
    for (const std::vector<Opnd>& args : {std::vector<Opnd>{VStr("a"), VStr("")}, {VStr("a")}}) {
        const CallOutcome o = CallGlobal(vm, "Split", args);
        EXPECT_TRUE(o.error);
        EXPECT_NE(o.output.find("Param n. 2 must be a string."), std::string::npos) << o.output;
    }
}

TEST_F(StringFunctions, PackAndUnpackGoThroughThePackFormat) {
    const float values[2] = {1, -2};
    CVmValue vector;
    vector.SetVector(values, 2);
    // Big-endian h then b: 1 becomes 00 01 and -2 the byte FE, and unpacking those three bytes
    // gives the vector back.
    EXPECT_EQ(Text("PackVector", {VStr(">hb"), VValue(vector)}), std::string("\x00\x01\xFE", 3));
    EXPECT_EQ(CallGlobal(vm, "UnpackVector", {VStr(">hb"), Bytes(std::string("\x00\x01\xFE", 3))}).result,
              "[ 1 , -2 ]");

    MethodScript s("MAIN");
    const Opnd out = s.Blanks(4);
    // Packing into a four-blank String answers 2, the bytes written; a three-blank String is too
    // small for the four bytes of <i and answers -1.
    s.Record(s.Global("PackVector", {VStr("<h"), VValue(vector), out}, {{3, out}}));
    s.Record(s.Global("PackVector", {VStr("<i"), VValue(vector), s.Blanks(3)}));
    const Opnd into = s.Local(VValue(vector));
    // Unpacking one h into the vector answers 1, and the vector still prints [ 1 , -2 ].
    s.Record(s.Global("UnpackVector", {VStr("<h"), out, into}, {{3, into}}));
    s.Record(into);
    // Three bytes for <i answer -1 when a target is given; without one, the same input is an error
    // in the table below.
    s.Record(s.Global("UnpackVector", {VStr("<i"), VStr("abc"), into}));
    // <hh reads two values from the four-byte String.
    s.Record(s.Global("UnpackVector", {VStr("<hh"), out, s.Local(VValue(vector))}));
    const CallOutcome o = RunScript(vm, s);
    EXPECT_FALSE(o.error) << o.output;
    EXPECT_EQ(o.output, "2\n-1\n1\n[ 1 , -2 ]\n-1\n2\n");

    struct Case {
        std::vector<Opnd> args;
        const char* name;
        const char* message;
    } errors[] = {
        {{VStr("<i"), VInt(1)}, "PackVector", "Param n. 2 must be a vector."},
        {{VStr("<i"), VValue(vector)}, "UnpackVector", "Param n. 2 must be a string."},
        {{VStr("<i"), VStr("abc")}, "UnpackVector", "Param n. 2 is invalid."},
    };
    for (const Case& c : errors) {
        const CallOutcome e = CallGlobal(vm, c.name, c.args);
        EXPECT_TRUE(e.error);
        EXPECT_NE(e.output.find(c.message), std::string::npos) << e.output;
    }
}

TEST_F(StringFunctions, VarStringEncodingIsTheValueByteEncoding) {
    const float pair[2] = {1, 2};
    CVmValue vector;
    vector.SetVector(pair, 2);
    struct Case {
        Opnd value;
        std::string bytes;
        const char* text;
    } cases[] = {
        {VInt(7), std::string("\x02\x00\x00\x00\x07", 5), "7"},
        {VStr("ab"), std::string("\x05\x00\x00\x00\x02" "ab", 7), "ab"},
        {VValue(vector), std::string("\x08\x00\x00\x00\x02\x00\x00\x80\x3F\x00\x00\x00\x40", 13),
         "[ 1 , 2 ]"},
    };
    for (const Case& c : cases) {
        // Each value must encode to exactly the bytes given, then decode to a value that prints as
        // the text.
        EXPECT_EQ(Text("VarStringEncode", {c.value}), c.bytes);
        MethodScript s("MAIN");
        const Opnd bytes = s.Global("VarStringEncode", {c.value});
        const Opnd len = s.Local(VInt(0));
        // OP_LEN inside the script shows that the encoded String keeps every byte, zeros included.
        s.Builder().Emit(OP_LEN, bytes, None(), len);
        s.Record(len);
        s.Record(s.Global("VarStringDecode", {bytes}));
        const CallOutcome o = RunScript(vm, s);
        EXPECT_FALSE(o.error) << o.output;
        EXPECT_EQ(o.output, std::to_string(c.bytes.size()) + "\n" + c.text + "\n");
        const CallOutcome d = CallGlobal(vm, "VarStringDecode", {Bytes(c.bytes)});
        EXPECT_EQ(d.result, c.text);
    }
    // Two malformed byte strings and an empty input are all refused with the same message.
    for (const std::string& bad : {std::string("zz"), std::string("\x09\x00\x00\x00\x01Q", 6), std::string()}) {
        const CallOutcome o = CallGlobal(vm, "VarStringDecode", {Bytes(bad)});
        EXPECT_TRUE(o.error);
        EXPECT_NE(o.output.find("Invalid encoded string."), std::string::npos) << o.output;
    }
    // A non-String is not an error: the answer is simply Void.
    const CallOutcome none = CallGlobal(vm, "VarStringDecode", {VInt(3)});
    EXPECT_FALSE(none.error);
    EXPECT_EQ(none.type, VmValueType::Void);
}

}  // namespace QEM_UNITY_ID
}  // namespace
