#pragma once
// An entry of a ZIP archive comes out through the direct reader or through
// libzip. Both must give the same bytes and refuse the same entries, or the
// way an entry is taken out would decide what the user gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <sys/mman.h>

#include "drivers/zip_archive.h"
#include "drivers/zip_bridge.h"
#include "drivers/zip_plain_reader.h"
#include "foundation/binary_file.h"
#include "testkit/byte_writer.h"

namespace cvc::testkit {

struct ZipReadOutcome {
    bool direct = false;  // the direct reader took the entry instead of leaving it to the library
    bool ok = false;
    std::string bytes;   // what came out, when ok
    std::string detail;  // why not
};

// Every entry of `zip` by name, as the direct reader gave it, each checked
// against what the library gives.
inline std::map<std::string, ZipReadOutcome> ReadZipBothWays(const std::filesystem::path& zip) {
    std::map<std::string, ZipReadOutcome> outcomes;
    auto listed = drivers::ListZip(zip, nullptr);
    if (!listed) {
        ADD_FAILURE() << zip << ": " << listed.error().detail;
        return outcomes;
    }
    const drivers::ZipDirectory& dir = listed.value();
    EXPECT_EQ(dir.places.size(), dir.records) << zip << ": the listing did not read the directory itself";
    auto plain = drivers::ZipPlainReader::Open(zip);
    auto library = drivers::ZipReader::Open(zip, dir.patches);
    if (!plain || !library) {
        ADD_FAILURE() << zip << ": cannot open both readers";
        return outcomes;
    }
    drivers::ZipPasswords passwords;
    // Each entry is written to a file in memory, then read back.
    struct Written {
        bool ok = false;
        std::string detail;
        std::string bytes;
    };
    auto write = [](const auto& extract) {
        foundation::BinaryFile out = foundation::BinaryFile::Adopt(memfd_create("entry", MFD_CLOEXEC), "entry", true);
        EXPECT_TRUE(out.IsOpen());
        Written w;
        const drivers::ZipExtractResult result = extract(out);
        w.ok = result.ok();
        w.detail = result.detail;
        if (w.ok) {
            auto bytes = out.ReadRange(0, out.Size());
            EXPECT_TRUE(bytes.ok());
            if (bytes.ok()) w.bytes = std::move(bytes.value());
        }
        return w;
    };
    for (const auto& entry : dir.entries) {
        SCOPED_TRACE(entry.Name);
        const auto index = static_cast<std::uint64_t>(entry.Offset);
        const drivers::ZipListedEntry record{&entry.Name, entry.Utf8, dir.places.at(index)};
        ZipReadOutcome outcome;
        Written direct = write([&](foundation::BinaryFile& out) {
            auto result = plain->ExtractTo(record, out);
            outcome.direct = result.has_value();
            return result ? *result : library->ExtractTo(index, out, passwords, nullptr, &record);
        });
        const Written viaLibrary = write([&](foundation::BinaryFile& out) {
            return library->ExtractTo(index, out, passwords, nullptr, &record);
        });
        EXPECT_EQ(direct.ok, viaLibrary.ok) << "direct reader: " << direct.detail << "; library: " << viaLibrary.detail;
        EXPECT_TRUE(direct.bytes == viaLibrary.bytes)
            << "the readers give different bytes: " << direct.bytes.size() << " against " << viaLibrary.bytes.size();
        outcome.ok = direct.ok;
        outcome.detail = direct.detail;
        outcome.bytes = std::move(direct.bytes);
        EXPECT_TRUE(outcomes.emplace(entry.Name, std::move(outcome)).second) << "two entries of one name";
    }
    return outcomes;
}

}  // namespace cvc::testkit
