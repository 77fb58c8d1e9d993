/*
 * Turns a received update description into a decision, completes and checks download addresses,
 * and words a failed check. ParseUpdateDescription reads each build field with LeadingNumber, and
 * its result goes to DecideUpdate together with the running build's kind and revision. A kind that
 * the document does not list keeps build 0, which DecideUpdate takes as absent or simply as not
 * newer. No function here keeps anything between calls.
 */
#include "settings_ui/version_check.h"

#include <cctype>

#include "foundation/common.h"
#include "foundation/texts.h"

namespace cvc::settings_ui {

double LeadingNumber(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    double value = 0;
    // Doubles as a flag: 0 before the decimal point, afterwards the weight of the last digit read.
    // "12.5" gives 12, then scale 1, then 0.1, so 12 + 5 * 0.1. A second point ends the number.
    double scale = 0;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '.' && scale == 0) {
            scale = 1;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (scale == 0) {
                value = value * 10 + (c - '0');
            } else {
                scale /= 10;
                value += (c - '0') * scale;
            }
        } else {
            break;
        }
    }
    return value;
}

std::optional<UpdateDescription> ParseUpdateDescription(std::string_view document) {
    if (document.substr(0, kUpdateTag.size()) != kUpdateTag) return std::nullopt;
    document.remove_prefix(kUpdateTag.size());
    UpdateDescription description;
    // Only a record closed by a bar is read, so text after the last bar is dropped. When a kind
    // comes twice, the later record replaces the earlier one whole.
    for (auto bar = document.find('|'); bar != std::string_view::npos; bar = document.find('|')) {
        const std::string_view record = document.substr(0, bar);
        // Taken off before the record is judged, so that the continue below still moves on to the
        // next one.
        document.remove_prefix(bar + 1);
        const auto kindEnd = record.find(',');
        const std::string_view kind = record.substr(0, kindEnd);
        UpdateBuild* target = kind == "public" ? &description.publicBuild
                              : kind == "private" ? &description.privateBuild
                                                  : nullptr;
        if (!target || kindEnd == std::string_view::npos) continue;
        std::string_view rest = record.substr(kindEnd + 1);
        const auto buildEnd = rest.find(',');
        UpdateBuild build;
        build.build = LeadingNumber(rest.substr(0, buildEnd));
        if (buildEnd != std::string_view::npos) {
            rest.remove_prefix(buildEnd + 1);
            const auto versionEnd = rest.find(',');
            build.version = std::string(rest.substr(0, versionEnd));
            // The address is all that is left of the record, further commas included.
            if (versionEnd != std::string_view::npos) build.address = std::string(rest.substr(versionEnd + 1));
        }
        *target = std::move(build);
    }
    return description;
}

UpdateDecision DecideUpdate(const UpdateDescription& d, bool runningPrivate, int runningRevision) {
    UpdateDecision decision;
    decision.publicLabel = d.publicBuild.version;
    decision.latestLabel =
        d.privateBuild.build > d.publicBuild.build ? d.privateBuild.version : d.publicBuild.version;
    const double revision = runningRevision;
    std::optional<std::string> address;
    if (runningPrivate) {
        // With no private build listed, a private program is offered the public one whatever its
        // own revision; otherwise it is compared with private builds alone.
        if (d.privateBuild.build == 0) address = d.publicBuild.address;
        else if (d.privateBuild.build > revision) address = d.privateBuild.address;
    } else if (d.publicBuild.build > revision) {
        address = d.publicBuild.address;
    }
    decision.statusKey = address ? "ICV904" : "ICV905";
    decision.downloadAddress = std::move(address);
    return decision;
}

std::string DownloadAddress(const std::string& downloadUrl) {
    const auto p = static_cast<std::size_t>(foundation::FindLast(downloadUrl, "/"));
    std::string base = downloadUrl.substr(0, p);
    std::string file = downloadUrl.substr(p);
    // Tests the start of the base only, so "https" passes too and is left as it is.
    if (base.rfind("http", 0) != 0) base = "http://" + base;
    if (base.empty() || base.back() != '/') base += '/';
    if (!file.empty() && file.front() == '/') file.erase(0, 1);
    return base + file;
}

bool IsWebAddress(std::string_view address) {
    auto startsNoCase = [&](std::string_view prefix) {
        // Keeps the indexing below inside the view. Only the address is lowered, so a prefix given
        // here must be in lower case.
        if (address.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

std::string CheckProblemText(const CheckProblem& problem) {
    const char* key = nullptr;
    switch (problem.failure) {
        // Leaves before the key is used. The other values must each set it, since it starts as
        // null.
        case CheckFailure::None: return {};
        case CheckFailure::NotHttp: key = "ICV906"; break;
        case CheckFailure::Busy: key = "ICV907"; break;
        case CheckFailure::HostNotFound: key = "ICV908"; break;
        case CheckFailure::HttpStatus: key = "ICV909"; break;
        case CheckFailure::TimedOut: key = "ICV910"; break;
        case CheckFailure::TooLarge: key = "ICV911"; break;
        case CheckFailure::Connection: key = "ICV912"; break;
        case CheckFailure::NotADescription: key = "ICV913"; break;
    }
    std::string text = foundation::GetLanguageText(key);
    if (!problem.detail.empty()) text += "\n" + problem.detail;
    return text;
}

}  // namespace cvc::settings_ui
