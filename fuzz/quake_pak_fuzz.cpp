/*
 * Edits the input in place as a PAK archive and compares what is read back after a successful edit
 * with a model held in memory. Rename, add and remove run in that order on one file, each starting
 * from what the previous one left. A refused edit leaves the model unchanged, so the next
 * successful one is still compared with the earlier contents.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_scratch.h"

#include "drivers/pak_editing.h"
#include "drivers/quake_pak.h"

namespace {

using Contents = std::vector<std::pair<std::string, std::string>>;

// Every entry's name and bytes in directory order; an archive that no longer
// opens after a successful edit is a fault.
Contents Read(const std::filesystem::path& pak) {
    using namespace cvc::drivers;
    OpenOutcome out = OpenQPACK(OpenRequest{pak});
    if (!out.ok()) std::abort();
    auto& a = out.archive();
    Contents items(a.entries.size());
    for (const auto& e : a.entries) {
        auto bytes = a.ArchiveFile->ReadRange(e.Offset, e.Size);
        if (!bytes) std::abort();
        // DataX gives the entry's place in the directory, so the order of a.entries does not
        // matter; at() throws if it lies outside the list.
        items.at(static_cast<std::size_t>(e.DataX)) = {e.Name, *bytes};
    }
    return items;
}

void Expect(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

// An archive that opens must stay one through the editors, and every edit must
// keep the other entries' names and bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cvc::fuzzing::ScratchFolder scratch("pak");
    if (scratch.dir.empty()) return 0;
    using namespace cvc::drivers;
    const auto pak = scratch.Write("input.pak", data, size);
    const auto source = scratch.Write("source.bin", data, size < 16 ? size : 16);
    const std::string added(reinterpret_cast<const char*>(data), size < 16 ? size : 16);

    if (OpenQPACK(OpenRequest{pak}).ok()) {
        Contents before = Read(pak);
        if (!before.empty() && RenamePAKEntry(pak, 0, "renamed.txt").ok()) {
            Contents after = Read(pak);
            // The new name of entry 0 is not compared, only its bytes; the model then takes the
            // name as read back.
            Expect(after.size() == before.size() && after[0].second == before[0].second);
            Expect(Contents(after.begin() + 1, after.end()) == Contents(before.begin() + 1, before.end()));
            before = after;
        }
        if (AddFileToPAK(pak, source, "added/file.bin").ok()) {
            Contents after = Read(pak);
            // The added entry is expected last, holding the same bytes, at most 16, that went into
            // source.bin.
            before.emplace_back("added/file.bin", added);
            Expect(after == before);
        }
        if (!before.empty()) {
            // Half the count is a valid index for any non-empty list: 5 entries give 2, a single
            // one gives 0.
            const std::size_t last = before.size() / 2;
            if (RemovePAKEntry(pak, last).ok()) {
                before.erase(before.begin() + static_cast<std::ptrdiff_t>(last));
                Expect(Read(pak) == before);
            }
        }
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.dir, ec)) std::filesystem::remove(entry.path(), ec);
    return 0;
}
