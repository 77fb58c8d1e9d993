#include "scanner/detectors/detectors.h"

#include <algorithm>
#include <iterator>

namespace cvc::scanner {

bool DeadEnds::Contains(std::int64_t at) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), at, [](std::int64_t v, const Run& r) { return v < r.from; });
    return it != runs_.begin() && at < std::prev(it)->to;
}

void DeadEnds::Add(std::int64_t at) {
    if (!runs_.empty() && runs_.back().to == at) {
        runs_.back().to = at + 1;
    } else if (runs_.size() < kMaxRuns && (runs_.empty() || runs_.back().to < at)) {
        runs_.push_back(Run{at, at + 1});
    }
}

void DeadEnds::Merge(const DeadEnds& other) {
    std::vector<Run> merged;
    merged.reserve(std::min(kMaxRuns, runs_.size() + other.runs_.size()));
    auto a = runs_.begin();
    auto b = other.runs_.begin();
    while ((a != runs_.end() || b != other.runs_.end()) && merged.size() < kMaxRuns) {
        const bool takeA = b == other.runs_.end() || (a != runs_.end() && a->from <= b->from);
        const Run r = takeA ? *a++ : *b++;
        if (!merged.empty() && r.from <= merged.back().to) merged.back().to = std::max(merged.back().to, r.to);
        else merged.push_back(r);
    }
    runs_ = std::move(merged);
}

Detection Found(ScanKind kind, std::int64_t start, std::int64_t size) {
    const KindInfo& info = InfoOf(kind);
    return Detection{kind, start, size, info.typeCode, info.extension, info.descriptionKey, info.statusPrefix};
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
    if (!found) return std::nullopt;
    // A size that runs past the end would swallow the rest of the source, and
    // one that ends before the signature would bring the scan back to it.
    const std::int64_t length = context.source.Length();
    if (found->size <= 0 || found->start < 0) return std::nullopt;
    if (found->size > length - found->start) return std::nullopt;
    if (found->start + found->size <= signature) return std::nullopt;
    return found;
}

}  // namespace cvc::scanner
