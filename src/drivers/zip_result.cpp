/*
 * Builds the results that ZIP extraction reports and holds the sink that decoded bytes pass
 * through. The ZipFail overloads lead to the one taking a string, which joins the failure's words
 * and the detail. Functions returning an optional give nothing when work may go on and a finished
 * failure otherwise, so callers can pass it straight up. A sink is fed through Emit, then asked
 * once for a Shortfall; the checksum is left for the caller to compare.
 */
#include "drivers/zip_result.h"

#include <zlib.h>

#include <cerrno>

#include "foundation/common.h"
#include "foundation/texts.h"

namespace cvc::drivers {

using foundation::GetLanguageText;

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// one is added. The return at the end covers values outside the enumeration.
std::string ZipFailureText(ZipFailure failure) {
    switch (failure) {
        case ZipFailure::None: return std::string();
        case ZipFailure::NotFound: return GetLanguageText("ZIP910");
        case ZipFailure::PasswordSkipped: return GetLanguageText("ZIP911");
        case ZipFailure::WrongPassword: return GetLanguageText("ZIP912");
        case ZipFailure::UnsupportedMethod: return GetLanguageText("ZIP913");
        case ZipFailure::Damaged: return GetLanguageText("ZIP914");
        case ZipFailure::WriteFailed: return GetLanguageText("ZIP915");
        case ZipFailure::Stopped: return GetLanguageText("ZIP916");
    }
    return std::string();
}

std::string ZipWhyText(ZipWhy why) {
    switch (why) {
        case ZipWhy::TooLong: return GetLanguageText("ZIP920");
        case ZipWhy::EndsEarly: return GetLanguageText("ZIP921");
        case ZipWhy::TooShort: return GetLanguageText("ZIP922");
        case ZipWhy::Checksum: return GetLanguageText("ZIP923");
        case ZipWhy::NoLocalHeader: return GetLanguageText("ZIP924");
        case ZipWhy::Zip64Field: return GetLanguageText("ZIP925");
        case ZipWhy::AesField: return GetLanguageText("ZIP926");
        case ZipWhy::AuthenticationCode: return GetLanguageText("ZIP927");
        case ZipWhy::TooShortForAes: return GetLanguageText("ZIP928");
        case ZipWhy::ShortRead: return GetLanguageText("ZIP929");
        case ZipWhy::InvalidData: return GetLanguageText("ZIP930");
        case ZipWhy::NoMemory: return GetLanguageText("ZIP931");
        case ZipWhy::DecoderStart: return GetLanguageText("ZIP932");
        case ZipWhy::HeaderCut: return GetLanguageText("ZIP933");
        case ZipWhy::BadProperties: return GetLanguageText("ZIP934");
        case ZipWhy::LiteralBits: return GetLanguageText("ZIP935");
        case ZipWhy::Dictionary: return GetLanguageText("ZIP936");
        case ZipWhy::Options: return GetLanguageText("ZIP937");
        case ZipWhy::OtherName: return GetLanguageText("ZIP938");
    }
    return std::string();
}

std::string ZipMethodName(std::uint16_t method) {
    // The methods of the format's description; names are the same in every
    // language.
    switch (method) {
        case 0: return "Store";
        case 1: return "Shrink";
        case 2:
        case 3:
        case 4:
        case 5: return "Reduce";
        case 6: return "Implode";
        case 7: return "Tokenize";
        case 8: return "Deflate";
        case 9: return "Deflate64";
        case 10: return "PKWARE DCL Implode";
        case 12: return "bzip2";
        case 14: return "LZMA";
        case 16: return "IBM z/OS CMPSC";
        case 18: return "IBM TERSE";
        case 19: return "IBM LZ77";
        case 20:
        case 93: return "Zstandard";
        case 94: return "MP3";
        case 95: return "XZ";
        case 96: return "JPEG";
        case 97: return "WavPack";
        case 98: return "PPMd";
        // A number without a name still reaches the user: 11 gives the text, a space and "11".
        default: return GetLanguageText("ZIP940") + " " + std::to_string(method);
    }
}

ZipExtractResult ZipFail(ZipFailure failure, const std::string& detail) {
    std::string text = ZipFailureText(failure);
    if (!detail.empty()) text += " (" + detail + ")";
    return ZipExtractResult{failure, text};
}

ZipExtractResult ZipFail(ZipFailure failure, ZipWhy why) { return ZipFail(failure, ZipWhyText(why)); }

// For method 8 the detail starts with "Deflate: ", and the whole of it lands in the brackets after
// the failure's words.
ZipExtractResult ZipFail(ZipFailure failure, std::uint16_t method, ZipWhy why) {
    return ZipFail(failure, ZipMethodName(method) + ": " + ZipWhyText(why));
}

ZipExtractResult ZipUnsupportedMethod(std::uint16_t method) {
    return ZipFail(ZipFailure::UnsupportedMethod, ZipMethodName(method));
}

ZipExtractResult ZipUnsupportedEncryption(std::uint16_t encryption) {
    // libzip's numbers: the header IDs of the strong encryption methods.
    std::string name;
    // Several IDs share one name. An unlisted ID is shown in decimal, so 0x6720 appears as 26400.
    switch (encryption) {
        case 0x6601: name = "DES"; break;
        case 0x6602:
        case 0x6702: name = "RC2"; break;
        case 0x6603:
        case 0x6609: name = "3DES"; break;
        case 0x660E:
        case 0x660F:
        case 0x6610: name = "AES"; break;
        case 0x6801: name = "RC4"; break;
        default: name = GetLanguageText("ZIP941") + " " + std::to_string(encryption);
    }
    return ZipFail(ZipFailure::UnsupportedMethod, name);
}

namespace {

// The output file refused a write; `errno` says why.
ZipExtractResult WriteFailure(const foundation::BinaryFile& out) {
    // Saved first, because building the text below may change errno. For the same reason this must
    // be called right after the write or truncation that failed.
    const int code = errno;
    ZipExtractResult result = ZipFail(ZipFailure::WriteFailed, foundation::SystemError(out.Path().string(), code).detail);
    result.code = code;
    return result;
}

}  // namespace

// Without the truncation, the tail of a longer first try would stay behind a shorter second one. A
// sink's count and checksum are not reset here, so the next try needs a new sink.
std::optional<ZipExtractResult> ZipRewind(foundation::BinaryFile& out, std::int64_t start) {
    out.Seek(start);
    if (out.Truncate(start)) return std::nullopt;
    return WriteFailure(out);
}

std::optional<ZipExtractResult> ZipEntrySink::Emit(const unsigned char* data, std::size_t n) {
    // written_ never passes size_, so the subtraction cannot underflow. A piece that does not fit
    // is refused whole: with size 100 and 90 written, 20 more bytes fail and none of them is
    // written.
    if (n > size_ - written_) return ZipFail(misfit_, ZipWhy::TooLong);
    if (!out_.Write(data, n)) return WriteFailure(out_);
    // crc32_z takes a size_t length, where crc32 takes only a uInt. The running value starts at 0,
    // which is also the checksum of an empty entry.
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, data, n));
    written_ += n;
    // Once the last byte is written the entry is complete, so a stop arriving then does not turn
    // it into a failure. A null stop_ means the copy cannot be stopped.
    if (stop_ && written_ != size_ && stop_->Stopped()) {
        ZipExtractResult result = ZipFail(ZipFailure::Stopped, "");
        result.code = ECANCELED;
        return result;
    }
    return std::nullopt;
}

// Only a missing byte count makes a failure; `ended` merely chooses its wording. Too many bytes
// need no test here, as Emit has refused them. Using misfit_ lets a short result count as a wrong
// password where the sink was set up that way.
std::optional<ZipExtractResult> ZipEntrySink::Shortfall(bool ended) const {
    if (!ended && written_ != size_) return ZipFail(misfit_, ZipWhy::EndsEarly);
    if (written_ != size_) return ZipFail(misfit_, ZipWhy::TooShort);
    return std::nullopt;
}

}  // namespace cvc::drivers
