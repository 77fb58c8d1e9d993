#pragma once
// ZIP archives for tests, written through libzip and then patched byte by
// byte where the library will not write what a test needs (two entries of
// one name, the UTF-8 flag on a name).
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/byte_writer.h"

namespace cvc::testkit {

struct ZipItem {
    ZipItem(std::string n, std::string d, zip_uint16_t e = ZIP_EM_NONE, std::string p = "")
        : name(std::move(n)), data(std::move(d)), encryption(e), password(std::move(p)) {}
    std::string name;
    std::string data;  // ignored for folder records (names ending in "/")
    zip_uint16_t encryption;
    std::string password;
};

inline void WriteZip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& item : items) {
        if (item.name.back() == '/') {
            ASSERT_GE(zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_RAW), 0);
            continue;
        }
        zip_source_t* src = zip_source_buffer(za, item.data.data(), item.data.size(), 0);
        zip_int64_t idx = zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(idx, 0) << item.name;
        if (item.encryption != ZIP_EM_NONE) {
            ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), item.encryption,
                                              item.password.c_str()),
                      0);
        }
    }
    ASSERT_EQ(zip_close(za), 0);
}

// Replaces both occurrences of `from` (its local header and its directory
// record) by `to`, of the same length: names the library will not write
// twice are written apart, then made equal.
inline void PatchBytes(const std::filesystem::path& path, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = ReadFileBytes(path);
    std::size_t found = 0;
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, to.size(), to);
        ++found;
    }
    ASSERT_EQ(found, 2u) << from;
    WriteFileBytes(path, bytes);
}

// Sets general purpose bit 11 (the name is UTF-8) in both headers of `name`.
inline void MarkUtf8(const std::filesystem::path& path, const std::string& name) {
    std::string bytes = ReadFileBytes(path);
    auto u16 = [&](std::size_t p) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[p]) |
                                        static_cast<unsigned char>(bytes[p + 1]) << 8);
    };
    struct Header {
        const char* magic;
        std::size_t flags, nameLength, nameAt;
    };
    std::size_t marked = 0;
    for (const Header& h : {Header{"PK\3\4", 6, 26, 30}, Header{"PK\1\2", 8, 28, 46}}) {
        for (auto at = bytes.find(h.magic); at != std::string::npos; at = bytes.find(h.magic, at + 4)) {
            if (u16(at + h.nameLength) != name.size() || bytes.compare(at + h.nameAt, name.size(), name) != 0) continue;
            bytes[at + h.flags + 1] = static_cast<char>(bytes[at + h.flags + 1] | 0x08);
            ++marked;
        }
    }
    ASSERT_EQ(marked, 2u) << name;
    WriteFileBytes(path, bytes);
}

}  // namespace cvc::testkit
