#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace cvc::compilers {

// Compiled HTML templates (CVTP): header, information block, five descriptive
// strings, then the parts. The template compiler writes them; the HTML list
// export reads them through ReadCvtp, which needs only the foundation.
inline constexpr std::string_view kCvtpMagic{"CVTP\x1A", 5};
inline constexpr std::uint8_t kCvtpKind = 1;
inline constexpr std::uint8_t kCvtpFormatVersion = 1;
inline constexpr std::size_t kCvtpPartRecordSize = 12;
inline constexpr std::size_t kMaxCvtpIncludes = 100;

struct CvtpInfo {
    std::uint8_t cvcVersion = 0;
    std::uint8_t cvcAttribs = 0;
    std::uint8_t crypt = 0;  // key number of the strings, 0 = plain
    std::string name, version, author, email, url;
};

struct CvtpPartRecord {
    std::string id;  // "PV", "HD", "HR", "VR", "FT", "FR", "IM"
    std::int32_t storedSize = 0;
    std::int32_t originalSize = 0;
    std::uint8_t method = 0;
};

// Writer side. The strings are stored as given (enciphered with the key of
// `crypt` when it is not 0); a string over 255 bytes is refused.
foundation::Result<std::string> EncodeCvtpHead(const CvtpInfo& info, std::int32_t partCount);
std::string EncodeCvtpPartRecord(const CvtpPartRecord& record);

struct CvtpPart {
    CvtpPartRecord record;
    std::string stored;  // StoredSize bytes as they lie in the file
};

struct CvtpTemplate {
    std::uint8_t kind = 0;
    std::uint8_t formatVersion = 0;
    CvtpInfo info;  // strings deciphered and turned into UTF-8 for display
    std::vector<CvtpPart> parts;
};

// Reads a whole compiled template. Refused when the magic (unless
// `checkMagic` is false: the HTML list takes any file of format version 1) or
// the format version is wrong, or a string or part passes the end of the bytes.
foundation::Result<CvtpTemplate> ReadCvtp(std::string_view bytes, bool checkMagic = true);
foundation::Result<CvtpTemplate> ReadCvtpFile(const std::filesystem::path& path, bool checkMagic = true);

// The text of an "HD", "HR", "VR", "FT" or "FR" part, decoded by its method.
foundation::Result<std::string> DecodeCvtpText(const CvtpPart& part);

// An "IM" part: the include file's name as the manifest gave it, and its bytes.
struct CvtpInclude {
    std::string name;
    std::string bytes;
};
foundation::Result<CvtpInclude> SplitCvtpInclude(const CvtpPart& part);

}  // namespace cvc::compilers
