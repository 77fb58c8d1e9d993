/*
 * Writes and reads compiled templates field by field. The encoders produce the head and the part
 * records, and each part's stored bytes follow its record. ReadCvtp walks the same layout in the
 * same order, so a change of a field has to be made on both sides. DecodeCvtpText and
 * SplitCvtpInclude then open a single part, and a malformed template or include part is reported
 * as ERR203.
 */
#include "compilers/cvtp_format.h"

#include "foundation/binary_file.h"
#include "foundation/codecs.h"
#include "foundation/language_file.h"
#include "foundation/text_cipher.h"
#include "compilers/text_cipher_encode.h"

namespace cvc::compilers {

namespace {

using foundation::Error;

void PutU8(std::string& out, std::uint8_t v) { out += static_cast<char>(v); }
// Lowest byte first on every machine: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) PutU8(out, static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

Error BadTemplate(std::string detail) { return Error{"ERR203", std::move(detail)}; }

}  // namespace

// Sixteen fixed bytes, then five strings, each behind a length byte. The part count lies in the
// head, so it must be known when the head is encoded.
foundation::Result<std::string> EncodeCvtpHead(const CvtpInfo& info, std::int32_t partCount) {
    std::string out(kCvtpMagic);
    PutU8(out, kCvtpKind);
    PutU32(out, static_cast<std::uint32_t>(partCount));
    PutU8(out, kCvtpFormatVersion);
    PutU8(out, info.cvcVersion);
    PutU8(out, info.cvcAttribs);
    // These two zero bytes are the ones ReadCvtp skips.
    PutU8(out, 0);
    PutU8(out, 0);
    PutU8(out, info.crypt);
    for (const std::string* s : {&info.name, &info.version, &info.author, &info.email, &info.url}) {
        // One byte holds the length, hence the limit. The plain text is measured but the stored
        // one is counted, so this relies on EncryptText not making a string longer.
        if (s->size() > 255) return BadTemplate("string over 255 bytes");
        const std::string stored = info.crypt != 0 ? EncryptText(*s, foundation::GetCryptKey(info.crypt)) : *s;
        PutU8(out, static_cast<std::uint8_t>(stored.size()));
        out += stored;
    }
    return out;
}

std::string EncodeCvtpPartRecord(const CvtpPartRecord& record) {
    std::string out = record.id.substr(0, 2);
    // A short id is filled with blanks, which keeps the record at kCvtpPartRecordSize: 2 + 4 + 4 +
    // 1 + 1 = 12 bytes.
    out.resize(2, ' ');
    PutU32(out, static_cast<std::uint32_t>(record.storedSize));
    PutU32(out, static_cast<std::uint32_t>(record.originalSize));
    PutU8(out, record.method);
    PutU8(out, 0);
    return out;
}

foundation::Result<CvtpTemplate> ReadCvtp(std::string_view bytes, bool checkMagic) {
    foundation::SpanReader r(bytes);
    CvtpTemplate t;
    const std::string magic = r.Bytes(kCvtpMagic.size());
    t.kind = r.U8();
    const std::int32_t partCount = r.I32();
    t.formatVersion = r.U8();
    t.info.cvcVersion = r.U8();
    t.info.cvcAttribs = r.U8();
    r.Skip(2);
    t.info.crypt = r.U8();
    if (!r.ok() || (checkMagic && magic != kCvtpMagic) || t.formatVersion != kCvtpFormatVersion) return BadTemplate("not a compiled template");
    // A negative count would skip the loop below and pass for a template without parts.
    if (partCount < 0) return BadTemplate("negative part count");

    for (std::string* s : {&t.info.name, &t.info.version, &t.info.author, &t.info.email, &t.info.url}) {
        std::string stored = r.Bytes(r.U8());
        // Deciphering comes before the conversion to UTF-8, since the cipher was applied to the
        // stored bytes.
        if (t.info.crypt != 0) stored = foundation::DecryptText(stored, foundation::GetCryptKey(t.info.crypt));
        *s = foundation::StoredTextToUtf8(stored);
    }
    if (!r.ok()) return BadTemplate("strings pass the end of the file");

    // Each part needs at least its record, which bounds the loop by the file.
    for (std::int32_t i = 0; i < partCount; ++i) {
        if (!r.Has(kCvtpPartRecordSize)) return BadTemplate("parts pass the end of the file");
        CvtpPart part;
        part.record.id = r.Bytes(2);
        part.record.storedSize = r.I32();
        part.record.originalSize = r.I32();
        part.record.method = r.U8();
        r.Skip(1);
        // The sign is tested before the cast, because -1 would become a huge length as
        // std::size_t.
        if (part.record.storedSize < 0 || !r.Has(static_cast<std::size_t>(part.record.storedSize))) {
            return BadTemplate("part passes the end of the file");
        }
        part.stored = r.Bytes(static_cast<std::size_t>(part.record.storedSize));
        t.parts.push_back(std::move(part));
    }
    return t;
}

foundation::Result<CvtpTemplate> ReadCvtpFile(const std::filesystem::path& path, bool checkMagic) {
    auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    // Errors of opening and reading are passed on as they are; only the content is judged by
    // ReadCvtp.
    if (!file) return file.error();
    auto bytes = file->ReadRange(0, file->Size());
    if (!bytes) return bytes.error();
    return ReadCvtp(bytes.value(), checkMagic);
}

foundation::Result<std::string> DecodeCvtpText(const CvtpPart& part) {
    return foundation::DecompressBlock(part.stored, part.record.method);
}

foundation::Result<CvtpInclude> SplitCvtpInclude(const CvtpPart& part) {
    if (part.stored.empty()) return BadTemplate("include part without a name");
    // The cast keeps lengths above 127 positive where char is signed. In a part of 8 bytes
    // starting with 5, the name takes the next 5 and the include's content the last 2.
    const std::size_t nameLength = static_cast<std::uint8_t>(part.stored[0]);
    // Equality is allowed: it is an include file with no content.
    if (1 + nameLength > part.stored.size()) return BadTemplate("include name passes the end of its part");
    return CvtpInclude{part.stored.substr(1, nameLength), part.stored.substr(1 + nameLength)};
}

}  // namespace cvc::compilers
