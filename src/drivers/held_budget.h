#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/archive_entry.h"

namespace cvc::drivers {

// The one account of what an open archive holds in memory: its entries (the
// table's room and each name's own storage), the folder nodes of its tree
// and the driver's own tables of records, against a multiple of the length
// of the file they are read from, plus a fixed allowance for small files.
//
// A real archive holds its data too, and even one of empty files stores a
// record of a few dozen bytes per entry: a ZIP dataset of a million tiny
// files each in two folders of its own holds about twice its file, a
// million empty files each in a folder of its own about two and a half
// times, and a PAK of a million empty files two folders of their own deep
// about four times, when every entry, name and node is counted. The
// multiple leaves them inside; a hostile table of short or shared records
// that would make far more entries than its bytes could hold is refused
// before what it holds passes that multiple, which keeps its peak (with the
// sort and the buffers of the read) under eight times the file.
//
// Opens of the registry run under a budget of their own (see
// DriverRegistrar); the account is reached through Current(). Taking past
// the budget throws HeldBudget::Exceeded, which the registry turns into
// the refusal that says so.
class HeldBudget {
public:
    static constexpr std::int64_t kMultiple = 6;
    static constexpr std::int64_t kAllowance = std::int64_t{8} << 20;

    struct Exceeded {};

    explicit HeldBudget(std::int64_t fileLength);
    HeldBudget(const HeldBudget&) = delete;
    HeldBudget& operator=(const HeldBudget&) = delete;

    // The names may come from a second file (the data file beside an index):
    // the larger of the two bounds the account.
    void CoverFile(std::int64_t fileLength);
    // Throws Exceeded once the account would pass the limit.
    void Take(std::uint64_t bytes);
    // Memory given back (a buffer of the open freed before its end).
    void Give(std::uint64_t bytes);
    std::int64_t Held() const { return held_; }
    std::int64_t Limit() const { return limit_; }

    // The budget of the open running on this thread; one that never
    // refuses when no open is running (a driver's parts called on their own).
    static HeldBudget& Current();

private:
    friend class HeldBudgetScope;
    static std::int64_t LimitFor(std::int64_t fileLength);
    std::int64_t limit_;
    std::int64_t held_ = 0;
};

// Makes `budget` the current one while it lives; the one before comes back.
class HeldBudgetScope {
public:
    explicit HeldBudgetScope(HeldBudget& budget);
    ~HeldBudgetScope();
    HeldBudgetScope(const HeldBudgetScope&) = delete;
    HeldBudgetScope& operator=(const HeldBudgetScope&) = delete;

private:
    HeldBudget* previous_;
};

// The bytes a string holds outside itself (none while it fits in place).
std::size_t StringStorage(const std::string& s);

// Takes the room of `more` records past those the table holds and reserves
// it: for a count already checked against the file, so that the room is
// asked for once, never doubled as the table grows.
template <class T>
void ReserveHeld(std::vector<T>& table, std::size_t more) {
    const std::size_t wanted = table.size() + more;
    if (wanted <= table.capacity()) return;
    HeldBudget::Current().Take(static_cast<std::uint64_t>(wanted - table.capacity()) * sizeof(T));
    table.reserve(wanted);
}

// Adds a record to a table, taking what the table grows by.
template <class T>
T& AddHeld(std::vector<T>& table, T&& item) {
    if (table.size() == table.capacity()) {
        const std::size_t grown = table.capacity() == 0 ? 1 : 2 * table.capacity();
        HeldBudget::Current().Take(static_cast<std::uint64_t>(grown - table.capacity()) * sizeof(T));
        table.reserve(grown);
    }
    table.push_back(std::move(item));
    return table.back();
}

// Adds an entry to the table: its room and its name's storage.
void AddEntry(std::vector<foundation::ArchiveEntry>& entries, foundation::ArchiveEntry&& entry);

}  // namespace cvc::drivers
