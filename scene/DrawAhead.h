// Scenes draw their nodes in much the same order frame after frame, and
// between two frames everything else the program and the GL do pushes the
// nodes' records out of the caches. A node draw follows links from record
// to record (node, mesh, subset, material), so each miss waits for the one
// before it.
//
// Each top-level node draw of a frame notes where the records it reads lie.
// In the next frame, the draw in the place before it loads them ahead, all
// at once, while it runs itself.
//
// Loading ahead changes nothing but timing: an address noted in one frame
// may be stale in the next (the node freed, the order changed), and is only
// ever prefetched, never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DrawAhead {
public:
    static constexpr int kSpans = 6;
    // Draws of one frame noted at most (draws outside frames count too,
    // until the next frame begins); later ones load and note nothing.
    static constexpr size_t kMaxVisits = size_t{1} << 16;

    // Where one draw's records lie: up to kSpans byte ranges.
    struct Visit {
        const void* start[kSpans];
        uint16_t bytes[kSpans];
        int32_t count;

        // Null starts and spans past the limit are left out.
        void Add(const void* p, size_t n) {
            if (!p || count >= kSpans) return;
            start[count] = p;
            bytes[count] = static_cast<uint16_t>(n < UINT16_MAX ? n : UINT16_MAX);
            ++count;
        }
    };

    // A frame begins: what the last one noted is what this one loads ahead.
    void NewFrame();
    // A top-level draw begins: loads the records of the draw that came
    // after this place in the last frame, and answers where this draw
    // notes its own.
    Visit& Begin();
    // The draws this frame has noted.
    size_t Noted() const { return m_now.size(); }

private:
    std::vector<Visit> m_last, m_now;
    Visit m_spare{};  // where draws past the limit note
};
