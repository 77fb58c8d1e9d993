#include "drivers/zip_result.h"

#include <zlib.h>

#include <cerrno>

#include "foundation/common.h"

namespace cvc::drivers {

std::string ZipFailureText(ZipFailure failure) {
    switch (failure) {
        case ZipFailure::None: return std::string();
        case ZipFailure::NotFound: return "the entry is not in the archive as it was listed";
        case ZipFailure::PasswordSkipped: return "the entry is encrypted and no password was given";
        case ZipFailure::WrongPassword: return "wrong password";
        case ZipFailure::UnsupportedMethod: return "compression or encryption method not supported";
        case ZipFailure::Damaged: return "damaged data";
        case ZipFailure::WriteFailed: return "cannot write the file";
        case ZipFailure::Stopped: return "stopped";
    }
    return std::string();
}

ZipExtractResult ZipFail(ZipFailure failure, const std::string& detail) {
    std::string text = ZipFailureText(failure);
    if (!detail.empty()) text += " (" + detail + ")";
    return ZipExtractResult{failure, text};
}

std::optional<ZipExtractResult> ZipEntrySink::Emit(const unsigned char* data, std::size_t n) {
    if (n > size_ - written_) return ZipFail(misfit_, "the entry holds more bytes than its directory says");
    if (!out_.Write(data, n)) {
        const int code = errno;
        ZipExtractResult result = ZipFail(ZipFailure::WriteFailed, foundation::SystemError(out_.Path().string(), code).detail);
        result.code = code;
        return result;
    }
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, data, n));
    written_ += n;
    if (stop_ && written_ != size_ && stop_->Stopped()) {
        ZipExtractResult result = ZipFail(ZipFailure::Stopped, "");
        result.code = ECANCELED;
        return result;
    }
    return std::nullopt;
}

std::optional<ZipExtractResult> ZipEntrySink::Shortfall(bool ended) const {
    if (!ended && written_ != size_) return ZipFail(misfit_, "the compressed data ends early");
    if (written_ != size_) return ZipFail(misfit_, "short entry");
    return std::nullopt;
}

}  // namespace cvc::drivers
