// What a script's GL calls would make the GL keep, told before the GL is
// asked. A GL call cannot be stopped once the GL has it, and the GL sets no
// bound of its own on what some calls cost (the names it makes, the storage
// of a level), so every such call is measured here first and refused past
// these bounds; the lists a call runs are told from the record of lists
// (scene/DisplayListWrites.h). Nothing here calls the GL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace GLScriptCosts {

// The names one call makes, and the names of one kind (lists, textures,
// framebuffers, renderbuffers) a script holds at once.
constexpr int64_t kMostGenerated = 65536;
constexpr int64_t kMostHeld = 131072;
// One texture level, copy into a texture or renderbuffer: the GL fills a
// level it makes, about a second for 64 MiB on a software GL.
constexpr int64_t kMostObjectBytes = int64_t{64} << 20;
// All a script from the web keeps of them at once.
constexpr int64_t kMostWebBytes = int64_t{1} << 30;
// The vertices a draw reads when no array is enabled: each comes from the
// current values (a shader may tell them apart by their number), so
// nothing the script passed bounds their count.
constexpr int64_t kMostFreeVertices = int64_t{1} << 18;

// Bytes a texel of the internal format takes in the GL (16, the most any
// takes, for a format not known).
int64_t TexelBytes(int32_t internalFormat);
// Bytes of a level (or renderbuffer) of that size; 0 when a side is 0 or
// less (the GL makes none).
int64_t LevelBytes(int32_t internalFormat, int64_t width, int64_t height, int64_t depth);
// The list work of a command that moves `bytes` bytes of an image.
uint64_t ImageWork(int64_t bytes);

// A set of names (uint32), kept as runs.
class NameSet {
public:
    bool Holds(uint32_t name) const;
    uint64_t Count() const { return m_count; }
    // Names first ... first + n - 1 (n > 0, within 32 bits).
    void Add(uint32_t first, uint64_t n);
    // The runs (first, count) of names held within first ... first +
    // range - 1, which are taken out.
    std::vector<std::pair<uint32_t, uint64_t>> Remove(uint32_t first, uint64_t range);

private:
    std::map<uint32_t, uint64_t> m_runs;  // first -> end (past the last, up to 2^32)
    uint64_t m_count = 0;
};

}  // namespace GLScriptCosts
