#include "browser/dispatch.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "browser/fallback_dispatch.h"
#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/options.h"

namespace cvc::browser {

namespace {

using L = RootListing;
using enum MagicTest;

// The head of the file, or why the file could not be opened for reading.
foundation::Result<FileHead> ReadHead(const std::string& path) {
    auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    if (!file) return file.error();
    FileHead head;
    head.length = file->Size();
    head.bytes.resize(kHeadLength);
    head.bytes.resize(file->ReadAt(0, head.bytes.data(), kHeadLength));
    return head;
}

foundation::Message PathMessage(const char* key, const std::string& path, std::string reason = {}) {
    foundation::Message message;
    message.key = key;
    message.path = path;
    message.icon = foundation::Icon::Warning;
    message.reason = std::move(reason);
    return message;
}

// The system's words alone, without the path the file layer puts before them.
std::string SystemReason(const std::string& detail, const std::string& path) {
    const std::string prefix = path + ": ";
    return detail.rfind(prefix, 0) == 0 ? detail.substr(prefix.size()) : detail;
}

}  // namespace

std::optional<foundation::Message> PathRefusal(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A folder on the way that may not be searched is no missing file.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return PathMessage("ERRUNR", path, ec.message());
    if (!std::filesystem::is_regular_file(status)) return PathMessage("ERR201", path);
    return std::nullopt;
}

std::string ExtensionOf(const std::string& path) {
    std::int64_t dot = foundation::FindLast(path, ".");
    return foundation::UpperBytes(dot == 0 ? path : path.substr(static_cast<std::size_t>(dot)));
}

OpenChoice ChooseHubProc(std::string_view hub, const FileHead& head) {
    for (const auto& row : HubTable()) {
        if (row.hub != hub) continue;
        bool pass = false;
        switch (row.test) {
            case Magic: pass = row.signature.Matches(head.bytes); break;
            case Always: pass = true; break;
            case WestwoodSize:
                if (head.bytes.size() >= 4) {
                    std::int32_t n = 0;
                    std::uint32_t raw = 0;
                    for (int i = 3; i >= 0; --i) raw = (raw << 8) | static_cast<unsigned char>(head.bytes[i]);
                    std::memcpy(&n, &raw, sizeof n);
                    pass = n > 4 && n < head.length && n < 65535;
                }
                break;
        }
        if (pass) return {std::string(row.procedure), row.listing, std::string(hub)};
    }
    return {std::string(), L::None, std::string(hub)};
}

OpenChoice ChooseOpenProc(std::string_view extension, const FileHead& head) {
    const ExtensionRow* row = FindExtensionRow(extension);
    if (!row || row->procedure.empty()) return {};
    if (row->procedure.ends_with("Hub")) return ChooseHubProc(row->procedure, head);
    return {std::string(row->procedure), row->listing, std::string()};
}

std::optional<char> ListingSeparator(RootListing listing, const OpenArchive* archive) {
    switch (listing) {
        case L::None: return std::nullopt;
        case L::Backslash: return '\\';
        case L::Slash: return '/';
        case L::SlashNames: return archive && archive->separator == '/' ? '/' : '\\';
    }
    return std::nullopt;
}

OpenStep CallOpenProcedure(const std::string& procedure, RootListing listing, const std::string& path,
                           const DispatchContext& context) {
    OpenStep step;
    step.procedure = procedure;
    OpenFunction open;
    if (context.lookup) {
        open = context.lookup(procedure);
    } else if (auto proc = drivers::FindDriver(procedure)) {
        open = proc;
    }
    if (open) {
        foundation::NullProgress none;
        drivers::OpenRequest request{path, context.progress ? context.progress : &none, context.prompter};
        drivers::OpenOutcome outcome = open(request);
        if (outcome.ok()) {
            step.archive = std::move(outcome.archive());
        } else {
            const drivers::Refusal& refusal = outcome.refusal();
            step.spoke = !refusal.message.key.empty() || !refusal.message.text.empty();
            step.skipFallback = refusal.skipFallback;
            if (step.spoke) step.refusal = refusal;
        }
    }
    step.listing = ListingSeparator(listing, step.archive ? &*step.archive : nullptr);
    return step;
}

DispatchOutcome OpenHub(const std::string& path, const std::string& extension, const DispatchContext& context) {
    DispatchOutcome outcome;
    if (context.progress) context.progress->SetProgress(0);

    // A folder, a missing file or one that cannot be read ends here: no
    // driver could take it and the fallbacks would only repeat the failure.
    std::optional<foundation::Message> refusal = PathRefusal(path);
    FileHead head;
    if (!refusal) {
        auto read = ReadHead(path);
        if (read) head = std::move(read.value());
        else refusal = PathMessage("ERRUNR", path, SystemReason(read.error().detail, path));
    }
    if (refusal) {
        outcome.missing = true;
        if (context.prompter) context.prompter->Show(*refusal);
        return outcome;
    }

    // A driver gives the same answer for the same file: one that refused it
    // (and showed its message) is not asked again by the fallback.
    std::set<std::string> refused;
    bool spoke = false;
    // A reader's refusal is told only when no other reader opened the file:
    // a ZIP under a name of another format opens without a word of damage.
    std::vector<drivers::Refusal> refusals;
    auto tell = [&] {
        if (outcome.archive || !context.prompter) return;
        for (const drivers::Refusal& refusal : refusals) context.prompter->Ask(refusal.message, refusal.buttons);
    };
    auto take = [&](OpenStep step) {
        if (step.procedure.empty()) return;
        spoke = spoke || step.spoke;
        if (step.spoke) refusals.push_back(std::move(step.refusal));
        outcome.called.push_back(step.procedure);
        if (!step.archive) refused.insert(step.procedure);
        // A failed open still empties the list; the open that succeeds decides
        // whether its root is listed.
        if (step.archive) {
            outcome.archive = std::move(step.archive);
            outcome.rootListing = step.listing;
        } else if (step.listing) {
            outcome.rootListing = step.listing;
        }
    };

    OpenChoice choice = ChooseOpenProc(extension, head);
    bool skipFallback = false;
    if (!choice.procedure.empty()) {
        OpenStep step = CallOpenProcedure(choice.procedure, choice.listing, path, context);
        skipFallback = step.skipFallback;
        take(std::move(step));
    }
    outcome.skipFallback = skipFallback;
    if (skipFallback) {
        tell();
        return outcome;
    }

    // Only the number 1 switches the signature dispatcher on; the scanner is
    // on when its number rounds to anything but 0.
    if (foundation::settings::ElseOpen.Decimal() == 1 && !outcome.archive)
        take(OpenELSEHub(path, head, context, refused));
    if (foundation::settings::ElseSift.On() && !outcome.archive) outcome.scanner = true;
    tell();
    // A file that no driver took and no driver spoke about would otherwise
    // leave the user with an empty window and no word.
    if (!outcome.archive && !outcome.scanner && !spoke && context.prompter)
        context.prompter->Show(PathMessage("ERRNAR", path));
    return outcome;
}

}  // namespace cvc::browser
