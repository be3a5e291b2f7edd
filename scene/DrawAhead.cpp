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
        for (int32_t k = 0; k < v.count; ++k) {
            const char* p = static_cast<const char*>(v.start[k]);
            for (uint32_t offset = 0; offset < v.bytes[k]; offset += 64) __builtin_prefetch(p + offset);
        }
    }
    Visit& visit = m_now.emplace_back();
    visit.count = 0;
    return visit;
}
