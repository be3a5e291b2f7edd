#include "scene/DisplayListWrites.h"

#include <GL/gl.h>

#include <map>
#include <optional>
#include <utility>

namespace {

// The GL runs lists nested this deep at most.
constexpr int kMaxNesting = 64;
// Entries played for one run at most: a list that calls itself twice over
// would take the GL itself past any time.
constexpr size_t kMaxPlayed = size_t{1} << 20;

}  // namespace

void DisplayListWrites::Begin(uint32_t list, uint32_t mode) {
    m_compiling = list;
    m_mode = mode;
    m_log = Log();
}

void DisplayListWrites::End() {
    if (!m_compiling) return;
    // A list the GL compiles anew is that list from now on.
    m_logs.erase(m_compiling);
    if (m_log.writes) m_logs.emplace(m_compiling, std::move(m_log));
    m_log = Log();
    m_compiling = 0;
}

void DisplayListWrites::Add(const Entry& entry) {
    if (!m_compiling) return;
    std::vector<Entry>& entries = m_log.entries;
    // Only the last of binds (or of units made active) in a row counts.
    if (!entries.empty() && entries.back().kind == entry.kind &&
        (entry.kind == Entry::kBind || entry.kind == Entry::kActive)) {
        entries.back().value = entry.value;
        return;
    }
    if (entry.kind == Entry::kWrite || entry.kind == Entry::kCall || entry.kind == Entry::kCallAt)
        m_log.writes = true;
    entries.push_back(entry);
}

void DisplayListWrites::ActiveUnit(int32_t unit) { Add({Entry::kActive, static_cast<uint32_t>(unit), {}}); }

void DisplayListWrites::Bind(uint32_t target, uint32_t name) {
    if (target == GL_TEXTURE_2D) Add({Entry::kBind, name, {}});
}

void DisplayListWrites::LevelWritten(uint32_t target, int32_t level, const LevelZeroWrite& write) {
    if (target == GL_TEXTURE_2D && level == 0) Add({Entry::kWrite, 0, write});
}

void DisplayListWrites::Called(uint32_t list) { Add({Entry::kCall, list, {}}); }
void DisplayListWrites::CalledAt(uint32_t offset) { Add({Entry::kCallAt, offset, {}}); }
void DisplayListWrites::ListBase(uint32_t base) { Add({Entry::kBase, base, {}}); }

void DisplayListWrites::PushAttrib(uint32_t mask) {
    Add({Entry::kPush, (mask & GL_TEXTURE_BIT) ? 1u : 0u, {}});
}

void DisplayListWrites::PopAttrib() { Add({Entry::kPop, 0, {}}); }

void DisplayListWrites::Deleted(uint32_t first, int32_t range) {
    if (range <= 0) return;
    const uint64_t end = uint64_t{first} + static_cast<uint64_t>(range);
    for (auto it = m_logs.begin(); it != m_logs.end();)
        it = it->first >= first && it->first < end ? m_logs.erase(it) : std::next(it);
}

// Plays logs over the state before the run.
struct DisplayListWrites::Player {
    struct Bindings {
        int32_t active;
        std::map<int32_t, uint32_t> bound;  // by the lists, on their units
    };
    const DisplayListWrites& owner;
    Bindings now;
    uint32_t base;
    std::vector<std::optional<Bindings>> stack;
    size_t played = 0;
    std::vector<Written> written;
    std::map<std::pair<uint32_t, int32_t>, size_t> at;  // of `written`, by name and unit

    void Wrote(const LevelZeroWrite& write) {
        const auto bound = now.bound.find(now.active);
        const uint32_t name = bound != now.bound.end() ? bound->second : 0;
        const int32_t unit = bound != now.bound.end() ? -1 : now.active;
        const auto [entry, first] = at.emplace(std::make_pair(name, unit), written.size());
        if (first) {
            written.push_back({name, unit, write});
            return;
        }
        // One remake of all that the writes of the texture reached.
        written[entry->second].write.Include(write);
    }

    void Play(uint32_t list, int depth) {
        const auto log = owner.m_logs.find(list);
        if (log == owner.m_logs.end() || depth > kMaxNesting) return;
        for (const Entry& e : log->second.entries) {
            if (++played > kMaxPlayed) return;
            switch (e.kind) {
            case Entry::kActive: now.active = static_cast<int32_t>(e.value); break;
            case Entry::kBind: now.bound[now.active] = e.value; break;
            case Entry::kWrite: Wrote(e.write); break;
            case Entry::kCall: Play(e.value, depth + 1); break;
            case Entry::kCallAt: Play(base + e.value, depth + 1); break;
            case Entry::kBase: base = e.value; break;
            case Entry::kPush:
                stack.push_back(e.value ? std::optional<Bindings>(now) : std::nullopt);
                break;
            case Entry::kPop:
                // A pop of what was pushed before the run puts back what
                // the lists cannot tell: taken as the state before the run.
                if (stack.empty()) {
                    now.bound.clear();
                } else {
                    if (stack.back()) now = *stack.back();
                    stack.pop_back();
                }
                break;
            }
        }
    }
};

std::vector<DisplayListWrites::Written> DisplayListWrites::Run(const uint32_t* lists, size_t count, bool relative,
                                                               int32_t activeUnit, uint32_t base) const {
    if (m_logs.empty()) return {};
    Player player{*this, {activeUnit, {}}, base, {}, 0, {}, {}};
    for (size_t i = 0; i < count; ++i) player.Play(relative ? base + lists[i] : lists[i], 1);
    return player.written;
}

DisplayListWrites& ScriptDisplayLists() {
    static DisplayListWrites lists;
    return lists;
}
