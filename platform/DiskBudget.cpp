#include "platform/DiskBudget.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();

uint64_t Sum(uint64_t a, uint64_t b) { return a > kMost - b ? kMost : a + b; }

uint64_t Product(uint64_t a, uint64_t b) { return b != 0 && a > kMost / b ? kMost : a * b; }

// The bytes of the blocks that hold `bytes`.
uint64_t Blocks(uint64_t bytes, uint64_t block) { return Product(bytes / block + (bytes % block ? 1 : 0), block); }

// What a file of `bytes` costs: its blocks and its entry.
uint64_t FileCost(uint64_t bytes, uint64_t block) { return Sum(Blocks(bytes, block), DiskBudget::kEntryCost); }

// The inodes the margin keeps free.
uint64_t InodeMargin(uint64_t inodes) { return inodes / 100 * DiskBudget::kInodeMarginPercent; }

// What the file system reports for `path`, or for the nearest folder above
// it that exists (a file about to be made, in folders about to be made).
bool FileSystemSpace(const std::string& path, DiskBudget::Space& space) {
    std::error_code error;
    fs::path at = fs::absolute(path.empty() ? "." : path, error);
    if (error) return false;
    for (;;) {
        struct statvfs st;
        if (statvfs(at.c_str(), &st) == 0) {
            const uint64_t block = st.f_frsize ? st.f_frsize : st.f_bsize;
            space.available = Product(st.f_bavail, block);
            space.blockSize = block;
            space.inodes = st.f_files;
            space.freeInodes = st.f_favail;
            return true;
        }
        if (!at.has_relative_path()) return false;
        at = at.parent_path();
    }
}

}  // namespace

DiskBudget::FileCharge::FileCharge(DiskBudget& budget, std::string path, bool counted)
    : m_budget(&budget), m_path(std::move(path)), m_counted(counted) {
    // Only a regular file goes when the new one takes its name.
    struct stat st;
    if (lstat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        m_replaces = true;
        m_replaced = static_cast<uint64_t>(st.st_size);
    }
}

DiskBudget::FileCharge::FileCharge(FileCharge&& other) noexcept
    : m_budget(other.m_budget), m_path(std::move(other.m_path)), m_counted(other.m_counted),
      m_replaces(other.m_replaces), m_replaced(other.m_replaced), m_begun(other.m_begun), m_bytes(other.m_bytes),
      m_taken(other.m_taken), m_entry(other.m_entry), m_run(other.m_run), m_block(other.m_block) {
    other.m_begun = false;
}

DiskBudget::FileCharge& DiskBudget::FileCharge::operator=(FileCharge&& other) noexcept {
    if (this != &other) {
        Dropped();
        m_budget = other.m_budget;
        m_path = std::move(other.m_path);
        m_counted = other.m_counted;
        m_replaces = other.m_replaces;
        m_replaced = other.m_replaced;
        m_begun = other.m_begun;
        m_bytes = other.m_bytes;
        m_taken = other.m_taken;
        m_entry = other.m_entry;
        m_run = other.m_run;
        m_block = other.m_block;
        other.m_begun = false;
    }
    return *this;
}

bool DiskBudget::FileCharge::Begin() {
    if (m_begun) return true;
    std::lock_guard<std::mutex> guard(m_budget->m_mutex);
    return m_budget->ChargeLocked(*this, 0, true);
}

bool DiskBudget::FileCharge::Grow(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(m_budget->m_mutex);
    return m_budget->ChargeLocked(*this, Sum(m_bytes, bytes), true);
}

void DiskBudget::FileCharge::Kept() {
    if (!m_begun) return;
    {
        std::lock_guard<std::mutex> guard(m_budget->m_mutex);
        // The file it replaced is gone: what that one cost beyond the new
        // one comes back.
        const uint64_t before = m_replaces ? FileCost(m_replaced, m_block) : 0;
        const uint64_t cost = FileCost(m_bytes, m_block);
        if (m_counted && before > cost) m_budget->GiveLocked(*this, before - cost, false);
    }
    m_begun = false;
}

void DiskBudget::FileCharge::Dropped() {
    if (!m_begun) return;
    {
        std::lock_guard<std::mutex> guard(m_budget->m_mutex);
        m_budget->GiveLocked(*this, m_taken, m_entry);
    }
    m_begun = false;
}

DiskBudget& DiskBudget::Script() {
    static DiskBudget budget;
    return budget;
}

void DiskBudget::Hold(uint64_t total) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_held = true;
    m_total = total;
    m_used = 0;
    m_entries = 0;
    ++m_run;
}

void DiskBudget::Lift() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_held = false;
    m_used = 0;
    m_entries = 0;
    ++m_run;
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

uint64_t DiskBudget::Entries() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_entries;
}

bool DiskBudget::ReadSpace(const std::string& path, Space& space) const {
    return m_reader ? m_reader(path, space) : FileSystemSpace(path, space);
}

bool DiskBudget::Refuse(Reason reason) {
    m_refused = reason;
    return false;
}

bool DiskBudget::ChargeLocked(FileCharge& file, uint64_t bytes, bool take) {
    if (!m_held) {
        if (take) {
            file.m_begun = true;
            file.m_bytes = bytes;
        }
        return true;
    }
    Space space;
    // Space that cannot be told is not held against the write (as a
    // download's margin never was); the total and the count still are.
    const bool known = ReadSpace(file.m_path, space);
    const uint64_t block = known && space.blockSize ? space.blockSize : kDefaultBlockSize;
    // What a charge of an earlier run took was given back with that run.
    const bool thisRun = file.m_run == m_run;
    const bool begin = !file.m_begun;
    const bool entry = begin && file.m_counted && !file.m_replaces;
    if (entry && m_entries >= kMaxEntries) return Refuse(Files);
    // The new file counts for what it costs beyond the one it replaces.
    const uint64_t before = file.m_replaces ? FileCost(file.m_replaced, block) : 0;
    const uint64_t cost = FileCost(bytes, block);
    const uint64_t wanted = file.m_counted && cost > before ? cost - before : 0;
    const uint64_t taken = thisRun ? file.m_taken : 0;
    const uint64_t more = wanted > taken ? wanted - taken : 0;
    if (more > m_total - m_used) return Refuse(Bytes);
    if (known) {
        // On the disk the new file is there beside the old one until it
        // takes the name: all of its blocks, and an inode, are new.
        const uint64_t had = begin ? 0 : Blocks(file.m_bytes, block);
        const uint64_t now = Blocks(bytes, block);
        const uint64_t grown = now > had ? now - had : 0;
        if (space.available < kDiskMargin || grown > space.available - kDiskMargin) return Refuse(Bytes);
        if (begin && space.inodes > 0 && space.freeInodes <= InodeMargin(space.inodes)) return Refuse(Files);
    }
    if (!take) return true;
    if (!thisRun) {
        file.m_taken = 0;
        file.m_entry = false;
        file.m_run = m_run;
    }
    m_used += more;
    file.m_taken += more;
    if (entry) {
        ++m_entries;
        file.m_entry = true;
    }
    file.m_begun = true;
    file.m_bytes = bytes;
    file.m_block = block;
    return true;
}

void DiskBudget::GiveLocked(FileCharge& file, uint64_t bytes, bool entry) {
    if (file.m_run != m_run) return;
    m_used -= bytes < m_used ? bytes : m_used;
    if (entry && m_entries > 0) --m_entries;
}

bool DiskBudget::FitsFile(const std::string& path, uint64_t bytes) {
    FileCharge probe(*this, path);
    std::lock_guard<std::mutex> guard(m_mutex);
    return ChargeLocked(probe, bytes, false);
}

bool DiskBudget::TakeFolders(const std::string& path) {
    // The folders MakeFolders would make: every part before a '/' that is
    // not there.
    const std::string p = ToSlashes(path);
    uint64_t missing = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/' || p[i - 1] == '/') continue;
        struct stat st;
        if (lstat(p.substr(0, i).c_str(), &st) != 0 && errno == ENOENT) ++missing;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_held || missing == 0) return true;
    if (missing > kMaxEntries - m_entries) return Refuse(Files);
    Space space;
    const bool known = ReadSpace(path, space);
    const uint64_t block = known && space.blockSize ? space.blockSize : kDefaultBlockSize;
    // A folder takes a block of entries.
    const uint64_t cost = Product(missing, Sum(block, kEntryCost));
    if (cost > m_total - m_used) return Refuse(Bytes);
    if (known) {
        const uint64_t blocks = Product(missing, block);
        if (space.available < kDiskMargin || blocks > space.available - kDiskMargin) return Refuse(Bytes);
        if (space.inodes > 0 && space.freeInodes < Sum(missing, InodeMargin(space.inodes))) return Refuse(Files);
    }
    m_used += cost;
    m_entries += missing;
    return true;
}

void DiskBudget::SetSpaceReader(SpaceReader reader) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reader = std::move(reader);
}

std::string DiskBudget::Refusal() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_refused == Files)
        return "a script from the web makes at most " + std::to_string(kMaxEntries) +
               " files and folders and leaves " + std::to_string(kInodeMarginPercent) +
               " % of the disk's inodes free";
    return "a script from the web adds at most " + std::to_string(m_total >> 20) +
           " MB to the disk and leaves its last " + std::to_string(kDiskMargin >> 20) + " MB free";
}
