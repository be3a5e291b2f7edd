/*
 * Builds the benchmark programs for the qem VM with ProgramBuilder. Each program is paired with
 * the result it must give and with a Lua chunk doing the same work. Each Add function emits one or
 * more functions into the builder, and every program has an entry function named RUN. Every chunk
 * likewise defines a global function run. Expected results are either literals or computed in C++
 * by replaying the program's loop, through Expected or MethodCallsExpected. The table is built on
 * the first call and shared after that.
 */
#include "BenchPrograms.h"

#include <functional>

using namespace qemtest;

namespace {

// FIB(n) = n < 2 ? n : FIB(n - 1) + FIB(n - 2)
void AddFib30(ProgramBuilder& b) {
    b.Function("FIB", 1);
    Label recurse = b.NewLabel();
    // Reserves two locals, one for each recursive result.
    b.Emit(OP_RESERVE, I(2));
    // Recurses when n >= 2. Otherwise n itself is returned, giving FIB(0) = 0 and FIB(1) = 1.
    b.Emit(OP_JUMP_GE, L(-1), I(2), At(recurse));
    b.Emit(OP_RETURN, L(-1));
    b.Bind(recurse);
    b.Emit(OP_SUB, L(-1), I(1), L(1));
    // The argument slot L(1) is also the destination, so the call's result replaces n − 1.
    b.CallScript("FIB", {L(1)}, L(1));
    b.Emit(OP_SUB, L(-1), I(2), L(2));
    b.CallScript("FIB", {L(2)}, L(2));
    b.Emit(OP_ADD, L(1), L(2), L(1));
    b.Emit(OP_RETURN, L(1));
    b.Function("RUN", 0);
    b.Emit(OP_RESERVE, I(1));
    // Gives FIB(30) = 832040.
    b.CallScript("FIB", {I(30)}, L(1));
    b.Emit(OP_RETURN, L(1));
}

// i = 0; s = 0; r = 0.0
// while i < 10000000: s = (s + i * 3) % 1000003; r = r * 0.5 + 1.5; i = i + 1
// return s
void AddArithmetic10M(ProgramBuilder& b) {
    b.Function("LOOP", 0);
    Label loop = b.NewLabel(), done = b.NewLabel();
    // Reserves four locals: i, s, r and the product i × 3.
    b.Emit(OP_RESERVE, I(4));
    b.Emit(OP_COPY, I(0), None(), L(1));
    b.Emit(OP_COPY, I(0), None(), L(2));
    // r starts as a real while i and s are integers, so the loop does both integer and real
    // arithmetic.
    b.Emit(OP_COPY, VReal(0.0f), None(), L(3));
    b.Bind(loop);
    // The loop test sits at the top.
    b.Emit(OP_JUMP_GE, L(1), I(10000000), At(done));
    b.Emit(OP_MUL, L(1), I(3), L(4));
    b.Emit(OP_ADD, L(2), L(4), L(2));
    b.Emit(OP_MOD, L(2), I(1000003), L(2));
    // r is never returned. It runs 0, 1.5, 2.25, 2.625 … toward 3, since r = r × 0.5 + 1.5 has 3
    // as its fixed point.
    b.Emit(OP_MUL, L(3), VReal(0.5f), L(3));
    b.Emit(OP_ADD, L(3), VReal(1.5f), L(3));
    b.Emit(OP_INC, L(1));
    b.Emit(OP_JUMP, At(loop));
    b.Bind(done);
    b.Emit(OP_RETURN, L(2));
    b.Function("RUN", 0);
    b.Emit(OP_RESERVE, I(1));
    b.CallScript("LOOP", {}, L(1));
    b.Emit(OP_RETURN, L(1));
}

// s = ""; i = 0; while i < 10000: s = s + STR(i) + ","; i = i + 1
// return LEN(s)
void AddStringBuild10K(ProgramBuilder& b) {
    b.Function("BUILD", 0);
    Label loop = b.NewLabel(), done = b.NewLabel();
    b.Emit(OP_RESERVE, I(3));
    // s starts empty, and L(3) holds each number's text.
    b.Emit(OP_COPY, VStr(""), None(), L(1));
    b.Emit(OP_COPY, I(0), None(), L(2));
    b.Bind(loop);
    b.Emit(OP_JUMP_GE, L(2), I(10000), At(done));
    // L(3) takes each number's text before it is appended, and is reused at the end for the
    // length.
    b.Emit(OP_STR, L(2), None(), L(3));
    b.Emit(OP_ADD, L(1), L(3), L(1));
    b.Emit(OP_ADD, L(1), VStr(","), L(1));
    b.Emit(OP_INC, L(2));
    b.Emit(OP_JUMP, At(loop));
    b.Bind(done);
    // The expected 48890 is 10 × 2 + 90 × 3 + 900 × 4 + 9000 × 5: the one-, two-, three- and
    // four-digit numbers, each followed by a comma.
    b.Emit(OP_LEN, L(1), None(), L(3));
    b.Emit(OP_RETURN, L(3));
    b.Function("RUN", 0);
    b.Emit(OP_RESERVE, I(1));
    b.CallScript("BUILD", {}, L(1));
    b.Emit(OP_RETURN, L(1));
}

// v = [0, 0, 0]; d = [1, 2, 3]; i = 0
// while i < 1000000: v = v + d * 0.5; i = i + 1
// return INT(v[2])
void AddVector1M(ProgramBuilder& b) {
    b.Function("VEC", 0);
    Label loop = b.NewLabel(), done = b.NewLabel();
    b.Emit(OP_RESERVE, I(4));
    const float zero[3] = {0, 0, 0}, d[3] = {1, 2, 3};
    // Both vectors are built as host values and copied in as constants.
    CVmValue v0, d0;
    v0.SetVector(zero, 3);
    d0.SetVector(d, 3);
    b.Emit(OP_COPY, VValue(v0), None(), L(1));
    b.Emit(OP_COPY, VValue(d0), None(), L(2));
    b.Emit(OP_COPY, I(0), None(), L(3));
    b.Bind(loop);
    b.Emit(OP_JUMP_GE, L(3), I(1000000), At(done));
    // d × 0.5 is recomputed into L(4) on every pass, as the Lua chunk calls scale every time.
    b.Emit(OP_MUL, L(2), VReal(0.5f), L(4));
    b.Emit(OP_ADD, L(1), L(4), L(1));
    b.Emit(OP_INC, L(3));
    b.Emit(OP_JUMP, At(loop));
    b.Bind(done);
    // Index 2 is the third component, which the Lua chunk reads as v[3]. It grows by 1.5 a pass,
    // so after 1,000,000 passes it is 1500000.
    b.Emit(OP_INDEX_READ, L(1), I(2), L(4));
    b.Emit(OP_INT, L(4), None(), L(4));
    b.Emit(OP_RETURN, L(4));
    b.Function("RUN", 0);
    b.Emit(OP_RESERVE, I(1));
    b.CallScript("VEC", {}, L(1));
    b.Emit(OP_RETURN, L(1));
}

// a = ARRAY(0); i = 0; while i < 1000000: append i to a; i = i + 1
// s = 0; i = 0; while i < LEN(a): s = (s + a[i]) % 1000003; i = i + 1
// return s
void AddArrayFillSum1M(ProgramBuilder& b) {
    b.Function("FILL", 0);
    Label fill = b.NewLabel(), filled = b.NewLabel(), sum = b.NewLabel(), done = b.NewLabel();
    b.Emit(OP_RESERVE, I(5));
    // OP_ARRAY with 0 starts an empty array, as the Lua chunk's {} does.
    b.Emit(OP_ARRAY, I(0), None(), L(1));
    b.Emit(OP_COPY, I(0), None(), L(2));
    b.Bind(fill);
    b.Emit(OP_JUMP_GE, L(2), I(1000000), At(filled));
    b.Emit(OP_ARRAY_APPEND, L(2), None(), L(1));
    b.Emit(OP_INC, L(2));
    b.Emit(OP_JUMP, At(fill));
    b.Bind(filled);
    // i and s are reset for the summing loop.
    b.Emit(OP_COPY, I(0), None(), L(2));
    b.Emit(OP_COPY, I(0), None(), L(3));
    // The length is read once into L(5) before the summing loop. The Lua chunk instead reads #a on
    // every test.
    b.Emit(OP_LEN, L(1), None(), L(5));
    b.Bind(sum);
    b.Emit(OP_JUMP_GE, L(2), L(5), At(done));
    b.Emit(OP_INDEX_READ, L(1), L(2), L(4));
    b.Emit(OP_ADD, L(3), L(4), L(3));
    b.Emit(OP_MOD, L(3), I(1000003), L(3));
    b.Emit(OP_INC, L(2));
    b.Emit(OP_JUMP, At(sum));
    b.Bind(done);
    b.Emit(OP_RETURN, L(3));
    b.Function("RUN", 0);
    b.Emit(OP_RESERVE, I(1));
    b.CallScript("FILL", {}, L(1));
    b.Emit(OP_RETURN, L(1));
}

// class P { V; P(v) { V = v } ADDV(k) { return V + k } }
// p = P(3); s = 0; i = 0; while i < 1000000: s = (s + p.ADDV(i)) % 1000003; i = i + 1
// return s
void AddMethodCalls1M(ProgramBuilder& b) {
    VmClassMethodDecl ctor, addv;
    // The constructor and ADDV are emitted before any Function call; their starts are recorded
    // with b.Here().
    ctor.name = "$$P";
    ctor.start = b.Here();
    ctor.paramCount = 2;
    // Writes L(-1) into member V of L(-2).
    b.Emit(OP_MEMBER_WRITE, L(-2), I(b.MethodName("V")), L(-1));
    b.Return();
    addv.name = "ADDV";
    addv.start = b.Here();
    addv.paramCount = 2;
    b.Emit(OP_RESERVE, I(1));
    b.Emit(OP_MEMBER_READ, L(-1), I(b.MethodName("V")), L(1));
    // Adds L(-2) to V, which was read from L(-1).
    b.Emit(OP_ADD, L(1), L(-2), L(1));
    b.Emit(OP_RETURN, L(1));
    VmClassDeclaration& c = b.DeclareClass("P");
    c.members = {"V"};
    c.methods = {ctor, addv};
    // Index 0 picks ctor, the first entry of methods, as the constructor.
    c.constructor = 0;
    b.Function("RUN", 0);
    Label loop = b.NewLabel(), done = b.NewLabel();
    b.Emit(OP_RESERVE, I(4));
    // Makes a P from 3, so that ADDV returns 3 + k, as MethodCallsExpected assumes.
    b.CallNative("P", {I(3)}, L(1));
    b.Emit(OP_COPY, I(0), None(), L(2));
    b.Emit(OP_COPY, I(0), None(), L(3));
    b.Bind(loop);
    b.Emit(OP_JUMP_GE, L(2), I(1000000), At(done));
    b.CallMethod(L(1), "ADDV", {L(2)}, L(4));
    b.Emit(OP_ADD, L(3), L(4), L(3));
    b.Emit(OP_MOD, L(3), I(1000003), L(3));
    b.Emit(OP_INC, L(2));
    b.Emit(OP_JUMP, At(loop));
    b.Bind(done);
    b.Emit(OP_RETURN, L(3));
}

// ADD3(a, b, c) = a + b + c, as a compiler emits it: its local reserved.
void AddAdd3(ProgramBuilder& b) {
    b.Function("ADD3", 3);
    // Reserves one local to hold the sum.
    b.Emit(OP_RESERVE, I(1));
    b.Emit(OP_ADD, L(-1), L(-2), L(1));
    b.Emit(OP_ADD, L(1), L(-3), L(1));
    b.Emit(OP_RETURN, L(1));
}

// The loop of the call programs: i = 0; s = 0
// while i < 1000000: <body>; i = i + 1
// return s (i in L(1), s in L(2), L(3) and L(4) free).
void AddCallLoop(ProgramBuilder& b, const char* name, const std::function<void(ProgramBuilder&)>& body) {
    b.Function(name, 0);
    Label loop = b.NewLabel(), done = b.NewLabel();
    b.Emit(OP_RESERVE, I(4));
    b.Emit(OP_COPY, I(0), None(), L(1));
    b.Emit(OP_COPY, I(0), None(), L(2));
    b.Bind(loop);
    b.Emit(OP_JUMP_GE, L(1), I(1000000), At(done));
    // The body runs between the loop test and the increment. It must leave L(1) and L(2) in their
    // roles.
    body(b);
    b.Emit(OP_INC, L(1));
    b.Emit(OP_JUMP, At(loop));
    b.Bind(done);
    b.Emit(OP_RETURN, L(2));
}

// r = ADD3(i, s, 7) with r a local; s = r % 1000003
void AddCallIntoLocal1M(ProgramBuilder& b) {
    AddAdd3(b);
    AddCallLoop(b, "RUN", [](ProgramBuilder& b) {
        // The result lands in a local, then its remainder becomes s.
        b.CallScript("ADD3", {L(1), L(2), I(7)}, L(3));
        b.Emit(OP_MOD, L(3), I(1000003), L(2));
    });
}

// r = ADD3(i, s, 7) with r a global; s = r % 1000003
void AddCallIntoGlobal1M(ProgramBuilder& b) {
    AddAdd3(b);
    // The global slot is allocated before any function is emitted, and the lambda captures its
    // number.
    const int r = b.AddGlobal();
    AddCallLoop(b, "RUN", [r](ProgramBuilder& b) {
        // The same call as in CallIntoLocal1M, with the result written to a global instead of a
        // local.
        b.CallScript("ADD3", {L(1), L(2), I(7)}, G(r));
        b.Emit(OP_MOD, G(r), I(1000003), L(2));
    });
}

// BUMP(k): acc = (acc + k) % 1000003 (acc a global), called for each i with
// nothing taken from it; s = acc at the end.
void AddCallDiscarded1M(ProgramBuilder& b) {
    const int acc = b.AddGlobal();
    // BUMP reserves nothing, because it works only on its argument and the global.
    b.Function("BUMP", 1);
    b.Emit(OP_ADD, G(acc), L(-1), G(acc));
    b.Emit(OP_MOD, G(acc), I(1000003), G(acc));
    b.Return();
    b.Function("RUN", 0);
    Label loop = b.NewLabel(), done = b.NewLabel();
    b.Emit(OP_RESERVE, I(1));
    // acc is set to 0 at the start of RUN, as the Lua chunk does.
    b.Emit(OP_COPY, I(0), None(), G(acc));
    b.Emit(OP_COPY, I(0), None(), L(1));
    b.Bind(loop);
    b.Emit(OP_JUMP_GE, L(1), I(1000000), At(done));
    // None() as the destination discards the call's result.
    b.CallScript("BUMP", {L(1)}, None());
    b.Emit(OP_INC, L(1));
    b.Emit(OP_JUMP, At(loop));
    b.Bind(done);
    b.Emit(OP_RETURN, G(acc));
}

// b = byteBuffer(16) (16 blanks); s = (s + b.Get(7)) % 1000003
void AddNativeMethodCalls1M(ProgramBuilder& b) {
    b.Function("NATIVE", 0);
    Label loop = b.NewLabel(), done = b.NewLabel();
    b.Emit(OP_RESERVE, I(4));
    // Makes a 16-byte buffer, matching the Lua chunk's string.rep(" ", 16).
    b.CallNative("BYTEBUFFER", {I(16)}, L(3));
    b.Emit(OP_COPY, I(0), None(), L(1));
    b.Emit(OP_COPY, I(0), None(), L(2));
    b.Bind(loop);
    b.Emit(OP_JUMP_GE, L(1), I(1000000), At(done));
    // Index 7 here and b:byte(8) in Lua read the same byte. Expected adds 32, the code of a blank,
    // on each pass.
    b.CallMethod(L(3), "GET", {I(7)}, L(4));
    b.Emit(OP_ADD, L(2), L(4), L(2));
    b.Emit(OP_MOD, L(2), I(1000003), L(2));
    b.Emit(OP_INC, L(1));
    b.Emit(OP_JUMP, At(loop));
    b.Bind(done);
    b.Emit(OP_RETURN, L(2));
    b.Function("RUN", 0);
    b.Emit(OP_RESERVE, I(1));
    b.CallScript("NATIVE", {}, L(1));
    b.Emit(OP_RETURN, L(1));
}

// Arithmetic10M over globals: i, s, r and the product in globals.
void AddGlobals10M(ProgramBuilder& b) {
    // All four variables are globals, so RUN reserves no locals. The result is the same 1395 as
    // Arithmetic10M.
    const int i = b.AddGlobal(), s = b.AddGlobal(), r = b.AddGlobal(), t = b.AddGlobal();
    b.Function("RUN", 0);
    Label loop = b.NewLabel(), done = b.NewLabel();
    b.Emit(OP_COPY, I(0), None(), G(i));
    b.Emit(OP_COPY, I(0), None(), G(s));
    b.Emit(OP_COPY, VReal(0.0f), None(), G(r));
    b.Bind(loop);
    b.Emit(OP_JUMP_GE, G(i), I(10000000), At(done));
    b.Emit(OP_MUL, G(i), I(3), G(t));
    b.Emit(OP_ADD, G(s), G(t), G(s));
    b.Emit(OP_MOD, G(s), I(1000003), G(s));
    b.Emit(OP_MUL, G(r), VReal(0.5f), G(r));
    b.Emit(OP_ADD, G(r), VReal(1.5f), G(r));
    b.Emit(OP_INC, G(i));
    b.Emit(OP_JUMP, At(loop));
    b.Bind(done);
    b.Emit(OP_RETURN, G(s));
}

// The result of the call programs, as the programs compute it.
int32_t Expected(int64_t (*step)(int64_t i, int64_t s)) {
    int64_t s = 0;
    // Replays the 1,000,000 passes in 64-bit integers. Each step's remainder keeps s below
    // 1000003, so the narrowing to 32 bits keeps it.
    for (int64_t i = 0; i < 1000000; ++i) s = step(i, s);
    return static_cast<int32_t>(s);
}

int32_t MethodCallsExpected() {
    int64_t expected = 0;
    // Each pass adds ADDV's result, 3 + i, before taking the remainder.
    for (int64_t i = 0; i < 1000000; ++i) expected = (expected + 3 + i) % 1000003;
    return static_cast<int32_t>(expected);
}

}  // namespace

const std::vector<BenchProgram>& BenchPrograms() {
    // A function-local static, so the list is built once, on the first call.
    static const std::vector<BenchProgram> programs = [] {
        std::vector<BenchProgram> p;
        // Each entry is a name, the builder function, the expected result and the Lua chunk. Some
        // chunks return their result and others assert it.
        p.push_back({"Fib30", &AddFib30, 832040, R"(
        local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
        function run() assert(fib(30) == 832040) end
    )"});
        p.push_back({"Arithmetic10M", &AddArithmetic10M, 1395, R"(
        function run()
            local i, s, r = 0, 0, 0.0
            while i < 10000000 do
                s = (s + i * 3) % 1000003
                r = r * 0.5 + 1.5
                i = i + 1
            end
            return s
        end
    )"});
        p.push_back({"StringBuild10K", &AddStringBuild10K, 48890, R"(
        function run()
            local s, i = "", 0
            while i < 10000 do
                s = s .. tostring(i) .. ","
                i = i + 1
            end
            assert(#s == 48890)
        end
    )"});
        p.push_back({"Vector1M", &AddVector1M, 1500000, R"(
        local function scale(a, f) return {a[1] * f, a[2] * f, a[3] * f} end
        local function add(a, b) return {a[1] + b[1], a[2] + b[2], a[3] + b[3]} end
        function run()
            local v, d, i = {0, 0, 0}, {1, 2, 3}, 0
            while i < 1000000 do
                v = add(v, scale(d, 0.5))
                i = i + 1
            end
            assert(math.floor(v[3]) == 1500000)
        end
    )"});
        // The Lua chunk's array is 1-based, hence a[#a + 1] for appending and a[i + 1] for
        // reading.
        p.push_back({"ArrayFillSum1M", &AddArrayFillSum1M, 6, R"(
        function run()
            local a, i = {}, 0
            while i < 1000000 do
                a[#a + 1] = i
                i = i + 1
            end
            local s = 0
            i = 0
            while i < #a do
                s = (s + a[i + 1]) % 1000003
                i = i + 1
            end
            return s
        end
    )"});
        p.push_back({"MethodCalls1M", &AddMethodCalls1M, MethodCallsExpected(), R"(
        local P = {}
        P.__index = P
        function P.new(v) return setmetatable({v = v}, P) end
        function P:addv(k) return self.v + k end
        function run()
            local p, s, i = P.new(3), 0, 0
            while i < 1000000 do
                s = (s + p:addv(i)) % 1000003
                i = i + 1
            end
            return s
        end
    )"});
        p.push_back({"CallIntoLocal1M", &AddCallIntoLocal1M,
                     Expected([](int64_t i, int64_t s) { return (i + s + 7) % 1000003; }), R"(
        local function add3(a, b, c) return a + b + c end
        function run()
            local i, s = 0, 0
            while i < 1000000 do
                local r = add3(i, s, 7)
                s = r % 1000003
                i = i + 1
            end
            return s
        end
    )"});
        // In this chunk r has no local declaration, so it is a Lua global, matching G(r).
        p.push_back({"CallIntoGlobal1M", &AddCallIntoGlobal1M,
                     Expected([](int64_t i, int64_t s) { return (i + s + 7) % 1000003; }), R"(
        local function add3(a, b, c) return a + b + c end
        function run()
            local i, s = 0, 0
            while i < 1000000 do
                r = add3(i, s, 7)
                s = r % 1000003
                i = i + 1
            end
            return s
        end
    )"});
        p.push_back({"CallDiscarded1M", &AddCallDiscarded1M,
                     Expected([](int64_t i, int64_t s) { return (s + i) % 1000003; }), R"(
        local function bump(k) acc = (acc + k) % 1000003 end
        function run()
            acc = 0
            local i = 0
            while i < 1000000 do
                bump(i)
                i = i + 1
            end
            return acc
        end
    )"});
        p.push_back({"NativeMethodCalls1M", &AddNativeMethodCalls1M,
                     Expected([](int64_t, int64_t s) { return (s + 32) % 1000003; }), R"(
        function run()
            local b, i, s = string.rep(" ", 16), 0, 0
            while i < 1000000 do
                s = (s + b:byte(8)) % 1000003
                i = i + 1
            end
            return s
        end
    )"});
        // gi, gs, gr and gt are Lua globals, matching the four VM globals.
        p.push_back({"Globals10M", &AddGlobals10M, 1395, R"(
        function run()
            gi, gs, gr = 0, 0, 0.0
            while gi < 10000000 do
                gt = gi * 3
                gs = (gs + gt) % 1000003
                gr = gr * 0.5 + 1.5
                gi = gi + 1
            end
            return gs
        end
    )"});
        return p;
    }();
    return programs;
}
