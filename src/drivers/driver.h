#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "drivers/archive.h"
#include "drivers/format_table.h"
#include "drivers/held_budget.h"
#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"

namespace cvc::drivers {

// Open procedures register under their names ("OpenQPACK"); the dispatch
// table reaches them through these names.
void RegisterDriver(const std::string& openProcName, OpenProc proc);
OpenProc FindDriver(std::string_view openProcName);
std::vector<std::string> RegisteredDrivers();

// Runs an open under a budget of what it may hold (HeldBudget), made for
// the request's file: an open that would pass it ends in the refusal that
// says the archive holds more names or folders than the program takes for
// a file of its size.
OpenOutcome OpenWithinBudget(OpenProc proc, const OpenRequest& request);

template <OpenProc Proc>
OpenOutcome BudgetedOpen(const OpenRequest& request) {
    return OpenWithinBudget(Proc, request);
}

// The refusal of a file whose archive would hold more than its budget.
Refusal TooMuchHeld(const std::filesystem::path& path);

// Registers an open procedure, which then always runs under its budget.
struct DriverRegistrar {
    template <OpenProc Proc>
    struct Of {};
    template <OpenProc Proc>
    DriverRegistrar(const char* name, Of<Proc>) {
        RegisterDriver(name, &BudgetedOpen<Proc>);
    }
};

#define CVC_REGISTER_DRIVER(NAME, PROC) \
    static const ::cvc::drivers::DriverRegistrar cvc_driver_registrar_##NAME( \
        #NAME, ::cvc::drivers::DriverRegistrar::Of<PROC>{})

// The author text and the engine brands of the driver descriptions.
inline constexpr std::string_view kAuthor = "Corvid Software";
inline constexpr std::string_view kEngine = "Zephyrcore!";
inline constexpr std::string_view kEnginePlus = "Zephyrcore! PLUS";

Refusal Refuse(const std::string& key, const std::filesystem::path& path,
               foundation::Icon icon = foundation::Icon::Warning, bool recognised = false);

// Opens the archive's file for reading; a missing file (or a folder) gives
// the ERR201 refusal.
std::variant<std::shared_ptr<foundation::BinaryFile>, Refusal> OpenDataFile(const std::filesystem::path& path);

// What every open starts with: the data file, its length and its first bytes,
// or the refusal that ends the open.
struct OpenedHead {
    std::optional<Refusal> refusal;  // set: the open ends here and nothing else is
    std::shared_ptr<foundation::BinaryFile> file;
    std::int64_t length = 0;
    std::string head;  // exactly the bytes asked for
};

// Shows the format's first phase, opens the request's file (ERR201 when it
// is missing) and reads its first `headBytes` bytes. A file that does not
// begin with `magic` is not of the format; one too short for the head is
// not of the format either, or damaged when it has the magic.
OpenedHead OpenHead(const OpenRequest& request, const FormatRow& format, std::int64_t headBytes,
                    std::string_view magic = {});

// Reads `count` records of `recordBytes` at `offset` in one read. Nothing
// (and nothing allocated) when the count is negative, the product overflows,
// or the range does not lie inside the file.
std::optional<std::string> ReadTable(const foundation::BinaryFile& file, std::int64_t offset, std::int64_t count,
                                     std::int64_t recordBytes);

// Reads the same table as ReadTable a bounded chunk at a time, so that a large
// directory is never held whole: `take` gets each chunk of whole records and
// the number of its first record, and returns false to stop. False when the
// range does not lie inside the file, a read falls short or `take` stopped.
bool ReadTableInChunks(const foundation::BinaryFile& file, std::int64_t offset, std::int64_t count,
                       std::int64_t recordBytes,
                       const std::function<bool(std::string_view records, std::int64_t first)>& take);

// The entry's range lies inside a file of `fileLength` bytes.
bool InsideFile(const ArchiveEntry& e, std::int64_t fileLength);

// The one progress throttle of the loops over records: the percent
// scale x done / total (rounded half to even) is drawn, plus `base`, each
// time it has risen by `stepPercent` since the last drawing (at every step
// with a step of 0).
class ProgressSteps {
public:
    ProgressSteps(foundation::Progress* progress, std::int64_t total, int stepPercent, int scale = 100, int base = 0);
    // Draws 100 x done / total every `items` records (every record when 0).
    static ProgressSteps EveryItems(foundation::Progress* progress, std::int64_t total, std::int64_t items);
    // Draws only once the percent has passed the last drawing by more than the step.
    ProgressSteps& Strictly() {
        strictly_ = true;
        return *this;
    }
    void Step(std::int64_t done);
    int Drawn() const { return static_cast<int>(lastDrawn_); }

private:
    foundation::Progress* progress_;
    std::int64_t total_;
    int step_;
    int scale_;
    int base_;
    bool strictly_ = false;
    std::int64_t items_ = -1;  // >= 0: steps count records, not percents
    std::int64_t lastDrawn_ = 0;
    std::int64_t lastItem_ = 0;
};

// The one loop over a directory table of `count` fixed records: `record`
// reads one record into a new entry and says whether that entry is sound.
// The entries are added in the table's order, with a progress step each,
// under the open's budget. False at the first record that is not sound or
// that runs past the table; the driver then gives its refusal.
template <class ReadRecord>
bool ReadRecords(OpenArchive& archive, std::string_view table, std::int64_t count, ProgressSteps steps,
                 ReadRecord record) {
    // A record takes at least a byte of the table, whatever the count says.
    const auto records = std::min<std::int64_t>(count, static_cast<std::int64_t>(table.size()));
    if (records > 0) ReserveHeld(archive.entries, static_cast<std::size_t>(records));
    foundation::SpanReader r(table);
    for (std::int64_t i = 0; i < count; ++i) {
        ArchiveEntry e;
        if (!record(r, e) || !r.ok()) return false;
        AddEntry(archive.entries, std::move(e));
        steps.Step(i + 1);
    }
    return true;
}

// Adds a row of the driver's own list, taken from the open's budget.
inline void AddRow(std::vector<DriverRow>& rows, DriverRow&& row) {
    HeldBudget::Current().Take(StringStorage(row.iconKey) + StringStorage(row.descriptionKey) +
                               StringStorage(row.descriptionSuffix));
    AddHeld(rows, std::move(row));
}

// The archive value after the header checks: file, path, length, and the
// format's tag, root icon, separator, entry access and capabilities.
OpenArchive BeginArchive(const std::filesystem::path& path, std::shared_ptr<foundation::BinaryFile> file,
                         const FormatRow& format);
OpenArchive BeginArchive(const std::filesystem::path& path, std::shared_ptr<foundation::BinaryFile> file,
                         std::string formatTag, std::string rootIconKey, char separator);

// Sorts the entries by name (SortEntriesByName), its working memory taken
// from the open's budget while it runs.
void SortEntriesWithinBudget(std::vector<ArchiveEntry>& entries);

// The last steps: sort and build the tree when the archive has a separator,
// progress to 100, panels (entry count and total size), the driver info and
// the format's game label.
void FinishArchive(OpenArchive& archive, const OpenRequest& request, DriverInfo info);

// Builds the folder tree of entries sorted by name; a node's Tag is the first
// entry below it. In an unsorted table a folder met again keeps the node it
// got first. With `upperCaseKeys` folder keys are upper-cased, so that
// folders differing only in case share one node (the node's text keeps the
// first spelling met). The nodes are taken from the open's budget.
std::vector<FolderNode> BuildFolderTree(const std::vector<ArchiveEntry>& entries, char separator,
                                        foundation::Progress* progress = nullptr, bool upperCaseKeys = false);

// The key of folder `node`: the texts from the top down joined by
// `separator` (a folder whose key is empty has its sub-folders at the top),
// upper-cased with `upperCase`.
std::string FolderKey(const std::vector<FolderNode>& folders, std::size_t node, char separator,
                      bool upperCase = false);
std::string FolderKey(const OpenArchive& archive, std::size_t node);
// The keys of all folders, in the list's order.
std::vector<std::string> FolderKeys(const std::vector<FolderNode>& folders, char separator, bool upperCase = false);
std::vector<std::string> FolderKeys(const OpenArchive& archive);
// The folder whose key is `key`, found in one pass however deep the tree.
std::optional<std::size_t> FindFolder(const OpenArchive& archive, std::string_view key);

// The part of a path after its last "/" or "\".
inline std::string FileNameOf(const std::filesystem::path& path) { return foundation::FileNameOf(path.string()); }

}  // namespace cvc::drivers
