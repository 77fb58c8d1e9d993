// Opens the input as a ZIP archive and, when it is small enough once
// expanded, takes its entries out into a private folder. Encrypted entries
// are tried with the password of the seeds ("pw"), so that decryption runs.
#include "browser/entry_commands.h"
#include "browser/extraction.h"
#include "driver_fuzz_input.h"
#include "foundation/safe_path.h"

namespace {

class FixedPassword : public cvc::foundation::Prompter {
public:
    cvc::foundation::Answer Ask(const cvc::foundation::Message&, cvc::foundation::Buttons) override {
        return cvc::foundation::Answer::Cancel;
    }
    std::optional<std::string> AskPassword(const std::string&, const std::string&, bool) override { return "pw"; }
    std::optional<std::filesystem::path> OpenFile(const cvc::foundation::FileDialogRequest&) override { return {}; }
    std::optional<std::filesystem::path> SaveFile(const cvc::foundation::FileDialogRequest&) override { return {}; }
    std::optional<std::filesystem::path> ChooseFolder(const std::string&, const std::filesystem::path&) override {
        return {};
    }
    std::optional<std::size_t> Choose(const std::string&, const std::vector<std::string>&) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    auto out = cvc::fuzzing::OpenWith("OpenZIP", folder.Write("a.zip", data, size));
    if (!out.ok()) return 0;
    auto& archive = out.archive();
    if (archive.panelBytes > (8 << 20)) return 0;
    cvc::foundation::NullProgress progress;
    FixedPassword prompter;
    auto target = folder / "out";
    cvc::browser::ExtractFolder(archive, "", target, 0, progress, {}, &prompter);
    std::error_code ec;
    for (const auto& f : std::filesystem::recursive_directory_iterator(target, ec))
        if (!cvc::foundation::IsInside(target, f.path())) std::abort();
    if (!archive.entries.empty()) {
        auto one = cvc::browser::MakeTempCopy(archive, 0, nullptr, false, &prompter);
        if (one.ok()) std::filesystem::remove(*one, ec);
    }
    return 0;
}
