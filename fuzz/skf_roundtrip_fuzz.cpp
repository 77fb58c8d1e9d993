// A scan's findings through an SKF file and back. The first byte picks the
// SKF version (bits 0-1, 3 taken as 2) and the check level of version 2
// (bits 2-4: none, 1, 2, 4, 8 or 16 bytes); the rest is the scanned file,
// searched for every kind. The reader, told to check the entries, must list
// every finding with its offset, its size, its name and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_scratch.h"

#include "foundation/binary_file.h"
#include "foundation/prompter.h"
#include "scanner/scan_engine.h"
#include "scanner/skf_reader.h"

namespace {

using namespace cvc;

void Expect(bool holds) {
    if (!holds) std::abort();
}

// Says yes to the check question; nothing else may be asked.
class YesPrompter : public foundation::Prompter {
public:
    foundation::Answer Ask(const foundation::Message& message, foundation::Buttons) override {
        Expect(message.key == "SFT900");
        return foundation::Answer::Yes;
    }
    std::optional<std::string> AskPassword(const std::string&, const std::string&, bool) override { return std::nullopt; }
    std::optional<std::filesystem::path> OpenFile(const foundation::FileDialogRequest&) override {
        std::abort();  // the source lies beside the SKF file
    }
    std::optional<std::filesystem::path> SaveFile(const foundation::FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> ChooseFolder(const std::string&, const std::filesystem::path&) override {
        return std::nullopt;
    }
    std::optional<std::size_t> Choose(const std::string&, const std::vector<std::string>&) override { return std::nullopt; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::ScratchFolder scratch("skf_roundtrip");
    if (size < 1) return 0;
    static constexpr int kChecks[] = {0, 1, 2, 4, 8, 16, 16, 0};
    const int version = std::min(data[0] & 3, 2);
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto path = scratch.Write("Game.dat", data + 1, size - 1);

    scanner::ScanOptions options;
    options.source = path;
    options.kinds.fill(true);
    options.bufferLength = 4096;
    scanner::SkfOptions skf;
    skf.path = scratch.dir / "found.skf";
    skf.version = version;
    skf.checkLength = version == 2 ? kChecks[(data[0] >> 2) & 7] : 0;
    options.skf = skf;
    scanner::ScanSink sink;
    scanner::ScanOutcome outcome = scanner::RunScan(options, sink);
    Expect(outcome.end == scanner::ScanEnd::Finished);
    Expect(scanner::ConcludeScan(outcome, true).ok());
    outcome.sourceFile.reset();

    YesPrompter prompter;
    drivers::OpenOutcome opened = scanner::OpenSKF(drivers::OpenRequest{skf.path, drivers::SilentProgress(), &prompter});
    Expect(opened.ok());
    const drivers::OpenArchive& archive = opened.archive();
    Expect(archive.entries.size() == outcome.findings.size());
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const foundation::ArchiveEntry& e = archive.entries[i];
        const scanner::Finding& f = outcome.findings[i];
        Expect(e.Offset == f.offset && e.Size == f.size);
        if (version > 0) Expect(e.Name == f.Name());
        auto bytes = archive.ArchiveFile->ReadRange(e.Offset, e.Size);
        Expect(bytes.ok() && *bytes == source.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.size)));
    }
    return 0;
}
