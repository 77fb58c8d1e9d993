#include "drivers/zip_aes.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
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

class Inflater {
public:
    Inflater() { ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool Ready() const { return ready_; }
    z_stream& Stream() { return z_; }

private:
    z_stream z_{};
    bool ready_ = false;
};

// What the records say of an entry.
struct AesEntry {
    const nettle_cipher* cipher = nullptr;
    std::uint16_t method = 0;      // the compression under the encryption
    std::uint64_t storedSize = 0;  // salt, password check, data and authentication code
    std::uint64_t size = 0;        // the bytes the entry gives
    std::uint32_t crc = 0;         // 0 when the entry carries none
};

// `raw` gives the entry's stored bytes. Read to the byte, never past their
// end, they do not reach the checksum test the library makes there.
ZipExtractResult ExtractAes(const AesEntry& entry, std::string_view password, zip_file_t* raw,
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
    if (!aes.Start(*cipher, password, head.data(), head.data() + saltBytes)) return ZipFail(ZipFailure::WrongPassword, "");

    const bool deflated = entry.method == kDeflated;
    Inflater inflater;
    if (deflated && !inflater.Ready()) return ZipFail(ZipFailure::Damaged, "cannot start inflating");
    z_stream& z = inflater.Stream();
    std::vector<unsigned char> in(kChunk);
    std::vector<unsigned char> expanded(deflated ? kChunk : 0);
    ZipEntrySink sink(out, entry.size, stop);

    bool ended = !deflated;
    std::uint64_t left = entry.storedSize - saltBytes - kCheckBytes - kCodeBytes;
    while (left != 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
        if (!read(in.data(), n)) return ZipFail(ZipFailure::Damaged, "short read");
        left -= n;
        aes.Decrypt(in.data(), n);
        if (!deflated) {
            if (auto failed = sink.Emit(in.data(), n)) return *failed;
            continue;
        }
        // Bytes behind the end of the stream are only authenticated.
        if (ended) continue;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        for (;;) {
            z.next_out = expanded.data();
            z.avail_out = static_cast<uInt>(expanded.size());
            const uInt before = z.avail_in;
            const int rc = inflate(&z, Z_NO_FLUSH);
            const std::size_t produced = expanded.size() - z.avail_out;
            if (produced != 0)
                if (auto failed = sink.Emit(expanded.data(), produced)) return *failed;
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) return ZipFail(ZipFailure::Damaged, "Zlib error");
            // A full output buffer may leave more of a long match held back.
            if (z.avail_in == 0 && z.avail_out != 0) break;
            if (produced == 0 && z.avail_in == before) return ZipFail(ZipFailure::Damaged, "Zlib error");
        }
    }
    std::array<unsigned char, kCodeBytes> code{};
    if (!read(code.data(), code.size())) return ZipFail(ZipFailure::Damaged, "short read");
    if (!aes.Authentic(code.data())) return ZipFail(ZipFailure::Damaged, "the authentication code does not match");
    if (auto failed = sink.Shortfall(ended)) return *failed;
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
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && CipherOf(st.encryption_method) &&
           (st.valid & ZIP_STAT_COMP_METHOD) && (st.comp_method == kStored || st.comp_method == kDeflated) &&
           (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_SIZE);
}

ZipExtractResult ExtractZipAesEntry(::zip* archive, std::uint64_t index, const struct zip_stat& st,
                                    std::string_view password, foundation::BinaryFile& out,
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
    return ExtractAes(entry, password, raw, out, stop);
}

}  // namespace cvc::drivers
