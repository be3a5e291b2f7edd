/*
 * Builds the bytecode files the tests load, each on a fresh ProgramBuilder whose sections
 * (globals, constants, named values, imports, method names, natives, code and classes) are filled
 * first and then encoded by WriteFile with the chosen FileOptions. BuildSample is shared by the
 * current-format and old-format files, so both carry the same program and differ only in their
 * options. LargeProgramFile sizes itself from a measured probe. EmitPacketServer appends a server
 * loop to a builder the caller owns. SampleFunctions supplies the TESTADD native, and
 * MemoryFileMachine registers it and serves files from its map.
 */
#include "support/SamplePrograms.h"

#include <cstdio>
#include <sstream>

#include "support/ProgramBuilder.h"

namespace qemtest {

namespace {

// Both callers run this on a fresh builder, so the constant, method-name and class indices it
// hands out start from zero. Traced through MAIN: G0 is 2, TESTADD(2, 5) gives 7, the output is
// "sum=" then 7, 7 > 6 jumps past the NOSUCH call, and TWICE(7) returns 14.
void BuildSample(ProgramBuilder& b) {
    // Three globals, matching the G(0) to G(2) that the start-up code sets.
    b.SetGlobalCount(3);
    const int hello = b.Constant(VStr("hello").value);
    CVmValue vector;
    const float xyz[3] = {1, 2, 3};
    vector.SetVector(xyz, 3);
    const int vec = b.Constant(vector);
    const int sum = b.Constant(VStr("sum=").value);  // written by a mode-55 output
    b.Named("SCENE_FOV", VReal(45.0f).value);
    b.Named("COUNT", VInt(3).value);
    b.Import("module.bin");

    // Start-up code.
    b.Line(1, 7);
    b.Emit(OP_COPY, VInt(2), None(), G(0));
    b.Emit(OP_COPY, VRifStr(hello), None(), G(1));
    b.Emit(OP_COPY, VRifVec(vec), None(), G(2));
    b.Return();

    b.Function("MAIN", 0);
    b.Line(3, 8);
    b.Emit(OP_RESERVE, I(2));
    b.CallNative("TESTADD", {G(0), I(5)}, L(1));
    b.Emit(OP_OUTPUT, VRifStr(sum));
    b.Emit(OP_OUTPUT, L(1));
    Label big = b.NewLabel();
    // Since L(1) holds 7, this jump is taken and the call to the unknown native NOSUCH is never
    // run, though it stays in the file.
    b.Emit(OP_JUMP_GT, L(1), I(6), At(big));
    b.Line(4, 9);
    b.CallNative("NOSUCH", {}, L(2));
    b.Bind(big);
    b.Line(5, 9);
    b.CallNative("TWICE", {L(1)}, L(2));
    b.Return(L(2));

    b.Function("VEC", 0);
    b.Emit(OP_RESERVE, I(1));
    b.Emit(OP_MEMBER_READ, G(2), I(b.MethodName("XY")), L(1));
    b.Return(L(1));

    b.Function("UNUSED", 1);
    b.Emit(OP_RESERVE, I(1));
    b.Emit(OP_MEMBER_READ, L(-1), I(b.MethodName("POS")), L(1));
    b.Return(L(1));

    // init is the code position of the bare Return below; both classes use it as the entry of
    // their only method.
    const int init = b.Here();
    b.Return();
    VmClassDeclaration& box = b.DeclareClass("BOX");
    box.members = {"W"};
    box.methods = {{"$$BOX", init, 1}};
    box.constructor = 0;
    VmClassDeclaration& crate = b.DeclareClass("CRATE");
    // Base 0 is BOX, the first class declared, so the order of the DeclareClass calls fixes this
    // index.
    crate.bases = {0};
    crate.methods = {{"OPEN", init, 1}};
    crate.fallback = 0;
}

}  // namespace

std::vector<uint8_t> SampleProgramFile() {
    ProgramBuilder b;
    BuildSample(b);
    FileOptions options;
    // Unlike SampleOldFormatFile, this file asks the writer for the line table's third column.
    options.thirdLineColumn = true;
    return b.WriteFile(options);
}

std::vector<uint8_t> SampleOldFormatFile() {
    ProgramBuilder b;
    BuildSample(b);
    FileOptions options;
    options.marker = false;
    options.version[2] = 7;
    return b.WriteFile(options);
}

std::vector<uint8_t> SampleModuleFile() {
    ProgramBuilder b;
    b.Return();
    b.Function("TWICE", 1);
    b.Emit(OP_RESERVE, I(1));
    b.Emit(OP_MUL, L(-1), I(2), L(1));
    b.Return(L(1));
    return b.WriteFile();
}

// The sections are filled in a fixed order with fixed values, so the encoded bytes and the layout
// offsets are the same on every run; layout, when not null, receives those offsets after the file
// is written.
std::vector<uint8_t> WorkedExampleFile(FileLayout* layout) {
    ProgramBuilder b;
    b.SetGlobalCount(2);
    b.Constant(VStr("sum=").value);
    CVmValue v;
    const float xyz[3] = {1, 2, 3};
    v.SetVector(xyz, 3);
    b.Constant(v);
    b.MethodName("X");
    b.MethodName("GETX");
    b.Native("TESTADD");
    b.Native("POINT");
    b.Named("SCENE_FOV", VReal(45.0f).value);
    b.Line(1);
    b.Emit(OP_COPY, VInt(0), None(), G(0));
    b.Return();
    b.Function("ADD", 2);
    b.Line(10);
    b.Emit(OP_RESERVE, I(1));
    b.Line(20);
    b.Emit(OP_ADD, L(-1), L(-2), L(1));
    b.Return(L(1));
    b.Function("MAIN", 0);
    b.Emit(OP_RESERVE, I(2));
    b.CallNative("POINT", {I(7)}, L(1));
    b.Emit(OP_METHOD_CALL, L(1), I(1), I(0));
    b.Emit(OP_POP_INTO, L(2));
    b.Emit(OP_OUTPUT, VRifStr(0));
    b.Emit(OP_OUTPUT, L(2));
    b.CallNative("TESTADD", {L(2), I(1)}, G(0));
    b.Return(G(0));
    // These two bodies follow MAIN without a Function call of their own: they are POINT's
    // constructor and GETX, reached through the fixed positions 20 and 22 in the class declaration
    // below, so code added above them must keep those numbers in step.
    b.Emit(OP_MEMBER_WRITE, L(-2), I(0), L(-1));
    b.Return();
    b.Emit(OP_RESERVE, I(1));
    b.Emit(OP_MEMBER_READ, L(-1), I(0), L(1));
    b.Return(L(1));
    VmClassDeclaration& point = b.DeclareClass("POINT");
    point.members = {"X"};
    point.constructor = 0;
    point.methods = {{"$$POINT", 20, 2}, {"GETX", 22, 1}};

    std::vector<uint8_t> file = b.WriteFile();
    if (layout) *layout = b.Layout();
    return file;
}

// Sixteen functions are encoded to measure the size of one, then functions are added up to count =
// targetBytes / size in all. For example, at 120 bytes each, a target of 1,200,000 gives 10,000
// functions; a target below sixteen functions' worth still yields the 16 probes.
std::vector<uint8_t> LargeProgramFile(size_t targetBytes) {
    ProgramBuilder b;
    b.SetGlobalCount(100);
    for (int i = 0; i < 200; ++i) b.Constant(VStr(("constant string " + std::to_string(i)).c_str()).value);
    for (int i = 0; i < 100; ++i) b.MethodName("M" + std::to_string(i));
    b.Line(1);
    b.Return();
    // Function f loops L(1) up from 0 while it is below L(-1). It uses f % 200 and f % 100 so its
    // constant and global indices stay within the 200 constants and 100 globals declared above.
    auto addFunction = [&b](int f) {
        char name[16];
        std::snprintf(name, sizeof name, "F%06d", f);
        b.Function(name, 2);
        b.Line(f * 10 + 2);
        b.Emit(OP_RESERVE, I(4));
        Label loop = b.NewLabel(), done = b.NewLabel();
        b.Emit(OP_COPY, I(0), None(), L(1));
        b.Bind(loop);
        b.Emit(OP_JUMP_GE, L(1), L(-1), At(done));
        b.Emit(OP_ADD, L(1), L(-2), L(2));
        b.Emit(OP_MUL, L(2), VReal(1.5f), L(3));
        b.Emit(OP_COPY, VRifStr(f % 200), None(), L(4));
        b.Emit(OP_ADD, L(4), VStr("suffix"), L(4));
        b.Emit(OP_COPY, L(3), None(), G(f % 100));
        b.CallNative("TESTADD", {L(1), I(f)}, L(2));
        b.Emit(OP_INC, L(1));
        b.Emit(OP_JUMP, At(loop));
        b.Bind(done);
        b.Return(L(2));
    };
    // Every function encodes to the same size: measure a few, then add
    // enough of them.
    constexpr int kProbe = 16;
    for (int f = 0; f < kProbe; ++f) addFunction(f);
    const size_t perFunction = b.EncodeCode().size() / kProbe;
    // A zero measure is treated as 1, so this division is never by zero.
    const size_t count = targetBytes / (perFunction ? perFunction : 1);
    for (size_t f = kProbe; f < count; ++f) addFunction(static_cast<int>(f));
    return b.WriteFile();
}

bool SampleFunctions::RegisterMethods(int32_t n) {
    CVmRegisterFunction::RegisterMethods(n);
    AddFunction("TestAdd", &SampleFunctions::TestAdd);
    return true;
}

// An integer result is set only when ReadParams reads both arguments; otherwise the native returns
// without setting one.
void SampleFunctions::TestAdd(CVmClassBase*, int) {
    int32_t a, b;
    if (ReadParams(a, b)) VmReturnInteger(a + b);
}

MemoryFileMachine::MemoryFileMachine(bool debug) : CVirtualMachine(debug) {
    RegisterFunctions(new SampleFunctions());
}

// Each open copies the stored bytes into a new binary string stream, so reading never changes the
// map and the same path can be opened again. A path absent from the map gives null.
std::unique_ptr<std::istream> MemoryFileMachine::OpenFile(const std::string& path) {
    auto it = files.find(path);
    if (it == files.end()) return nullptr;
    return std::unique_ptr<std::istream>(
        new std::istringstream(std::string(it->second.begin(), it->second.end()), std::ios::binary));
}

void EmitPacketServer(ProgramBuilder& b, uint16_t port, int slots) {
    // Two globals hold the listening channel and the last received value; then one global per slot
    // is added, each set to 0 at start to mean free.
    const Opnd listening = G(b.AddGlobal()), value = G(b.AddGlobal());
    std::vector<Opnd> sockets;
    for (int i = 0; i < slots; ++i) {
        sockets.push_back(G(b.AddGlobal()));
        b.Emit(OP_COPY, VInt(0), None(), sockets.back());
    }
    b.CallNative("NETCREATECHANNELTCP", {VInt(port), VStr("127.0.0.1")}, listening);
    b.CallNative("NETACCEPTTCP", {listening, VInt(1)}, None());
    b.Emit(OP_OUTPUT, VStr("LISTENING\n"));
    const Label round = b.NewLabel();
    b.Bind(round);
    b.CallNative("NETDATAREADY", {listening, VInt(2)}, None());
    for (const Opnd& socket : sockets) {
        const Label open = b.NewLabel(), next = b.NewLabel();
        // A slot holding anything but 0 is read as a connection. The first free slot always ends
        // the round, so slots after it wait for a later round.
        b.Emit(OP_JUMP_NE, socket, VInt(0), At(open));
        b.CallNative("NETACCEPTTCP", {listening, VInt(1)}, socket);
        // An accept giving -1 is put back to 0 so the slot stays free; any other value is kept as
        // that slot's connection.
        b.Emit(OP_JUMP_NE, socket, VInt(-1), At(round));
        b.Emit(OP_COPY, VInt(0), None(), socket);
        b.Emit(OP_JUMP, At(round));
        b.Bind(open);
        b.CallNative("NETVARRECEIVEFROMTCP", {socket}, value);
        b.Emit(OP_JUMP_VOID, value, None(), At(next));
        b.CallNative("OUTPUTLN", {VStr("got "), value}, None());
        b.Bind(next);
    }
    b.Emit(OP_JUMP, At(round));
}

}  // namespace qemtest
