/*
 * Turns the compressed bytes of one ZIP entry into its contents, for stored, deflated, bzip2 and
 * LZMA data. An expander chosen by method is fed pieces in order through Take, which decodes them
 * into a sink, and Finish must follow the last piece because a cut stream shows up there. The
 * three real decoders share one loop that empties a fixed output buffer into the sink, and each
 * remembers across calls whether its stream has ended. The last function drives this for an entry
 * read through libzip: raw bytes in, expander, sink, then the checksum. Failures travel back as an
 * optional result, where an empty one means carry on.
 */
#include "drivers/zip_expander.h"

#include <bzlib.h>
#include <lzma.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace cvc::drivers {

namespace {

// Size of the compressed reads and of each decoder's output buffer. It also keeps the lengths well
// inside the 32-bit counters of zlib and bzip2.
constexpr std::size_t kChunk = 64 * 1024;

// Stored data needs no output buffer and has no end mark of its own, so this class keeps no state
// and leaves Finish to the base class.
class Copier final : public ZipExpander {
public:
    std::optional<ZipExtractResult> Take(unsigned char* data, std::size_t n, ZipEntrySink& sink) override {
        return sink.Emit(data, n);
    }
};

// Runs one call of a streaming decoder after another over a piece of input,
// emptying its output buffer each time, until the input is used up or the
// stream ends. `step` decodes into the buffer and returns how much input is
// left, how much it produced, and whether the stream ended; a failure ends
// the run.
struct StepOutcome {
    std::size_t inLeft = 0;
    std::size_t produced = 0;
    bool ended = false;
    std::optional<ZipExtractResult> failed;
};

// An empty return means either that the input is used up or that the stream ended; `ended` tells
// which. Example with a 65536-byte buffer: a piece that expands to 150000 bytes gives calls
// producing 65536, 65536 and 18928, and the last, not filling the buffer, ends the run.
template <class Step>
std::optional<ZipExtractResult> RunDecoder(std::size_t n, std::vector<unsigned char>& buffer, ZipEntrySink& sink,
                                           bool& ended, std::uint16_t method, Step step) {
    std::size_t inLeft = n;
    for (;;) {
        const StepOutcome r = step(buffer.data(), buffer.size());
        if (r.failed) return r.failed;
        if (r.produced != 0)
            if (auto failed = sink.Emit(buffer.data(), r.produced)) return failed;
        // Comes after the output is passed on, because the call that ends the stream can also
        // produce its last bytes. Input left in the piece is not looked at.
        if (r.ended) {
            ended = true;
            return std::nullopt;
        }
        // A full output buffer may leave more held back.
        if (r.inLeft == 0 && r.produced != buffer.size()) return std::nullopt;
        // Input remains, yet the call neither used nor produced a byte. Another call would do the
        // same, so without this test the loop would not end.
        if (r.produced == 0 && r.inLeft == inLeft) return ZipFail(ZipFailure::Damaged, method, ZipWhy::InvalidData);
        inLeft = r.inLeft;
    }
}

class Inflater final : public ZipExpander {
public:
    // The negative window size selects raw deflate, which is how ZIP stores it; a positive one
    // would make zlib expect its own header and checksum around the data.
    Inflater() { ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~Inflater() override {
        if (ready_) inflateEnd(&z_);
    }
    // A copy would share zlib's internal state and end it twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool Ready() const { return ready_; }

    std::optional<ZipExtractResult> Take(unsigned char* data, std::size_t n, ZipEntrySink& sink) override {
        // The end of the stream can come before the last piece, and zlib must not be asked to go
        // on after it, so later pieces are accepted without decoding.
        if (ended_) return std::nullopt;
        z_.next_in = data;
        z_.avail_in = static_cast<uInt>(n);
        return RunDecoder(n, out_, sink, ended_, kZipDeflated, [this](unsigned char* out, std::size_t room) {
            z_.next_out = out;
            z_.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            StepOutcome r{z_.avail_in, room - z_.avail_out, rc == Z_STREAM_END, std::nullopt};
            // Z_BUF_ERROR only says that this call could make no progress. That is normal after a
            // full output buffer when nothing more was held back, and RunDecoder recognises a real
            // stall by itself.
            if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END)
                r.failed = ZipFail(ZipFailure::Damaged, kZipDeflated, ZipWhy::InvalidData);
            return r;
        });
    }
    // A stream that lacks its last block but gave every byte is taken, as the library takes it.
    std::optional<ZipExtractResult> Finish(const ZipEntrySink& sink) const override { return sink.Shortfall(ended_); }

private:
    z_stream z_{};
    bool ready_ = false;
    bool ended_ = false;
    std::vector<unsigned char> out_ = std::vector<unsigned char>(kChunk);
};

class Bunzipper final : public ZipExpander {
public:
    // The zeros ask for no diagnostic output and for the faster decoding that takes more memory.
    // The zeroed stream makes bzip2 use its default allocator.
    Bunzipper() { ready_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK; }
    ~Bunzipper() override {
        if (ready_) BZ2_bzDecompressEnd(&bz_);
    }
    Bunzipper(const Bunzipper&) = delete;
    Bunzipper& operator=(const Bunzipper&) = delete;
    bool Ready() const { return ready_; }

    std::optional<ZipExtractResult> Take(unsigned char* data, std::size_t n, ZipEntrySink& sink) override {
        if (ended_) return std::nullopt;
        bz_.next_in = reinterpret_cast<char*>(data);
        bz_.avail_in = static_cast<unsigned>(n);
        return RunDecoder(n, out_, sink, ended_, kZipBzip2, [this](unsigned char* out, std::size_t room) {
            bz_.next_out = reinterpret_cast<char*>(out);
            bz_.avail_out = static_cast<unsigned>(room);
            const int rc = BZ2_bzDecompress(&bz_);
            StepOutcome r{bz_.avail_in, room - bz_.avail_out, rc == BZ_STREAM_END, std::nullopt};
            // Unlike zlib, bzip2 answers a call without progress with BZ_OK, so a stall is left to
            // RunDecoder to find.
            if (rc != BZ_OK && rc != BZ_STREAM_END)
                r.failed =
                    ZipFail(ZipFailure::Damaged, kZipBzip2, rc == BZ_MEM_ERROR ? ZipWhy::NoMemory : ZipWhy::InvalidData);
            return r;
        });
    }
    std::optional<ZipExtractResult> Finish(const ZipEntrySink& sink) const override { return sink.Shortfall(ended_); }

private:
    bz_stream bz_{};
    bool ready_ = false;
    bool ended_ = false;
    std::vector<unsigned char> out_ = std::vector<unsigned char>(kChunk);
};

// LZMA as ZIP holds it: the encoder's version (two bytes), the size of the
// properties (two bytes, 5 for LZMA), the properties, then a raw LZMA
// stream. The stream ends with an end marker or at the entry's size: both
// are taken, and an end marker anywhere else is damage, as is data that
// goes on past the size.
class Unlzma final : public ZipExpander {
public:
    explicit Unlzma(std::uint64_t size) : size_(size) {}
    // Valid even if Start did not run or failed: lzma_end accepts a stream that is merely
    // initialised, so no ready flag is needed.
    ~Unlzma() override { lzma_end(&lz_); }
    Unlzma(const Unlzma&) = delete;
    Unlzma& operator=(const Unlzma&) = delete;

    std::optional<ZipExtractResult> Take(unsigned char* data, std::size_t n, ZipEntrySink& sink) override {
        if (ended_) return std::nullopt;
        if (!started_) {
            // The header may be split over several pieces. If 4 bytes come first and then 10, the
            // first call keeps 4 and returns, the second takes the missing 5 and leaves 5 for the
            // decoder.
            const std::size_t take = std::min(n, kHeadBytes - held_);
            std::copy(data, data + take, head_.begin() + static_cast<std::ptrdiff_t>(held_));
            held_ += take;
            data += take;
            n -= take;
            if (held_ < kHeadBytes) return std::nullopt;
            if (auto failed = Start()) return failed;
        }
        lz_.next_in = data;
        lz_.avail_in = n;
        return RunDecoder(n, out_, sink, ended_, kZipLzma, [this](unsigned char* out, std::size_t room) {
            lz_.next_out = out;
            lz_.avail_out = room;
            // The extra call after a full buffer may find nothing to do. liblzma returns LZMA_OK
            // for the first such call and LZMA_BUF_ERROR only for a second in a row, so that one
            // call does not count as damage.
            const lzma_ret rc = lzma_code(&lz_, LZMA_RUN);
            StepOutcome r{lz_.avail_in, room - lz_.avail_out, rc == LZMA_STREAM_END, std::nullopt};
            if (rc == LZMA_MEM_ERROR)
                r.failed = ZipFail(ZipFailure::Damaged, kZipLzma, ZipWhy::NoMemory);
            else if (rc != LZMA_OK && rc != LZMA_STREAM_END)
                r.failed = ZipFail(ZipFailure::Damaged, kZipLzma, ZipWhy::InvalidData);
            return r;
        });
    }
    std::optional<ZipExtractResult> Finish(const ZipEntrySink& sink) const override {
        // The data ended within the nine header bytes, so no decoder was ever set up.
        if (!started_) return ZipFail(ZipFailure::Damaged, kZipLzma, ZipWhy::HeaderCut);
        return sink.Shortfall(ended_);
    }

private:
    // Version and properties size, then the five properties: one packed byte and a four-byte
    // dictionary size.
    static constexpr std::size_t kHeadBytes = 4 + 5;
    // The largest dictionary 7-Zip writes.
    static constexpr std::uint32_t kMaxDictionary = 1536u << 20;

    // Sets up the decoder from the complete header. `started_` is set only on success.
    std::optional<ZipExtractResult> Start() {
        // Little-endian, so the bytes 5 and 0 give 5. The version in the first two bytes is not
        // examined.
        const unsigned propertiesBytes = head_[2] | head_[3] << 8;
        if (propertiesBytes != 5) return ZipFail(ZipFailure::Damaged, kZipLzma, ZipWhy::BadProperties);
        // One byte packs three settings as (pb * 5 + lp) * 9 + lc, so 225 and above are
        // impossible. Example: 93 gives lc 3, leaving 10, which gives lp 0 and pb 2.
        unsigned byte = head_[4];
        if (byte >= 9 * 5 * 5) return ZipFail(ZipFailure::Damaged, kZipLzma, ZipWhy::BadProperties);
        lzma_options_lzma options{};
        options.lc = byte % 9;
        byte /= 9;
        options.lp = byte % 5;
        options.pb = byte / 5;
        // The format can express such a sum but liblzma does not decode it, hence unsupported
        // rather than damaged.
        if (options.lc + options.lp > LZMA_LCLP_MAX)
            return ZipFail(ZipFailure::UnsupportedMethod, kZipLzma, ZipWhy::LiteralBits);
        // No match reaches further back than the entry's start: a larger
        // dictionary than the entry is never filled, and is not allocated.
        const std::uint32_t declared =
            head_[5] | head_[6] << 8 | head_[7] << 16 | static_cast<std::uint32_t>(head_[8]) << 24;
        // The limit is tested on the smaller value, so a small entry that declares a huge
        // dictionary is still read. With 64 MiB declared and a size of 10000, 10000 is needed.
        const std::uint64_t needed = std::min<std::uint64_t>(declared, size_);
        if (needed > kMaxDictionary)
            return ZipFail(ZipFailure::UnsupportedMethod, kZipLzma, ZipWhy::Dictionary);
        // liblzma refuses dictionaries under 4096 bytes, so a 100-byte entry gets 4096. The cast
        // loses nothing after the limit above.
        options.dict_size = std::max<std::uint32_t>(static_cast<std::uint32_t>(needed), LZMA_DICT_SIZE_MIN);
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        // Tells the decoder where to stop when there is no end marker; the flag above lets a
        // marker stand at that point too.
        lzma_set_ext_size(options, size_);
        // The second element ends the list, as liblzma requires.
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        const lzma_ret rc = lzma_raw_decoder(&lz_, filters);
        if (rc == LZMA_MEM_ERROR) return ZipFail(ZipFailure::Damaged, kZipLzma, ZipWhy::NoMemory);
        if (rc != LZMA_OK) return ZipFail(ZipFailure::UnsupportedMethod, kZipLzma, ZipWhy::Options);
        started_ = true;
        return std::nullopt;
    }

    std::uint64_t size_;
    lzma_stream lz_ = LZMA_STREAM_INIT;
    std::array<unsigned char, kHeadBytes> head_{};
    std::size_t held_ = 0;
    bool started_ = false;
    bool ended_ = false;
    std::vector<unsigned char> out_ = std::vector<unsigned char>(kChunk);
};

// Closes the libzip handle on every way out of the extraction, early failures included. The handle
// must not be null.
class RawCloser {
public:
    explicit RawCloser(zip_file_t* f) : f_(f) {}
    ~RawCloser() { zip_fclose(f_); }
    RawCloser(const RawCloser&) = delete;
    RawCloser& operator=(const RawCloser&) = delete;

private:
    zip_file_t* f_;
};

}  // namespace

// Has to list the same methods as MakeZipExpander.
bool ZipExpands(std::uint16_t method) {
    switch (method) {
        case kZipStored:
        case kZipDeflated:
        case kZipBzip2:
        case kZipLzma: return true;
        default: return false;
    }
}

// `size` is the entry's uncompressed size and matters here only to LZMA. A decoder that could not
// be initialised is reported as a failure and not handed out.
std::variant<std::unique_ptr<ZipExpander>, ZipExtractResult> MakeZipExpander(std::uint16_t method, std::uint64_t size) {
    switch (method) {
        case kZipStored: return std::make_unique<Copier>();
        case kZipDeflated: {
            auto inflater = std::make_unique<Inflater>();
            if (!inflater->Ready()) return ZipFail(ZipFailure::Damaged, kZipDeflated, ZipWhy::DecoderStart);
            return inflater;
        }
        case kZipBzip2: {
            auto bunzipper = std::make_unique<Bunzipper>();
            if (!bunzipper->Ready()) return ZipFail(ZipFailure::Damaged, kZipBzip2, ZipWhy::DecoderStart);
            return bunzipper;
        }
        case kZipLzma: return std::make_unique<Unlzma>(size);
        default: return ZipUnsupportedMethod(method);
    }
}

// Narrower than ZipExpands: stored and deflated entries are turned down. An absent encryption
// field counts as unencrypted, while method and both sizes must be known because the extraction
// relies on them.
bool ZipExpandsUnencrypted(const struct zip_stat& st) {
    const bool plain = !(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE;
    const zip_uint64_t needed = ZIP_STAT_COMP_METHOD | ZIP_STAT_COMP_SIZE | ZIP_STAT_SIZE;
    return plain && (st.valid & needed) == needed && (st.comp_method == kZipBzip2 || st.comp_method == kZipLzma);
}

ZipExtractResult ExtractZipExpandedEntry(::zip* archive, std::uint64_t index, const struct zip_stat& st,
                                         foundation::BinaryFile& out, foundation::CopyStop* stop) {
    // With this flag libzip hands over the data still compressed and does not check the contents,
    // so decoding and the checksum are done here.
    zip_file_t* raw = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
    if (!raw) {
        // Copied before the error is cleared, since the text belongs to the archive's error state.
        const std::string why = zip_error_strerror(zip_get_error(archive));
        zip_error_clear(archive);
        return ZipFail(ZipFailure::Damaged, why);
    }
    RawCloser closer(raw);
    auto made = MakeZipExpander(st.comp_method, st.size);
    if (auto* failed = std::get_if<ZipExtractResult>(&made)) return *failed;
    ZipExpander& expander = *std::get<std::unique_ptr<ZipExpander>>(made);
    ZipEntrySink sink(out, st.size, stop);
    std::vector<unsigned char> in(kChunk);
    // An entry without compressed bytes skips the loop, and Finish alone judges it.
    for (std::uint64_t left = st.comp_size; left != 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
        // An error (-1) and a read that comes up short both fail this comparison.
        if (zip_fread(raw, in.data(), n) != static_cast<zip_int64_t>(n))
            return ZipFail(ZipFailure::Damaged, ZipWhy::ShortRead);
        left -= n;
        if (auto failed = expander.Take(in.data(), n, sink)) return *failed;
    }
    // Before the checksum, so that missing data is reported as such and not as a checksum
    // mismatch.
    if (auto failed = expander.Finish(sink)) return *failed;
    if ((st.valid & ZIP_STAT_CRC) && sink.Crc() != st.crc) return ZipFail(ZipFailure::Damaged, ZipWhy::Checksum);
    return ZipExtractResult{};
}

}  // namespace cvc::drivers
