/*
 * Picks an open procedure from the file head alone and calls it, unless this dispatch has already
 * had a refusal from it.
 */
#include "browser/fallback_dispatch.h"

namespace cvc::browser {

OpenChoice ChooseFallbackProc(const FileHead& head) {
    for (const auto& row : FallbackTable()) {
        if (!row.gate.Matches(head.bytes)) continue;
        // The first row whose gate matches decides: when its confirmation fails, the choice is
        // empty and later rows are not tried.
        if (!row.confirm.bytes.empty() && !row.confirm.Matches(head.bytes)) return {};
        return {std::string(row.procedure), row.listing, std::string()};
    }
    return {};
}

OpenStep OpenELSEHub(const std::string& path, const FileHead& head, const DispatchContext& context,
                     const std::set<std::string>& refused) {
    OpenChoice choice = ChooseFallbackProc(head);
    if (choice.procedure.empty() || refused.count(choice.procedure)) return {};
    return CallOpenProcedure(choice.procedure, choice.listing, path, context);
}

}  // namespace cvc::browser
