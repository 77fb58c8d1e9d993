#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "compilers/compile_common.h"

namespace cvc::compilers {

// A language source (".LS") compiled into a compiled language file (CVLF)
// of version 1 or 2. The compile reports through `sink`, never asks anything,
// and leaves no partial output behind when it fails. The source's bytes are
// stored as they are.
CompileResult CompileLanguageSource(const std::filesystem::path& source, CompileSink& sink);

inline constexpr std::size_t kMaxLanguageEntries = 10000;
inline constexpr std::size_t kMaxLanguageTextLength = 32767;

// The CVLF layout, shared by the compiler and its tests.
struct CvlfHeader {
    std::uint8_t version = 2;
    std::string programId;  // exactly 2 bytes
    std::uint8_t programVersion = 0;
    std::uint8_t method = 0;
    std::int32_t crypt = 0;
    std::int16_t random = 0;
    std::int32_t indexPos = 0;
    std::int32_t indexCount = 0;
    std::uint8_t textXor = 0;
    std::int32_t storedLength = 0;
    std::uint8_t indexXor = 0;
};
std::string EncodeCvlfHeader(const CvlfHeader& header);

struct CvlfIndexEntry {
    std::string key;  // cut or blank-padded to 6 bytes when written
    std::int32_t pos = 0;
    std::int16_t len = 0;
};
std::string EncodeCvlfIndex(const std::vector<CvlfIndexEntry>& entries);

// The codec of a version 2 method number (1 RLE, 2 LZSS, 3 Huffman, 4 LZW);
// 0 and other numbers keep the bytes.
std::string EncodeWithMethod(std::string_view plain, std::uint8_t method);

}  // namespace cvc::compilers
