/*
 * Builds language files and key bases byte by byte and checks how they are graded, loaded,
 * described and refused. V1File, V2File and KeyBaseFile write the bytes, the fixture saves them in
 * a temporary folder, and the functions under test read them back by path. The loaded language and
 * the key base outlive a single call, so the fixture clears both around each test. A grade depends
 * on the key base in use, while a load succeeds without one. Two tests use other files: one
 * compiles its own from source, the other reads the data folder of the build.
 */
#include "foundation/language_file.h"
#include "foundation/web_addresses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compilers/encoders.h"
#include "compilers/language_compiler.h"
#include "compilers/text_cipher_encode.h"
#include "foundation/builtin_texts.h"
#include "foundation/key_base.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"

namespace cvc::foundation {
namespace {

using testkit::ByteWriter;
using testkit::TempFolder;
using testkit::WriteFileBytes;
using Texts = std::vector<std::pair<std::string, std::string>>;

// Four entries, so a key base of 4 keys matches. The empty text counts as an entry but reads back
// as "--Undefined--".
const Texts kTexts{{"ERR201", "Missing file."}, {"MNU1", "&File"}, {"EMPTY", ""}, {"ERR000", "Error"}};

// The keys come from crypt and random, and both numbers go into the file's header, so the loader
// can arrive at the same keys. The result is as long as the plain text; V1File counts on that when
// it writes plain sizes into the index.
std::string Encipher(const std::string& plain, std::int32_t crypt, std::int16_t random) {
    return compilers::EncipherLanguageString(plain, compilers::ChooseLanguageKeys(crypt, random));
}

// A key takes exactly six bytes in the index: "MNU1" gets two spaces, and a longer key would be
// cut.
std::string Key6(const std::string& key) { return (key + "      ").substr(0, 6); }

// The defaults pass the program check, so a test changes just the one thing it is about. A crypt
// of zero or less leaves the strings plain.
struct V1Options {
    std::int32_t crypt = 0;
    // The footer address test enciphers its address with this same number, so the two have to
    // change together.
    std::int16_t random = 1234;
    std::string footer;
    std::string programId = "CX";
    std::uint8_t programVersion = 9;
};
V1Options Crypt(std::int32_t crypt) {
    V1Options o;
    o.crypt = crypt;
    return o;
}
V1Options Footer(std::string footer, std::int32_t crypt = 0) {
    V1Options o = Crypt(crypt);
    o.footer = std::move(footer);
    return o;
}
V1Options Program(std::string id, std::uint8_t version) {
    V1Options o;
    o.programId = std::move(id);
    o.programVersion = version;
    return o;
}

// Writes 25 bytes of header, the name and the author each after a length byte, an index of 12-byte
// entries, the texts and the footer. Positions count from 1 at the start of the file. With kTexts
// the index position is 34 and the first text is at 34 + 4 * 12 = 82.
std::string V1File(const Texts& texts, const V1Options& o = {}) {
    const bool enciphered = o.crypt > 0;
    const std::string name = enciphered ? Encipher("Name", o.crypt, o.random) : "Name";
    const std::string author = enciphered ? Encipher("Me", o.crypt, o.random) : "Me";
    // 25 header bytes, two length bytes and 1 for counting from one make 28. A change to the
    // writes below has to be matched here.
    const std::int32_t indexPos = 28 + static_cast<std::int32_t>(name.size() + author.size());
    ByteWriter w;
    w.Text(std::string_view("CVLF\x1A", 5)).U8(1).Text(o.programId).U8(o.programVersion).U8(0).I32(o.crypt).U8(0);
    w.I16(o.random).I32(indexPos).I32(static_cast<std::int32_t>(texts.size()));
    w.U8(static_cast<std::uint8_t>(name.size())).Text(name).U8(static_cast<std::uint8_t>(author.size())).Text(author);
    std::int32_t pos = indexPos + 12 * static_cast<std::int32_t>(texts.size());
    for (const auto& [key, text] : texts) {
        w.Text(Key6(key)).I32(pos).I16(static_cast<std::int16_t>(text.size()));
        pos += static_cast<std::int32_t>(text.size());
    }
    for (const auto& t : texts) w.Text(enciphered ? Encipher(t.second, o.crypt, o.random) : t.second);
    w.Text(o.footer);
    return w.Bytes();
}

// The three strings are stored one by one, the texts as a single block. Positions in the index
// count from 1 within the decoded block, not within the file, so the index is the same for every
// method and crypt.
std::string V2File(const Texts& texts, std::uint8_t method, std::uint8_t crypt, std::uint8_t programVersion = 9) {
    const std::int16_t random = 31000;
    auto store = [&](const std::string& plain) {
        std::string s = compilers::EncodeWithMethod(plain, method);
        // Encoding comes before enciphering, so a loader has to decipher first and decode after.
        return crypt ? Encipher(s, crypt, random) : s;
    };
    const std::vector<std::string> strings{store("Name"), store("Me"), store("http://lang.test/")};
    std::string block;
    for (const auto& t : texts) block += t.second;
    const std::string stored = store(block);
    // 28 header bytes, three length bytes and 1 for counting from one.
    std::int32_t indexPos = 32;
    for (const auto& s : strings) indexPos += static_cast<std::int32_t>(s.size());
    ByteWriter w;
    w.Text(std::string_view("CVLF\x1A", 5)).U8(2).Text("CX").U8(programVersion).U8(method).U8(crypt).I16(random);
    w.I32(indexPos).I32(static_cast<std::int32_t>(texts.size())).U8(0).I32(static_cast<std::int32_t>(stored.size())).U8(0).U8(20);
    for (const auto& s : strings) w.U8(static_cast<std::uint8_t>(s.size())).Text(s);
    std::int32_t pos = 1;
    for (const auto& [key, text] : texts) {
        w.Text(Key6(key)).I32(pos).I16(static_cast<std::int16_t>(text.size()));
        pos += static_cast<std::int32_t>(text.size());
    }
    w.Text(stored);
    return w.Bytes();
}

// The header has two size fields, one for a packed block and one for a plain one; the method picks
// the field and the other stays 0. A declaredSize from 0 up replaces the real size, which makes a
// header that disagrees with its block.
std::string KeyBaseFile(std::uint8_t version, std::int32_t keys, std::uint8_t method, const std::string& block,
                        std::int32_t declaredSize = -1) {
    const std::int32_t size = declaredSize >= 0 ? declaredSize : static_cast<std::int32_t>(block.size());
    ByteWriter w;
    w.Text(std::string_view("LKDB\x1A", 5)).U8(version).I32(keys).I32(method == 0 ? 0 : size).I32(method == 0 ? size : 0);
    w.U8(method).Text(block);
    return w.Bytes();
}

class LanguageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnloadLanguage();
        ResetKeyBase();
    }
    void TearDown() override {
        UnloadLanguage();
        ResetKeyBase();
    }
    std::filesystem::path Save(const std::string& name, const std::string& bytes) {
        WriteFileBytes(folder_ / name, bytes);
        return folder_ / name;
    }
    // An empty block will do, because the count that grading compares comes from the header and
    // not from the keys in the block.
    void UseKeyBase(std::int32_t keys) { ASSERT_TRUE(LoadLanguageKeyBase(Save("common.lkb", KeyBaseFile(2, keys, 0, "")))); }

    TempFolder folder_;
};

TEST_F(LanguageFileTest, Version1TextsLoadPlainAndEnciphered) {
    // Only values above 0 encipher, so -3 has to load as plain text. 300 needs more than one byte
    // of the four-byte field.
    for (std::int32_t crypt : {0, -3, 7, 255, 300}) {
        const auto path = Save("v1.lng", V1File(kTexts, Crypt(crypt)));
        ASSERT_EQ(LoadLanguageFile(path), 0) << crypt;
        EXPECT_EQ(LanguageCount(), 4u);
        EXPECT_EQ(GetLanguageText("ERR201"), "Missing file.") << crypt;
        EXPECT_EQ(GetLanguageText("MNU1"), "&File");
        EXPECT_EQ(GetLanguageText("EMPTY"), "--Undefined--");
        EXPECT_EQ(GetLanguageText("ERR000"), "Error");
        // A version 1 file without a footer carries no address, and the caller's string is then
        // left as it was.
        std::string name, author, address = "as given";
        ASSERT_TRUE(GetLanguageInfo(path, name, author, address));
        EXPECT_EQ(name, "Name");
        EXPECT_EQ(author, "Me");
        EXPECT_EQ(address, "as given");
    }
}

TEST_F(LanguageFileTest, Version1EntriesSharingTheirBytesEachDecipherThem) {
    for (std::int32_t crypt : {0, 7}) {
        std::string bytes = V1File({{"A", "shared"}, {"B", "shared"}}, Crypt(crypt));
        // Name and author take 4 and 2 bytes, so the entries start at offsets 33 and 45 and their
        // positions lie six bytes further, at 39 and 51. A loader that deciphered the shared bytes
        // in place would run over them twice and garble B.
        bytes.replace(51, 4, bytes.substr(39, 4));  // B's position becomes A's
        ASSERT_EQ(LoadLanguageFile(Save("shared.lng", bytes)), 0) << crypt;
        EXPECT_EQ(GetLanguageText("A"), "shared") << crypt;
        EXPECT_EQ(GetLanguageText("B"), "shared") << crypt;
    }
}

TEST_F(LanguageFileTest, Version2BlocksDecodeByMethod) {
    UseKeyBase(4);
    for (std::uint8_t method : {0, 1, 2, 3, 4}) {
        for (std::uint8_t crypt : {0, 9}) {
            const auto path = Save("v2.lng", V2File(kTexts, method, crypt));
            // 200 is the grade of a version 2 file whose program and number of keys both match.
            EXPECT_EQ(CheckLanguageFile(path), 200);
            ASSERT_EQ(LoadLanguageFile(path), 0) << int(method) << "/" << int(crypt);
            EXPECT_EQ(GetLanguageText("ERR201"), "Missing file.");
            EXPECT_EQ(GetLanguageText("ERR000"), "Error");
            std::string name, author, address;
            ASSERT_TRUE(GetLanguageInfo(path, name, author, address));
            EXPECT_EQ(name + "|" + author + "|" + address, "Name|Me|http://lang.test/");
        }
    }
}

TEST_F(LanguageFileTest, GradesByHeaderFooterAndProgram) {
    auto withFooter = [](std::string footer) { return V1File(kTexts, Footer(std::move(footer))); };
    std::string wrongMagic = V1File(kTexts);
    wrongMagic[0] = 'X';
    std::string version3 = V1File(kTexts);
    version3[5] = 3;
    struct Case {
        const char* label;
        std::string bytes;
        int keyBase;
        int grade;
    };
    // The last two bytes of a footer decide the grade: 0x63 (99) and then a level. Levels 6 and 10
    // give 10, 11 gives 11, 14 gives 20, and 21 and 30 give themselves; 0 and 77 give 0, as does a
    // file with no footer. A mismatch in program, program version or number of keys gives 5.
    const std::vector<Case> cases{
        {"wrong magic", wrongMagic, 4, 2},
        {"version 3", version3, 4, 3},
        {"v1 without footer", V1File(kTexts), 4, 0},
        {"footer 99 0", withFooter(std::string("\x63\x00", 2)), 4, 0},
        {"footer 6", withFooter("\x01\x02\x03\x04\x63\x06"), 4, 10},
        {"footer 10", withFooter("\x63\x0A"), 4, 10},
        {"footer 11", withFooter("http://a.test/\x0E\x01\x02\x03\x04\x63\x0B"), 4, 11},
        {"footer 14", withFooter("\x63\x0E"), 4, 20},
        {"footer 21", withFooter("\x63\x15"), 4, 21},
        {"footer 30", withFooter("\x63\x1E"), 4, 30},
        {"footer 99 77", withFooter("\x63\x4D"), 4, 0},
        {"one text fewer than the key base", V1File(kTexts), 5, 5},
        {"no key base", V1File(kTexts), 0, 5},
        {"other program", V1File(kTexts, Program("CY", 9)), 4, 5},
        {"other program version", V1File(kTexts, Program("CX", 8)), 4, 5},
        {"v2 other program version", V2File(kTexts, 3, 0, 10), 4, 5},
    };
    for (const auto& c : cases) {
        // Without this the "no key base" case, marked by 0, would be graded against the key base
        // of the case before it.
        ResetKeyBase();
        if (c.keyBase) UseKeyBase(c.keyBase);
        EXPECT_EQ(CheckLanguageFile(Save("g.lng", c.bytes)), c.grade) << c.label;
    }
    // A file for another key base still loads when asked for directly.
    EXPECT_EQ(LoadLanguageFile(Save("g.lng", V1File(kTexts))), 0);
}

// Translations made for an earlier key list are compiled from their own
// sources: every key of the first list and some, or none, of the keys added
// since. They are usable for as long as the key base holds all of their keys.
TEST_F(LanguageFileTest, FilesMadeForAnEarlierKeyListAreUsable) {
    const auto kbCount = static_cast<std::int32_t>(kBuiltinTextCount);
    UseKeyBase(kbCount);
    std::vector<std::string> firstKeys, addedKeys;
    // Both lists keep the order of kBuiltinTexts, so the number of added keys a file was given
    // also tells which ones it holds.
    for (std::size_t i = 0; i < kBuiltinTextCount; ++i)
        (InFirstKeyList(kBuiltinTexts[i].key) ? firstKeys : addedKeys).push_back(kBuiltinTexts[i].key);
    ASSERT_EQ(firstKeys.size(), FirstKeyListSize());
    // addedKeys[44] is read at the end as the first key that a file with 44 added keys lacks, so
    // there must be at least 45.
    ASSERT_GT(addedKeys.size(), 44u);

    // Each call overwrites old.ls and old.lng, so a result has to be used before the next call.
    // The outcome is checked with EXPECT because ASSERT cannot stand in a function that returns a
    // value.
    auto compile = [&](const std::vector<std::string>& keys, const std::string& header) {
        std::string source = "{LSF}\r\n{HEADER}\r\nname=Old English\r\n" + header + "compress=3\r\ncrypt=1\r\noutfile=" +
                             (folder_ / "old.lng").string() + "\r\n{/HEADER}\r\n{BODY}\r\n";
        for (const auto& key : keys) source += key + "=en " + key + "\r\n";
        source += "{/BODY}\r\n{/LSF}\r\n";
        WriteFileBytes(folder_ / "old.ls", source);
        compilers::TranscriptSink sink;
        EXPECT_EQ(compilers::CompileLanguageSource(folder_ / "old.ls", sink).outcome, compilers::CompileOutcome::Written)
            << sink.log;
        return folder_ / "old.lng";
    };
    auto withAdded = [&](std::size_t added) {
        std::vector<std::string> keys = firstKeys;
        keys.insert(keys.end(), addedKeys.begin(), addedKeys.begin() + static_cast<std::ptrdiff_t>(added));
        return keys;
    };
    // The two key counts just outside the accepted range: one below the first list, and one above
    // the key base.
    std::vector<std::string> firstButOne(firstKeys.begin() + 1, firstKeys.end());
    std::vector<std::string> oneTooMany = withAdded(addedKeys.size());
    oneTooMany.push_back("ZZZ999");
    const std::string ours = "programid=\"CX\"\r\nprogramver=9\r\n";
    const struct {
        const char* label;
        std::vector<std::string> keys;
        std::string header;
        int grade;
    } cases[] = {
        {"the first key list", firstKeys, ours, 200},
        {"an earlier English source", withAdded(44), ours, 200},
        {"every key of the key base", withAdded(addedKeys.size()), ours, 200},
        {"fewer keys than the first list", firstButOne, ours, 5},
        {"more keys than the key base", oneTooMany, ours, 5},
        {"another program", withAdded(44), "programid=\"CY\"\r\nprogramver=9\r\n", 5},
        {"another program version", withAdded(44), "programid=\"CX\"\r\nprogramver=8\r\n", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckLanguageFile(compile(c.keys, c.header)), c.grade) << c.label;

    ASSERT_EQ(LoadLanguageFile(compile(withAdded(44), ours)), 0);
    EXPECT_EQ(GetLanguageText(firstKeys.front()), "en " + firstKeys.front());
    EXPECT_EQ(GetLanguageText(addedKeys[43]), "en " + addedKeys[43]);
    // The file ends with addedKeys[43], so this key falls back to the built-in text and not to
    // "--Undefined--".
    EXPECT_EQ(GetLanguageText(addedKeys[44]), GetBuiltinText(addedKeys[44]));
}

TEST_F(LanguageFileTest, FooterAddressIsReadAndDeciphered) {
    const std::string plain = "http://a.test/";
    for (std::int32_t crypt : {0, 12}) {
        const std::string url = crypt ? Encipher(plain, crypt, 1234) : plain;
        // Read from the end: the pair 99 and 11, four bytes, the length of the address, then the
        // address. At level 21 twelve bytes stand between the length and the pair. The length, 14
        // here, stays plain even when the address is enciphered.
        std::string level1 = url + static_cast<char>(url.size()) + std::string("\x01\x02\x03\x04\x63\x0B", 6);
        std::string level2 = url + static_cast<char>(url.size()) + std::string(12, '\x05') + "\x63\x15";
        for (const auto& footer : {level1, level2}) {
            std::string name, author, address = "as given";
            ASSERT_TRUE(GetLanguageInfo(Save("u.lng", V1File(kTexts, Footer(footer, crypt))), name, author, address));
            EXPECT_EQ(address, plain);
        }
    }
}

TEST_F(LanguageFileTest, BrokenFilesAreRefusedAndLeaveTheLanguageAsItWas) {
    UseKeyBase(4);
    ASSERT_EQ(LoadLanguageFile(Save("good.lng", V1File(kTexts))), 0);
    const std::string v1 = V1File(kTexts);
    const std::string v2 = V2File(kTexts, 3, 9);
    // Offset 17 is the low byte of the index position: 34 becomes 127, past the end of this
    // 104-byte file.
    std::string badIndexPos = v1;
    badIndexPos[17] = '\x7F';
    // The length 13 becomes 0xFF0D, which is -243 as a signed 16-bit number.
    std::string negativeLength = v1;
    negativeLength[33 + 6 + 4 + 1] = '\xFF';  // high byte of the first entry's length
    std::string badHuffman = v2;
    // Bytes 22 and 23 are the low half of the stored block's size. The block is the last thing in
    // the file, so counting back by its size finds its first byte.
    const auto storedLength = static_cast<std::uint8_t>(v2[22]) | (static_cast<std::uint8_t>(v2[23]) << 8);
    badHuffman[badHuffman.size() - storedLength] ^= 0x55;  // deciphers into the codec's tag
    // The position drops from 82 to 1, which lies in the header and not among the texts.
    std::string textOutside = v1;
    textOutside[33 + 6] = '\x01';  // low byte of the first entry's position
    struct Case {
        const char* label;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"empty", ""},
        {"header cut", v1.substr(0, 20)},
        {"index cut", v1.substr(0, 40)},
        {"texts cut", v1.substr(0, v1.size() - 3)},
        {"v2 block cut", v2.substr(0, v2.size() - 1)},
        {"index position past the end", badIndexPos},
        {"negative length", negativeLength},
        {"block does not decode", badHuffman},
        {"text outside its area", textOutside},
    };
    for (const auto& c : cases) {
        const auto path = Save("bad.lng", c.bytes);
        EXPECT_EQ(LoadLanguageFile(path), 1) << c.label;
        EXPECT_EQ(CheckLanguageFile(path), 2) << c.label;
        std::string name = "x", author = "y", address = "z";
        // Fewer than 27 bytes cannot hold the header and the two length bytes. The call then fails
        // and empties all three strings, whereas a whole file without an address leaves the
        // caller's address alone.
        if (c.bytes.size() < 27) {
            EXPECT_FALSE(GetLanguageInfo(path, name, author, address)) << c.label;
            EXPECT_EQ(name + author + address, "");
        }
        // The texts of good.lng must still answer. A loader that dropped the old language before
        // it had checked the new file would give the built-in French here.
        EXPECT_EQ(GetLanguageText("ERR201"), "Missing file.") << c.label;
    }
    EXPECT_EQ(LoadLanguageFile(folder_ / "no-such.lng"), 1);
    EXPECT_EQ(CheckLanguageFile(folder_ / "no-such.lng"), 2);
}

TEST_F(LanguageFileTest, Windows1252TextsBecomeUtf8) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the 'e'
    // of "es" is one.
    const Texts texts{{"A", "Donn\xE9"
                            "es"},
                      {"B", "\x80 5"}};
    ASSERT_EQ(LoadLanguageFile(Save("w.lng", V1File(texts, Crypt(4)))), 0);
    EXPECT_EQ(GetLanguageText("A"), "Données");
    EXPECT_EQ(GetLanguageText("B"), "€ 5");
    // Version 1 texts are converted from code page 1252, but version 2 texts are UTF-8 already;
    // converting them again would garble the two bytes of the "é".
    const Texts utf8{{"A", "Données"}};
    ASSERT_EQ(LoadLanguageFile(Save("u.lng", V2File(utf8, 2, 0))), 0);
    EXPECT_EQ(GetLanguageText("A"), "Données");
}

TEST_F(LanguageFileTest, UnloadReturnsToTheBuiltInTexts) {
    // 1 says that nothing was loaded; after a load the same call returns 0.
    EXPECT_EQ(UnloadLanguage(), 1);
    ASSERT_EQ(LoadLanguageFile(Save("v1.lng", V1File(kTexts))), 0);
    EXPECT_EQ(UnloadLanguage(), 0);
    EXPECT_EQ(LanguageCount(), 0u);
    EXPECT_EQ(GetLanguageText("ERR201"), "Le fichier n'existe pas.");
}

TEST_F(LanguageFileTest, KeyBaseMethodsAndRefusals) {
    const std::string keys = "ERR201\r\nMNU1\r\nERR000\r\n";
    struct Case {
        const char* label;
        std::string bytes;
        bool loads;
    };
    std::string runs = "ERR201";
    runs += std::string("\xFF\x22\x2A", 3);  // two copies of '*', then '*' read again
    // The count comes from the header: 767 is reported although the blocks hold three keys at
    // most.
    const std::vector<Case> cases{
        {"stored", KeyBaseFile(2, 767, 0, keys), true},
        {"runs", KeyBaseFile(2, 767, 2, runs), true},
        {"rle", KeyBaseFile(2, 767, 3, compilers::RLEEncode(keys)), true},
        {"lzss", KeyBaseFile(2, 767, 4, compilers::LZSSEncode(keys)), true},
        {"huffman", KeyBaseFile(2, 767, 5, compilers::HuffmanEncode(keys)), true},
        {"lzw", KeyBaseFile(2, 767, 6, compilers::LZWEncode(keys)), true},
        {"version 1", KeyBaseFile(1, 767, 0, keys), false},
        {"negative count", KeyBaseFile(2, -1, 0, keys), false},
        {"size past the end", KeyBaseFile(2, 767, 0, keys, 1000), false},
        {"unknown method", KeyBaseFile(2, 767, 7, keys), false},
        {"broken huffman", KeyBaseFile(2, 767, 5, "HE2\rjunk"), false},
        {"header cut", KeyBaseFile(2, 767, 0, keys).substr(0, 12), false},
    };
    for (const auto& c : cases) {
        // A failed load can leave the earlier key base in place, as the missing file does at the
        // end of this test, so a refused case shows 0 only after a reset.
        ResetKeyBase();
        EXPECT_EQ(LoadLanguageKeyBase(Save("common.lkb", c.bytes)).ok(), c.loads) << c.label;
        EXPECT_EQ(KeyBaseCount(), c.loads ? 767 : 0) << c.label;
    }
    ResetKeyBase();
    ASSERT_TRUE(LoadLanguageKeyBase(Save("common.lkb", KeyBaseFile(2, 767, 2, runs))));
    EXPECT_EQ(KeyBaseText(), "ERR201***");
    EXPECT_FALSE(LoadLanguageKeyBase(folder_ / "missing.lkb"));
    EXPECT_EQ(KeyBaseCount(), 767);
}

// The English language and the key base that the build puts in the shipped
// data folder.
TEST_F(LanguageFileTest, ShippedEnglishIsUsableAndComplete) {
    // Whoever runs the test has to set this variable to the build folder; without it the test
    // fails and is not skipped.
    const char* binary = std::getenv("CVC_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    const std::filesystem::path data = std::filesystem::path(binary) / "data";
    ASSERT_TRUE(LoadLanguageKeyBase(data / "common.lkb"));
    EXPECT_EQ(KeyBaseCount(), static_cast<std::int32_t>(kBuiltinTextCount));
    const auto english = data / "english.lng";
    EXPECT_TRUE(IsUsableLanguageGrade(CheckLanguageFile(english)));

    // Grading the file has not loaded it, so the built-in French still answers.
    EXPECT_EQ(GetLanguageText("ERR201"), "Le fichier n'existe pas.");
    ASSERT_EQ(LoadLanguageFile(english), 0);
    EXPECT_EQ(GetLanguageText("ERR201"), "The file does not exist.");
    // Every key is the file's own, not a fall-back to the built-in French.
    std::set<std::string> carried;
    // Keys in the index are padded with spaces, which have to go before they can be compared with
    // kBuiltinTexts. For a key of spaces alone npos + 1 wraps to 0 and gives an empty string.
    for (const auto& e : CurrentLanguageTables().LanguageIndex) carried.insert(e.Key.substr(0, e.Key.find_last_not_of(' ') + 1));
    for (std::size_t i = 0; i < kBuiltinTextCount; ++i) {
        EXPECT_TRUE(carried.count(kBuiltinTexts[i].key)) << kBuiltinTexts[i].key;
        EXPECT_NE(GetLanguageText(kBuiltinTexts[i].key), "--Undefined--") << kBuiltinTexts[i].key;
    }
    std::string name, author, address;
    ASSERT_TRUE(GetLanguageInfo(english, name, author, address));
    EXPECT_EQ(name, "English");
    EXPECT_EQ(address, kProgramWebPage);  // the Options page shows it as the French one does
}

}  // namespace
}  // namespace cvc::foundation
