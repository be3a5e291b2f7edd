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
// One texture level, copy into a texture or renderbuffer, as the GL keeps
// it: a script from its own disk may ask for what the GL offers (a second
// or so for each 512 MiB the GL fills on a software GL), one from the web
// for 64 MiB; and a script from the web keeps at most 1 GiB in all, display
// lists' copies included.
constexpr int64_t kMostObjectBytes = int64_t{512} << 20;
constexpr int64_t kMostWebObjectBytes = int64_t{64} << 20;
constexpr int64_t kMostWebBytes = int64_t{1} << 30;
// What the GL copies into one display list: its images, offsets and
// vertices.
constexpr int64_t kMostListBytes = int64_t{256} << 20;
// The vertices a draw reads when no array is enabled: each comes from the
// current values (a shader may tell them apart by their number), so
// nothing the script passed bounds their count.
constexpr int64_t kMostFreeVertices = int64_t{1} << 18;

// How the GL keeps the texels of an internal format: `texel` bytes each,
// in rows padded to whole lines of the processor's cache (4 texels at
// least) and heights to 4 rows (1D textures' rows are not); and a copy in
// blocks of blockWidth x blockHeight texels of blockBytes each, whole, for
// a compressed format (which the GL keeps as blocks alone, or beside the
// texels where it decodes them at upload). Every format the GL offers is
// one of the table's.
struct FormatStorage {
    int32_t texel = 0;
    int32_t blockWidth = 0, blockHeight = 0, blockBytes = 0;
};
// False for a format the table does not hold (the GL offers none such).
bool StorageOf(int32_t internalFormat, FormatStorage* storage);
// The table, for what tells it against a GL (ASTC's formats are rows of
// their own: 4 bytes a texel, blocks of their size in 16 bytes).
struct FormatRow {
    int32_t format;
    FormatStorage storage;
};
extern const FormatRow kFormatRows[];
extern const size_t kFormatRowCount;
// The storage of texels of `bits` bits of components (what the GL answers
// of a format it chose): a whole power of two of bytes.
FormatStorage StorageOfBits(int64_t bits);
// Bytes of a level (or renderbuffer) of that size, as the GL keeps it; 0
// when a side is 0 or less (the GL makes none). `rows` false for a level
// of a 1D texture (or 1D array), whose rows are one texel high. A format
// the table does not hold takes 16 bytes a texel here, the most any takes.
int64_t LevelBytes(const FormatStorage& storage, int64_t width, int64_t height, int64_t depth, bool rows = true);
int64_t LevelBytes(int32_t internalFormat, int64_t width, int64_t height, int64_t depth, bool rows = true);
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
