/*
 * Reads a directory of variable-length records into entries and, on extraction, writes an entry's
 * data out either copied or expanded. OpenMTF checks only whether a size is possible, without
 * looking at the data; MtfSource later hands the entry to MTF_Extract, whose look at the first two
 * bytes decides between the two. Expand does the decoding for both MtfDecompress and MTF_Extract,
 * which differ in the byte reader they give it.
 */
#include "drivers/darkstone_mtf.h"

#include <vector>

#include "foundation/block_copy.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

using foundation::Error;
using foundation::Result;
using foundation::Status;

namespace {

constexpr std::int64_t kBlockHead = 12;
constexpr std::int64_t kMinRecord = 12;  // name length, offset, size; an empty name
constexpr std::size_t kStopCheckBytes = 1u << 20;  // a stop is looked for after each MiB expanded

DriverInfo InfoMTF() {
    return DriverInfo{"Z_DarkStone", "OpenMTF", "5.1 Final", std::string(kAuthor), "DarkStone", "MTF",
                      "Block expansion after the layout the game's own files show.\r\n" + std::string(kEnginePlus)};
}

Refusal Bad(const OpenRequest& request) { return FormatOf("MTF").Damaged(request.path); }

bool IsBlock(unsigned char a, unsigned char b) { return (a == 0xAE || a == 0xAF) && b == 0xBE; }

// Bytes of the stream one at a time, from memory or from the archive file.
class MemoryBytes {
public:
    explicit MemoryBytes(std::string_view s) : s_(s) {}
    bool Next(unsigned char& out) {
        if (pos_ >= s_.size()) return false;
        out = static_cast<unsigned char>(s_[pos_++]);
        return true;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// Refills a buffer of the given size from the file as soon as its last byte
// has been taken.
class FileBytes {
public:
    FileBytes(foundation::BinaryFile& file, std::int64_t from, std::size_t bufferLen)
        : file_(file), next_(from), buffer_(bufferLen) {}
    bool Next(unsigned char& out) {
        if (pos_ == filled_) {
            filled_ = file_.ReadAt(next_, buffer_.data(), buffer_.size());
            next_ += static_cast<std::int64_t>(filled_);
            pos_ = 0;
            // No more bytes: pos_ and filled_ are both 0 now, so a further call reads again
            // instead of using old bytes.
            if (filled_ == 0) return false;
        }
        out = static_cast<unsigned char>(buffer_[pos_++]);
        return true;
    }

private:
    foundation::BinaryFile& file_;
    std::int64_t next_;
    std::vector<char> buffer_;
    std::size_t filled_ = 0;
    std::size_t pos_ = 0;
};

// Works in groups: a flag byte, then up to eight items, taken from its lowest bit up. A set bit is
// one literal byte, a clear bit a two-byte copy from output already written. `in` must stand on
// the first flag byte, past the block head.
template <class Bytes>
Result<std::string> Expand(Bytes& in, std::int64_t length, foundation::CopyStop* stop = nullptr) {
    std::string out(static_cast<std::size_t>(length), '\0');
    const auto total = static_cast<std::size_t>(length);
    std::size_t k = 0;
    std::size_t nextStopCheck = kStopCheckBytes;
    const Error truncated{"ERR203", "the compressed block ends early"};
    while (k < total) {
        // Looked at between groups only; a group adds at most 8 * 66 = 528 bytes, so a check is
        // late by less than that.
        if (stop && k >= nextStopCheck) {
            if (stop->Stopped()) return foundation::StoppedCopy();
            nextStopCheck = k + kStopCheckBytes;
        }
        unsigned char flags;
        if (!in.Next(flags)) return truncated;
        for (int j = 0; j < 8 && k < total; ++j) {
            unsigned char lo, hi;
            if (flags & (1u << j)) {
                if (!in.Next(lo)) return truncated;
                out[k++] = static_cast<char>(lo);
                continue;
            }
            if (!in.Next(lo) || !in.Next(hi)) return truncated;
            // The low 10 bits are the distance, the high 6 the count less 3. Bytes 05 08 give w =
            // 5 + 256 * 8 = 2053, so d = 5 and c = 2 + 3 = 5.
            const unsigned w = lo + 256u * hi;
            const std::size_t d = w % 1024;
            std::size_t c = w / 1024 + 3;
            // d == k is allowed and starts at the entry's first byte.
            if (d > k) return Error{"ERR203", "a copy reaches before the start of the entry"};
            // One byte at a time: a distance below the count repeats the last
            // bytes, and a distance of 0 copies the (zero) byte onto itself.
            for (; c > 0 && k < total; --c, ++k) out[k] = out[k - d];
        }
    }
    return out;
}

}  // namespace

std::int64_t MtfMaxExpansion(std::int64_t streamBytes) {
    if (streamBytes <= 0) return 0;
    // The added group covers a last one that is cut short: 20 bytes are one full group and 3 bytes
    // more, bounded by 2 * 528 = 1056.
    return (streamBytes / 17 + 1) * 8 * 66;
}

Result<std::string> MtfDecompress(std::string_view stream, std::int64_t length) {
    // Checked before Expand, which allocates the full length at once.
    if (length < 0 || length > MtfMaxExpansion(static_cast<std::int64_t>(stream.size())))
        return Error{"ERR203", "the entry's size does not fit its compressed block"};
    MemoryBytes in(stream);
    return Expand(in, length);
}

Status MTF_Extract(foundation::BinaryFile& source, foundation::BinaryFile& target, std::int64_t offset,
                   std::int64_t length, foundation::Progress* progress, std::size_t bufferLen,
                   foundation::CopyStop* stop) {
    foundation::NullProgress none;
    foundation::Progress& p = progress ? *progress : none;
    if (offset < 0 || length < 0) return Error{"ERR203", "negative range"};
    unsigned char head[2] = {};
    // An entry too short for the two-byte mark, or whose mark cannot be read, falls through to the
    // plain copy.
    if (length >= 2 && source.ReadExactAt(offset, head, 2) && IsBlock(head[0], head[1])) {
        p.SetPhase('D');
        const std::int64_t streamStart = offset + kBlockHead;
        // A block cut off inside its head gives a negative stream size, for which the bound is 0,
        // so it is refused here.
        if (length > MtfMaxExpansion(source.Size() - streamStart))
            return Error{"ERR203", "the entry's size does not fit its compressed block"};
        FileBytes in(source, streamStart, bufferLen ? bufferLen : foundation::BufferLen());
        // Expanded whole in memory before the first write, so a corrupt stream or a stop leaves
        // `target` as it was.
        auto out = Expand(in, length, stop);
        if (!out) return out.error();
        if (!target.Write(out->data(), out->size())) return Error{"", "write failed"};
        p.SetPhase('-');
        return Status::Ok();
    }
    p.SetPhase('E');
    Status s = progress ? foundation::CopyBlockProgress(source, offset, length, target, target.Tell(), 0, 100, p,
                                                        bufferLen, stop)
                        : foundation::CopyBlock(source, offset, length, target, target.Tell(), bufferLen, stop);
    // After a failed copy the phase letter stays at E.
    if (s) p.SetPhase('-');
    return s;
}

namespace {

class MtfSource : public EntrySource {
public:
    std::optional<Status> WriteInto(const OpenArchive& archive, const ArchiveEntry& entry, foundation::BinaryFile& out,
                                    const EntryCopy& how) override {
        if (!archive.ArchiveFile) return Status(Error{"", "no archive is open"});
        // An empty entry succeeds without touching `out`.
        if (entry.Size <= 0) return Status::Ok();
        foundation::CopyStop stop(how.stopper);
        return MTF_Extract(*archive.ArchiveFile, out, entry.Offset, entry.Size, how.progress, how.bufferLen, &stop);
    }
};

}  // namespace

std::shared_ptr<EntrySource> MtfEntrySource() { return std::make_shared<MtfSource>(); }

OpenOutcome OpenMTF(const OpenRequest& request) {
    const FormatRow& format = FormatOf("MTF");
    auto [refusal, file, length, head] = OpenHead(request, format, 0);
    if (refusal) return *refusal;

    // Too short for the count: damaged, not another format.
    auto countField = file->ReadRange(0, 4);
    if (!countField) return Bad(request);
    const std::int32_t count = foundation::SpanReader(*countField).I32();
    // Bounds the reservation below by the file's size: a file of 100 bytes leaves 96 for records,
    // so at most 8 of them.
    if (count < 0 || count > (length - 4) / kMinRecord) return Bad(request);

    OpenArchive archive = BeginArchive(request.path, file, format);
    archive.source = MtfEntrySource();
    ReserveHeld(archive.entries, static_cast<std::size_t>(count));
    request.progress->SetPhase('R');
    // The directory has no stated length: records are read one after the
    // other, each starting where the previous one ended.
    std::int64_t pos = 4;
    // Reads at pos and moves it on only when the read succeeds, so calls must follow the field
    // order of a record.
    auto readI32 = [&, &file = file](std::int32_t& v) {
        auto bytes = file->ReadRange(pos, 4);
        if (!bytes) return false;
        v = foundation::SpanReader(*bytes).I32();
        pos += 4;
        return true;
    };
    ProgressSteps steps(request.progress, count, 5, format.progressScale);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t nameLength = 0, offset = 0, size = 0;
        if (!readI32(nameLength)) return Bad(request);
        std::string name;
        // A length of 0 or less means an empty name with no bytes to skip.
        if (nameLength > 0) {
            auto bytes = file->ReadRange(pos, nameLength);
            if (!bytes) return Bad(request);
            name = std::move(*bytes);
            pos += nameLength;
        }
        if (!readI32(offset) || !readI32(size)) return Bad(request);
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name);
        e.Offset = offset;
        e.Size = size;
        if (e.Offset < 0 || e.Size < 0 || e.Offset > length) return Bad(request);
        // A stored entry must lie in the file; a block can at most expand as
        // far as its stream allows.
        if (e.Size > length - e.Offset && e.Size > MtfMaxExpansion(length - e.Offset - kBlockHead)) return Bad(request);
        AddEntry(archive.entries, std::move(e));
        steps.Step(i + 1);
    }
    FinishArchive(archive, request, InfoMTF());
    return archive;
}

CVC_REGISTER_DRIVER(OpenMTF, OpenMTF);

}  // namespace cvc::drivers
