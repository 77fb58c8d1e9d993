/*
 * Takes single entries out of a ZIP archive by positioned reads on its own descriptor. ExtractTo
 * compares the listing with the local header and returns nothing while it can still decline; once
 * it calls Copy the result is final, because bytes may have been written. Copy passes the data,
 * directly or through inflate, to a sink that counts and checksums it. The buffers and the inflate
 * state are reused from call to call, so one reader serves one extraction at a time.
 */
#include "drivers/zip_plain_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drivers/zip_directory.h"
#include "foundation/common.h"

namespace cvc::drivers {

// inflateEnd may run only on a stream that inflateInit2 has set up; ready records that, so a
// reader that met only stored entries has nothing to end.
struct ZipPlainReader::Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

namespace {

constexpr std::size_t kPlainChunk = 64 * 1024;
constexpr std::size_t kLocalBytes = 30;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// Joins two little-endian bytes whatever the host's byte order or the address's alignment: 34 12
// gives 0x1234.
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::unique_ptr<ZipPlainReader> ZipPlainReader::Open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // pread and the bounds checks against st_size need a regular file, so a pipe or a directory is
    // turned down.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ZipPlainReader>(new ZipPlainReader(fd, static_cast<std::uint64_t>(st.st_size)));
}

ZipPlainReader::ZipPlainReader(int fd, std::uint64_t size)
    : fd_(fd), size_(size), in_(kPlainChunk), out_(kPlainChunk), inflater_(std::make_unique<Inflater>()) {}

ZipPlainReader::~ZipPlainReader() { ::close(fd_); }

// Loops because pread may return fewer bytes than asked. The result is below `length` only at the
// end of the file or on an error, so callers compare the count.
std::size_t ZipPlainReader::ReadAt(std::uint64_t at, unsigned char* out, std::size_t length) const {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<ZipExtractResult> ZipPlainReader::ExtractTo(const ZipListedEntry& listed, foundation::BinaryFile& out,
                                                         foundation::CopyStop* stop) {
    const ZipRecordPlace& place = listed.place;
    // Stored data is copied byte for byte, so its two sizes must agree.
    if (!listed.name || place.fault != ZipRecordFault::None || place.localHeader == ZipRecordPlace::kUnknown ||
        (place.flags & kEncryptedFlag) != 0 || (place.method != kStored && place.method != kDeflated) ||
        (place.method == kStored && place.compressedSize != place.size))
        return std::nullopt;
    // Compared by subtraction, so that a huge offset cannot wrap round; the first test keeps the
    // difference from underflowing.
    if (place.localHeader > size_ || size_ - place.localHeader < kLocalBytes) return std::nullopt;
    // One read for the header and, when the entry is small, all its data.
    // The local extra area is often a little longer than the record's
    // (Info-ZIP adds access times and owners there).
    const std::uint64_t guess = kLocalBytes + place.headBytes + 64 + place.compressedSize;
    // With headBytes 20 and 1000 bytes of data this asks for 30 + 20 + 64 + 1000 = 1114 bytes.
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>({guess, in_.size(), size_ - place.localHeader}));
    std::size_t held = ReadAt(place.localHeader, in_.data(), want);
    if (held < kLocalBytes || std::memcmp(in_.data(), "PK\3\4", 4) != 0) return std::nullopt;
    const std::size_t nameLength = Le16(in_.data() + 26);
    // The local lengths, not the directory's, say where the data begins: a name of 8 and an extra
    // area of 28 bytes put it 66 bytes in.
    const std::size_t head = kLocalBytes + nameLength + Le16(in_.data() + 28);
    const std::uint64_t dataAt = place.localHeader + head;
    if (dataAt > size_ || size_ - dataAt < place.compressedSize) return std::nullopt;
    // The local name is longer than the first read allowed for. The second read ends with the
    // name, so `ready` becomes 0 below and Copy reads the data itself.
    if (held < kLocalBytes + nameLength) {
        if (in_.size() < kLocalBytes + nameLength) in_.resize(kLocalBytes + nameLength);
        held = ReadAt(place.localHeader, in_.data(), kLocalBytes + nameLength);
        if (held < kLocalBytes + nameLength) return std::nullopt;
    }
    // The local header names the entry too; when it disagrees with the
    // listing the library judges the entry by its directory record.
    const std::string_view stored(reinterpret_cast<const char*>(in_.data() + kLocalBytes), nameLength);
    if (place.nameConverted ? ZipCrc32(foundation::CutAtNul(stored)) != place.storedNameCrc
                           : foundation::StoredEntryName(stored) != *listed.name)
        return std::nullopt;
    // Of 1114 bytes held with a head of 66, 1048 follow the header and 1000 belong to the entry.
    const std::size_t ready =
        held > head ? static_cast<std::size_t>(std::min<std::uint64_t>(held - head, place.compressedSize)) : 0;
    return Copy(place, dataAt, head, ready, out, stop);
}

// The data's first `ready` bytes already lie in in_ at `from`.
ZipExtractResult ZipPlainReader::Copy(const ZipRecordPlace& place, std::uint64_t dataAt, std::size_t from,
                                      std::size_t ready, foundation::BinaryFile& out, foundation::CopyStop* stop) {
    const bool deflated = place.method == kDeflated;
    z_stream& z = inflater_->stream;
    if (deflated) {
        if (!inflater_->ready) {
            // Negative window bits select raw deflate, without zlib's header and trailer, as ZIP
            // stores it.
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                return ZipFail(ZipFailure::Damaged, kDeflated, ZipWhy::DecoderStart);
            inflater_->ready = true;
        } else if (inflateReset(&z) != Z_OK) {
            return ZipFail(ZipFailure::Damaged, kDeflated, ZipWhy::DecoderStart);
        }
    }
    // chunk and chunkLength mark the unused part of in_; next and left mark the data still to be
    // read from the file.
    std::size_t chunk = 0;
    std::size_t chunkLength = 0;
    std::uint64_t next = dataAt;
    std::uint64_t left = place.compressedSize;
    if (ready != 0) {
        chunk = from;
        chunkLength = ready;
        next += ready;
        left -= ready;
    }
    ZipEntrySink sink(out, place.size, stop);
    // Stored data has no end mark, so when it falls short Shortfall reports too few bytes rather
    // than a cut stream.
    bool ended = !deflated;
    for (;;) {
        // Refilled only once the chunk is used up, since the read overwrites in_ from its start.
        if (chunkLength == 0 && left != 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in_.size()));
            if (ReadAt(next, in_.data(), n) != n) return ZipFail(ZipFailure::Damaged, ZipWhy::ShortRead);
            chunk = 0;
            chunkLength = n;
            next += n;
            left -= n;
        }
        if (!deflated) {
            if (chunkLength == 0) break;
            if (auto failed = sink.Emit(in_.data() + chunk, chunkLength)) return *failed;
            chunkLength = 0;
            continue;
        }
        // Once the input is used up, inflate is still called: when the
        // output buffer filled in the middle of a long match, zlib holds the
        // rest of it, and the stream's end may lie behind it.
        z.next_in = in_.data() + chunk;
        z.avail_in = static_cast<uInt>(chunkLength);
        z.next_out = out_.data();
        z.avail_out = static_cast<uInt>(out_.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t consumed = chunkLength - z.avail_in;
        const std::size_t produced = out_.size() - z.avail_out;
        chunk += consumed;
        chunkLength -= consumed;
        // Written before rc is judged, because the call that returns Z_STREAM_END may also deliver
        // the last bytes.
        if (produced != 0)
            if (auto failed = sink.Emit(out_.data(), produced)) return *failed;
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        // Z_BUF_ERROR only means that this call could make no progress; the test below decides
        // what follows from it.
        if (rc != Z_OK && rc != Z_BUF_ERROR) return ZipFail(ZipFailure::Damaged, kDeflated, ZipWhy::InvalidData);
        // Without progress the loop would never end. Unused input then counts as invalid data;
        // with no input left the stream was cut, and `ended` stays false.
        if (consumed == 0 && produced == 0) {
            if (chunkLength != 0) return ZipFail(ZipFailure::Damaged, kDeflated, ZipWhy::InvalidData);
            if (left == 0) break;
        }
    }
    if (auto failed = sink.Shortfall(ended)) return *failed;
    if (sink.Crc() != place.crc) return ZipFail(ZipFailure::Damaged, ZipWhy::Checksum);
    return ZipExtractResult{};
}

}  // namespace cvc::drivers
