// What a script from the web may put on disk in one run, over everything it
// writes: the files it names (value files, XML, dumps, traces), what it
// downloads and unpacks into its cache, and its cookie. The budget counts
// what the script's files cost the disk, not the bytes written to them: a
// file costs its blocks (its size rounded up to the file system's block) and
// a fixed cost for its entry, a folder its entry and a block; a file written
// again gives back what the one it replaces cost. It holds them to a total,
// caps the files and folders a run makes, and keeps the disk's last bytes
// and last inodes (the margins) free: a write that would pass any of them is
// refused before it begins, or stopped where it stands. While no budget is
// held (a local script), every write fits.
//
// Why these figures:
//   - kEntryCost: an empty file takes no block, yet the file system keeps an
//     inode, directory entries and, on some, metadata kept twice for it; a
//     block's worth covers that on the usual ones (an inode takes 256 or 512
//     bytes), so that a thousand empty files are not free;
//   - kMaxEntries: a script's cache holds the files of its scenes, a few
//     hundred for large ones; ten thousand is far past what a script needs,
//     and far below the inodes of a small file system (65,536 for 1 GB of
//     ext4), so that files of nothing cannot use them up before the margin
//     would tell;
//   - kInodeMarginPercent: as the byte margin leaves the disk usable by
//     everyone else, so does a twentieth of its inodes (the share ext4 keeps
//     back of its blocks).
//
// The margins are judged on what the file system reports at each write, so
// they hold whoever else fills the disk meanwhile; writes that threads make
// at the same moment may each take their piece (a chunk) of them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class DiskBudget {
public:
    static constexpr uint64_t kDiskMargin = uint64_t(64) << 20;
    // What a script from the web may add in one run.
    static constexpr uint64_t kScriptTotal = uint64_t(1) << 30;
    // What each file or folder costs beyond its blocks.
    static constexpr uint64_t kEntryCost = 4096;
    // The files and folders a script from the web may make in one run.
    static constexpr uint64_t kMaxEntries = 10000;
    // The share of the file system's inodes kept free.
    static constexpr uint64_t kInodeMarginPercent = 5;
    // The block taken where the file system does not tell its own.
    static constexpr uint64_t kDefaultBlockSize = 4096;

    // What the file system that holds a path reports.
    struct Space {
        uint64_t available = 0;   // free bytes
        uint64_t blockSize = 0;   // 0: not told
        uint64_t inodes = 0;      // 0: no fixed number (inodes are not held)
        uint64_t freeInodes = 0;
    };
    // Reads the space of the file system that holds `path` (a file that may
    // not exist yet: its folder's); false when it cannot be told.
    using SpaceReader = std::function<bool(const std::string& path, Space& space)>;

    // What one file costs while it is written: a new file made for `path` in
    // place of the regular file the name holds (if any). Begin before the
    // file is made, Grow before its bytes are written; then Kept once it took
    // the name, or Dropped (as when it is destroyed first) once it is gone.
    // A file not `counted` (one removed again when its work ends) is held to
    // the margins alone.
    class FileCharge {
    public:
        FileCharge(DiskBudget& budget, std::string path, bool counted = true);
        FileCharge(FileCharge&& other) noexcept;
        FileCharge& operator=(FileCharge&& other) noexcept;
        FileCharge(const FileCharge&) = delete;
        FileCharge& operator=(const FileCharge&) = delete;
        ~FileCharge() { Dropped(); }

        // False, and nothing counted, when the file does not fit.
        bool Begin();
        // The new file grows by `bytes`.
        bool Grow(uint64_t bytes);
        void Kept();
        void Dropped();
        uint64_t Bytes() const { return m_bytes; }

    private:
        friend class DiskBudget;
        DiskBudget* m_budget;
        std::string m_path;
        bool m_counted;
        bool m_replaces = false;  // the name holds a regular file of m_replaced bytes
        uint64_t m_replaced = 0;
        bool m_begun = false;
        uint64_t m_bytes = 0;    // in the new file
        uint64_t m_taken = 0;    // of the total, in run m_run
        bool m_entry = false;    // one of the run's files, in run m_run
        uint64_t m_run = 0;
        uint64_t m_block = kDefaultBlockSize;
    };

    // The budget of the running script.
    static DiskBudget& Script();

    // Holds writes to `total` from now on, counting from nothing, and to the
    // margins. Lift lets every write through again.
    void Hold(uint64_t total);
    void Lift();
    bool Held() const;
    uint64_t Total() const;
    uint64_t Used() const;
    // The files and folders made in this run.
    uint64_t Entries() const;

    // Whether a file of `bytes` written at `path` in place of what the name
    // holds fits, without counting it.
    bool FitsFile(const std::string& path, uint64_t bytes);
    // Counts the folders that making the missing folders of `path` (every
    // part before a '/') would add; false, and nothing counted, when they do
    // not fit.
    bool TakeFolders(const std::string& path);

    // Where the space is read; none: the file system's own count.
    void SetSpaceReader(SpaceReader reader);

    // Why a write was refused, for the messages of its writer: the last
    // refusal's reason.
    std::string Refusal() const;

private:
    enum Reason { Bytes, Files };
    // With the lock held: whether `file` may hold `bytes` (and be begun),
    // and with `take` counts it.
    bool ChargeLocked(FileCharge& file, uint64_t bytes, bool take);
    void GiveLocked(FileCharge& file, uint64_t bytes, bool entry);
    bool ReadSpace(const std::string& path, Space& space) const;
    bool Refuse(Reason reason);

    mutable std::mutex m_mutex;
    bool m_held = false;
    uint64_t m_total = 0;
    uint64_t m_used = 0;
    uint64_t m_entries = 0;
    uint64_t m_run = 1;  // a new one at each Hold and Lift
    Reason m_refused = Bytes;
    SpaceReader m_reader;
};
