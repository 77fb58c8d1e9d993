// Entries encrypted with WinZip's AES scheme. 7-Zip writes them as AE-2:
// the checksum field is 0 and the authentication code stands in for it.
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "browser/extraction.h"
#include "drivers/zip_archive.h"
#include "drivers/zip_bridge.h"
#include "drivers/zip_directory.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "zip_tools.h"

#include <sys/mman.h>

using cvc::browser::ExtractFolder;
using cvc::browser::ExtractSummary;
using cvc::drivers::OpenRequest;
using cvc::drivers::OpenZIP;
using cvc::drivers::ZipFailure;
using cvc::drivers::ZipFailureText;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingProgress;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::TempFolder;
using cvc::testkit::WriteFileBytes;
using cvc::testkit::EdgeFiles;
using cvc::testkit::ExtractAll;
using cvc::testkit::FailureOf;
using cvc::testkit::SevenZip;
using cvc::testkit::Words;

namespace {

cvc::drivers::OpenOutcome Open(const std::filesystem::path& path) { return cvc::testkit::OpenZipArchive(path); }

// Where the encrypted data of each entry lies: behind the local header, the
// salt (half the key) and the two bytes of the password check.
struct DataPlace {
    std::uint64_t at = 0;
    std::uint64_t length = 0;
    std::uint16_t method = 0;  // the compression under the encryption, from the AES field
    std::uint64_t localHeader = 0;
    std::uint16_t flags = 0;
};

std::map<std::string, DataPlace> EncryptedData(const std::filesystem::path& zip, std::size_t saltBytes) {
    std::map<std::string, DataPlace> places;
    auto listed = cvc::drivers::ListZip(zip, nullptr);
    if (!listed) {
        ADD_FAILURE() << listed.error().detail;
        return places;
    }
    const std::string bytes = ReadFileBytes(zip);
    auto u16 = [&](std::uint64_t p) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[p]) |
                                          static_cast<unsigned char>(bytes[p + 1]) << 8);
    };
    for (const auto& entry : listed->entries) {
        const cvc::drivers::ZipRecordPlace& place = listed->places.at(static_cast<std::size_t>(entry.Offset));
        // AE-2: the AES method, and no checksum.
        EXPECT_EQ(place.method, 99) << entry.Name;
        EXPECT_EQ(place.crc, 0u) << entry.Name;
        const std::uint64_t nameBytes = u16(place.localHeader + 26);
        const std::uint64_t head = 30 + nameBytes + u16(place.localHeader + 28);
        const std::uint64_t aes = bytes.find(std::string("\x01\x99\x07\x00", 4), place.localHeader + 30 + nameBytes);
        EXPECT_LT(aes, place.localHeader + head) << entry.Name;
        places[entry.Name] = {place.localHeader + head + saltBytes + 2, place.compressedSize - saltBytes - 2 - 10,
                              static_cast<std::uint16_t>(u16(aes + 9)), place.localHeader, place.flags};
    }
    return places;
}

}  // namespace

// With the right password every entry comes out whole, stored or deflated,
// at sizes either side of the cipher's blocks and the readers' buffers; the
// password is asked once for the whole archive.
TEST(ZipAes, SevenZipArchivesComeOutWithOnePrompt) {
    TempFolder dir;
    const auto files = EdgeFiles();
    struct Case {
        const char* name;
        std::string options;
        std::size_t saltBytes;
    };
    const std::vector<Case> cases = {
        {"aes256-deflated.zip", "-mem=AES256 -mx5", 16},
        {"aes128-stored.zip", "-mem=AES128 -mx0", 8},
        {"aes192-deflated.zip", "-mem=AES192 -mx1", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SevenZip(dir / c.name, files, c.options);
        EXPECT_EQ(EncryptedData(dir / c.name, c.saltBytes).size(), files.size());
        auto out = Open(dir / c.name);
        ASSERT_TRUE(out.ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string("Secret")};
        RecordingProgress progress;
        const auto target = dir / (std::string(c.name) + ".out");
        auto report = ExtractFolder(out.archive(), "", target, 0, progress, {}, &prompter);
        EXPECT_EQ(report.failed, 0u) << (report.failures.empty() ? "" : report.failures[0]);
        EXPECT_EQ(report.files, files.size());
        EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
        for (const auto& [name, data] : files) EXPECT_TRUE(ReadFileBytes(target / name) == data) << name;
    }
}

// A wrong password is asked again and the entry in hand is tried with the
// next answer; a damaged entry fails as damaged, never as a wrong password,
// and keeps the password that passed its check.
TEST(ZipAes, AWrongPasswordIsAskedAgainADamagedEntryIsRefused) {
    TempFolder dir;
    const std::map<std::string, std::string> files = {
        {"a.bin", std::string(5000, 'a')}, {"b.bin", std::string(70000, 'b')},
        {"c.bin", std::string(300, 'c')},  {"d.bin", std::string(20, 'd')}};
    SevenZip(dir / "stored.zip", files, "-mem=AES256 -mx0");
    {
        auto out = Open(dir / "stored.zip");
        ASSERT_TRUE(out.ok());
        RecordingPrompter prompter;
        prompter.passwords = {std::string("wrong"), std::string("Secret")};
        RecordingProgress progress;
        auto report = ExtractFolder(out.archive(), "", dir / "wrong", 0, progress, {}, &prompter);
        EXPECT_EQ(prompter.passwordPrompts.size(), 2u);
        EXPECT_EQ(report.failed, 0u) << (report.failures.empty() ? "" : report.failures[0]);
        for (const auto& [name, data] : files) EXPECT_TRUE(ReadFileBytes(dir / "wrong" / name) == data) << name;
    }
    // One byte of b's data and one of c's authentication code changed: the
    // stored data decrypts without complaint, only the code can tell.
    const auto places = EncryptedData(dir / "stored.zip", 16);
    std::string bytes = ReadFileBytes(dir / "stored.zip");
    bytes[places.at("b.bin").at + 65536] ^= 0x01;
    bytes[places.at("c.bin").at + places.at("c.bin").length + 3] ^= 0x40;
    WriteFileBytes(dir / "tampered.zip", bytes);
    auto out = Open(dir / "tampered.zip");
    ASSERT_TRUE(out.ok());
    RecordingPrompter prompter;
    prompter.passwords = {std::string("Secret"), std::string("Secret")};
    RecordingProgress progress;
    auto report = ExtractFolder(out.archive(), "", dir / "tampered", 0, progress, {}, &prompter);
    EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
    EXPECT_EQ(report.failed, 2u);
    for (const char* name : {"b.bin", "c.bin"}) {
        const std::string why = FailureOf(report, name);
        EXPECT_EQ(why.rfind(ZipFailureText(ZipFailure::Damaged), 0), 0u) << name << ": " << why;
        EXPECT_EQ(why.find(ZipFailureText(ZipFailure::WrongPassword)), std::string::npos) << name << ": " << why;
        EXPECT_FALSE(std::filesystem::exists(dir / "tampered" / name)) << name;
    }
    for (const char* name : {"a.bin", "d.bin"})
        EXPECT_TRUE(ReadFileBytes(dir / "tampered" / name) == files.at(name)) << name;
}

// Archives that libzip writes and decodes itself (AE-1, with the checksum),
// stored, deflated and bzip2: the entries come out as libzip gives them,
// byte for byte.
TEST(ZipAes, EntriesComeOutAsLibzipDecodesThem) {
    TempFolder dir;
    const auto files = EdgeFiles();
    const auto zip = dir / "libzip.zip";
    {
        int err = 0;
        zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(za, nullptr);
        int n = 0;
        for (const auto& [name, data] : files) {
            for (const zip_int32_t method : {ZIP_CM_STORE, ZIP_CM_DEFLATE, ZIP_CM_BZIP2}) {
                const std::string stored = std::to_string(method) + "-" + name;
                zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
                const zip_int64_t i = zip_file_add(za, stored.c_str(), src, 0);
                ASSERT_GE(i, 0);
                const auto index = static_cast<zip_uint64_t>(i);
                ASSERT_EQ(zip_set_file_compression(za, index, method, 0), 0);
                ASSERT_EQ(zip_file_set_encryption(za, index, n++ % 2 ? ZIP_EM_AES_128 : ZIP_EM_AES_256, "pw"), 0);
            }
        }
        ASSERT_EQ(zip_close(za), 0);
    }
    auto listed = cvc::drivers::ListZip(zip, nullptr);
    ASSERT_TRUE(listed.ok());
    auto reader = cvc::drivers::ZipReader::Open(zip, listed->patches);
    ASSERT_TRUE(reader.ok());
    int err = 0;
    zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    cvc::drivers::ZipPasswords passwords;
    RecordingPrompter prompter;
    prompter.passwords = {std::string("pw")};
    for (const auto& entry : listed->entries) {
        SCOPED_TRACE(entry.Name);
        const auto index = static_cast<std::uint64_t>(entry.Offset);
        std::string theirs;
        zip_file_t* f = zip_fopen_index_encrypted(za, index, 0, "pw");
        ASSERT_NE(f, nullptr);
        char buffer[8192];
        zip_int64_t got = 0;
        while ((got = zip_fread(f, buffer, sizeof buffer)) > 0) theirs.append(buffer, static_cast<std::size_t>(got));
        EXPECT_EQ(got, 0);
        zip_fclose(f);

        auto out = cvc::foundation::BinaryFile::Adopt(memfd_create("entry", MFD_CLOEXEC), "entry", true);
        const cvc::drivers::ZipListedEntry record{&entry.Name, entry.Utf8, listed->places.at(index)};
        const auto result = reader->ExtractTo(index, out, passwords, &prompter, &record);
        ASSERT_TRUE(result.ok()) << result.detail;
        auto mine = out.ReadRange(0, out.Size());
        ASSERT_TRUE(mine.ok());
        EXPECT_TRUE(mine.value() == theirs) << mine.value().size() << " against " << theirs.size();
    }
    EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
    zip_discard(za);
}

namespace {

std::size_t U16At(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// The directory record of `name`: where it starts in `bytes`.
std::size_t CentralRecord(const std::string& bytes, const std::string& name) {
    for (std::size_t at = bytes.find("PK\1\2"); at != std::string::npos; at = bytes.find("PK\1\2", at + 4)) {
        const std::size_t nameBytes = U16At(bytes, at + 28);
        if (bytes.compare(at + 46, nameBytes, name) == 0 && nameBytes == name.size()) return at;
    }
    ADD_FAILURE() << "no record of " << name;
    return 0;
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

// 7-Zip also compresses under the encryption with bzip2, LZMA, PPMd and
// Deflate64. With the right password what can be decoded comes out whole;
// what cannot fails as an unsupported method, never as a wrong password.
TEST(ZipAes, OtherMethodsUnderTheEncryption) {
    TempFolder dir;
    std::map<std::string, std::string> files = {
        {"words.txt", Words(400000, 7)}, {"line.txt", "one short line of text, one short line of text\n"},
        {"empty.txt", ""}};
    files["noise.bin"] = EdgeFiles().at("noise4097.bin");  // too dense to shrink: stored
    struct Case {
        const char* label;
        const char* method;  // as 7-Zip's option names it
        std::uint16_t id;
        bool decoded;
    };
    // LZMA ends its stream with an end marker, or without one at the size.
    const std::vector<Case> methods = {{"bzip2", "BZip2", 12, true},
                                       {"lzma", "LZMA", 14, true},
                                       {"lzma-noend", "LZMA:eos=off", 14, true},
                                       {"ppmd", "PPMd", 98, false},
                                       {"deflate64", "Deflate64", 9, false}};
    for (const Case& c : methods) {
        for (const auto& [strength, saltBytes] : {std::pair{"AES128", 8}, std::pair{"AES256", 16}}) {
            const std::string name = std::string(c.label) + "-" + strength + ".zip";
            SCOPED_TRACE(name);
            SevenZip(dir / name, files, std::string("-mem=") + strength + " -mm=" + c.method);
            const auto places = EncryptedData(dir / name, static_cast<std::size_t>(saltBytes));
            ASSERT_EQ(places.count("words.txt"), 1u);
            EXPECT_EQ(places.at("words.txt").method, c.id);
            if (c.id == 14) {  // flag bit 1: the stream ends with its end marker
                EXPECT_EQ((places.at("words.txt").flags & 2) != 0, std::string(c.label) == "lzma");
            }
            RecordingPrompter prompter;
            prompter.passwords = {std::string("Secret")};
            const auto target = dir / (name + ".out");
            const auto report = ExtractAll(dir / name, target, prompter);
            EXPECT_LE(prompter.passwordPrompts.size(), 1u);
            for (const auto& line : report.refusals)
                EXPECT_EQ(line.find(ZipFailureText(ZipFailure::WrongPassword)), std::string::npos) << line;
            for (const auto& [file, data] : files) {
                const std::string why = FailureOf(report, file);
                if (c.decoded || places.at(file).method != c.id) {
                    EXPECT_EQ(why, "") << file;
                    EXPECT_TRUE(ReadFileBytes(target / file) == data) << file;
                } else {
                    EXPECT_EQ(why.rfind(ZipFailureText(ZipFailure::UnsupportedMethod), 0), 0u) << file << ": " << why;
                    EXPECT_FALSE(std::filesystem::exists(target / file)) << file;
                }
            }
            if (c.decoded) {
                EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
            }
        }
    }
}

// Damage under bzip2 and LZMA is found with the right password and reported
// as damage: a changed data byte, a changed authentication code, and a
// directory (and local header) that gives a size one byte short or long.
TEST(ZipAes, DamagedBzip2AndLzmaEntriesAreRefused) {
    TempFolder dir;
    std::map<std::string, std::string> files;
    for (const char* name : {"data.txt", "code.txt", "short.txt", "long.txt", "whole.txt"})
        files[name] = Words(150000, static_cast<std::uint32_t>(files.size()) + 1);
    for (const auto& [label, method] : {std::pair{"bzip2", "BZip2"}, std::pair{"lzma", "LZMA"},
                                        std::pair{"lzma-noend", "LZMA:eos=off"}}) {
        SCOPED_TRACE(label);
        const auto zip = dir / (std::string(label) + ".zip");
        SevenZip(zip, files, std::string("-mem=AES256 -mm=") + method);
        const auto places = EncryptedData(zip, 16);
        std::string bytes = ReadFileBytes(zip);
        bytes[places.at("data.txt").at + places.at("data.txt").length / 2] ^= 0x08;
        bytes[places.at("code.txt").at + places.at("code.txt").length + 9] ^= 0x01;
        for (const auto& [name, change] : {std::pair{"short.txt", -1}, std::pair{"long.txt", 1}}) {
            const auto size = static_cast<std::uint32_t>(files.at(name).size() + change);
            PutU32(bytes, CentralRecord(bytes, name) + 24, size);
            PutU32(bytes, places.at(name).localHeader + 22, size);
        }
        const auto tampered = dir / (std::string(label) + "-tampered.zip");
        WriteFileBytes(tampered, bytes);
        RecordingPrompter prompter;
        prompter.passwords = {std::string("Secret"), std::string("Secret")};
        const auto target = dir / (std::string(label) + ".out");
        const auto report = ExtractAll(tampered, target, prompter);
        EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
        EXPECT_EQ(report.failed, 4u);
        for (const char* name : {"data.txt", "code.txt", "short.txt", "long.txt"}) {
            const std::string why = FailureOf(report, name);
            EXPECT_EQ(why.rfind(ZipFailureText(ZipFailure::Damaged), 0), 0u) << name << ": " << why;
            EXPECT_FALSE(std::filesystem::exists(target / name)) << name;
        }
        EXPECT_TRUE(ReadFileBytes(target / "whole.txt") == files.at("whole.txt"));
    }
}

// AE-1 entries carry the checksum of their content, and bzip2 and LZMA
// entries are taken the same way whichever version they are: 7-Zip's
// entries turned into AE-1, one with its right checksum, one with a wrong one.
TEST(ZipAes, Ae1Bzip2AndLzmaEntriesCheckTheirChecksum) {
    TempFolder dir;
    const std::map<std::string, std::string> files = {{"right.txt", Words(90000, 3)}, {"wrong.txt", Words(90000, 4)}};
    for (const char* method : {"BZip2", "LZMA"}) {
        SCOPED_TRACE(method);
        const auto zip = dir / (std::string(method) + ".zip");
        SevenZip(zip, files, std::string("-mem=AES128 -mm=") + method);
        const auto places = EncryptedData(zip, 8);
        std::string bytes = ReadFileBytes(zip);
        for (const auto& [name, data] : files) {
            std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                                 static_cast<uInt>(data.size())));
            if (name == "wrong.txt") crc ^= 0x00100000;
            // The version in the AES field, and the checksum, in the local header and the directory.
            const std::uint64_t local = places.at(name).localHeader;
            const std::size_t central = CentralRecord(bytes, name);
            for (const std::uint64_t record : {local, static_cast<std::uint64_t>(central)}) {
                const std::size_t head = record == local ? 30 : 46;
                const std::size_t extraBytes = U16At(bytes, record + (record == local ? 28 : 30));
                const std::size_t aes = bytes.find(std::string("\x01\x99\x07\x00\x02\x00", 6), record);
                ASSERT_LT(aes, record + head + name.size() + extraBytes) << name;
                bytes[aes + 4] = 1;
                PutU32(bytes, record + (record == local ? 14 : 16), crc);
            }
        }
        const auto ae1 = dir / (std::string(method) + "-ae1.zip");
        WriteFileBytes(ae1, bytes);
        RecordingPrompter prompter;
        prompter.passwords = {std::string("Secret"), std::string("Secret")};
        const auto target = dir / (std::string(method) + ".out");
        const auto report = ExtractAll(ae1, target, prompter);
        EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
        EXPECT_EQ(report.failed, 1u);
        EXPECT_EQ(FailureOf(report, "wrong.txt"), ZipFailureText(ZipFailure::Damaged) + " (" +
                                                      cvc::drivers::ZipWhyText(cvc::drivers::ZipWhy::Checksum) + ")");
        EXPECT_TRUE(ReadFileBytes(target / "right.txt") == files.at("right.txt"));
    }
}

// A password typed with letters beyond ASCII opens archives whose writers
// encrypted with its UTF-8 bytes (bsdtar, Info-ZIP's zip) and those that used
// the Windows-1252 bytes, AES and traditional alike; it is asked once, and
// after a wrong one, once more.
TEST(ZipAes, PasswordsBeyondAsciiAsTheirWritersEncodeThem) {
    ASSERT_EQ(std::system("command -v bsdtar >/dev/null 2>&1 && command -v zip >/dev/null 2>&1"), 0)
        << "bsdtar or zip is missing";
    TempFolder dir;
    const std::map<std::string, std::string> files = {{"a.txt", Words(70000, 5)}, {"b.txt", "tiny"}};
    for (const auto& [name, data] : files) WriteFileBytes(dir / name, data);
    const std::string cafe = "caf\xC3\xA9";
    const std::string key = "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87";  // a Russian word
    struct Case {
        const char* name;
        std::string tool;
        std::string bytes;  // what the writer was given
        std::string typed;
    };
    const std::vector<Case> cases = {
        {"bsdtar-aes256.zip", "bsdtar --format zip --options zip:encryption=aes256", cafe, cafe},
        {"bsdtar-aes128.zip", "bsdtar --format zip --options zip:encryption=aes128", key, key},
        {"bsdtar-windows.zip", "bsdtar --format zip --options zip:encryption=aes256", "caf\xE9", cafe},
        {"bsdtar-zipcrypt.zip", "bsdtar --format zip --options zip:encryption=zipcrypt", cafe, cafe},
        {"zip.zip", "zip", key, key},
        {"zip-windows.zip", "zip", "caf\xE9", cafe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto zip = dir / c.name;
        const bool info = c.tool == "zip";
        const std::string command = "cd '" + dir.Path().string() + "' && " + c.tool + (info ? " -q -P '" : " --passphrase '") +
                                    c.bytes + (info ? "' '" : "' -cf '") + zip.string() + "' a.txt b.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (const bool wrongFirst : {false, true}) {
            RecordingPrompter prompter;
            prompter.passwords = {c.typed};
            if (wrongFirst) prompter.passwords.push_front(std::string("cafe"));
            const auto target = dir / (std::string(c.name) + (wrongFirst ? ".wrong" : ".out"));
            const auto report = ExtractAll(zip, target, prompter);
            EXPECT_EQ(prompter.passwordPrompts.size(), wrongFirst ? 2u : 1u);
            EXPECT_EQ(report.failed, 0u) << (report.failures.empty() ? "" : report.failures[0]);
            for (const auto& [name, data] : files) EXPECT_TRUE(ReadFileBytes(target / name) == data) << name;
        }
    }
}

// Traditional encryption checks one byte of the password, so that the UTF-8
// form of a password whose archive used the Windows-1252 form passes it one
// time in 256: its stored data decrypts into noise of the full size, which
// the checksum refuses, and the other form is tried on an emptied file.
TEST(ZipAes, ATraditionalFormThatPassesTheCheckByChanceIsUndone) {
    TempFolder dir;
    const std::string data = Words(20000, 9);
    const std::string windows = "caf\xE9";
    const std::string typed = "caf\xC3\xA9";
    const auto zip = dir / "trad.zip";
    bool found = false;
    for (int attempt = 0; attempt < 5000 && !found; ++attempt) {
        int err = 0;
        zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(za, nullptr);
        const zip_int64_t i = zip_file_add(za, "a.txt", zip_source_buffer(za, data.data(), data.size(), 0), 0);
        ASSERT_GE(i, 0);
        ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0), 0);
        ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(i), ZIP_EM_TRAD_PKWARE, windows.c_str()), 0);
        ASSERT_EQ(zip_close(za), 0);
        za = zip_open(zip.c_str(), ZIP_RDONLY, &err);
        ASSERT_NE(za, nullptr);
        zip_file_t* f = zip_fopen_encrypted(za, "a.txt", 0, typed.c_str());
        found = f != nullptr;
        if (f) zip_fclose(f);
        zip_discard(za);
    }
    ASSERT_TRUE(found) << "no archive whose check byte the UTF-8 form passes";
    RecordingPrompter prompter;
    prompter.passwords = {typed};
    const auto report = ExtractAll(zip, dir / "out", prompter);
    EXPECT_EQ(report.failed, 0u) << (report.failures.empty() ? "" : report.failures[0]);
    EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
    EXPECT_TRUE(ReadFileBytes(dir / "out" / "a.txt") == data);
}
