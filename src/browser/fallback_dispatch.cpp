#include "browser/fallback_dispatch.h"

namespace cvc::browser {

namespace {
using L = RootListing;
}  // namespace

const std::vector<FallbackRow>& FallbackTable() {
    static const std::vector<FallbackRow> table = {
        {{0, "\x3C\xE2\x9C\x01"}, {}, "OpenEIRES", L::Backslash},
        {{0, "APUK"}, {}, "OpenAPUK", L::None},
        {{0, "BIFF"}, {}, "OpenBIFF", L::None},
        {{0, "DDRV"}, {}, "OpenDDRV", L::Backslash},
        {{0, "DIR\x1A"}, {}, "OpenDIR", L::Backslash},
        {{0, "Dirt"}, {}, "OpenDNI", L::Backslash},
        {{0, "DTA_"}, {}, "OpenDTA_CNT", L::Backslash},
        {{0, "DWFB"}, {}, "OpenDWFB", L::Backslash},
        {{0, "FAR!"}, {4, "byAZ"}, "OpenFAR", L::None},
        {{0, "FNYS"}, {}, "OpenSYN", L::Backslash},
        {{0, "HOG2"}, {}, "OpenHOG", L::Backslash},
        {{0, "SKFi"}, {}, "OpenSKF", L::None},
        {{0, "IWAD"}, {}, "OpenIWAD", L::None},
        {{0, "PWAD"}, {}, "OpenIWAD", L::None},
        {{0, "KenS"}, {0, "KenSilverman"}, "OpenGRP", L::Backslash},
        // The PAK reader shows its root entries itself; here that listing is ours.
        {{0, "PACK"}, {}, "OpenQPACK", L::Slash},
        // A PFF file begins with its header size; the magic follows it.
        {{4, "PFF2"}, {}, "OpenPFF", L::Backslash},
        {{4, "PFF3"}, {}, "OpenPFF", L::Backslash},
        {{0, "PK\x03\x04"}, {}, "OpenZIP", L::None},
        {{0, "PKR2"}, {}, "OpenPKR", L::Slash},
        {{0, "PVOL"}, {}, "ZCR_Tribes.OpenVOL", L::Backslash},
        {{0, "\r\nRe"}, {0, "\r\nRezMgr Version 1 Copyright (C) 199"}, "OpenREZ", L::Backslash},
        {{0, "ZFS3"}, {}, "OpenZFS", L::Backslash},
        {{0, "RFFL"}, {}, "OpenRFFL", L::None},
        {{0, "VOLN"}, {}, "ZCR_EarthSiege2.OpenVOL", L::Backslash},
        {{0, "VPVP"}, {}, "OpenVP", L::Backslash},
        {{0, "xcr "}, {0, "xcr File 1.00"}, "OpenXCR", L::Backslash},
        {{0, "WAD2"}, {}, "OpenWAD2", L::None},
        {{0, "WAD3"}, {}, "OpenWAD2", L::None},
        {{0, "F8P"}, {}, "OpenFF8", L::Backslash},
        {{0, "DHF"}, {}, "OpenHOG", L::Backslash},
        {{0, "Copyright (c) 1997 Ensemble Studios."}, {}, "OpenDRS", L::Backslash},
    };
    return table;
}

OpenChoice ChooseFallbackProc(const FileHead& head) {
    for (const auto& row : FallbackTable()) {
        if (!row.gate.Matches(head.bytes)) continue;
        if (!row.confirm.bytes.empty() && !row.confirm.Matches(head.bytes)) return {};
        return {std::string(row.procedure), row.listing, std::string()};
    }
    return {};
}

OpenStep OpenELSEHub(const std::string& path, const FileHead& head, const DispatchContext& context,
                     const std::set<std::string>& refusedAfterRecognising) {
    OpenChoice choice = ChooseFallbackProc(head);
    if (choice.procedure.empty() || refusedAfterRecognising.count(choice.procedure)) return {};
    return CallOpenProcedure(choice.procedure, choice.listing, path, context);
}

}  // namespace cvc::browser
