// Opens the input as a ZIP archive and, when it is small enough once
// expanded, takes its entries out into a private folder.
#include "driver_fuzz_input.h"
#include "drivers/zip_archive.h"
#include "foundation/safe_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    auto out = cvc::fuzzing::OpenWith("OpenZIP", folder.Write("a.zip", data, size));
    if (!out.ok()) return 0;
    auto& archive = out.archive();
    if (archive.panelBytes > (8 << 20)) return 0;
    cvc::foundation::NullProgress progress;
    auto target = folder / "out";
    cvc::drivers::ExtractZipAll(archive, target, progress, nullptr);
    std::error_code ec;
    for (const auto& f : std::filesystem::recursive_directory_iterator(target, ec))
        if (!cvc::foundation::IsInside(target, f.path())) std::abort();
    if (!archive.entries.empty()) {
        auto one = cvc::drivers::ExtractZipEntry(archive.ArchivePath, archive.entries[0].Name, nullptr);
        if (one.ok()) std::filesystem::remove(*one, ec);
    }
    return 0;
}
