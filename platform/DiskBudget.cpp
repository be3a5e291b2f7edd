#include "platform/DiskBudget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>
#include <tuple>

#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"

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

// What `name` in the held folder `folder` (-1: `name` is a path) is now,
// the name itself not followed; false when nothing is there.
bool FileAt(int folder, const std::string& name, DiskBudget::FileId& id) {
    struct stat st;
    if (name.empty() || fstatat(folder < 0 ? AT_FDCWD : folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

}  // namespace

bool DiskBudget::FileId::operator<(const FileId& other) const {
    return std::tie(device, inode) < std::tie(other.device, other.inode);
}

bool DiskBudget::FileId::operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
}

DiskBudget::HeldFile::HeldFile(DiskBudget& budget, int descriptor) {
    if (descriptor < 0) return;
    // What the file is and whether it still has a name are read under the
    // lock renames are made under: a rename either sees it held, or it sees
    // the rename done.
    std::lock_guard<std::mutex> guard(budget.m_mutex);
    struct stat st;
    if (fstat(descriptor, &st) != 0) return;
    m_budget = &budget;
    m_id.device = static_cast<uint64_t>(st.st_dev);
    m_id.inode = static_cast<uint64_t>(st.st_ino);
    budget.HoldLocked(m_id, st.st_nlink > 0, Product(static_cast<uint64_t>(st.st_blocks), 512));
}

DiskBudget::HeldFile::HeldFile(HeldFile&& other) noexcept : m_budget(other.m_budget), m_id(other.m_id) {
    other.m_budget = nullptr;
}

DiskBudget::HeldFile& DiskBudget::HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        LetGo();
        m_budget = other.m_budget;
        m_id = other.m_id;
        other.m_budget = nullptr;
    }
    return *this;
}

void DiskBudget::HeldFile::LetGo() {
    if (!m_budget) return;
    {
        std::lock_guard<std::mutex> guard(m_budget->m_mutex);
        m_budget->LetGoLocked(m_id);
    }
    m_budget = nullptr;
}

bool DiskBudget::Place::operator<(const Place& other) const {
    return std::tie(device, inode, name) < std::tie(other.device, other.inode, other.name);
}

bool DiskBudget::Place::operator==(const Place& other) const {
    return device == other.device && inode == other.inode && name == other.name;
}

bool DiskBudget::Place::Of(int folder, const std::string& name, Place& place) {
    HeldFolder reached;
    std::string last;
    WalkRules rules;
    // Inside a held folder nothing leads elsewhere; a path goes as a
    // written file's path goes.
    rules.followLinks = folder < 0;
    int at = folder;
    if (folder < 0 || name.find('/') != std::string::npos) {
        if (WalkToParent(name, reached, last, rules, folder) != WalkResult::Opened) return false;
        at = reached.Fd();
    } else {
        last = name;
    }
    struct stat st;
    if (last.empty() || fstat(at, &st) != 0) return false;
    place.device = static_cast<uint64_t>(st.st_dev);
    place.inode = static_cast<uint64_t>(st.st_ino);
    place.name = last;
    return true;
}

DiskBudget::FileCharge::FileCharge(DiskBudget& budget, int folder, std::string name)
    : m_budget(&budget), m_folder(folder), m_name(std::move(name)),
      m_spacePath(folder < 0 ? m_name : "/proc/self/fd/" + std::to_string(folder) + "/" + m_name) {
    m_placed = Place::Of(folder, m_name, m_place);
}

DiskBudget::FileCharge::FileCharge(FileCharge&& other) noexcept
    : m_budget(other.m_budget), m_folder(other.m_folder), m_name(std::move(other.m_name)),
      m_spacePath(std::move(other.m_spacePath)), m_place(std::move(other.m_place)), m_placed(other.m_placed),
      m_begun(other.m_begun), m_id(other.m_id), m_run(other.m_run), m_bytes(other.m_bytes),
      m_refused(other.m_refused) {
    other.m_begun = false;
    other.m_id = 0;
}

DiskBudget::FileCharge& DiskBudget::FileCharge::operator=(FileCharge&& other) noexcept {
    if (this != &other) {
        Dropped();
        m_budget = other.m_budget;
        m_folder = other.m_folder;
        m_name = std::move(other.m_name);
        m_spacePath = std::move(other.m_spacePath);
        m_place = std::move(other.m_place);
        m_placed = other.m_placed;
        m_begun = other.m_begun;
        m_id = other.m_id;
        m_run = other.m_run;
        m_bytes = other.m_bytes;
        m_refused = other.m_refused;
        other.m_begun = false;
        other.m_id = 0;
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

bool DiskBudget::FileCharge::Fits(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(m_budget->m_mutex);
    return m_budget->ChargeLocked(*this, bytes, false);
}

void DiskBudget::FileCharge::Made(int descriptor) {
    struct stat st;
    if (!m_begun || fstat(descriptor, &st) != 0) return;
    std::lock_guard<std::mutex> guard(m_budget->m_mutex);
    if (Charge* charge = m_budget->FindLocked(*this)) {
        charge->made = true;
        charge->file = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
}

bool DiskBudget::FileCharge::Keep(const std::function<bool()>& rename) {
    return KeepAt(m_placed ? &m_place : nullptr, m_folder, m_name, rename);
}

bool DiskBudget::FileCharge::KeepAt(int folder, const std::string& name, const std::function<bool()>& rename) {
    Place place;
    const bool placed = Place::Of(folder, name, place);
    return KeepAt(placed ? &place : nullptr, folder, name, rename);
}

bool DiskBudget::FileCharge::KeepAt(const Place* place, int folder, const std::string& name,
                                    const std::function<bool()>& rename) {
    // The rename and the ledger change as one: no other writer of the run
    // renames between, so what the name held is what the ledger says, and
    // no holder registers between the look at what it holds and the rename.
    std::lock_guard<std::mutex> guard(m_budget->m_mutex);
    DiskBudget& budget = *m_budget;
    Charge* charge = budget.FindLocked(*this);
    FileId replaced;
    const bool held = charge && place && FileAt(folder, name, replaced) && budget.IsHeldLocked(replaced);
    m_refused = charge && !budget.MayKeepLocked(m_id, *charge, place, held);
    const bool renamed = !m_refused && rename();
    if (charge) {
        if (renamed)
            budget.KeptLocked(m_id, *charge, place, held ? &replaced : nullptr);
        else
            budget.DropLocked(m_id, *charge);
    }
    m_begun = false;
    m_id = 0;
    return renamed;
}

void DiskBudget::FileCharge::Dropped() {
    if (!m_begun) return;
    {
        std::lock_guard<std::mutex> guard(m_budget->m_mutex);
        if (Charge* charge = m_budget->FindLocked(*this)) m_budget->DropLocked(m_id, *charge);
    }
    m_begun = false;
    m_id = 0;
}

DiskBudget& DiskBudget::Script() {
    // Never destroyed: holders may let go while the process ends.
    static DiskBudget* const budget = new DiskBudget();
    return *budget;
}

void DiskBudget::Hold(uint64_t total) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_held = true;
    m_total = total;
    ResetLocked();
}

void DiskBudget::Lift() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_held = false;
    ResetLocked();
}

void DiskBudget::ResetLocked() {
    m_used = 0;
    m_entries = 0;
    m_charges.clear();
    m_ledger.clear();
    // Files held stay held; what the last run counted for them does not.
    m_keptOpen.clear();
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

DiskBudget::Charge* DiskBudget::FindLocked(const FileCharge& file) {
    if (file.m_id == 0 || file.m_run != m_run) return nullptr;
    const auto found = m_charges.find(file.m_id);
    return found == m_charges.end() ? nullptr : &found->second;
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
    const bool known = ReadSpace(file.m_spacePath, space);
    const uint64_t block = known && space.blockSize ? space.blockSize : kDefaultBlockSize;
    // A charge of an earlier run, or begun while nothing was held, is
    // counted anew from here.
    Charge* charge = FindLocked(file);
    const bool begin = charge == nullptr;
    // The file the new one is to replace lends its cost when the run
    // charged it and no other writer holds it already; a new file without
    // that credit makes an entry of its own.
    auto credited = m_ledger.end();
    FileId lender;
    if (begin && file.m_placed) {
        // A file held open lends nothing: its blocks stay on the disk.
        const auto found = m_ledger.find(file.m_place);
        if (found != m_ledger.end() && found->second.claim == 0 &&
            !(FileAt(file.m_folder, file.m_name, lender) && IsHeldLocked(lender)))
            credited = found;
    }
    const bool claims = credited != m_ledger.end();
    if (begin && !claims && m_entries >= kMaxEntries) return Refuse(Files);
    const uint64_t credit = begin ? (claims ? credited->second.cost : 0) : charge->credit;
    const uint64_t cost = FileCost(bytes, block);
    const uint64_t wanted = cost > credit ? cost - credit : 0;
    const uint64_t taken = begin ? 0 : charge->taken;
    const uint64_t more = wanted > taken ? wanted - taken : 0;
    if (more > (m_total > m_used ? m_total - m_used : 0)) return Refuse(Bytes);
    if (known) {
        // On the disk the new file is there beside the old one until it
        // takes the name: all of its blocks, and an inode, are new.
        const uint64_t had = file.m_begun ? Blocks(file.m_bytes, block) : 0;
        const uint64_t now = Blocks(bytes, block);
        const uint64_t grown = now > had ? now - had : 0;
        if (space.available < kDiskMargin || grown > space.available - kDiskMargin) return Refuse(Bytes);
        if (!file.m_begun && space.inodes > 0 && space.freeInodes <= InodeMargin(space.inodes))
            return Refuse(Files);
    }
    if (!take) return true;
    if (begin) {
        file.m_id = ++m_lastId;
        file.m_run = m_run;
        charge = &m_charges[file.m_id];
        charge->place = file.m_place;
        if (claims) {
            charge->claimed = true;
            charge->lender = lender;
            charge->credit = credit;
            credited->second.claim = file.m_id;
        } else {
            ++m_entries;
        }
    }
    m_used += more;
    charge->taken += more;
    charge->bytes = bytes;
    charge->block = block;
    file.m_begun = true;
    file.m_bytes = bytes;
    return true;
}

bool DiskBudget::MayKeepLocked(uint64_t id, Charge& charge, const Place* place, bool replacedHeld) {
    // Kept elsewhere, the file whose cost it took as credit is still there;
    // replacing it while it is held, its blocks stay on the disk: either
    // way the new file needs its whole cost, and an entry.
    const bool keepsCredit = charge.claimed && place && *place == charge.place && !replacedHeld;
    if (charge.claimed && !keepsCredit) {
        if (m_entries >= kMaxEntries) return Refuse(Files);
        UnclaimLocked(id, charge);
    }
    const uint64_t cost = FileCost(charge.bytes, charge.block);
    const uint64_t covered = Sum(charge.taken, charge.claimed ? charge.credit : 0);
    if (cost <= covered) return true;
    const uint64_t more = cost - covered;
    if (more > (m_total > m_used ? m_total - m_used : 0)) return Refuse(Bytes);
    m_used += more;
    charge.taken += more;
    return true;
}

void DiskBudget::KeptLocked(uint64_t id, Charge& charge, const Place* place, const FileId* heldReplaced) {
    const uint64_t cost = FileCost(charge.bytes, charge.block);
    // It keeps a credit only where it replaced the file it took it of.
    const auto credited = charge.claimed ? m_ledger.find(charge.place) : m_ledger.end();
    if (!place) {
        // Where the ledger cannot tell, the file stays counted for the run.
        m_charges.erase(id);
        return;
    }
    if (credited != m_ledger.end()) {
        // It replaced the file it took the credit of: the two come to what
        // the new one costs, in the entry the old one made.
        const uint64_t held = Sum(credited->second.cost, charge.taken);
        m_used = (m_used > held ? m_used - held : 0) + cost;
        credited->second = Entry{cost, 0};
    } else {
        const auto replaced = m_ledger.find(*place);
        if (replaced != m_ledger.end()) {
            if (heldReplaced)
                KeepOpenLocked(replaced, *heldReplaced);
            else
                GoneLocked(replaced);
        }
        m_used = (m_used > charge.taken ? m_used - charge.taken : 0) + cost;
        m_ledger[*place] = Entry{cost, 0};
    }
    m_charges.erase(id);
}

void DiskBudget::DropLocked(uint64_t id, Charge& charge) {
    if (charge.made && IsHeldLocked(charge.file)) {
        // Its blocks stay on the disk, whatever it was to replace: the file
        // that was to lend it credit keeps its cost and its credit, and this
        // one needs all of its own.
        UnclaimLocked(id, charge);
        const uint64_t cost = FileCost(charge.bytes, charge.block);
        m_used = Sum(m_used > charge.taken ? m_used - charge.taken : 0, cost);
        KeepHeldLocked(charge.file, cost);
        m_charges.erase(id);
        return;
    }
    if (charge.claimed) {
        // The file it was to replace keeps its cost, and its credit.
        const auto credited = m_ledger.find(charge.place);
        if (credited != m_ledger.end() && credited->second.claim == id) credited->second.claim = 0;
    }
    GiveLocked(charge.taken, !charge.claimed);
    m_charges.erase(id);
}

void DiskBudget::GoneLocked(std::map<Place, Entry>::iterator at) {
    const Entry gone = at->second;
    m_ledger.erase(at);
    const auto holder = gone.claim ? m_charges.find(gone.claim) : m_charges.end();
    if (holder == m_charges.end()) {
        GiveLocked(gone.cost, true);
        return;
    }
    // The writer that took its cost as credit now needs all of it for its
    // new file, and the entry is that file's.
    Charge& charge = holder->second;
    charge.claimed = false;
    charge.credit = 0;
    charge.taken = Sum(charge.taken, gone.cost);
}

void DiskBudget::KeepOpenLocked(std::map<Place, Entry>::iterator at, const FileId& held) {
    // A writer that took its cost as credit, while nothing held it yet,
    // needs its whole cost now.
    const auto claimer = at->second.claim ? m_charges.find(at->second.claim) : m_charges.end();
    if (claimer != m_charges.end()) UnclaimLocked(claimer->first, claimer->second);
    KeepHeldLocked(held, at->second.cost);
    m_ledger.erase(at);
}

void DiskBudget::KeepHeldLocked(const FileId& held, uint64_t cost) {
    Kept& kept = m_keptOpen[held];
    kept.cost = Sum(kept.cost, cost);
    ++kept.entries;
}

void DiskBudget::UnclaimLocked(uint64_t id, Charge& charge) {
    if (!charge.claimed) return;
    const auto credited = m_ledger.find(charge.place);
    if (credited != m_ledger.end() && credited->second.claim == id) credited->second.claim = 0;
    charge.claimed = false;
    charge.credit = 0;
    ++m_entries;
}

void DiskBudget::HoldLocked(const FileId& file, bool named, uint64_t bytes) {
    if (++m_holders[file] > 1) return;
    // The writers that took its cost as credit need their whole cost from
    // their next piece on, or at their rename.
    for (auto& [id, charge] : m_charges)
        if (charge.claimed && charge.lender == file) UnclaimLocked(id, charge);
    // A file whose name went before it was registered gave its cost back
    // then, if the run charged it: its blocks count again while it is held.
    // A new file whose writer has not dropped it yet is still counted by
    // its charge, and its drop keeps it counted.
    if (!named && m_held && !WrittenLocked(file)) {
        const uint64_t cost = Sum(bytes, kEntryCost);
        KeepHeldLocked(file, cost);
        m_used = Sum(m_used, cost);
        ++m_entries;
    }
}

bool DiskBudget::WrittenLocked(const FileId& file) const {
    for (const auto& entry : m_charges)
        if (entry.second.made && entry.second.file == file) return true;
    return false;
}

void DiskBudget::LetGoLocked(const FileId& file) {
    const auto holders = m_holders.find(file);
    if (holders == m_holders.end() || --holders->second > 0) return;
    m_holders.erase(holders);
    const auto kept = m_keptOpen.find(file);
    if (kept == m_keptOpen.end()) return;
    GiveLocked(kept->second.cost, false);
    m_entries -= kept->second.entries < m_entries ? kept->second.entries : m_entries;
    m_keptOpen.erase(kept);
}

void DiskBudget::GiveLocked(uint64_t bytes, bool entry) {
    m_used -= bytes < m_used ? bytes : m_used;
    if (entry && m_entries > 0) --m_entries;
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
    if (cost > (m_total > m_used ? m_total - m_used : 0)) return Refuse(Bytes);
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
