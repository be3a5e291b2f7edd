// What a script from the web may put on disk in one run, over everything it
// writes: the files it names (value files, XML, dumps, traces), what it
// downloads and unpacks into its cache, and its cookie. The budget counts the
// bytes the script adds to the disk (a file written again gives back what it
// held) up to a total, and keeps the disk's last bytes (the margin) free:
// a write that would pass either is refused before it begins, or stopped
// where it stands. While no budget is held (a local script), every write
// fits.
//
// The margin is judged on the free space the file system reports at each
// write, so it holds whoever else fills the disk meanwhile; writes that
// threads make at the same moment may each take their piece (a chunk) of it.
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

    // The free bytes of the file system that holds `path` (a file that may
    // not exist yet: its folder's); false when they cannot be told.
    using SpaceReader = std::function<bool(const std::string& path, uint64_t& available)>;

    // The budget of the running script.
    static DiskBudget& Script();

    // Holds writes to `total` bytes from now on, counting from none, and to
    // the margin. Lift lets every write through again.
    void Hold(uint64_t total);
    void Lift();
    bool Held() const;
    uint64_t Total() const;
    uint64_t Used() const;

    // Counts `n` bytes about to be written into the file system of `path`;
    // false, and nothing counted, when they do not fit. The first
    // `uncounted` of them are held to the margin alone: bytes of a file that
    // takes the place of one the budget counts already, or of one removed
    // again when the write ends (a transfer's own file).
    bool Take(uint64_t n, const std::string& path, uint64_t uncounted = 0);
    // Whether Take would take them, without counting them.
    bool Fits(uint64_t n, const std::string& path, uint64_t uncounted = 0) const;
    // Bytes the script's files no longer hold (a file emptied, replaced or
    // abandoned).
    void Give(uint64_t n);

    // Where the free space is read; none: the file system's own count.
    void SetSpaceReader(SpaceReader reader);

    // Why a write was refused, for the messages of its writer.
    std::string Refusal() const;

private:
    bool FitsLocked(uint64_t n, const std::string& path, uint64_t counted) const;

    mutable std::mutex m_mutex;
    bool m_held = false;
    uint64_t m_total = 0;
    uint64_t m_used = 0;
    SpaceReader m_reader;
};
