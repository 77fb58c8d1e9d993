#pragma once
// What the tests of the ZIP family's reader share: opening an archive,
// finding an entry, reading a run's summary and counting what it wrote, and
// an archive of ZIP64 records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "drivers/zip_directory.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

namespace cvc::testkit {

inline drivers::OpenOutcome Open(const std::filesystem::path& path, RecordingProgress* progress = nullptr) {
    RecordingProgress local;
    return drivers::OpenZIP(drivers::OpenRequest{path, progress ? progress : &local, nullptr});
}

inline std::size_t IndexOf(const drivers::OpenArchive& a, const std::string& name) {
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].Name == name) return i;
    ADD_FAILURE() << name;
    return a.entries.size();
}

// The line of a run's summary that says why `name` failed names `failure`,
// a reason of the program's own.
inline bool FailedWith(const drivers::ExtractSummary& s, const std::string& name, drivers::ZipFailure failure) {
    for (const auto& line : s.refusals)
        if (line.rfind(name + ": ", 0) == 0) return line.find(drivers::ZipFailureText(failure)) != std::string::npos;
    return false;
}

inline std::size_t FilesIn(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) ++n;
    return n;
}

// One stored entry "big/one.txt" holding "abc", its sizes in the ZIP64 extra
// field, found through the ZIP64 end record and its locator.
inline std::string Zip64Bytes() {
    ByteWriter w;
    const std::string name = "big/one.txt";
    auto extra = [&] { w.U16(1).U16(16).U64(3).U64(3); };
    w.U32(0x04034B50).U16(45).U16(0).U16(0).U32(0).U32(0x352441C2).U32(0xFFFFFFFF).U32(0xFFFFFFFF);
    w.U16(static_cast<std::uint16_t>(name.size())).U16(20).Text(name);
    extra();
    w.Text("abc");
    const std::uint64_t directory = w.Size();
    w.U32(0x02014B50).U16(45).U16(45).U16(0).U16(0).U32(0).U32(0x352441C2).U32(0xFFFFFFFF).U32(0xFFFFFFFF);
    w.U16(static_cast<std::uint16_t>(name.size())).U16(20).U16(0).U16(0).U16(0).U32(0).U32(0).Text(name);
    extra();
    const std::uint64_t end64 = w.Size();
    w.U32(0x06064B50).U64(44).U16(45).U16(45).U32(0).U32(0).U64(1).U64(1).U64(end64 - directory).U64(directory);
    w.U32(0x07064B50).U32(0).U64(end64).U32(1);
    w.U32(0x06054B50).U16(0).U16(0).U16(0xFFFF).U16(0xFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U16(0);
    return w.Bytes();
}

}  // namespace cvc::testkit
