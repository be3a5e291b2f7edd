// What a script from the web may put on disk in one run, over everything it
// writes: the files it names (value files, XML, dumps, traces), what it
// downloads and unpacks into its cache (the transfer's own file too, while it
// lives), and its cookie. The budget counts what the script's files cost the
// disk, not the bytes written to them: a file costs its blocks (its size
// rounded up to the file system's block) and a fixed cost for its entry, a
// folder its entry and a block. It holds them to a total, caps the files and
// folders a run makes, and keeps the disk's last bytes and last inodes (the
// margins) free: a write that would pass any of them is refused before it
// begins, or stopped where it stands. While no budget is held (a local
// script), every write fits.
//
// A ledger keeps what the run charged for each file that took a name, by the
// folder that holds it (its device and inode) and the name there. A new file
// written to replace one the ledger holds takes that file's cost as credit,
// so a file written again counts only for what it grows by; only one writer
// at a time holds the credit of one file, and a file the run never charged
// gives no credit at all. The rename that puts a file in place is made under
// the budget's lock, so the ledger always knows which of the run's files a
// name holds: what a rename replaces is given back once, whichever of the
// script's thread, the download worker or the unpacker renames first. (A
// file whose credit another writer holds, replaced meanwhile, hands its cost
// to that writer's new file, which now needs all of it.)
//
// A file keeps its blocks after its name is replaced for as long as anything
// holds it open. So the engine's holders (a player's song or video, a video
// texture, a page window's file being read) register the file they hold by
// what it is (its device and inode, HeldFile) while they hold it. A held
// file lends no credit: the writer that would replace it needs the whole
// cost of its new file, and the replaced file's cost stays counted, with its
// entry, until its last holder lets go. Whether the file a rename replaces
// is held is judged under the budget's lock just before the rename; a new
// file whose whole cost does not fit then is not renamed but dropped. A new
// file dropped while a holder has it open (a transfer that failed, an
// archive once unpacked) keeps its whole cost and its entry counted alike:
// its writer tells the budget what file it made (FileCharge::Made).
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
#include <map>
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

    // Where a file lies for the ledger: the folder that holds it and its
    // name there.
    struct Place {
        uint64_t device = 0;
        uint64_t inode = 0;
        std::string name;
        bool operator<(const Place& other) const;
        bool operator==(const Place& other) const;
        // The place of `name` ('/' separated) in the held folder `folder`,
        // its folders walked without following a link; with `folder` -1,
        // `name` is a path walked as written files' paths are (FolderWalk).
        // False when the folder that would hold it is not there.
        static bool Of(int folder, const std::string& name, Place& place);
    };

    // What a file is, wherever it lies.
    struct FileId {
        uint64_t device = 0;
        uint64_t inode = 0;
        bool operator<(const FileId& other) const;
        bool operator==(const FileId& other) const;
    };

    // A file the engine holds open, registered while this lives, by fstat
    // of the holder's own descriptor under the budget's lock (one that
    // cannot be told registers nothing). Holders of one file are counted:
    // the file counts as held until the last lets go. A file no name holds
    // any more when it is registered (replaced between its opening and
    // this) is charged what its blocks take until then, unless a writer of
    // the run still counts it.
    class HeldFile {
    public:
        HeldFile() = default;
        HeldFile(DiskBudget& budget, int descriptor);
        HeldFile(HeldFile&& other) noexcept;
        HeldFile& operator=(HeldFile&& other) noexcept;
        HeldFile(const HeldFile&) = delete;
        HeldFile& operator=(const HeldFile&) = delete;
        ~HeldFile() { LetGo(); }

        void LetGo();

    private:
        DiskBudget* m_budget = nullptr;  // null: nothing held
        FileId m_id;
    };

    // What one new file costs while it is written, and then in the ledger.
    // Begin before the file is made, Grow before its bytes are written;
    // then Keep, which puts it in place, or Dropped once it is gone (as when
    // the charge goes first). The file it is to replace, when the run
    // charged it and no other writer holds its credit, counts as credit.
    class FileCharge {
    public:
        // A file to take `name` in the held folder `folder` (which stays
        // open while the file grows; -1: `name` is a path), as Place::Of.
        FileCharge(DiskBudget& budget, int folder, std::string name);
        FileCharge(DiskBudget& budget, const std::string& path) : FileCharge(budget, -1, path) {}
        FileCharge(FileCharge&& other) noexcept;
        FileCharge& operator=(FileCharge&& other) noexcept;
        FileCharge(const FileCharge&) = delete;
        FileCharge& operator=(const FileCharge&) = delete;
        ~FileCharge() { Dropped(); }

        // False, and nothing counted, when the file does not fit.
        bool Begin();
        // The new file grows by `bytes`.
        bool Grow(uint64_t bytes);
        // Whether the file would fit at `bytes` in all (begun or not),
        // without counting it.
        bool Fits(uint64_t bytes);
        // The file begun was made, and `descriptor` is open on it: dropped
        // while a holder has it open, it stays counted until the last lets
        // go.
        void Made(int descriptor);
        // Puts the file in place by `rename` (true when it took the name),
        // with no other writer of the run renaming meanwhile: the ledger
        // then holds its cost for its place, and what the file it replaced
        // cost comes back as far as the ledger holds it and nothing holds
        // that file open. A rename that fails drops the charge. Where the
        // credit the file took does not hold (the file it replaces is held,
        // or it goes elsewhere) it needs its whole cost: when that does not
        // fit, `rename` is not called, the charge is dropped and Refused()
        // tells. Answers whether the file took the name.
        bool Keep(const std::function<bool()>& rename);
        // The same for a file put at `name` in the held folder `folder`.
        bool KeepAt(int folder, const std::string& name, const std::function<bool()>& rename);
        void Dropped();
        uint64_t Bytes() const { return m_bytes; }
        // Whether the budget refused the last Keep.
        bool Refused() const { return m_refused; }

    private:
        friend class DiskBudget;
        bool KeepAt(const Place* place, int folder, const std::string& name, const std::function<bool()>& rename);

        DiskBudget* m_budget;
        int m_folder;        // the held folder of m_name (-1: m_name is a path)
        std::string m_name;
        std::string m_spacePath;  // where the space is read
        Place m_place;
        bool m_placed = false;
        bool m_begun = false;
        uint64_t m_id = 0;   // its record in the budget, in run m_run (0: none)
        uint64_t m_run = 0;
        uint64_t m_bytes = 0;  // in the new file
        bool m_refused = false;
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
    // A file being written in this run.
    struct Charge {
        Place place;
        bool claimed = false;  // it holds the credit of the ledger's file at its place
        FileId lender;         // that file, as it was found when the credit was taken
        uint64_t credit = 0;   // that file's cost
        uint64_t taken = 0;    // of the total, beyond the credit
        uint64_t bytes = 0;
        uint64_t block = kDefaultBlockSize;
        bool made = false;     // the new file is there, and is `file`
        FileId file;
    };
    // A file of the run that took its name.
    struct Entry {
        uint64_t cost = 0;
        uint64_t claim = 0;  // the charge that holds its credit (0: none)
    };
    // What files of the run replaced while they were held still cost.
    struct Kept {
        uint64_t cost = 0;
        uint64_t entries = 0;
    };

    // With the lock held: whether `file` may hold `bytes` (and be begun),
    // and with `take` counts it.
    bool ChargeLocked(FileCharge& file, uint64_t bytes, bool take);
    // The record of a charge begun in this run, or null.
    Charge* FindLocked(const FileCharge& file);
    // The charge's file goes: what it took comes back, unless the file is
    // held open, when its whole cost and its entry stay counted until it is
    // let go.
    void DropLocked(uint64_t id, Charge& charge);
    // Before the rename that keeps a charge's file at `place`, over a file
    // that is held when `replacedHeld`: whether its whole cost is counted,
    // the credit it cannot keep given up first (false, and nothing counted,
    // when that does not fit).
    bool MayKeepLocked(uint64_t id, Charge& charge, const Place* place, bool replacedHeld);
    void KeptLocked(uint64_t id, Charge& charge, const Place* place, const FileId* heldReplaced);
    // The ledger's file at `at` is gone: its cost comes back, or goes to the
    // charge that holds its credit.
    void GoneLocked(std::map<Place, Entry>::iterator at);
    // The ledger's file at `at` lost its name while `held` holds it open:
    // its cost and entry stay counted until it is let go.
    void KeepOpenLocked(std::map<Place, Entry>::iterator at, const FileId& held);
    // `cost` and an entry of the file `held` stay counted until it is let go.
    void KeepHeldLocked(const FileId& held, uint64_t cost);
    // The charge gives up the credit it holds and counts an entry of its own.
    void UnclaimLocked(uint64_t id, Charge& charge);
    bool IsHeldLocked(const FileId& file) const { return m_holders.count(file) != 0; }
    // Whether a charge of the run writes `file`.
    bool WrittenLocked(const FileId& file) const;
    void HoldLocked(const FileId& file, bool named, uint64_t bytes);
    void LetGoLocked(const FileId& file);
    void GiveLocked(uint64_t bytes, bool entry);
    void ResetLocked();
    bool ReadSpace(const std::string& path, Space& space) const;
    bool Refuse(Reason reason);

    mutable std::mutex m_mutex;
    bool m_held = false;
    uint64_t m_total = 0;
    // The costs the ledger holds, what each charge took beyond its credit,
    // what replaced files still held cost, and the folders made; every file
    // it holds, a charge without credit writes or a holder keeps after its
    // name went is one of the entries, as is every folder.
    uint64_t m_used = 0;
    uint64_t m_entries = 0;
    uint64_t m_run = 1;  // a new one at each Hold and Lift
    uint64_t m_lastId = 0;
    std::map<uint64_t, Charge> m_charges;  // by id
    std::map<Place, Entry> m_ledger;
    // The files held open, by their count of holders (of every run), and
    // those of this run replaced while held.
    std::map<FileId, uint64_t> m_holders;
    std::map<FileId, Kept> m_keptOpen;
    Reason m_refused = Bytes;
    SpaceReader m_reader;
};
