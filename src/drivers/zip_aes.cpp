#include "drivers/zip_aes.h"

#include <bzlib.h>
#include <lzma.h>
#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/result.h"

namespace cvc::drivers {

namespace {

constexpr unsigned kIterations = 1000;
constexpr std::size_t kCheckBytes = 2;
constexpr std::size_t kCodeBytes = 10;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kBzip2 = 12;
constexpr std::uint16_t kLzma = 14;

const nettle_cipher* CipherOf(zip_uint16_t encryption) {
    switch (encryption) {
        case ZIP_EM_AES_128: return &nettle_aes128;
        case ZIP_EM_AES_192: return &nettle_aes192;
        case ZIP_EM_AES_256: return &nettle_aes256;
        default: return nullptr;
    }
}

// AES in counter mode, the counter a little-endian number that starts at 1;
// the authentication code is HMAC-SHA1 over the encrypted bytes. Both keys
// and the password check come from the password and the entry's salt.
class AesStream {
public:
    // False when the password fails the check.
    bool Start(const nettle_cipher& cipher, std::string_view password, const unsigned char* salt,
               const unsigned char* check) {
        cipher_ = &cipher;
        const std::size_t keyBytes = cipher.key_size;
        std::array<unsigned char, 2 * 32 + kCheckBytes> derived{};
        pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), kIterations,
                         keyBytes / 2, salt, 2 * keyBytes + kCheckBytes, derived.data());
        const bool passed = memeql_sec(derived.data() + 2 * keyBytes, check, kCheckBytes) != 0;
        if (passed) {
            cipher.set_encrypt_key(&key_, derived.data());
            hmac_sha1_set_key(&mac_, keyBytes, derived.data() + keyBytes);
        }
        std::fill(derived.begin(), derived.end(), 0);
        return passed;
    }

    void Decrypt(unsigned char* data, std::size_t n) {
        hmac_sha1_update(&mac_, n, data);
        while (n != 0) {
            if (used_ == stream_.size()) Refill();
            const std::size_t take = std::min(n, stream_.size() - used_);
            for (std::size_t i = 0; i < take; ++i) data[i] ^= stream_[used_ + i];
            data += take;
            n -= take;
            used_ += take;
        }
    }

    bool Authentic(const unsigned char* code) {
        std::array<unsigned char, kCodeBytes> mine{};
        hmac_sha1_digest(&mac_, kCodeBytes, mine.data());
        return memeql_sec(mine.data(), code, kCodeBytes) != 0;
    }

private:
    // Many counter blocks at once: one call of the cipher per 4 KiB.
    void Refill() {
        for (std::size_t at = 0; at < stream_.size(); at += kBlock) {
            for (std::size_t i = 0; i < kBlock && ++counter_[i] == 0; ++i) {
            }
            std::copy(counter_.begin(), counter_.end(), stream_.begin() + static_cast<std::ptrdiff_t>(at));
        }
        cipher_->encrypt(&key_, stream_.size(), stream_.data(), stream_.data());
        used_ = 0;
    }

    const nettle_cipher* cipher_ = nullptr;
    union {
        aes128_ctx aes128;
        aes192_ctx aes192;
        aes256_ctx aes256;
    } key_{};
    hmac_sha1_ctx mac_{};
    std::array<unsigned char, kBlock> counter_{};
    std::array<unsigned char, 256 * kBlock> stream_{};
    std::size_t used_ = stream_.size();
};

// The compression under the encryption: decrypted bytes go in, the
// entry's bytes go out through the sink. Bytes behind the end of a
// compressed stream are only authenticated.
class Expander {
public:
    virtual ~Expander() = default;
    virtual std::optional<ZipExtractResult> Take(unsigned char* data, std::size_t n, ZipEntrySink& sink) = 0;
    // Why the entry is not whole once the data is used up.
    virtual std::optional<ZipExtractResult> Finish(const ZipEntrySink& sink) const { return sink.Shortfall(true); }
};

class Copier final : public Expander {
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

template <class Step>
std::optional<ZipExtractResult> RunDecoder(std::size_t n, std::vector<unsigned char>& buffer, ZipEntrySink& sink,
                                           bool& ended, const char* name, Step step) {
    std::size_t inLeft = n;
    for (;;) {
        const StepOutcome r = step(buffer.data(), buffer.size());
        if (r.failed) return r.failed;
        if (r.produced != 0)
            if (auto failed = sink.Emit(buffer.data(), r.produced)) return failed;
        if (r.ended) {
            ended = true;
            return std::nullopt;
        }
        // A full output buffer may leave more held back.
        if (r.inLeft == 0 && r.produced != buffer.size()) return std::nullopt;
        if (r.produced == 0 && r.inLeft == inLeft) return ZipFail(ZipFailure::Damaged, std::string(name) + " error");
        inLeft = r.inLeft;
    }
}

class Inflater final : public Expander {
public:
    Inflater() { ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~Inflater() override {
        if (ready_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool Ready() const { return ready_; }

    std::optional<ZipExtractResult> Take(unsigned char* data, std::size_t n, ZipEntrySink& sink) override {
        if (ended_) return std::nullopt;
        z_.next_in = data;
        z_.avail_in = static_cast<uInt>(n);
        return RunDecoder(n, out_, sink, ended_, "Zlib", [this](unsigned char* out, std::size_t room) {
            z_.next_out = out;
            z_.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            StepOutcome r{z_.avail_in, room - z_.avail_out, rc == Z_STREAM_END, std::nullopt};
            if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END)
                r.failed = ZipFail(ZipFailure::Damaged, "Zlib error");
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

class Bunzipper final : public Expander {
public:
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
        return RunDecoder(n, out_, sink, ended_, "bzip2", [this](unsigned char* out, std::size_t room) {
            bz_.next_out = reinterpret_cast<char*>(out);
            bz_.avail_out = static_cast<unsigned>(room);
            const int rc = BZ2_bzDecompress(&bz_);
            StepOutcome r{bz_.avail_in, room - bz_.avail_out, rc == BZ_STREAM_END, std::nullopt};
            if (rc != BZ_OK && rc != BZ_STREAM_END)
                r.failed = ZipFail(ZipFailure::Damaged, rc == BZ_MEM_ERROR ? "out of memory for bzip2" : "bzip2 error");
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
class Unlzma final : public Expander {
public:
    explicit Unlzma(std::uint64_t size) : size_(size) {}
    ~Unlzma() override { lzma_end(&lz_); }
    Unlzma(const Unlzma&) = delete;
    Unlzma& operator=(const Unlzma&) = delete;

    std::optional<ZipExtractResult> Take(unsigned char* data, std::size_t n, ZipEntrySink& sink) override {
        if (ended_) return std::nullopt;
        if (!started_) {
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
        return RunDecoder(n, out_, sink, ended_, "LZMA", [this](unsigned char* out, std::size_t room) {
            lz_.next_out = out;
            lz_.avail_out = room;
            const lzma_ret rc = lzma_code(&lz_, LZMA_RUN);
            StepOutcome r{lz_.avail_in, room - lz_.avail_out, rc == LZMA_STREAM_END, std::nullopt};
            if (rc == LZMA_MEM_ERROR)
                r.failed = ZipFail(ZipFailure::Damaged, "out of memory for LZMA");
            else if (rc != LZMA_OK && rc != LZMA_STREAM_END)
                r.failed = ZipFail(ZipFailure::Damaged, "LZMA error");
            return r;
        });
    }
    std::optional<ZipExtractResult> Finish(const ZipEntrySink& sink) const override {
        if (!started_) return ZipFail(ZipFailure::Damaged, "the LZMA header is cut short");
        return sink.Shortfall(ended_);
    }

private:
    static constexpr std::size_t kHeadBytes = 4 + 5;
    // The largest dictionary 7-Zip writes.
    static constexpr std::uint32_t kMaxDictionary = 1536u << 20;

    std::optional<ZipExtractResult> Start() {
        const unsigned propertiesBytes = head_[2] | head_[3] << 8;
        if (propertiesBytes != 5)
            return ZipFail(ZipFailure::Damaged, "LZMA properties of " + std::to_string(propertiesBytes) + " bytes");
        unsigned byte = head_[4];
        if (byte >= 9 * 5 * 5) return ZipFail(ZipFailure::Damaged, "invalid LZMA properties");
        lzma_options_lzma options{};
        options.lc = byte % 9;
        byte /= 9;
        options.lp = byte % 5;
        options.pb = byte / 5;
        if (options.lc + options.lp > LZMA_LCLP_MAX)
            return ZipFail(ZipFailure::UnsupportedMethod, "LZMA with more than 4 literal context and position bits");
        // No match reaches further back than the entry's start: a larger
        // dictionary than the entry is never filled, and is not allocated.
        const std::uint32_t declared =
            head_[5] | head_[6] << 8 | head_[7] << 16 | static_cast<std::uint32_t>(head_[8]) << 24;
        const std::uint64_t needed = std::min<std::uint64_t>(declared, size_);
        if (needed > kMaxDictionary)
            return ZipFail(ZipFailure::UnsupportedMethod,
                           "an LZMA dictionary of " + std::to_string(needed >> 20) + " MiB");
        options.dict_size = std::max<std::uint32_t>(static_cast<std::uint32_t>(needed), LZMA_DICT_SIZE_MIN);
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(options, size_);
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        const lzma_ret rc = lzma_raw_decoder(&lz_, filters);
        if (rc == LZMA_MEM_ERROR) return ZipFail(ZipFailure::Damaged, "out of memory for LZMA");
        if (rc != LZMA_OK) return ZipFail(ZipFailure::UnsupportedMethod, "LZMA options the decoder does not take");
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

// What the records say of an entry.
struct AesEntry {
    const nettle_cipher* cipher = nullptr;
    std::uint16_t method = 0;      // the compression under the encryption
    std::uint64_t storedSize = 0;  // salt, password check, data and authentication code
    std::uint64_t size = 0;        // the bytes the entry gives
    std::uint32_t crc = 0;         // 0 when the entry carries none
};

std::variant<std::unique_ptr<Expander>, ZipExtractResult> MakeExpander(const AesEntry& entry) {
    switch (entry.method) {
        case kStored: return std::make_unique<Copier>();
        case kDeflated: {
            auto inflater = std::make_unique<Inflater>();
            if (!inflater->Ready()) return ZipFail(ZipFailure::Damaged, "cannot start inflating");
            return inflater;
        }
        case kBzip2: {
            auto bunzipper = std::make_unique<Bunzipper>();
            if (!bunzipper->Ready()) return ZipFail(ZipFailure::Damaged, "cannot start bzip2");
            return bunzipper;
        }
        case kLzma: return std::make_unique<Unlzma>(entry.size);
        default: return ZipFail(ZipFailure::UnsupportedMethod, "method " + std::to_string(entry.method));
    }
}

// `raw` gives the entry's stored bytes. Read to the byte, never past their
// end, they do not reach the checksum test the library makes there.
ZipExtractResult ExtractAes(const AesEntry& entry, const std::vector<std::string>& passwords, zip_file_t* raw,
                            foundation::BinaryFile& out, foundation::CopyStop* stop) {
    auto read = [raw](unsigned char* into, std::size_t length) {
        return zip_fread(raw, into, length) == static_cast<zip_int64_t>(length);
    };
    const nettle_cipher* cipher = entry.cipher;
    const std::size_t saltBytes = cipher->key_size / 2;
    if (entry.storedSize < saltBytes + kCheckBytes + kCodeBytes)
        return ZipFail(ZipFailure::Damaged, "too short for its salt, password check and authentication code");

    std::array<unsigned char, 16 + kCheckBytes> head{};
    if (!read(head.data(), saltBytes + kCheckBytes)) return ZipFail(ZipFailure::Damaged, "short read");
    AesStream aes;
    const bool passed = std::any_of(passwords.begin(), passwords.end(), [&](const std::string& password) {
        return aes.Start(*cipher, password, head.data(), head.data() + saltBytes);
    });
    if (!passed) return ZipFail(ZipFailure::WrongPassword, "");

    auto made = MakeExpander(entry);
    if (auto* failed = std::get_if<ZipExtractResult>(&made)) return *failed;
    Expander& expander = *std::get<std::unique_ptr<Expander>>(made);
    std::vector<unsigned char> in(kChunk);
    ZipEntrySink sink(out, entry.size, stop);

    std::uint64_t left = entry.storedSize - saltBytes - kCheckBytes - kCodeBytes;
    while (left != 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
        if (!read(in.data(), n)) return ZipFail(ZipFailure::Damaged, "short read");
        left -= n;
        aes.Decrypt(in.data(), n);
        if (auto failed = expander.Take(in.data(), n, sink)) return *failed;
    }
    std::array<unsigned char, kCodeBytes> code{};
    if (!read(code.data(), code.size())) return ZipFail(ZipFailure::Damaged, "short read");
    if (!aes.Authentic(code.data())) return ZipFail(ZipFailure::Damaged, "the authentication code does not match");
    if (auto failed = expander.Finish(sink)) return *failed;
    if (entry.crc != 0 && sink.Crc() != entry.crc) return ZipFail(ZipFailure::Damaged, "CRC error");
    return ZipExtractResult{};
}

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

bool ZipAesTakes(const struct zip_stat& st) {
    if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || !CipherOf(st.encryption_method) ||
        !(st.valid & ZIP_STAT_COMP_METHOD) || !(st.valid & ZIP_STAT_COMP_SIZE) || !(st.valid & ZIP_STAT_SIZE))
        return false;
    switch (st.comp_method) {
        case kStored:
        case kDeflated:
        case kBzip2:
        case kLzma: return true;
        default: return false;
    }
}

ZipExtractResult ExtractZipAesEntry(::zip* archive, std::uint64_t index, const struct zip_stat& st,
                                    const std::vector<std::string>& passwords, foundation::BinaryFile& out,
                                    foundation::CopyStop* stop) {
    zip_file_t* raw = zip_fopen_index(archive, index, ZIP_FL_ENCRYPTED);
    if (!raw) {
        const std::string why = zip_error_strerror(zip_get_error(archive));
        zip_error_clear(archive);
        return ZipFail(ZipFailure::Damaged, why);
    }
    RawCloser closer(raw);
    const AesEntry entry{CipherOf(st.encryption_method), st.comp_method, st.comp_size, st.size,
                         (st.valid & ZIP_STAT_CRC) ? st.crc : 0};
    return ExtractAes(entry, passwords, raw, out, stop);
}

}  // namespace cvc::drivers
