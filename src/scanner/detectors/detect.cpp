#include "scanner/detectors/detectors.h"

#include <algorithm>
#include <iterator>

#include "scanner/signature_pairs.h"

namespace cvc::scanner {

Detection Found(ScanKind kind, std::int64_t start, std::int64_t size) {
    const KindInfo& info = InfoOf(kind);
    return Detection{kind, start, size, info.typeCode, info.extension, info.descriptionKey, info.statusPrefix};
}

Detection CutShort(ScanKind kind, std::int64_t start, std::int64_t vouched, std::int64_t limit) {
    Detection d = Found(kind, start, std::max(limit, vouched) - start);
    d.openEnded = true;
    d.vouched = vouched;
    return d;
}

bool MayStartAfterSignature(DetectorId detector, const std::uint8_t* bytes, std::int64_t available) {
    if (detector != DetectorId::Mpeg) return true;
    // A stream opens with a whole frame header: the rest of the sync, a
    // version and a layer in its second byte, a sampling rate in its third.
    // Its bit rate is left to the detector.
    if (available < 4) return false;
    const std::uint8_t header[4] = {bytes[0], bytes[1], static_cast<std::uint8_t>(0x10 | (bytes[2] & 0x0F)), 0};
    return DecodeMpegHeader(header).layer != 0;
}

namespace {
// Each detector's result is built in the caller's place: copied whole after
// being written field by field, it would be read back before its fields
// were stored.
std::optional<Detection> Dispatch(DetectorId detector, DetectContext& context, std::int64_t signature) {
    switch (detector) {
        case DetectorId::Bink: return DetectBink(context, signature);
        case DetectorId::Bmp: return DetectBMP(context, signature);
        case DetectorId::Emf: return DetectEMF(context, signature);
        case DetectorId::Flic: return DetectFLIC(context, signature);
        case DetectorId::Gif: return DetectGIF(context, signature);
        case DetectorId::Iff: return DetectIFF(context, signature);
        case DetectorId::Jpeg: return DetectJPEG(context, signature);
        case DetectorId::Midi: return DetectMidi(context, signature);
        case DetectorId::Mov: return DetectMOV(context, signature);
        case DetectorId::Mpeg: return DetectMpegAudio(context, signature);
        case DetectorId::Voc: return DetectVoc(context, signature);
        case DetectorId::Png: return DetectPNG(context, signature);
        case DetectorId::Riff: return DetectRIFF(context, signature);
        case DetectorId::Wmf: return DetectWMF(context, signature);
        case DetectorId::Mod669: return Detect669(context, signature);
        case DetectorId::It: return DetectIT(context, signature);
        case DetectorId::Xm: return DetectXM(context, signature);
        case DetectorId::S3m: return DetectS3M(context, signature);
    }
    return std::nullopt;
}
}  // namespace

std::optional<Detection> Detect(DetectorId detector, DetectContext& context, std::int64_t signature) {
    std::optional<Detection> found = Dispatch(detector, context, signature);
    if (!found) return found;
    // A file that starts in the source but runs past its end is kept, cut at
    // the end and open-ended (each detector checks what lies inside the
    // source as strictly as for a whole file). One that ends before the signature would bring
    // the scan back to it.
    // `found` alone is returned, so that it is the caller's own, and its
    // fields are written only when they change: the caller copies the
    // finding whole, and a copy that reads a field just written on its own
    // waits for that write.
    const std::int64_t length = context.source.Length();
    Detection& d = *found;
    if (d.size <= 0 || d.start < 0 || d.start >= length) {
        found.reset();
        return found;
    }
    if (d.size > length - d.start) {
        d.size = length - d.start;
        d.openEnded = true;
    }
    if (d.start + d.size <= signature) {
        found.reset();
        return found;
    }
    if (const std::int64_t vouched = std::clamp(d.vouched, d.start, d.start + d.size); vouched != d.vouched)
        d.vouched = vouched;
    return found;
}

}  // namespace cvc::scanner
