#include "platform/DiskBudget.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The file system's free bytes for `path`, or for the nearest folder above
// it that exists (a file about to be made, in folders about to be made).
bool FreeSpace(const std::string& path, uint64_t& available) {
    std::error_code error;
    fs::path at = fs::absolute(path.empty() ? "." : path, error);
    if (error) return false;
    for (;;) {
        const fs::space_info space = fs::space(at, error);
        if (!error) {
            available = space.available;
            return true;
        }
        if (!at.has_relative_path()) return false;
        at = at.parent_path();
    }
}

}  // namespace

DiskBudget& DiskBudget::Script() {
    static DiskBudget budget;
    return budget;
}

void DiskBudget::Hold(uint64_t total) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_held = true;
    m_total = total;
    m_used = 0;
}

void DiskBudget::Lift() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_held = false;
    m_used = 0;
}

bool DiskBudget::Held() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_held;
}

uint64_t DiskBudget::Total() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_total;
}

uint64_t DiskBudget::Used() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_used;
}

bool DiskBudget::FitsLocked(uint64_t n, const std::string& path, uint64_t counted) const {
    if (!m_held) return true;
    if (counted > m_total - m_used) return false;
    uint64_t available = 0;
    const bool known = m_reader ? m_reader(path, available) : FreeSpace(path, available);
    // Space that cannot be told is not held against the write (as a
    // download's margin never was).
    return !known || (available >= kDiskMargin && n <= available - kDiskMargin);
}

bool DiskBudget::Fits(uint64_t n, const std::string& path, uint64_t uncounted) const {
    const uint64_t counted = n - (uncounted < n ? uncounted : n);
    std::lock_guard<std::mutex> guard(m_mutex);
    return FitsLocked(n, path, counted);
}

bool DiskBudget::Take(uint64_t n, const std::string& path, uint64_t uncounted) {
    const uint64_t counted = n - (uncounted < n ? uncounted : n);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!FitsLocked(n, path, counted)) return false;
    if (m_held) m_used += counted;
    return true;
}

void DiskBudget::Give(uint64_t n) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_used -= n < m_used ? n : m_used;
}

void DiskBudget::SetSpaceReader(SpaceReader reader) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reader = std::move(reader);
}

std::string DiskBudget::Refusal() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return "a script from the web adds at most " + std::to_string(m_total >> 20) +
           " MB to the disk and leaves its last " + std::to_string(kDiskMargin >> 20) + " MB free";
}
