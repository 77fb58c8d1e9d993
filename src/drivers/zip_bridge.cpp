#include "drivers/zip_bridge.h"

#include "drivers/driver.h"

#include <zip.h>

#include <array>
#include <limits>

#include "foundation/binary_file.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

using foundation::Error;
using foundation::Result;

void ZipPasswords::UseArchive(const std::string& archivePath) {
    if (archivePath != archive_) Reset(archivePath);
}

void ZipPasswords::Reset(const std::string& archivePath) {
    archive_ = archivePath;
    password_.reset();
    skip_ = false;
}

std::optional<std::string> ZipPasswords::PasswordFor(const std::string& entryName, foundation::Prompter* prompter) {
    if (skip_) return std::nullopt;
    if (password_) return password_;
    // Without a way to ask, the entry is passed over but the user keeps the
    // right to answer later.
    if (!prompter) return std::nullopt;
    std::optional<std::string> answer = prompter->AskPassword(kZipPasswordPrompt, foundation::Cp1252ToUtf8(entryName));
    if (!answer || answer->empty()) {
        skip_ = true;
        return std::nullopt;
    }
    // Archives written on Windows encrypt with the bytes of the ANSI code page.
    password_ = foundation::Utf8ToCp1252(*answer);
    return password_;
}

ZipPasswords& CurrentZipPasswords() {
    static ZipPasswords passwords;
    return passwords;
}

ZipReader::~ZipReader() {
    if (archive_) zip_discard(archive_);
}

ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(other.archive_), byName_(std::move(other.byName_)), indexed_(other.indexed_) {
    other.archive_ = nullptr;
}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
    if (this != &other) {
        if (archive_) zip_discard(archive_);
        archive_ = other.archive_;
        byName_ = std::move(other.byName_);
        indexed_ = other.indexed_;
        other.archive_ = nullptr;
    }
    return *this;
}

Result<ZipReader> ZipReader::Open(const std::filesystem::path& path) {
    int code = 0;
    ::zip* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string detail = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Error{"ERR303", detail};
    }
    ZipReader reader;
    reader.archive_ = za;
    return reader;
}

std::uint64_t ZipReader::RecordCount() const {
    zip_int64_t n = archive_ ? zip_get_num_entries(archive_, 0) : 0;
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

Result<std::vector<foundation::ArchiveEntry>> ZipReader::List(foundation::Progress* progress) const {
    std::vector<foundation::ArchiveEntry> entries;
    const std::uint64_t total = RecordCount();
    entries.reserve(total);
    if (progress) {
        progress->ProgressNow = 0;
        progress->ProgressShown = 0;
    }
    // Drawn once the percent has moved past the last drawing by more than 5.
    drivers::ProgressSteps steps(progress, static_cast<std::int64_t>(total), 5, 15);
    steps.Strictly();
    for (std::uint64_t i = 0; i < total; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return Error{"ERR303", zip_strerror(archive_)};
        std::string_view name(st.name);
        if (!name.empty() && name.back() == '/') continue;
        foundation::ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name);
        if (st.valid & ZIP_STAT_SIZE)
            e.Size = st.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                         ? std::numeric_limits<std::int64_t>::max()
                         : static_cast<std::int64_t>(st.size);
        e.Offset = static_cast<std::int64_t>(i);
        entries.push_back(std::move(e));
        steps.Step(static_cast<std::int64_t>(i + 1));
    }
    if (progress) progress->ProgressShown = steps.Drawn();
    return entries;
}

std::optional<std::uint64_t> ZipReader::Find(const std::string& storedName) {
    if (!indexed_) {
        const std::uint64_t total = RecordCount();
        byName_.reserve(total);
        for (std::uint64_t i = 0; i < total; ++i) {
            const char* raw = zip_get_name(archive_, i, ZIP_FL_ENC_RAW);
            if (!raw) continue;
            std::string_view name(raw);
            if (!name.empty() && name.back() == '/') continue;
            byName_.emplace(foundation::StoredEntryName(name), i);
        }
        indexed_ = true;
    }
    auto it = byName_.find(storedName);
    if (it == byName_.end()) return std::nullopt;
    return it->second;
}

namespace {

ZipExtractResult Fail(ZipFailure failure, std::string detail) { return ZipExtractResult{failure, std::move(detail)}; }

ZipExtractResult FromLibraryError(int code, const std::string& text, bool encrypted) {
    switch (code) {
        case ZIP_ER_WRONGPASSWD: return Fail(ZipFailure::WrongPassword, text);
        case ZIP_ER_NOPASSWD: return Fail(ZipFailure::PasswordSkipped, text);
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP: return Fail(ZipFailure::UnsupportedMethod, text);
        default:
            // A traditional password passes its one-byte check now and then
            // although it is wrong; what follows is a bad checksum.
            if (encrypted && (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_INCONS))
                return Fail(ZipFailure::WrongPassword, text);
            return Fail(ZipFailure::Damaged, text);
    }
}

class FileCloser {
public:
    explicit FileCloser(zip_file_t* f) : f_(f) {}
    ~FileCloser() {
        if (f_) zip_fclose(f_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    zip_file_t* f_;
};

}  // namespace

ZipExtractResult ZipReader::ExtractTo(std::uint64_t index, const std::filesystem::path& target,
                                      ZipPasswords& passwords, foundation::Prompter* prompter) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (!archive_ || zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0)
        return Fail(ZipFailure::NotFound, "no such entry");
    const std::string name = (st.valid & ZIP_STAT_NAME) ? st.name : "";
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
        return Fail(ZipFailure::UnsupportedMethod, "compression method " + std::to_string(st.comp_method));
    const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    if (encrypted && !zip_encryption_method_supported(st.encryption_method, 0))
        return Fail(ZipFailure::UnsupportedMethod, "encryption method " + std::to_string(st.encryption_method));

    std::optional<std::string> password;
    if (encrypted) {
        password = passwords.PasswordFor(name, prompter);
        if (!password) return Fail(ZipFailure::PasswordSkipped, "no password given");
    }
    zip_file_t* file = zip_fopen_index_encrypted(archive_, index, 0, password ? password->c_str() : nullptr);
    if (!file) {
        zip_error_t* error = zip_get_error(archive_);
        auto result = FromLibraryError(zip_error_code_zip(error), zip_error_strerror(error), encrypted);
        zip_error_clear(archive_);
        if (result.failure == ZipFailure::WrongPassword) passwords.Rejected();
        return result;
    }
    FileCloser closer(file);

    // The bytes go to a hidden file beside the target first, so that a failed
    // entry leaves neither a partial file nor a half-replaced one.
    std::error_code ec;
    const auto part = target.parent_path() / (".cvc4-" + foundation::GetRandomHex() + ".part");
    auto out = foundation::BinaryFile::Open(part, foundation::BinaryFile::Mode::Create);
    if (!out) return Fail(ZipFailure::WriteFailed, out.error().detail);
    std::array<char, 65536> buffer;
    std::uint64_t written = 0;
    ZipExtractResult result;
    for (;;) {
        zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) {
            zip_error_t* error = zip_file_get_error(file);
            result = FromLibraryError(zip_error_code_zip(error), zip_error_strerror(error), encrypted);
            break;
        }
        if (n == 0) break;
        // The library expands a stream past the size its directory gives; a
        // lying directory must not fill the disk before the sizes are compared.
        if ((st.valid & ZIP_STAT_SIZE) && static_cast<std::uint64_t>(n) > st.size - written) {
            result = Fail(encrypted ? ZipFailure::WrongPassword : ZipFailure::Damaged,
                          "the entry holds more bytes than its directory says");
            break;
        }
        if (!out->Write(buffer.data(), static_cast<std::size_t>(n))) {
            result = Fail(ZipFailure::WriteFailed, "write failed");
            break;
        }
        written += static_cast<std::uint64_t>(n);
    }
    if (result.ok() && (st.valid & ZIP_STAT_SIZE) && written != st.size)
        result = Fail(encrypted ? ZipFailure::WrongPassword : ZipFailure::Damaged, "short entry");
    if (result.ok() && !out->Flush()) result = Fail(ZipFailure::WriteFailed, "write failed");
    out->Close();
    if (result.ok()) {
        std::filesystem::rename(part, target, ec);
        if (ec) result = Fail(ZipFailure::WriteFailed, ec.message());
    }
    if (!result.ok()) {
        std::filesystem::remove(part, ec);
        if (result.failure == ZipFailure::WrongPassword) passwords.Rejected();
    }
    return result;
}

std::string GetUnzipVersion() { return zip_libzip_version(); }

}  // namespace cvc::drivers
