#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cvc::scanner {

// The nineteen kinds the user can tick, in the order of the items of the
// scanner window's three lists: animations (AVI, BIK, FLIC, MOV), pictures
// (BMP, EMF, GIF, IFF, JPEG, PNG, WMF) and sounds (669, IT, MIDI, MPGa, S3M,
// VOC, WAVE, XM). Each kind has its own finding counter.
enum class ScanKind : std::uint8_t {
    Avi, Bik, Flic, Mov,
    Bmp, Emf, Gif, Iff, Jpeg, Png, Wmf,
    Mod669, It, Midi, Mpeg, S3m, Voc, Wave, Xm,
};
inline constexpr std::size_t kKindCount = 19;

using KindSet = std::array<bool, kKindCount>;

inline constexpr std::size_t KindIndex(ScanKind kind) { return static_cast<std::size_t>(kind); }

// What registration needs of a kind. FLIC and MPEG findings take their type
// code, extension and description from the detector (they vary by subtype).
struct KindInfo {
    ScanKind kind;
    std::string_view listText;        // the item's text in its list
    std::string_view startLine;       // appended to SFT303 when the scan starts
    std::uint8_t typeCode;            // SKFType
    std::string_view extension;
    std::string_view iconKey;
    std::string_view descriptionKey;  // FIL... text key
    std::string_view statusPrefix;
};

const KindInfo& InfoOf(ScanKind kind);

// The kinds in the order of the start status lines.
const std::array<ScanKind, kKindCount>& StartLineOrder();

// The eighteen detectors in the order in which candidates at one position
// are examined (RIFF serves AVI and WAVE).
enum class DetectorId : std::uint8_t {
    Bink, Bmp, Emf, Flic, Gif, Iff, Jpeg, Midi, Mov, Mpeg, Voc, Png, Riff, Wmf, Mod669, It, Xm, S3m,
};
inline constexpr std::size_t kDetectorCount = 18;

// Whether a detector runs for the ticked kinds.
bool DetectorEnabled(DetectorId detector, const KindSet& kinds);

// One searched byte sequence. The 669 detector has two ("if" and "JN", each
// examined wherever it occurs); FLIC has four.
struct Signature {
    DetectorId detector;
    std::string_view bytes;
};
const std::array<Signature, 23>& Signatures();

// The SKF type codes, their extension ("" for 199, ".---" for unknown codes).
std::string_view ExtensionOfType(std::uint8_t typeCode);

}  // namespace cvc::scanner
