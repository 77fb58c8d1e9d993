/*
 * Counts the bytes an open holds in memory against a limit derived from its file's length. A scope
 * points the thread's current budget at one account, Current() hands that account to helpers such
 * as AddEntry, and Take throws before the count would pass the limit. Scopes must end in reverse
 * order on their own thread, since each puts back the pointer it found.
 */
#include "drivers/held_budget.h"

#include <algorithm>
#include <limits>

namespace cvc::drivers {

namespace {

thread_local HeldBudget* current = nullptr;

}  // namespace

std::int64_t HeldBudget::LimitFor(std::int64_t fileLength) {
    if (fileLength < 0) fileLength = 0;
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    // Dividing instead of multiplying keeps the test itself from overflowing. A length of
    // 1,000,000 passes it and gives 6,000,000 + 8,388,608 = 14,388,608.
    if (fileLength > (kMost - kAllowance) / kMultiple) return kMost;
    return kMultiple * fileLength + kAllowance;
}

HeldBudget::HeldBudget(std::int64_t fileLength) : limit_(LimitFor(fileLength)) {}

void HeldBudget::CoverFile(std::int64_t fileLength) {
    const std::int64_t limit = LimitFor(fileLength);
    if (limit > limit_) limit_ = limit;
}

void HeldBudget::Take(std::uint64_t bytes) {
    // held_ stays between 0 and limit_, so the difference is not negative and survives the cast. A
    // throw leaves held_ as it was.
    if (bytes > static_cast<std::uint64_t>(limit_ - held_)) throw Exceeded{};
    held_ += static_cast<std::int64_t>(bytes);
}

void HeldBudget::Give(std::uint64_t bytes) {
    held_ -= static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(held_)));
}

HeldBudget& HeldBudget::Current() {
    if (current) return *current;
    // Outside an open nothing is refused: the account only grows.
    thread_local HeldBudget unbounded(std::numeric_limits<std::int64_t>::max());
    // Reset on each call, so that bytes taken earlier on this thread do not add up towards the
    // limit.
    unbounded.held_ = 0;
    return unbounded;
}

HeldBudgetScope::HeldBudgetScope(HeldBudget& budget) : previous_(current) { current = &budget; }

HeldBudgetScope::~HeldBudgetScope() { current = previous_; }

std::size_t StringStorage(const std::string& s) {
    // A string keeps a short text in itself; a longer one has storage of its
    // capacity and the closing NUL.
    static const std::size_t kInPlace = std::string().capacity();
    return s.capacity() > kInPlace ? s.capacity() + 1 : 0;
}

void AddEntry(std::vector<foundation::ArchiveEntry>& entries, foundation::ArchiveEntry&& entry) {
    // The name has to be measured before the entry is moved into the table.
    HeldBudget::Current().Take(StringStorage(entry.Name));
    AddHeld(entries, std::move(entry));
}

}  // namespace cvc::drivers
