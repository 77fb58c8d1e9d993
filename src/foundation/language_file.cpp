/*
 * Turns the bytes of a compiled language file into UTF-8 text tables, and grades or describes such
 * files without installing them. The functions taking a path read the whole file, then hand its
 * bytes to the parsing functions. ReadLanguageHeader comes first on each path, because the version
 * it reports decides the layout, the deciphering and the decoding that follow. Parsing builds its
 * results in local values and reports failure through its return value, so installed tables are
 * touched only by LoadLanguageFile and UnloadLanguage.
 */
#include "foundation/language_file.h"

#include <algorithm>
#include <vector>

#include "foundation/builtin_texts.h"
#include "foundation/code_page.h"
#include "foundation/codecs.h"
#include "foundation/key_base.h"
#include "foundation/text_cipher.h"

namespace cvc::foundation {

namespace {

Error BadLanguageFile(std::string detail) { return Error{"ERR203", std::move(detail)}; }

Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
    auto file = BinaryFile::Open(path, BinaryFile::Mode::Read);
    if (!file) return file.error();
    return file->ReadRange(0, file->Size());
}

// Language files are enciphered with key A, then key B; undone in reverse.
std::string Decipher(std::string_view stored, const LanguageFileHeader& header) {
    // A crypt of 0 or less means the text is stored in the clear. Otherwise the inner call removes
    // key B, which comes from the header's random number, and the outer one key A, which comes
    // from crypt.
    if (header.crypt <= 0) return std::string(stored);
    const std::string keyB = LanguageSecondKey(header.random);
    return DecryptText(DecryptText(stored, keyB), GetCryptKey(header.crypt));
}

// Version 2 strings and blocks: methods 1-4 are decoded, any other is kept.
Result<std::string> Decode(std::string plain, const LanguageFileHeader& header) {
    // Version 1 bytes pass through whatever their method byte says, which lets ReadLanguageInfo
    // send the strings of both versions through here.
    if (header.version != 2 || header.method < 1 || header.method > 4) return plain;
    return DecompressBlock(plain, header.method);
}

// One index record as stored: 6 + 4 + 2 bytes, the 12 of kLanguageIndexEntrySize. The 1-based pos
// counts from the start of the file in version 1, but from the start of the decoded block in
// version 2.
struct RawIndexEntry {
    std::string key;
    std::int32_t pos = 0;
    std::int16_t len = 0;
};

// The last two bytes are the mark and a type. Some types share a grade: 6 counts as 10 and 14 as
// 20. A missing or unknown footer gives 0, which IsUsableLanguageGrade still accepts.
int FooterGrade(std::string_view bytes) {
    if (bytes.size() < 2) return 0;
    const auto mark = static_cast<std::uint8_t>(bytes[bytes.size() - 2]);
    const auto type = static_cast<std::uint8_t>(bytes[bytes.size() - 1]);
    if (mark != kFooterMark || type == 0) return 0;
    switch (type) {
        case 6:
        case 10: return 10;
        case 11: return 11;
        case 14:
        case 20: return 20;
        case 21: return 21;
        case 30: return 30;
        default: return 0;
    }
}

}  // namespace

std::string StoredTextToUtf8(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

// The order of the reads is the file layout, so none can be moved or left out. For version 1 they
// add up to the 25 bytes of kLanguageHeaderV1Size.
std::optional<LanguageFileHeader> ReadLanguageHeader(std::string_view bytes) {
    SpanReader r(bytes);
    if (r.Bytes(kLanguageMagic.size()) != kLanguageMagic) return std::nullopt;
    LanguageFileHeader h;
    h.version = r.U8();
    if (!r.ok()) return std::nullopt;
    if (h.version == 1) {
        h.programId = r.Bytes(2);
        h.programVersion = r.U8();
        h.method = r.U8();
        h.crypt = r.I32();
        // Read only to step over it; without this, random and both index fields would start one
        // byte early.
        r.U8();
        h.random = r.I16();
        h.indexPos = r.I32();
        h.indexCount = r.I32();
    } else if (h.version == 2) {
        h.programId = r.Bytes(2);
        h.programVersion = r.U8();
        h.method = r.U8();
        h.crypt = r.U8();
        h.random = r.I16();
        h.indexPos = r.I32();
        h.indexCount = r.I32();
        r.U8();
        h.storedLength = r.I32();
    }
    // An unknown version has skipped both branches and comes back with just its number set, which
    // lets GradeLanguageFile answer 3 instead of 2.
    if (!r.ok()) return std::nullopt;
    return h;
}

Result<LanguageTables> ReadLanguageTables(std::string_view bytes) {
    auto header = ReadLanguageHeader(bytes);
    if (!header) return BadLanguageFile("not a compiled language file");
    const LanguageFileHeader& h = *header;
    if (h.version != 1 && h.version != 2) return BadLanguageFile("unknown format version");
    if (h.indexCount < 0 || h.indexCount > kMaxLanguageCount) return BadLanguageFile("bad index count");
    if (h.indexPos < 1) return BadLanguageFile("bad index position");

    const std::int64_t count = h.indexCount;
    // Positions are worked out in 64 bits so that large 32-bit header values cannot overflow. With
    // indexPos 26 and 2 entries, the index starts at offset 25 and the texts at 25 + 2 * 12 = 49;
    // a version 1 entry with pos 50 is then the first byte of the text area.
    const std::int64_t indexStart = std::int64_t{h.indexPos} - 1;
    const std::int64_t areaStart = indexStart + count * static_cast<std::int64_t>(kLanguageIndexEntrySize);
    if (areaStart > static_cast<std::int64_t>(bytes.size())) return BadLanguageFile("index passes the end of the file");

    SpanReader r(bytes);
    r.Seek(static_cast<std::size_t>(indexStart));
    std::vector<RawIndexEntry> entries(static_cast<std::size_t>(count));
    std::int64_t totalLength = 0;
    for (auto& e : entries) {
        e.key = r.Bytes(6);
        e.pos = r.I32();
        e.len = r.I16();
        if (e.len < 0) return BadLanguageFile("negative text length");
        totalLength += e.len;
    }
    if (!r.ok()) return BadLanguageFile("index passes the end of the file");

    const std::int64_t remaining = static_cast<std::int64_t>(bytes.size()) - areaStart;
    std::vector<std::string> texts;
    texts.reserve(entries.size());
    if (h.version == 1) {
        // The version 1 header stores no length for its texts, so the sum of the entry lengths
        // serves as the size of the area.
        if (totalLength > remaining) return BadLanguageFile("texts pass the end of the file");
        const std::string_view area = bytes.substr(static_cast<std::size_t>(areaStart), static_cast<std::size_t>(totalLength));
        for (const auto& e : entries) {
            // Each text is enciphered by itself, so each is deciphered from its
            // own copy even when two entries share bytes.
            const std::int64_t start = std::int64_t{e.pos} - areaStart - 1;
            // An empty text is accepted before its position is looked at, so that position may
            // hold anything. The slot is still filled, because texts and entries are matched by
            // number further down.
            if (e.len == 0) {
                texts.emplace_back();
                continue;
            }
            if (start < 0 || start + e.len > totalLength) return BadLanguageFile("text outside the text area");
            texts.push_back(Decipher(area.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(e.len)), h));
        }
    } else {
        if (h.storedLength < 0 || h.storedLength > remaining) return BadLanguageFile("text block passes the end of the file");
        // Unlike version 1, the texts form one block that is deciphered and decoded once. The
        // entries can be checked only afterwards, since their positions refer to the decoded
        // bytes.
        auto block = Decode(Decipher(bytes.substr(static_cast<std::size_t>(areaStart), static_cast<std::size_t>(h.storedLength)), h), h);
        if (!block) return BadLanguageFile("text block does not decode: " + block.error().detail);
        const std::string& plain = block.value();
        for (const auto& e : entries) {
            const std::int64_t start = std::int64_t{e.pos} - 1;
            if (e.len == 0) {
                texts.emplace_back();
                continue;
            }
            if (start < 0 || start + e.len > static_cast<std::int64_t>(plain.size())) {
                return BadLanguageFile("text outside the text block");
            }
            texts.push_back(plain.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(e.len)));
        }
    }

    // One verdict covers the whole file: a single text that is not valid UTF-8 makes all of them
    // read as Windows-1252. In such a file the bytes C3 A9 become two characters, not one.
    bool allUtf8 = true;
    for (const auto& t : texts) allUtf8 = allUtf8 && IsValidUtf8(t);

    LanguageTables tables;
    tables.LanguageIndex.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string text = allUtf8 ? texts[i] : Cp1252ToUtf8(texts[i]);
        // Stored positions no longer hold after conversion, so new ones are made, 1-based and in
        // UTF-8 bytes. The Windows-1252 texts "ab" and E9 get positions 1 and 3, both with length
        // 2. The position must be taken before the text is appended.
        tables.LanguageIndex.push_back(LanguageIndexEntry{entries[i].key, static_cast<std::int64_t>(tables.LNGString.size()) + 1,
                                                          static_cast<std::int64_t>(text.size())});
        tables.LNGString += text;
    }
    return tables;
}

// Installing comes last, after the complete parse. Whether the file suits this program is not
// asked here; GradeLanguageFile answers that.
int LoadLanguageFile(const std::filesystem::path& path) {
    auto bytes = ReadWholeFile(path);
    if (!bytes) return 1;
    auto tables = ReadLanguageTables(bytes.value());
    if (!tables) return 1;
    InstallLanguageTables(std::move(tables.value()));
    return 0;
}

bool CheckLanguageProgram(const LanguageFileHeader& header) {
    const std::int64_t newest = KeyBaseCount();
    if (newest == 0) return false;
    // A translation made before keys were added still carries every key of
    // the first list; the keys it lacks show their built-in texts.
    const std::int64_t oldest = std::min<std::int64_t>(static_cast<std::int64_t>(FirstKeyListSize()), newest);
    return header.programId == kLanguageProgramId && header.programVersion == kLanguageProgramVersion &&
           header.indexCount >= oldest && header.indexCount <= newest;
}

bool CheckLanguageProgram(BinaryFile& file) {
    // The version 2 size is the larger of the two, so one read covers either header. Cutting the
    // buffer to the bytes obtained makes a short file fail in ReadLanguageHeader.
    std::string head(kLanguageHeaderV2Size, '\0');
    head.resize(file.ReadAt(0, head.data(), head.size()));
    auto header = ReadLanguageHeader(head);
    return header && CheckLanguageProgram(*header);
}

int GradeLanguageFile(std::string_view bytes) {
    auto header = ReadLanguageHeader(bytes);
    if (!header) return 2;
    // Must precede the full read, which refuses unknown versions too and would turn this 3 into a
    // 2.
    if (header->version != 1 && header->version != 2) return 3;
    if (!ReadLanguageTables(bytes)) return 2;
    if (!CheckLanguageProgram(*header)) return 5;
    return header->version == 1 ? FooterGrade(bytes) : 200;
}

int CheckLanguageFile(const std::filesystem::path& path) {
    auto bytes = ReadWholeFile(path);
    return bytes ? GradeLanguageFile(bytes.value()) : 2;
}

bool IsUsableLanguageGrade(int grade) { return grade == 0 || grade >= 10; }

Result<LanguageInfo> ReadLanguageInfo(std::string_view bytes) {
    auto header = ReadLanguageHeader(bytes);
    if (!header || (header->version != 1 && header->version != 2)) return BadLanguageFile("not a compiled language file");
    const LanguageFileHeader& h = *header;

    SpanReader r(bytes);
    r.Seek(h.version == 1 ? kLanguageHeaderV1Size : kLanguageHeaderV2Size);
    auto byteString = [&r]() { return r.Bytes(r.U8()); };
    // Braced initialisers are evaluated left to right, so the name is read before the author. As
    // ordinary function arguments the two reads could happen in either order.
    std::vector<std::string> stored{byteString(), byteString()};
    if (h.version == 2) stored.push_back(byteString());
    if (!r.ok()) return BadLanguageFile("header strings pass the end of the file");

    LanguageInfo info;
    if (h.version == 1 && bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[bytes.size() - 2]) == kFooterMark) {
        const auto type = static_cast<std::uint8_t>(bytes[bytes.size() - 1]);
        // The address ends just before its length byte, which lies 7 or 15 bytes from the end. In
        // a 100-byte file of type 11 that byte is at offset 93; a length of 20 puts the address at
        // 73 to 92. A lengthPos of 0 stands for no address.
        const std::size_t fromEnd = type == 11 ? 7 : type == 21 ? 15 : 0;
        // Texts may end in what looks like a footer; an address that cannot
        // be there is taken as no address rather than a broken file.
        const std::size_t lengthPos = fromEnd != 0 && bytes.size() >= fromEnd ? bytes.size() - fromEnd : 0;
        const std::size_t length = lengthPos != 0 ? static_cast<std::uint8_t>(bytes[lengthPos]) : 0;
        if (lengthPos != 0 && length <= lengthPos) {
            stored.emplace_back(bytes.substr(lengthPos - length, length));
            info.hasAddress = true;
        }
    }
    if (h.version == 2) info.hasAddress = true;

    std::vector<std::string> plain;
    for (const auto& s : stored) {
        auto decoded = Decode(Decipher(s, h), h);
        if (!decoded) return BadLanguageFile("header string does not decode");
        plain.push_back(StoredTextToUtf8(decoded.value()));
    }
    info.name = plain[0];
    info.author = plain[1];
    if (plain.size() > 2) info.address = plain[2];
    return info;
}

bool GetLanguageInfo(const std::filesystem::path& path, std::string& name, std::string& author, std::string& address) {
    auto bytes = ReadWholeFile(path);
    // A failed read is wrapped as a failed parse, so one branch below handles both.
    auto info = bytes ? ReadLanguageInfo(bytes.value()) : Result<LanguageInfo>(bytes.error());
    if (!info) {
        name.clear();
        author.clear();
        address.clear();
        return false;
    }
    name = info->name;
    author = info->author;
    if (info->hasAddress) address = info->address;
    return true;
}

int UnloadLanguage() {
    if (LanguageCount() == 0) return 1;
    ClearLanguageTables();
    return 0;
}

}  // namespace cvc::foundation
