/*
 * Builds compiled test scripts whose ONINIT runs one costly OpenGL display-list workload between
 * "BEGIN" and "DONE" lines, timing each costly call and printing "ms N". Body picks the workload,
 * and the helpers above it emit their code into the shared ProgramBuilder through the eight
 * globals named below. CostlyListMilliseconds reads those timings back from the script's output.
 * CostlyListPictures supplies the textures that the workloads load, and a web script fetches them
 * in ONDOWNLOAD.
 */
#include "support/CostlyListScripts.h"

#include <cstdlib>
#include <functional>

#include "support/ImageFiles.h"
#include "support/ProgramBuilder.h"

namespace qemtest {

// Colours that DXT1 blocks hold exactly (5 bits of red and blue, 6 of
// green), of no zero byte.
const char kCostlyWritten[4] = "BYs";
const char kCostlyPicture[4] = "RQB";

namespace {

constexpr int32_t kCompile = 0x1300, kTexture2D = 0x0DE1, kRgb = 0x1907, kUnsignedByte = 0x1401,
                  kFloat = 0x1406, kTextureBit = 0x40000;

// Globals: the texture and its GL name, two lists, a loop counter, the
// clock, the offsets of glCallLists.
constexpr int32_t kTexture = 0, kName = 1, kList = 2, kOther = 3, kCounter = 4, kStart = 5, kTime = 6, kText = 7;

// body() `count` times, G(kCounter) from 0.
void Loop(ProgramBuilder& b, int32_t count, const std::function<void()>& body) {
    // The count test comes after the body, so the body runs at least once even for a count of
    // zero. Every loop shares the one counter global, so a body must not contain another Loop.
    b.Emit(OP_COPY, VInt(0), None(), G(kCounter));
    const Label top = b.NewLabel();
    b.Bind(top);
    body();
    b.Emit(OP_ADD, G(kCounter), VInt(1), G(kCounter));
    b.Emit(OP_JUMP_LT, G(kCounter), VInt(count), At(top));
}

// Prints "ms N", the milliseconds `call` takes.
void Timed(ProgramBuilder& b, const std::function<void()>& call) {
    b.CallNative("GetTime", {}, G(kStart));
    call();
    b.CallNative("GetTime", {}, G(kTime));
    // Turns the end time into the elapsed time, end minus start.
    b.Emit(OP_SUB, G(kTime), G(kStart), G(kTime));
    b.CallNative("OUTPUTLN", {VStr("ms "), G(kTime)}, None());
}

// The picture at quality 1, bound on unit 0; its GL name in G(kName).
void Bound(ProgramBuilder& b, const std::string& file) {
    b.CallNative("SceneSetParam", {VInt(64), VInt(1)}, None());
    b.CallNative("CVMTEXTURE", {VStr(file.c_str()), VInt(0x40000)}, G(kTexture));
    b.CallNative("SETACTIVETEXTURE", {G(kTexture)}, None());
    b.CallMethod(G(kTexture), "ID", {}, G(kName));
}

void Unit(ProgramBuilder& b, const Opnd& unit) { b.CallNative("glActiveTextureARB", {unit}, None()); }

// glTexSubImage2D of side x side written texels at (x, y).
void Write(ProgramBuilder& b, int32_t x, int32_t y, int32_t side) {
    std::string texels;
    // One 3-byte texel per position: side 64 gives 4096 texels, 12288 bytes.
    for (int32_t i = 0; i < side * side; ++i) texels += kCostlyWritten;
    b.CallNative("glTexSubImage2D", {VInt(kTexture2D), VInt(0), VInt(x), VInt(y), VInt(side), VInt(side), VInt(kRgb),
                                     VInt(kUnsignedByte), VStr(texels.c_str())},
                 None());
}

// Binds the picture's GL name on units 0 to units - 1, so that later writes on any of those units
// reach that texture.
void BindOnUnits(ProgramBuilder& b, int32_t units) {
    Loop(b, units, [&] {
        Unit(b, G(kCounter));
        b.CallNative("glBindTexture", {VInt(kTexture2D), G(kName)}, None());
    });
}

void NewList(ProgramBuilder& b, int32_t list) { b.CallNative("glNewList", {G(list), VInt(kCompile)}, None()); }
void EndList(ProgramBuilder& b) { b.CallNative("glEndList", {}, None()); }

// A list that makes each of the first `units` units active in turn and writes
// a square of `side` texels after each.
void UnitWritesList(ProgramBuilder& b, int32_t list, int32_t units, int32_t side) {
    NewList(b, list);
    Loop(b, units, [&] {
        Unit(b, G(kCounter));
        Write(b, 0, 0, side);
    });
    EndList(b);
}

void CallList(ProgramBuilder& b, int32_t list) {
    Timed(b, [&] { b.CallNative("glCallList", {G(list)}, None()); });
}

void Body(ProgramBuilder& b, CostlyLists lists, const std::string& folder) {
    b.CallNative("glGenLists", {VInt(2)}, G(kList));
    // glGenLists returns the first of two consecutive names, so the second list is one above it.
    b.Emit(OP_ADD, G(kList), VInt(1), G(kOther));
    switch (lists) {
    case CostlyLists::kNothing: break;
    case CostlyLists::kUnitsAndPushes:
        Bound(b, folder + "small.png");
        NewList(b, kList);
        BindOnUnits(b, 8000);
        // Records 8000 attribute pushes into the list, all of which are replayed when the list is
        // called.
        Loop(b, 8000, [&] { b.CallNative("glPushAttrib", {VInt(kTextureBit)}, None()); });
        Write(b, 0, 0, 4);
        EndList(b);
        CallList(b, kList);
        break;
    case CostlyLists::kCallLists33Mb:
        // 4080 bytes doubled 13 times gives 4080 << 13 = 33,423,360 bytes, matching the count
        // passed to glCallLists below.
        b.Emit(OP_COPY, VStr(std::string(4080, 'A').c_str()), None(), G(kText));
        Loop(b, 13, [&] { b.Emit(OP_ADD, G(kText), G(kText), G(kText)); });
        NewList(b, kList);
        // Runs while a list is being compiled, so the timing covers calling about 33 million list
        // offsets in compile mode.
        Timed(b, [&] { b.CallNative("glCallLists", {VInt(4080 << 13), VInt(kUnsignedByte), G(kText)}, None()); });
        EndList(b);
        break;
    case CostlyLists::kUnits192:
        Bound(b, folder + "costly.png");
        BindOnUnits(b, 192);
        Unit(b, VInt(0));
        NewList(b, kList);
        // This list writes only on unit 0. The second list writes the same-sized square at (0, 0)
        // after activating each of the 192 units.
        Write(b, 64, 0, 64);
        EndList(b);
        UnitWritesList(b, kOther, 192, 64);
        CallList(b, kList);
        CallList(b, kOther);
        Unit(b, VInt(0));
        b.CallNative("glGetTexImage", {VInt(kTexture2D), VInt(1), VInt(kRgb), VInt(kUnsignedByte), VInt(1024),
                                       VInt(1024)},
                     G(kText));
        // Keeps 192 bytes, which is 64 RGB texels of the read-back data.
        b.Emit(OP_LEFT, G(kText), VInt(64 * 3), G(kText));
        b.CallNative("OUTPUTLN", {VStr("level 1 "), G(kText)}, None());
        break;
    case CostlyLists::kUnits20000:
        Bound(b, folder + "small.png");
        // 20000 unit switches, each followed by a one-texel write, all recorded into one list.
        UnitWritesList(b, kList, 20000, 1);
        CallList(b, kList);
        break;
    case CostlyLists::kFloatOffsets16M: {
        constexpr int32_t kOffsets = 16000000;
        b.Emit(OP_VECTOR, VInt(kOffsets), None(), G(kText));
        // Fills entry i with i, so the offsets run from 0 to 15,999,999.
        Loop(b, kOffsets, [&] { b.Emit(OP_INDEX_WRITE, G(kCounter), G(kCounter), G(kText)); });
        b.CallNative("OUTPUTLN", {VStr("CALL")}, None());
        Timed(b, [&] { b.CallNative("glCallLists", {VInt(kOffsets), VInt(kFloat), G(kText)}, None()); });
        break;
    }
    }
}

}  // namespace

std::vector<uint8_t> CostlyListScript(CostlyLists lists, bool web) {
    ProgramBuilder b;
    // Eight globals, matching kTexture through kText.
    b.SetGlobalCount(8);
    b.Return();
    b.Function("ONINIT", 0);
    b.CallNative("OUTPUTLN", {VStr("BEGIN")}, None());
    // A local script names files from the download cache, in the folder.
    Body(b, lists, web ? "" : "../");
    b.CallNative("OUTPUTLN", {VStr("DONE")}, None());
    b.Return();
    b.Function("ONDOWNLOAD", 0);
    if (web)
        for (const auto& [name, bytes] : CostlyListPictures()) b.CallNative("FILEDOWNLOAD", {VStr(name.c_str())}, None());
    b.Return();
    return b.WriteFile();
}

std::vector<int> CostlyListMilliseconds(const std::string& output) {
    std::vector<int> ms;
    // Each match is followed by parsing the digits after "ms ", and the search resumes past it.
    // For example, "ms 12\nms 340" gives {12, 340}.
    for (size_t at = output.find("ms "); at != std::string::npos; at = output.find("ms ", at + 3))
        ms.push_back(std::atoi(output.c_str() + at + 3));
    return ms;
}

std::vector<std::pair<std::string, std::string>> CostlyListPictures() {
    const std::string texel = kCostlyPicture;
    // Both pictures are filled with the same kCostlyPicture texel: small.png is 64 by 64 and
    // costly.png is 2048 by 2048.
    return {{"small.png", UniformPngBytes(64, 64, 8, 2, texel)}, {"costly.png", UniformPngBytes(2048, 2048, 8, 2, texel)}};
}

}  // namespace qemtest
