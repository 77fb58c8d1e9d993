/*
 * Builds an SKF result file in memory as byte strings and writes it out in one go. Create checks
 * the options and opens the replacing file, Append adds one encoded entry per call to a growing
 * string, and Commit puts header, info and entries together and hands them to that file. Nothing
 * is passed to the file before Commit, because the header carries the entry count, which the
 * caller gives only then. A writer can be committed once.
 */
#include "scanner/skf_writer.h"

#include <limits>

#include "foundation/code_page.h"

namespace cvc::scanner {
namespace {

using foundation::Error;
using foundation::Status;


// Lowest byte first, whatever the machine's byte order: 258 becomes 02 01 00 00. A value beyond 32
// bits loses its upper part silently, so callers must keep to the range.
void PutI32(std::string& out, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Cuts or pads with blanks to exactly `width` bytes, so that the fields after it keep their fixed
// places; "ab" in a field of 4 becomes "ab" and two blanks.
void PutText(std::string& out, std::string_view text, std::size_t width) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    out += field;
}

// Converts to Windows-1252 before PutText cuts by bytes, so a cut cannot split a multi-byte UTF-8
// character. Text of only blanks and tabs comes back empty and so counts as absent in SkfInfo.
std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return foundation::Utf8ToCp1252(text.substr(first, last - first + 1));
}

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

Error Failure(const Error& why) { return Error{"ERR001", why.detail}; }

}  // namespace

// equivalent() needs existing files, so paths it cannot match are compared by their canonical
// spelling. If that cannot be worked out either, the answer is false.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    const auto ca = std::filesystem::weakly_canonical(a, ec);
    if (ec) return false;
    const auto cb = std::filesystem::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// Type byte, offset and size take 1 + 4 + 4 = 9 bytes; version 1 adds a 32-byte name (41), version
// 2 a 64-byte name and the 16-byte check field (89). It must change together with SkfEntry.
std::int64_t SkfEntryBytes(int version) { return version == 0 ? 9 : version == 1 ? 41 : 89; }

std::string SkfHeader(int version, std::string_view sourceName, std::int64_t sourceSize, std::int64_t entryCount) {
    std::string h(kSkfMagic);
    h += static_cast<char>(version);
    PutText(h, sourceName, kSkfSourceNameField);
    PutI32(h, sourceSize);
    h += static_cast<char>(kSkfCreatorMajor);
    h += static_cast<char>(kSkfCreatorMinor);
    PutI32(h, entryCount);
    return h;
}

// One text is enough for all three fields to be written, the missing ones as blanks. Without any
// text the result is just the two leading bytes.
std::string SkfInfo(std::string_view author, std::string_view url, std::string_view title, int checkLength) {
    const bool present = !author.empty() || !url.empty() || !title.empty();
    std::string info;
    info += static_cast<char>(present ? 1 : 0);
    info += static_cast<char>(checkLength);
    if (present) {
        PutText(info, author, kSkfAuthorField);
        PutText(info, url, kSkfUrlField);
        PutText(info, title, kSkfTitleField);
    }
    return info;
}

std::string SkfEntry(int version, std::string_view name, std::uint8_t typeCode, std::int64_t offset,
                     std::int64_t size, std::string_view check, int checkLength) {
    std::string e;
    if (version == 1) PutText(e, name, 32);
    if (version == 2) PutText(e, name, 64);
    e += static_cast<char>(typeCode);
    // Offsets are stored counting from 1, so a finding at the very start of the source is written
    // as 1.
    PutI32(e, offset + 1);
    PutI32(e, size);
    if (version == 2) {
        // A used check field is padded with blanks, an unused one is filled with zero bytes.
        if (checkLength > 0) PutText(e, check.substr(0, static_cast<std::size_t>(checkLength)), kSkfCheckField);
        else e.append(kSkfCheckField, '\0');
    }
    return e;
}

foundation::Result<std::unique_ptr<SkfWriter>> SkfWriter::Create(const SkfOptions& options,
                                                                 const std::filesystem::path& source,
                                                                 std::int64_t sourceLength) {
    if (options.version < 0 || options.version > 2)
        return Error{"ERR001", "SKF version " + std::to_string(options.version) + " does not exist"};
    // Versions 0 and 1 have no check field, so their check length is forced to 0 and whatever the
    // options say is ignored.
    const int check = options.version == 2 ? options.checkLength : 0;
    if (check != 0 && check != 1 && check != 2 && check != 4 && check != 8 && check != 16)
        return Error{"ERR001", "SKF check length " + std::to_string(check) + " is not 0, 1, 2, 4, 8 or 16"};
    // What the user chose wrongly is told in the user's language; the two
    // checks above only fail when a caller passes what the window never offers.
    if (SameFile(options.path, source)) return Error{"SFT309", ""};
    if (sourceLength > kInt32Max) return Error{"SFT310", ""};

    std::unique_ptr<SkfWriter> w(new SkfWriter());
    w->target_ = options.path;
    w->version_ = options.version;
    w->checkLength_ = check;
    w->sourceName_ = foundation::Utf8ToCp1252(source.filename().string());
    w->sourceSize_ = sourceLength;
    if (w->version_ == 2) w->info_ = SkfInfo(Trimmed(options.author), Trimmed(options.url), Trimmed(options.title), check);
    // Created now so that a file that cannot be written stops the scan before it starts.
    w->file_ = std::make_unique<foundation::ReplacingFile>(options.path);
    if (!w->file_->ok()) return Failure(w->file_->error());
    return w;
}

SkfWriter::~SkfWriter() = default;

Status SkfWriter::Append(std::string_view name, std::uint8_t typeCode, std::int64_t offset, std::int64_t size,
                         std::string_view check) {
    entries_ += SkfEntry(version_, name, typeCode, offset, size, check, checkLength_);
    return Status::Ok();
}

std::string SkfWriter::SourceNameField() const {
    // Skips the magic and the version byte; the entry count of 0 lies behind the field and does
    // not affect it.
    return SkfHeader(version_, sourceName_, sourceSize_, 0).substr(kSkfMagic.size() + 1, kSkfSourceNameField);
}

Status SkfWriter::Commit(std::int64_t entryCount) {
    // The file is released below whether or not writing succeeded, so a second call ends here,
    // even after a failure.
    if (!file_) return Error{"ERR001", "the SKF file " + target_.string() + " was already written"};
    const std::string head = SkfHeader(version_, sourceName_, sourceSize_, entryCount) + info_;
    Status s = file_->Write(head) && file_->Write(entries_) ? file_->Commit() : Status(file_->error());
    file_.reset();
    if (!s) return Failure(s.error());
    return Status::Ok();
}

}  // namespace cvc::scanner
