// Plain entries (stored or deflated, not encrypted) are taken out by reading
// the file directly; these tests hold that reader to what libzip gives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "drivers/zip_readers.h"
#include "zip_tools.h"

using cvc::browser::ExtractFolder;
using cvc::drivers::OpenRequest;
using cvc::drivers::OpenZIP;
using cvc::testkit::ByteWriter;
using cvc::testkit::HasTool;
using cvc::testkit::RawDeflate;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::ReadZipBothWays;
using cvc::testkit::RecordingProgress;
using cvc::testkit::TempFolder;
using cvc::testkit::WriteFileBytes;

namespace {

// A line of text repeated: deflate turns it into long matches, as it does
// with padded textures and disk images.
std::string RepeatedText(std::size_t n) {
    static const std::string line = "The quick brown fox jumps over the lazy dog; 0123456789.\n";
    std::string s;
    s.reserve(n + line.size());
    while (s.size() < n) s += line;
    s.resize(n);
    return s;
}

std::uint32_t Crc(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// One entry as the archive stores it, whatever its data: the record's
// figures need not agree with the payload.
struct Stored {
    std::string name;
    std::uint16_t method = 8;
    std::string payload;   // the compressed bytes, as many as the record says
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    bool descriptor = false;     // sizes and checksum only in the directory and a data descriptor
    std::string localExtra = {};  // an extra area in the local header alone
};

Stored Deflated(std::string name, const std::string& data, std::string payload) {
    return Stored{std::move(name), 8, std::move(payload), Crc(data), static_cast<std::uint32_t>(data.size())};
}

std::string Archive(const std::vector<Stored>& entries) {
    ByteWriter w, directory;
    for (const Stored& e : entries) {
        const auto at = static_cast<std::uint32_t>(w.Size());
        const std::uint16_t flags = e.descriptor ? 0x0008 : 0;
        const auto csize = static_cast<std::uint32_t>(e.payload.size());
        w.U32(0x04034B50).U16(20).U16(flags).U16(e.method).U32(0);
        if (e.descriptor) w.U32(0).U32(0).U32(0);
        else w.U32(e.crc).U32(csize).U32(e.size);
        w.U16(static_cast<std::uint16_t>(e.name.size())).U16(static_cast<std::uint16_t>(e.localExtra.size()));
        w.Text(e.name).Text(e.localExtra).Text(e.payload);
        if (e.descriptor) w.U32(0x08074B50).U32(e.crc).U32(csize).U32(e.size);
        directory.U32(0x02014B50).U16(20).U16(20).U16(flags).U16(e.method).U32(0).U32(e.crc).U32(csize).U32(e.size);
        directory.U16(static_cast<std::uint16_t>(e.name.size())).U16(0).U16(0).U16(0).U16(0).U32(0).U32(at);
        directory.Text(e.name);
    }
    const auto directoryAt = static_cast<std::uint32_t>(w.Size());
    const auto n = static_cast<std::uint16_t>(entries.size());
    w.Text(directory.Bytes());
    w.U32(0x06054B50).U16(0).U16(0).U16(n).U16(n).U32(static_cast<std::uint32_t>(directory.Size())).U32(directoryAt).U16(0);
    return w.Bytes();
}

}  // namespace

// Zero-filled and repeated-text files a few bytes either side of every
// 64 KiB up to 1 MiB, as Info-ZIP's zip (stored, fastest with data
// descriptors, best) and Python (zlib's default level) write them: inflating such an entry often fills the output buffer in the
// middle of a long match with its input used up, and the rest of the entry
// is still to come. Every entry comes out whole, through the extraction the
// user runs and through both readers.
TEST(ZipDirectReader, EntriesAroundEvery64KiBEdgeComeOutWhole) {
    TempFolder dir;
    std::map<std::string, std::string> files;
    for (std::size_t k = 1; k <= 16; ++k) {
        for (const long delta : {-1L, 1L, 11L, 200L}) {
            const auto size = static_cast<std::size_t>(static_cast<long>(k * 65536) + delta);
            files["zeros" + std::to_string(size) + ".bin"] = std::string(size, '\0');
            files["text" + std::to_string(size) + ".txt"] = RepeatedText(size);
        }
    }
    std::filesystem::create_directories(dir / "in");
    for (const auto& [name, data] : files) WriteFileBytes(dir / "in" / name, data);
    const std::string in = (dir / "in").string();
    const std::string python =
        "import os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=int(sys.argv[2])) as z:\n"
        "    for f in sorted(os.listdir('.')): z.write(f)\n";
    WriteFileBytes(dir / "write.py", python);
    struct Writer {
        const char* archive;
        const char* tool;
        std::string command;
        bool extractAll = false;  // also through the extraction the user runs
    };
    const std::vector<Writer> writers = {
        {"stored.zip", "zip", "zip -q -0 ../stored.zip *"},
        {"descriptors.zip", "zip", "zip -q -1 -fd ../descriptors.zip *"},
        {"zip9.zip", "zip", "zip -q -9 ../zip9.zip *", true},
        {"python.zip", "python3", "python3 ../write.py ../python.zip 6"},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.archive);
        ASSERT_TRUE(HasTool(writer.tool)) << writer.tool << " is missing";
        ASSERT_EQ(std::system(("cd '" + in + "' && " + writer.command).c_str()), 0);
        const auto archive = dir / writer.archive;

        auto outcomes = ReadZipBothWays(archive);
        ASSERT_EQ(outcomes.size(), files.size());
        for (const auto& [name, data] : files) {
            const auto& got = outcomes[name];
            EXPECT_TRUE(got.direct) << name << " was left to the library";
            EXPECT_TRUE(got.ok) << name << ": " << got.detail;
            if (got.ok) {
                EXPECT_TRUE(got.bytes == data) << name << ": " << got.bytes.size() << " bytes";
            }
        }
        if (!writer.extractAll) continue;
        RecordingProgress progress;
        auto opened = OpenZIP(OpenRequest{archive, &progress, nullptr});
        ASSERT_TRUE(opened.ok()) << opened.refusal().message.reason;
        const auto target = dir / "out";
        auto report = ExtractFolder(opened.archive(), "", target, 0, progress);
        EXPECT_EQ(report.failed, 0u) << (report.failures.empty() ? "" : report.failures[0]);
        EXPECT_EQ(report.files, files.size());
        for (const auto& [name, data] : files) {
            std::error_code error;
            EXPECT_EQ(std::filesystem::file_size(target / name, error), data.size()) << name;
        }
    }
}

// The ways a stream can end early or late, and the figures of its record
// disagree with it: the direct reader takes each entry itself and takes or
// refuses it as the library does, so the user gets the same whichever
// reader an extraction goes through.
TEST(ZipDirectReader, StreamsThatEndEarlyOrLateAsTheLibraryTakesThem) {
    const std::string data = RepeatedText(70000) + std::string(70000, '\0');
    const std::string stream = RawDeflate(data, 9);
    const std::string small = "a small entry, a small entry";
    const std::string noise = [] {
        std::string s;
        for (std::uint32_t i = 0, x = 7; i < 70000; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            s += static_cast<char>(x);
        }
        return s;
    }();
    auto stored = [](std::string name, const std::string& bytes) {
        return Stored{std::move(name), 0, bytes, Crc(bytes), static_cast<std::uint32_t>(bytes.size())};
    };
    auto withSize = [](Stored e, std::uint32_t size) {
        e.size = size;
        return e;
    };
    auto withCrc = [](Stored e, std::uint32_t crc) {
        e.crc = crc;
        return e;
    };
    auto withDescriptor = [](Stored e) {
        e.descriptor = true;
        return e;
    };
    auto withLocalExtra = [](Stored e, std::size_t n) {
        e.localExtra = ByteWriter().U16(0x5455).U16(static_cast<std::uint16_t>(n - 4)).Fill(n - 4, 1).Bytes();
        return e;
    };
    // The first read takes the local header and a small entry's data at
    // once: these stored entries, of 10-byte names, end just before, at and
    // after its end.
    auto edge = [&](std::size_t past) { return noise.substr(0, 65536 - 30 - 10 - 1 + past); };
    struct Case {
        Stored entry;
        std::optional<std::string> expected;  // nothing: refused
    };
    const std::vector<Case> cases = {
        {Deflated("whole.bin", data, stream), data},
        {Deflated("trailing.bin", data, stream + "bytes after the stream's end"), data},
        {Deflated("unfinished.bin", data, RawDeflate(data, 9, Z_SYNC_FLUSH)), data},
        {Deflated("cut.bin", data, stream.substr(0, stream.size() / 2)), std::nullopt},
        {withSize(Deflated("said-shorter.bin", data, stream), static_cast<std::uint32_t>(data.size() - 1)),
         std::nullopt},
        {withSize(Deflated("said-longer.bin", data, stream), static_cast<std::uint32_t>(data.size() + 1)),
         std::nullopt},
        {withCrc(Deflated("other-checksum.bin", data, stream), Crc(data) ^ 1), std::nullopt},
        {Deflated("not-deflate.bin", data, noise), std::nullopt},
        {withDescriptor(Deflated("descriptor.bin", data, stream)), data},
        {withDescriptor(stored("stored-descriptor.bin", small)), small},
        {withLocalExtra(Deflated("long-local-extra.bin", small, RawDeflate(small, 6)), 300), small},
        {withLocalExtra(stored("long-local-extra.raw", noise), 300), noise},
        {stored("edge-1.raw", edge(0)), edge(0)},
        {stored("edge+0.raw", edge(1)), edge(1)},
        {stored("edge+1.raw", edge(2)), edge(2)},
        {stored("empty.raw", ""), std::string()},
        {withCrc(stored("empty-with-checksum.raw", ""), 1), std::nullopt},
    };
    std::vector<Stored> entries;
    for (const Case& c : cases) entries.push_back(c.entry);
    TempFolder dir;
    WriteFileBytes(dir / "ends.zip", Archive(entries));
    auto outcomes = ReadZipBothWays(dir / "ends.zip");
    ASSERT_EQ(outcomes.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name);
        const auto& got = outcomes[c.entry.name];
        EXPECT_TRUE(got.direct);
        EXPECT_EQ(got.ok, c.expected.has_value()) << got.detail;
        if (got.ok && c.expected) {
            EXPECT_TRUE(got.bytes == *c.expected) << got.bytes.size() << " bytes";
        } else if (!got.ok) {
            EXPECT_EQ(got.detail.rfind(cvc::drivers::ZipFailureText(cvc::drivers::ZipFailure::Damaged), 0), 0u) << got.detail;
        }
    }
}
