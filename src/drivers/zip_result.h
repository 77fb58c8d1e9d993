#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/binary_file.h"
#include "foundation/block_copy.h"

namespace cvc::drivers {

// Why one entry could not be taken out of a ZIP archive.
enum class ZipFailure {
    None,
    NotFound,           // no such record, or not the one listed
    PasswordSkipped,    // encrypted, and the user gave no password for this request
    WrongPassword,      // the password given does not decrypt the entry
    UnsupportedMethod,  // a compression or encryption method the program cannot decode
    Damaged,            // the entry's data cannot be read back intact
    WriteFailed,        // the output file could not be written
    Stopped,            // the stop button ended the copy
};

// What the program found wrong with an entry, told in brackets after the
// failure.
enum class ZipWhy {
    TooLong,           // more bytes than the directory says
    EndsEarly,         // the compressed stream stops before its end
    TooShort,          // fewer bytes than the directory says
    Checksum,          // the CRC does not match
    NoLocalHeader,     // followed by the offset
    Zip64Field,        // the ZIP64 field lacks what the record leaves to it
    AesField,          // AES without a usable AES field
    AuthenticationCode,
    TooShortForAes,    // no room for the salt, the password check and the code
    ShortRead,         // the stored bytes cannot be read whole
    InvalidData,       // the decoder refuses the stream
    NoMemory,
    DecoderStart,
    HeaderCut,
    BadProperties,
    LiteralBits,       // LZMA with lc + lp > 4
    Dictionary,        // an LZMA dictionary past what the program allocates
    Options,           // options the decoder does not take
    OtherName,         // the record now holds another entry
};

struct ZipExtractResult {
    ZipFailure failure = ZipFailure::None;
    std::string detail;
    int code = 0;  // the system's errno when writing failed
    bool ok() const { return failure == ZipFailure::None; }
};

// Why an entry failed, in words of the user's language.
std::string ZipFailureText(ZipFailure failure);
std::string ZipWhyText(ZipWhy why);

// The name of a compression method ("LZMA", "Deflate64"), or "method" and
// its number when it has none.
std::string ZipMethodName(std::uint16_t method);

// A failure with its words, and the detail in brackets when there is one.
ZipExtractResult ZipFail(ZipFailure failure, const std::string& detail);
ZipExtractResult ZipFail(ZipFailure failure, ZipWhy why);
// A failure of one decoder: its method named, then what went wrong.
ZipExtractResult ZipFail(ZipFailure failure, std::uint16_t method, ZipWhy why);
// A compression method, or an encryption method of libzip's numbering,
// that nothing here decodes.
ZipExtractResult ZipUnsupportedMethod(std::uint16_t method);
ZipExtractResult ZipUnsupportedEncryption(std::uint16_t encryption);

// Empties `out` back to `start`, for another try at the same entry.
std::optional<ZipExtractResult> ZipRewind(foundation::BinaryFile& out, std::int64_t start);

// Where an entry's bytes go as they are decoded: the output file, its
// checksum and its count, which may never pass the size the directory says,
// so that a lying directory cannot fill the disk before the sizes are
// compared. Stop is asked after each piece but the last. Bytes that do not
// fit the size are `misfit`: damaged data, or a wrong password where a wrong
// one decodes to bytes of any length.
class ZipEntrySink {
public:
    ZipEntrySink(foundation::BinaryFile& out, std::uint64_t size, foundation::CopyStop* stop,
                 ZipFailure misfit = ZipFailure::Damaged)
        : out_(out), size_(size), stop_(stop), misfit_(misfit) {}
    // Writes `n` bytes; a failure when they are too many, cannot be written
    // or the user stopped.
    std::optional<ZipExtractResult> Emit(const unsigned char* data, std::size_t n);
    // Why the entry is not whole once its data is used up: `ended` tells
    // whether a compressed stream reached its end (a stream that lacks its
    // last block but gave every byte is taken, as the library takes it).
    std::optional<ZipExtractResult> Shortfall(bool ended) const;
    std::uint32_t Crc() const { return crc_; }
    std::uint64_t Written() const { return written_; }

private:
    foundation::BinaryFile& out_;
    std::uint64_t size_;
    foundation::CopyStop* stop_;
    ZipFailure misfit_;
    std::uint64_t written_ = 0;
    std::uint32_t crc_ = 0;
};

}  // namespace cvc::drivers
