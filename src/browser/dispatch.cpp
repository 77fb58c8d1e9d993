#include "browser/dispatch.h"

#include <cstring>
#include <filesystem>

#include "browser/fallback_dispatch.h"
#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/options.h"

namespace cvc::browser {

namespace {

using L = RootListing;
using enum MagicTest;

FileHead ReadHead(const std::string& path, bool& readable) {
    FileHead head;
    readable = false;
    auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    if (!file) return head;
    head.length = file->Size();
    head.bytes.resize(kHeadLength);
    head.bytes.resize(file->ReadAt(0, head.bytes.data(), kHeadLength));
    readable = true;
    return head;
}

}  // namespace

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
            if (context.prompter && (!refusal.message.key.empty() || !refusal.message.text.empty()))
                context.prompter->Ask(refusal.message, refusal.buttons);
            step.skipFallback = refusal.skipFallback;
        }
    }
    step.listing = ListingSeparator(listing, step.archive ? &*step.archive : nullptr);
    return step;
}

DispatchOutcome OpenHub(const std::string& path, const std::string& extension, const DispatchContext& context) {
    DispatchOutcome outcome;
    if (context.progress) context.progress->SetProgress(0);

    // A folder, or a file that cannot be read, is reported as missing: no
    // driver could take it and the fallbacks would only repeat the failure.
    std::error_code ec;
    bool readable = false;
    FileHead head;
    if (std::filesystem::is_regular_file(path, ec)) head = ReadHead(path, readable);
    if (!readable) {
        outcome.missing = true;
        if (context.prompter) {
            foundation::Message message;
            message.key = "ERR201";
            message.path = path;
            message.icon = foundation::Icon::Warning;
            context.prompter->Show(message);
        }
        return outcome;
    }

    // A driver gives the same answer for the same file: one that refused it
    // (and showed its message) is not asked again by the fallback.
    std::set<std::string> refused;
    auto take = [&](OpenStep step) {
        if (step.procedure.empty()) return;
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
    if (skipFallback) return outcome;

    // Only the number 1 switches the signature dispatcher on; the scanner is
    // on when its number rounds to anything but 0.
    if (foundation::settings::ElseOpen.Decimal() == 1 && !outcome.archive)
        take(OpenELSEHub(path, head, context, refused));
    if (foundation::settings::ElseSift.On() && !outcome.archive) outcome.scanner = true;
    return outcome;
}

}  // namespace cvc::browser
