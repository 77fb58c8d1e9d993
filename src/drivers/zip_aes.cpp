#include "drivers/zip_aes.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "drivers/zip_expander.h"
#include "foundation/result.h"

namespace cvc::drivers {

namespace {

constexpr unsigned kIterations = 1000;
constexpr std::size_t kCheckBytes = 2;
constexpr std::size_t kCodeBytes = 10;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kChunk = 64 * 1024;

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

// What the records say of an entry.
struct AesEntry {
    const nettle_cipher* cipher = nullptr;
    std::uint16_t method = 0;      // the compression under the encryption
    std::uint64_t storedSize = 0;  // salt, password check, data and authentication code
    std::uint64_t size = 0;        // the bytes the entry gives
    std::uint32_t crc = 0;         // 0 when the entry carries none
};

// The library's handle on an entry's stored bytes, opened again for each
// form of the password that is tried.
class RawEntry {
public:
    RawEntry(::zip* archive, std::uint64_t index) : archive_(archive), index_(index) {}
    ~RawEntry() { Close(); }
    RawEntry(const RawEntry&) = delete;
    RawEntry& operator=(const RawEntry&) = delete;

    // Why the bytes cannot be read from their start, if they cannot.
    std::optional<ZipExtractResult> Open() {
        Close();
        file_ = zip_fopen_index(archive_, index_, ZIP_FL_ENCRYPTED);
        if (file_) return std::nullopt;
        const std::string why = zip_error_strerror(zip_get_error(archive_));
        zip_error_clear(archive_);
        return ZipFail(ZipFailure::Damaged, why);
    }
    // Read to the byte, never past their end, the bytes do not reach the
    // checksum test the library makes there.
    bool Read(unsigned char* into, std::size_t length) {
        return zip_fread(file_, into, length) == static_cast<zip_int64_t>(length);
    }

private:
    void Close() {
        if (file_) zip_fclose(file_);
        file_ = nullptr;
    }
    ::zip* archive_;
    std::uint64_t index_;
    zip_file_t* file_ = nullptr;
};

struct AesTry {
    ZipExtractResult result;
    bool authentic = true;  // false: the authentication code refused the form
};

// Decrypts and expands the data behind the password check with the keys
// `aes` holds. What the decoder finds wrong waits for the authentication
// code: a form of the password that passed the check by chance decodes to
// noise, which only the code tells from damage.
AesTry DecryptInto(const AesEntry& entry, AesStream& aes, RawEntry& raw, foundation::BinaryFile& out,
                   foundation::CopyStop* stop) {
    auto made = MakeZipExpander(entry.method, entry.size);
    if (auto* failed = std::get_if<ZipExtractResult>(&made)) return {*failed};
    ZipExpander& expander = *std::get<std::unique_ptr<ZipExpander>>(made);
    std::vector<unsigned char> in(kChunk);
    ZipEntrySink sink(out, entry.size, stop);
    std::optional<ZipExtractResult> refused;

    const std::size_t saltBytes = entry.cipher->key_size / 2;
    std::uint64_t left = entry.storedSize - saltBytes - kCheckBytes - kCodeBytes;
    while (left != 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
        if (!raw.Read(in.data(), n)) return {ZipFail(ZipFailure::Damaged, ZipWhy::ShortRead)};
        left -= n;
        aes.Decrypt(in.data(), n);
        if (!refused) {
            refused = expander.Take(in.data(), n, sink);
            if (refused && (refused->failure == ZipFailure::WriteFailed || refused->failure == ZipFailure::Stopped))
                return {*refused};
        } else if (stop && stop->Stopped()) {
            ZipExtractResult stopped = ZipFail(ZipFailure::Stopped, "");
            stopped.code = ECANCELED;
            return {stopped};
        }
    }
    std::array<unsigned char, kCodeBytes> code{};
    if (!raw.Read(code.data(), code.size())) return {ZipFail(ZipFailure::Damaged, ZipWhy::ShortRead)};
    if (!aes.Authentic(code.data())) return {ZipFail(ZipFailure::Damaged, ZipWhy::AuthenticationCode), false};
    if (refused) return {*refused};
    if (auto failed = expander.Finish(sink)) return {*failed};
    if (entry.crc != 0 && sink.Crc() != entry.crc) return {ZipFail(ZipFailure::Damaged, ZipWhy::Checksum)};
    return {ZipExtractResult{}};
}

ZipExtractResult ExtractAes(const AesEntry& entry, const std::vector<std::string>& passwords, RawEntry& raw,
                            foundation::BinaryFile& out, foundation::CopyStop* stop, std::size_t* used) {
    const std::size_t saltBytes = entry.cipher->key_size / 2;
    if (entry.storedSize < saltBytes + kCheckBytes + kCodeBytes)
        return ZipFail(ZipFailure::Damaged, ZipWhy::TooShortForAes);
    if (auto failed = raw.Open()) return *failed;
    std::array<unsigned char, 16 + kCheckBytes> head{};
    if (!raw.Read(head.data(), saltBytes + kCheckBytes)) return ZipFail(ZipFailure::Damaged, ZipWhy::ShortRead);

    const std::int64_t start = out.Tell();
    std::optional<ZipExtractResult> unauthentic;
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        auto aes = std::make_unique<AesStream>();
        if (!aes->Start(*entry.cipher, passwords[i], head.data(), head.data() + saltBytes)) continue;
        // The form before passed the check and failed the code: this one
        // starts again from the data's first byte, on an emptied file.
        if (unauthentic) {
            std::array<unsigned char, 16 + kCheckBytes> again{};
            if (auto failed = raw.Open()) return *failed;
            if (!raw.Read(again.data(), saltBytes + kCheckBytes))
                return ZipFail(ZipFailure::Damaged, ZipWhy::ShortRead);
            if (auto failed = ZipRewind(out, start)) return *failed;
        }
        AesTry attempt = DecryptInto(entry, *aes, raw, out, stop);
        if (attempt.authentic) {
            if (used) *used = i;
            return attempt.result;
        }
        unauthentic = attempt.result;
    }
    // Only when no form passes the check is the password wrong; one that
    // passed it but not the code is taken for damage.
    return unauthentic ? *unauthentic : ZipFail(ZipFailure::WrongPassword, "");
}

}  // namespace

bool ZipAesTakes(const struct zip_stat& st) {
    if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || !CipherOf(st.encryption_method) ||
        !(st.valid & ZIP_STAT_COMP_METHOD) || !(st.valid & ZIP_STAT_COMP_SIZE) || !(st.valid & ZIP_STAT_SIZE))
        return false;
    return ZipExpands(st.comp_method);
}

ZipExtractResult ExtractZipAesEntry(::zip* archive, std::uint64_t index, const struct zip_stat& st,
                                    const std::vector<std::string>& passwords, foundation::BinaryFile& out,
                                    foundation::CopyStop* stop, std::size_t* used) {
    const AesEntry entry{CipherOf(st.encryption_method), st.comp_method, st.comp_size, st.size,
                         (st.valid & ZIP_STAT_CRC) ? st.crc : 0};
    RawEntry raw(archive, index);
    return ExtractAes(entry, passwords, raw, out, stop, used);
}

}  // namespace cvc::drivers
