#pragma once
// Archives of real ZIP writers made at test time, and what a run of "Extract
// all" says of their entries.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

namespace cvc::testkit {

// Bytes that deflate cannot shrink, so that the stored data crosses the
// same edges as the entry, and one long text that it shrinks a lot.
inline std::map<std::string, std::string> EdgeFiles() {
    std::map<std::string, std::string> files;
    std::uint32_t seed = 12345;
    for (const std::size_t size : {0, 1, 15, 16, 17, 4095, 4096, 4097, 65535, 65536, 65537, 131073}) {
        std::string data(size, '\0');
        for (char& c : data) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        files["noise" + std::to_string(size) + ".bin"] = std::move(data);
    }
    std::string text;
    while (text.size() < 300000) text += "The quick brown fox jumps over the lazy dog; 0123456789.\n";
    files["text.txt"] = text;
    return files;
}

// Text that shrinks to about a third: its compressed stream crosses the
// readers' buffers several times.
inline std::string Words(std::size_t size, std::uint32_t seed) {
    static const char* const kWords[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ", "foxtrot ", "golf ",
                                         "hotel ", "india ", "juliet ", "kilo ", "lima ", "mike ", "november\n"};
    std::string text;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        text += kWords[(seed >> 16) % std::size(kWords)];
    }
    text.resize(size);
    return text;
}

inline bool HasTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A raw deflate stream of `data`, ended by `flush`.
inline std::string RawDeflate(const std::string& data, int level = 9, int flush = Z_FINISH) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Runs `writer` (a shell command that takes the file names after it) in a
// folder beside `zip` that holds `files`, so that the archive names them
// without folders.
inline void WriteWith(const std::string& writer, const std::filesystem::path& zip,
                      const std::map<std::string, std::string>& files) {
    const auto in = zip.parent_path() / (zip.filename().string() + ".in");
    std::filesystem::create_directories(in);
    std::string names;
    for (const auto& [name, data] : files) {
        WriteFileBytes(in / name, data);
        names += " '" + name + "'";
    }
    const std::string command = "cd '" + in.string() + "' && " + writer + names + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// 7-Zip's archive of `files` with `options`, encrypted with the password
// "Secret" unless `password` says otherwise (empty: not encrypted).
inline void SevenZip(const std::filesystem::path& zip, const std::map<std::string, std::string>& files,
                     const std::string& options, const std::string& password = "Secret") {
    ASSERT_TRUE(HasTool("7z")) << "7z is missing";
    WriteWith("7z a -tzip " + (password.empty() ? "" : "'-p" + password + "' ") + options + " '" + zip.string() + "'",
              zip, files);
}

inline drivers::OpenOutcome OpenZipArchive(const std::filesystem::path& path) {
    RecordingProgress progress;
    return drivers::OpenZIP(drivers::OpenRequest{path, &progress, nullptr});
}

// The reason a run gives for `name`, the system's or the program's own,
// empty when it did not fail.
inline std::string FailureOf(const browser::ExtractSummary& s, const std::string& name) {
    for (const auto* lines : {&s.failures, &s.refusals})
        for (const auto& line : *lines)
            if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    return "";
}

// "Extract all" of `zip` into `target`, the prompter answering.
inline browser::ExtractSummary ExtractAll(const std::filesystem::path& zip, const std::filesystem::path& target,
                                          RecordingPrompter& prompter) {
    auto out = OpenZipArchive(zip);
    EXPECT_TRUE(out.ok());
    if (!out.ok()) return {};
    RecordingProgress progress;
    return browser::ExtractFolder(out.archive(), "", target, 0, progress, {}, &prompter);
}

}  // namespace cvc::testkit
