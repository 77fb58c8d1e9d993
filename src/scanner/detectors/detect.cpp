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

std::optional<Detection> Detect(DetectorId detector, DetectContext& context, std::int64_t signature) {
    std::optional<Detection> found;
    switch (detector) {
        case DetectorId::Bink: found = DetectBink(context, signature); break;
        case DetectorId::Bmp: found = DetectBMP(context, signature); break;
        case DetectorId::Emf: found = DetectEMF(context, signature); break;
        case DetectorId::Flic: found = DetectFLIC(context, signature); break;
        case DetectorId::Gif: found = DetectGIF(context, signature); break;
        case DetectorId::Iff: found = DetectIFF(context, signature); break;
        case DetectorId::Jpeg: found = DetectJPEG(context, signature); break;
        case DetectorId::Midi: found = DetectMidi(context, signature); break;
        case DetectorId::Mov: found = DetectMOV(context, signature); break;
        case DetectorId::Mpeg: found = DetectMpegAudio(context, signature); break;
        case DetectorId::Voc: found = DetectVoc(context, signature); break;
        case DetectorId::Png: found = DetectPNG(context, signature); break;
        case DetectorId::Riff: found = DetectRIFF(context, signature); break;
        case DetectorId::Wmf: found = DetectWMF(context, signature); break;
        case DetectorId::Mod669: found = Detect669(context, signature); break;
        case DetectorId::It: found = DetectIT(context, signature); break;
        case DetectorId::Xm: found = DetectXM(context, signature); break;
        case DetectorId::S3m: found = DetectS3M(context, signature); break;
    }
    if (!found) return found;
    // A file that starts in the source but runs past its end is kept, cut at
    // the end and open-ended (each detector checks what lies inside the
    // source as strictly as for a whole file). One that ends before the signature would bring
    // the scan back to it.
    // `found` alone is returned, built in the caller's place, and its fields
    // are written only when they change: the caller copies the finding
    // whole, and a copy that reads a field just written on its own waits for
    // that write.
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
