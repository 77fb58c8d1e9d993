// Compression methods beside deflate, as Python's zipfile and 7-Zip write
// them without encryption, and what the user is told of the entries that do
// not come out.
#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drivers/zip_archive.h"
#include "drivers/zip_result.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/recording_prompter.h"
#include "zip_tools.h"

using cvc::testkit::EdgeFiles;
using cvc::testkit::ExtractAll;
using cvc::testkit::FailureOf;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::SevenZip;
using cvc::testkit::TempFolder;
using cvc::testkit::Words;
using cvc::testkit::WriteFileBytes;

namespace {

// Python's zipfile archive of `files`, compressed with `method` (a name of
// the module: ZIP_LZMA, ZIP_BZIP2).
void PythonZip(const std::filesystem::path& zip, const std::map<std::string, std::string>& files,
               const std::string& method) {
    // An ASSERT leaves only the function it stands in, here this helper, so the calling test goes
    // on without an archive; its own check of the listing has to stop it.
    ASSERT_TRUE(cvc::testkit::HasTool("python3")) << "python3 is missing";
    // The script takes the archive's path as its first argument and every later one as a file to
    // add, so the command below must end with that path. Sorting the names fixes the entry order
    // whatever order they are passed in.
    const std::string script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w', compression=zipfile." + method + ") as z:\n"
                               "    for name in sorted(sys.argv[2:]):\n"
                               "        z.write(name)\n";
    // The script's name is the archive's with .py added, so archives written to one folder never
    // share a script.
    WriteFileBytes(zip.string() + ".py", script);
    cvc::testkit::WriteWith("python3 '" + zip.string() + ".py' '" + zip.string() + "'", zip, files);
}

// Every entry of `zip` as libzip decodes it.
std::map<std::string, std::string> LibzipBytes(const std::filesystem::path& zip) {
    // The function returns a value, so gtest's ASSERT macros can't be used in it: each failure is
    // recorded with EXPECT and then handled by hand.
    std::map<std::string, std::string> bytes;
    int err = 0;
    zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(za, nullptr);
    if (!za) return bytes;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(f, nullptr) << zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        // An entry that doesn't open is missing from the result, and a caller looping over the map
        // won't notice; the EXPECT above is what reports it.
        if (!f) continue;
        std::string data;
        char buffer[8192];
        zip_int64_t got = 0;
        while ((got = zip_fread(f, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<std::size_t>(got));
        // zip_fread gives 0 at the end of the data and -1 on an error, a checksum mismatch
        // included, and the loop stops on both. Only this check tells a whole entry from a cut
        // one.
        EXPECT_EQ(got, 0);
        zip_fclose(f);
        bytes[zip_get_name(za, static_cast<zip_uint64_t>(i), 0)] = data;
    }
    // The archive was only read, so it is discarded rather than closed: nothing is written back.
    zip_discard(za);
    return bytes;
}

}  // namespace

// LZMA and bzip2 entries without a password come out whole, as the same
// archives do with one: at sizes either side of the readers' buffers, with
// and without LZMA's end marker. bzip2, which libzip decodes too, comes out
// as libzip gives it, byte for byte.
TEST(ZipMethods, UnencryptedLzmaAndBzip2EntriesComeOutWhole) {
    TempFolder dir;
    auto files = EdgeFiles();
    files["words.txt"] = Words(400000, 11);
    struct Case {
        const char* name;
        // The lambdas below capture `files` by reference, so it has to be filled before they run
        // and outlive them.
        std::function<void(const std::filesystem::path&)> write;
        std::uint16_t method;
    };
    // With eos=off the LZMA stream carries no end marker, and the decoder can tell where the
    // content ends only from the entry's recorded size.
    const std::vector<Case> cases = {
        {"python-lzma.zip", [&](const auto& zip) { PythonZip(zip, files, "ZIP_LZMA"); }, 14},
        {"python-bzip2.zip", [&](const auto& zip) { PythonZip(zip, files, "ZIP_BZIP2"); }, 12},
        {"7z-lzma.zip", [&](const auto& zip) { SevenZip(zip, files, "-mm=LZMA", ""); }, 14},
        {"7z-lzma-noend.zip", [&](const auto& zip) { SevenZip(zip, files, "-mm=LZMA:eos=off", ""); }, 14},
        {"7z-bzip2.zip", [&](const auto& zip) { SevenZip(zip, files, "-mm=BZip2", ""); }, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto zip = dir / c.name;
        c.write(zip);
        auto listed = cvc::drivers::ListZip(zip, nullptr);
        ASSERT_TRUE(listed.ok());
        for (const auto& entry : listed->entries) {
            if (entry.Name == "words.txt") {
                // Offset serves here as an index into `places`, not as a byte position. Only the
                // large file's method is checked, as a writer may store an empty or tiny one
                // whatever method it was asked for.
                EXPECT_EQ(listed->places.at(static_cast<std::size_t>(entry.Offset)).method, c.method);
            }
        }
        RecordingPrompter prompter;
        // Each archive gets its own folder, so files left by an earlier case can't pass for this
        // one's.
        const auto target = dir / (std::string(c.name) + ".out");
        const auto report = ExtractAll(zip, target, prompter);
        EXPECT_TRUE(prompter.passwordPrompts.empty());
        EXPECT_EQ(report.failed, 0u) << (report.failures.empty() ? "" : report.failures[0]);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole contents; the name
        // is enough.
        for (const auto& [name, data] : files) EXPECT_TRUE(ReadFileBytes(target / name) == data) << name;
        if (c.method == 12) {
            for (const auto& [name, data] : LibzipBytes(zip)) EXPECT_TRUE(ReadFileBytes(target / name) == data) << name;
        }
    }
}

// A changed byte of an unencrypted LZMA entry's data, or a checksum that
// is not its content's, fails that entry as damaged; the others come out.
TEST(ZipMethods, DamagedUnencryptedLzmaEntriesAreRefused) {
    TempFolder dir;
    const std::map<std::string, std::string> files = {
        {"data.txt", Words(120000, 12)}, {"crc.txt", Words(50000, 13)}, {"whole.txt", Words(80000, 14)}};
    const auto zip = dir / "lzma.zip";
    PythonZip(zip, files, "ZIP_LZMA");
    auto listed = cvc::drivers::ListZip(zip, nullptr);
    ASSERT_TRUE(listed.ok());
    std::string bytes = ReadFileBytes(zip);
    for (const auto& entry : listed->entries) {
        const auto& place = listed->places.at(static_cast<std::size_t>(entry.Offset));
        // Data starts after the local header's 30 fixed bytes, the name and the extra area. Only
        // the low byte of each length is read, so both must stay under 256; the cast keeps values
        // above 127 from turning negative. For data.txt with no extra area this gives 30 + 8 + 0 =
        // 38.
        const std::size_t head = 30 + static_cast<unsigned char>(bytes[place.localHeader + 26]) +
                                 static_cast<unsigned char>(bytes[place.localHeader + 28]);
        // Flipping a bit keeps the length, so the places listed earlier still hold. The middle of
        // the data lies well past the LZMA properties at its front.
        if (entry.Name == "data.txt") bytes[place.localHeader + head + place.compressedSize / 2] ^= 0x10;
        if (entry.Name == "crc.txt") {
            // The checksum is changed alike here and in the directory, so the two records still
            // agree and only the content contradicts them.
            bytes[place.localHeader + 14] ^= 0x01;
            // Searching from the first directory signature skips the name in the local header. The
            // name follows 46 fixed bytes, with the checksum 16 bytes in: a name found at 1000
            // means a record at 954 and a checksum at 970.
            bytes[bytes.find("crc.txt", bytes.find("PK\1\2")) - 46 + 16] ^= 0x01;
        }
    }
    WriteFileBytes(dir / "damaged.zip", bytes);
    RecordingPrompter prompter;
    const auto report = ExtractAll(dir / "damaged.zip", dir / "out", prompter);
    EXPECT_EQ(report.failed, 2u);
    for (const char* name : {"data.txt", "crc.txt"}) {
        const std::string why = FailureOf(report, name);
        // rfind from position 0 tests for a prefix. The reason in brackets is left open, since
        // damaged LZMA data may fail in the decoder or only at the checksum; crc.txt decodes
        // fully, so its reason is checked exactly below.
        EXPECT_EQ(why.rfind(cvc::drivers::ZipFailureText(cvc::drivers::ZipFailure::Damaged) + " (", 0), 0u)
            << name << ": " << why;
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / name)) << name;
    }
    EXPECT_EQ(FailureOf(report, "crc.txt"), cvc::drivers::ZipFailureText(cvc::drivers::ZipFailure::Damaged) + " (" +
                                                cvc::drivers::ZipWhyText(cvc::drivers::ZipWhy::Checksum) + ")");
    EXPECT_TRUE(ReadFileBytes(dir / "out" / "whole.txt") == files.at("whole.txt"));
}

// Why an entry did not come out is told in the user's language, as it
// would be worded there, the methods named rather than numbered: a method
// nothing here decodes, a wrong password, no password, and AES data that its
// authentication code refuses.
TEST(ZipMethods, EntriesThatDoNotComeOutSayWhyInTheUserLanguage) {
    TempFolder dir;
    const std::map<std::string, std::string> files = {{"a.txt", Words(60000, 15)}, {"b.txt", Words(20000, 16)}};
    SevenZip(dir / "deflate64.zip", files, "-mm=Deflate64", "");
    SevenZip(dir / "ppmd.zip", files, "-mm=PPMd", "");
    SevenZip(dir / "aes.zip", files, "-mem=AES256 -mm=LZMA");
    SevenZip(dir / "zipcrypto-lzma.zip", files, "-mem=ZipCrypto -mm=LZMA");
    {
        // The last byte of a.txt's authentication code.
        auto listed = cvc::drivers::ListZip(dir / "aes.zip", nullptr);
        ASSERT_TRUE(listed.ok());
        std::string bytes = ReadFileBytes(dir / "aes.zip");
        for (const auto& entry : listed->entries) {
            if (entry.Name != "a.txt") continue;
            const auto& place = listed->places.at(static_cast<std::size_t>(entry.Offset));
            const std::size_t head = 30 + static_cast<unsigned char>(bytes[place.localHeader + 26]) +
                                     static_cast<unsigned char>(bytes[place.localHeader + 28]);
            // The compressed size also counts the salt, the password check value and the
            // authentication code, which comes last. The check value stays intact, so the right
            // password is accepted and only the code fails.
            bytes[place.localHeader + head + place.compressedSize - 1] ^= 0x01;
        }
        // The changed copy gets its own name because the wrong-password cases need aes.zip as it
        // was written.
        WriteFileBytes(dir / "code.zip", bytes);
    }
    using Answers = std::vector<std::optional<std::string>>;
    struct Case {
        const char* zip;
        // Answers to the password prompt in order; nullopt stands for giving none. "nope" followed
        // by nullopt yields two reasons from one archive: wrong password for a.txt, no password
        // for b.txt.
        Answers answers;
        const char* entry;
        const char* french;
        const char* english;
    };
    const std::vector<Case> cases = {
        {"deflate64.zip", {}, "a.txt", "méthode de compression ou de chiffrement non prise en charge (Deflate64)",
         "compression or encryption method not supported (Deflate64)"},
        {"ppmd.zip", {}, "b.txt", "méthode de compression ou de chiffrement non prise en charge (PPMd)",
         "compression or encryption method not supported (PPMd)"},
        // libzip decrypts traditional encryption and decodes no LZMA.
        {"zipcrypto-lzma.zip", {"Secret"}, "a.txt", "méthode de compression ou de chiffrement non prise en charge (LZMA)",
         "compression or encryption method not supported (LZMA)"},
        {"aes.zip", {"nope", std::nullopt}, "a.txt", "mot de passe incorrect", "wrong password"},
        {"aes.zip", {"nope", std::nullopt}, "b.txt", "l'entrée est chiffrée et aucun mot de passe n'a été donné",
         "the entry is encrypted and no password was given"},
        {"code.zip", {"Secret"}, "a.txt", "données endommagées (le code d'authentification ne correspond pas)",
         "damaged data (the authentication code does not match)"},
    };
    for (const bool english : {false, true}) {
        // Lives for one pass of the loop: the first pass loads no language and expects French, the
        // second holds English until its cases are done.
        std::optional<cvc::testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.zip) + " " + c.entry + (english ? " in English" : " in French"));
            RecordingPrompter prompter;
            // The answers are copied into a new prompter each time, as every case runs once per
            // language.
            prompter.passwords.assign(c.answers.begin(), c.answers.end());
            const auto target = dir / (std::string(c.zip) + (english ? ".en" : ".fr"));
            const auto report = ExtractAll(dir / c.zip, target, prompter);
            EXPECT_EQ(FailureOf(report, c.entry), english ? c.english : c.french);
            for (const auto& line : report.refusals)
                EXPECT_EQ(cvc::testkit::ForeignTexts(line), std::vector<std::string>{}) << line;
            // Both aes.zip cases extract to the same folder, so it is cleared for the next one.
            std::filesystem::remove_all(target);
        }
    }
}
