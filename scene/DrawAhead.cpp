#include "scene/DrawAhead.h"

void DrawAhead::NewFrame() {
    m_last.swap(m_now);
    m_now.clear();
}

DrawAhead::Visit& DrawAhead::Begin() {
    if (m_now.size() >= kMaxVisits) {
        m_spare.count = 0;
        return m_spare;
    }
    const size_t next = m_now.size() + 1;
    if (next < m_last.size()) {
        const Visit& v = m_last[next];
        // Every line a span touches, the last one too when the span does
        // not start on a line.
        for (int32_t k = 0; k < v.count; ++k) {
            const uintptr_t start = reinterpret_cast<uintptr_t>(v.start[k]);
            const uintptr_t end = start + v.bytes[k];
            for (uintptr_t line = start & ~uintptr_t{63}; line < end; line += 64)
                __builtin_prefetch(reinterpret_cast<const void*>(line));
        }
    }
    Visit& visit = m_now.emplace_back();
    visit.count = 0;
    return visit;
}
