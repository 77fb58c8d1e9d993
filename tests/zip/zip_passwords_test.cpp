// Password answers over a whole run of "Extract all": a mistyped answer,
// data that fails under a password that has already opened an entry, and the
// two byte forms of a password typed with letters beyond ASCII.
#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drivers/zip_archive.h"
#include "drivers/zip_bridge.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"
#include "zip_tools.h"

using cvc::drivers::ZipFailure;
using cvc::drivers::ZipFailureText;
using cvc::testkit::ByteWriter;
using cvc::testkit::ExtractAll;
using cvc::testkit::FailureOf;
using cvc::testkit::ReadFileBytes;
using cvc::testkit::RecordingPrompter;
using cvc::testkit::TempFolder;
using cvc::testkit::Words;
using cvc::testkit::WriteFileBytes;

namespace {

// Info-ZIP's zip of `files` with traditional encryption; names ending in
// ".bin" are stored, the others deflated.
void InfoZip(const std::filesystem::path& zip, const std::map<std::string, std::string>& files) {
    ASSERT_TRUE(cvc::testkit::HasTool("zip")) << "zip is missing";
    cvc::testkit::WriteWith("zip -q -P Secret -n .bin '" + zip.string() + "'", zip, files);
}

std::string Noise(std::size_t size, std::uint32_t seed) {
    std::string data(size, '\0');
    for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return data;
}

}  // namespace

// A mistyped answer is asked again and the entry it failed on is tried with
// the next one, whoever wrote the archive and whichever encryption; an answer
// that already failed on the entry is not tried on it again, and one given
// up (cancelled) leaves the entry failed as a wrong password and the rest
// of the run unasked.
TEST(ZipPasswords, AMistypedPasswordIsTriedAgainOnItsEntry) {
    TempFolder dir;
    const std::map<std::string, std::string> files = {
        {"a.txt", Words(30000, 1)}, {"b.txt", Words(70000, 2)}, {"c.bin", Noise(5000, 3)}};
    struct Writer {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
    };
    const std::vector<Writer> writers = {
        {"7z-aes.zip", [&](const auto& zip) { cvc::testkit::SevenZip(zip, files, "-mem=AES256"); }},
        {"7z-zipcrypto.zip", [&](const auto& zip) { cvc::testkit::SevenZip(zip, files, "-mem=ZipCrypto"); }},
        {"infozip.zip", [&](const auto& zip) { InfoZip(zip, files); }},
        {"bsdtar-aes.zip",
         [&](const auto& zip) {
             ASSERT_TRUE(cvc::testkit::HasTool("bsdtar")) << "bsdtar is missing";
             cvc::testkit::WriteWith("bsdtar --format zip --options zip:encryption=aes128 --passphrase Secret -cf '" +
                                         zip.string() + "'",
                                     zip, files);
         }},
    };
    using Answers = std::vector<std::optional<std::string>>;
    struct Run {
        const char* what;
        Answers answers;
        std::size_t prompts;
        std::map<std::string, ZipFailure> failures;
    };
    const std::vector<Run> runs = {
        {"typo, then the password", {"secret", "Secret"}, 2, {}},
        {"the same typo twice, then the password", {"secret", "secret", "Secret"}, 3, {{"a.txt", ZipFailure::WrongPassword}}},
        {"typo, then cancel",
         {"secret", std::nullopt},
         2,
         {{"a.txt", ZipFailure::WrongPassword},
          {"b.txt", ZipFailure::PasswordSkipped},
          {"c.bin", ZipFailure::PasswordSkipped}}},
    };
    for (const Writer& writer : writers) {
        const auto zip = dir / writer.name;
        writer.write(zip);
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(writer.name) + ": " + run.what);
            RecordingPrompter prompter;
            prompter.passwords.assign(run.answers.begin(), run.answers.end());
            const auto target = dir / (std::string(writer.name) + "." + std::to_string(&run - runs.data()));
            const auto report = ExtractAll(zip, target, prompter);
            EXPECT_EQ(prompter.passwordPrompts.size(), run.prompts);
            EXPECT_EQ(report.failed, run.failures.size());
            for (const auto& [name, data] : files) {
                const auto failure = run.failures.find(name);
                if (failure == run.failures.end()) {
                    EXPECT_EQ(FailureOf(report, name), "") << name;
                    EXPECT_TRUE(ReadFileBytes(target / name) == data) << name;
                } else {
                    // A wrong traditional password that passes the check byte
                    // by chance says what its data did, in brackets.
                    const std::string why = FailureOf(report, name);
                    EXPECT_EQ(why.rfind(ZipFailureText(failure->second), 0), 0u) << name << ": " << why;
                    EXPECT_FALSE(std::filesystem::exists(target / name)) << name;
                }
            }
        }
    }
}

// Traditional encryption checks one byte of the password, so that a wrong
// one passes now and then and its data fails. Once the password has opened
// an entry it is the right one: data that fails under it (a stored entry's
// checksum, a deflated entry's stream) is damaged, and the password is kept
// for the rest of the run.
TEST(ZipPasswords, DataThatFailsUnderAConfirmedTraditionalPasswordIsDamaged) {
    TempFolder dir;
    const std::map<std::string, std::string> files = {
        {"a.txt", Words(20000, 4)}, {"b.bin", Noise(9000, 5)}, {"c.txt", Words(40000, 6)}, {"d.txt", Words(3000, 7)}};
    const auto zip = dir / "trad.zip";
    InfoZip(zip, files);
    auto listed = cvc::drivers::ListZip(zip, nullptr);
    ASSERT_TRUE(listed.ok());
    std::string bytes = ReadFileBytes(zip);
    for (const auto& entry : listed->entries) {
        if (entry.Name != "b.bin" && entry.Name != "c.txt") continue;
        const auto& place = listed->places.at(static_cast<std::size_t>(entry.Offset));
        ASSERT_EQ(place.flags & 1, 1) << entry.Name;
        const std::size_t head = 30 + static_cast<unsigned char>(bytes[place.localHeader + 26]) +
                                 static_cast<unsigned char>(bytes[place.localHeader + 28]);
        // Behind the 12 bytes that carry the check byte.
        bytes[place.localHeader + head + 12 + (place.compressedSize - 12) / 2] ^= 0x20;
    }
    WriteFileBytes(dir / "damaged.zip", bytes);
    RecordingPrompter prompter;
    prompter.passwords = {std::string("Secret")};
    const auto report = ExtractAll(dir / "damaged.zip", dir / "out", prompter);
    EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
    EXPECT_EQ(report.failed, 2u);
    for (const char* name : {"b.bin", "c.txt"}) {
        const std::string why = FailureOf(report, name);
        EXPECT_EQ(why.rfind(ZipFailureText(ZipFailure::Damaged) + " (", 0), 0u) << name << ": " << why;
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / name)) << name;
    }
    for (const char* name : {"a.txt", "d.txt"})
        EXPECT_TRUE(ReadFileBytes(dir / "out" / name) == files.at(name)) << name;
}

namespace {

// An AES-128 entry (AE-2, no checksum) of `data` compressed by `method`,
// encrypted with the password bytes `password` and `salt`, as WinZip's scheme
// lays it out: salt, password check, data, authentication code.
std::string AesEntryData(const std::string& plain, const std::string& password, const std::string& salt) {
    std::array<std::uint8_t, 34> keys{};
    pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), 1000, salt.size(),
                     reinterpret_cast<const std::uint8_t*>(salt.data()), keys.size(), keys.data());
    aes128_ctx aes;
    aes128_set_encrypt_key(&aes, keys.data());
    std::string cipher = plain;
    std::array<std::uint8_t, 16> counter{}, stream{};
    for (std::size_t at = 0; at < cipher.size(); ++at) {
        if (at % 16 == 0) {
            for (std::size_t i = 0; i < 16 && ++counter[i] == 0; ++i) {
            }
            aes128_encrypt(&aes, 16, stream.data(), counter.data());
        }
        cipher[at] = static_cast<char>(cipher[at] ^ stream[at % 16]);
    }
    hmac_sha1_ctx mac;
    hmac_sha1_set_key(&mac, 16, keys.data() + 16);
    hmac_sha1_update(&mac, cipher.size(), reinterpret_cast<const std::uint8_t*>(cipher.data()));
    std::array<std::uint8_t, 10> code{};
    hmac_sha1_digest(&mac, code.size(), code.data());
    return salt + std::string(keys.begin() + 32, keys.end()) + cipher + std::string(code.begin(), code.end());
}

struct AesItem {
    std::string name;
    std::string plain;
    std::uint16_t method;  // under the encryption
    std::string stored;    // what AesEntryData made
};

// A ZIP of AES entries, written byte by byte.
std::string AesZip(const std::vector<AesItem>& items) {
    ByteWriter w, directory;
    for (const AesItem& item : items) {
        const std::string extra = ByteWriter().U16(0x9901).U16(7).U16(2).Text("AE").U8(1).U16(item.method).Bytes();
        const auto at = static_cast<std::uint32_t>(w.Size());
        const auto packed = static_cast<std::uint32_t>(item.stored.size());
        const auto size = static_cast<std::uint32_t>(item.plain.size());
        w.U32(0x04034B50).U16(51).U16(1).U16(99).U32(0).U32(0).U32(packed).U32(size);
        w.U16(static_cast<std::uint16_t>(item.name.size())).U16(static_cast<std::uint16_t>(extra.size()));
        w.Text(item.name).Text(extra).Text(item.stored);
        directory.U32(0x02014B50).U16(51).U16(51).U16(1).U16(99).U32(0).U32(0).U32(packed).U32(size);
        directory.U16(static_cast<std::uint16_t>(item.name.size())).U16(static_cast<std::uint16_t>(extra.size()));
        directory.U16(0).U16(0).U16(0).U32(0).U32(at).Text(item.name).Text(extra);
    }
    const auto directoryAt = static_cast<std::uint32_t>(w.Size());
    const auto n = static_cast<std::uint16_t>(items.size());
    w.Text(directory.Bytes());
    w.U32(0x06054B50).U16(0).U16(0).U16(n).U16(n).U32(static_cast<std::uint32_t>(directory.Size())).U32(directoryAt).U16(0);
    return w.Bytes();
}

}  // namespace

// "café" typed, the archive encrypted with its Windows-1252 bytes, under a
// salt for which its UTF-8 bytes pass the two-byte check too (one salt in
// 65,536; this one was searched for). The UTF-8 form, tried first, then
// fails the authentication code, and the Windows-1252 form opens the entry:
// stored, and deflated, where the noise the wrong form decrypts to is
// refused by the decoder before the code is reached.
TEST(ZipPasswords, AnAesFormThatPassesTheCheckByChanceGivesWayToTheNext) {
    const std::string salt("\xEA\xEA\x97\x27\x02\xE9\xF9\xE1", 8);
    const std::string windows = "caf\xE9";
    const std::string typed = "caf\xC3\xA9";
    ASSERT_EQ(AesEntryData("", windows, salt).substr(8, 2), AesEntryData("", typed, salt).substr(8, 2))
        << "both forms pass the check under this salt";
    const std::string stored = Words(70000, 8);
    const std::string deflated = Words(90000, 9);
    TempFolder dir;
    WriteFileBytes(dir / "aes.zip", AesZip({{"stored.txt", stored, 0, AesEntryData(stored, windows, salt)},
                                            {"deflated.txt", deflated, 8, AesEntryData(cvc::testkit::RawDeflate(deflated), windows, salt)}}));
    RecordingPrompter prompter;
    prompter.passwords = {typed};
    const auto report = ExtractAll(dir / "aes.zip", dir / "out", prompter);
    EXPECT_EQ(report.failed, 0u) << (report.failures.empty() ? "" : report.failures[0]);
    EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
    EXPECT_TRUE(ReadFileBytes(dir / "out" / "stored.txt") == stored);
    EXPECT_TRUE(ReadFileBytes(dir / "out" / "deflated.txt") == deflated);
}
