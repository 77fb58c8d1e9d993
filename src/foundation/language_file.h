#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/binary_file.h"
#include "foundation/result.h"
#include "foundation/texts.h"

namespace cvc::foundation {

// Compiled language files (CVLF), versions 1 and 2. Texts come out as UTF-8:
// a file whose texts are valid UTF-8 is taken as it is, any other as
// Windows-1252 bytes.
inline constexpr std::string_view kLanguageMagic{"CVLF\x1A", 5};
inline constexpr std::size_t kLanguageHeaderV1Size = 25;
inline constexpr std::size_t kLanguageHeaderV2Size = 28;
inline constexpr std::size_t kLanguageIndexEntrySize = 12;
inline constexpr std::uint8_t kFooterMark = 99;
// The loaded count is a signed 16-bit number in the format's readers.
inline constexpr std::int64_t kMaxLanguageCount = 32767;

// What this program asks of a language file made for it.
inline constexpr std::string_view kLanguageProgramId = "CX";
inline constexpr std::uint8_t kLanguageProgramVersion = 9;

struct LanguageFileHeader {
    std::uint8_t version = 0;
    std::string programId;  // 2 bytes as stored
    std::uint8_t programVersion = 0;
    std::uint8_t method = 0;     // version 2 only
    std::int32_t crypt = 0;      // a byte in version 2
    std::int16_t random = 0;
    std::int32_t indexPos = 0;   // 1-based file position
    std::int32_t indexCount = 0;
    std::int32_t storedLength = 0;  // version 2 only
};

// The header at the start of `bytes` when its magic is right and it is whole;
// any version number is given back as it is.
std::optional<LanguageFileHeader> ReadLanguageHeader(std::string_view bytes);

// The whole file, read, deciphered and decoded into tables ready to install.
// Refused when the header is wrong or any part of the file does not fit.
Result<LanguageTables> ReadLanguageTables(std::string_view bytes);

// 0 when the file was read whole and is now the current language; 1 when it
// was refused for any reason, the current language left as it was.
int LoadLanguageFile(const std::filesystem::path& path);

// Status grades, without loading: 2 not a language file (or unreadable,
// truncated, or not decodable), 3 another format version, 5 not made for this
// program and key base, 0/10/11/20/21/30 a usable version 1 file by its
// footer, 200 a usable version 2 file. 1 to 9 are not usable.
int CheckLanguageFile(const std::filesystem::path& path);
int GradeLanguageFile(std::string_view bytes);
bool IsUsableLanguageGrade(int grade);

// The file was made for this program: "CX", version 9, and at least as many
// texts as the first key list and at most as many as the key base has keys.
// Always false while no key base is loaded.
bool CheckLanguageProgram(BinaryFile& file);
bool CheckLanguageProgram(const LanguageFileHeader& header);

struct LanguageInfo {
    std::string name;
    std::string author;
    std::string address;
    bool hasAddress = false;  // version 1 files carry one only in some footers
};

// Name, author and web address of a language file, each read, deciphered and
// decoded whole. A version 1 file without an address leaves `address` as the
// caller gave it. When the file is missing, not a language file or cannot be
// read whole, the three texts come back empty and the result is false.
bool GetLanguageInfo(const std::filesystem::path& path, std::string& name, std::string& author, std::string& address);
Result<LanguageInfo> ReadLanguageInfo(std::string_view bytes);

// Back to the built-in texts; 1 when nothing was loaded, else 0.
int UnloadLanguage();

// Stored text bytes shown by the program: kept when valid UTF-8, else read
// as Windows-1252.
std::string StoredTextToUtf8(std::string_view bytes);

}  // namespace cvc::foundation
