#include "drivers/zip_bridge.h"

#include "drivers/driver.h"
#include "drivers/zip_aes.h"
#include "drivers/zip_directory.h"
#include "drivers/zip_expander.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/binary_file.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

// About what the library keeps of each record of a directory it opened: its
// entry, the record's fields and its name's copies.
constexpr std::uint64_t kLibraryRecordBytes = 160;

using foundation::Error;
using foundation::Result;

void ZipPasswords::UseArchive(const std::string& archivePath) {
    if (archivePath != archive_) Reset(archivePath);
}

void ZipPasswords::Reset(const std::string& archivePath) {
    archive_ = archivePath;
    Rejected();
    skip_ = false;
}

std::vector<std::string> ZipPasswords::Forms() const {
    if (!password_) return {};
    std::vector<std::string> forms = ZipPasswordBytes(*password_);
    if (confirmed_) {
        auto it = std::find(forms.begin(), forms.end(), *confirmed_);
        if (it != forms.end()) std::rotate(forms.begin(), it, it + 1);
    }
    return forms;
}

std::optional<std::string> ZipPasswords::PasswordFor(const std::string& entryName, bool utf8Name,
                                                     foundation::Prompter* prompter, bool again) {
    if (skip_) return std::nullopt;
    if (password_) return password_;
    // Without a way to ask, the entry is passed over but the user keeps the
    // right to answer later.
    if (!prompter) return std::nullopt;
    std::optional<std::string> answer =
        prompter->AskPassword(kZipPasswordPrompt, foundation::EntryNameText(entryName, utf8Name), again);
    if (!answer || answer->empty()) {
        skip_ = true;
        return std::nullopt;
    }
    password_ = std::move(answer);
    return password_;
}

std::vector<std::string> ZipPasswordBytes(const std::string& typed) {
    std::vector<std::string> forms{typed};
    if (foundation::IsValidUtf8(typed) && foundation::Cp1252Missing(typed).empty()) {
        std::string windows = foundation::Utf8ToCp1252(typed);
        if (windows != typed) forms.push_back(std::move(windows));
    }
    return forms;
}

ZipPasswords& CurrentZipPasswords() {
    static ZipPasswords passwords;
    return passwords;
}

ZipReader::~ZipReader() {
    if (archive_) zip_discard(archive_);
}

ZipReader::ZipReader(ZipReader&& other) noexcept : archive_(other.archive_), file_(other.file_) {
    other.archive_ = nullptr;
    other.file_ = nullptr;
}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
    if (this != &other) {
        if (archive_) zip_discard(archive_);
        archive_ = other.archive_;
        file_ = other.file_;
        other.archive_ = nullptr;
        other.file_ = nullptr;
    }
    return *this;
}

// What libzip reads the archive through: positioned reads on one descriptor
// through a small window, so that a small entry's header and data cost one
// system call instead of a seek and several reads each. The window stays
// small because entries are taken in name order, which jumps about the
// file: a large one would copy far more than is used. Patches are laid
// over what is read.
class ZipFileWindow {
public:
    static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<ZipFileWindow*>(self)->Handle(data, length, command);
    }

    ZipFileWindow(int fd, std::uint64_t size, const std::vector<ZipPatch>& patches) : fd_(fd), size_(size) {
        zip_error_init(&error_);
        // A file that no longer holds what the listing saw is read as it is.
        std::string held;
        for (const ZipPatch& patch : patches) {
            held.resize(patch.was.size());
            if (ReadAt(patch.at, held.data(), held.size()) != held.size() || held != patch.was) return;
        }
        patches_ = patches;
    }
    ~ZipFileWindow() {
        ::close(fd_);
        zip_error_fini(&error_);
    }
    ZipFileWindow(const ZipFileWindow&) = delete;
    ZipFileWindow& operator=(const ZipFileWindow&) = delete;

    // Reads at a position of our own, through the window, leaving the
    // library's position alone. The bytes read: fewer at the file's end or
    // when a read fails.
    std::size_t ReadAt(std::uint64_t at, char* out, std::size_t length) {
        const std::uint64_t pos = pos_;
        pos_ = at;
        std::size_t done = 0;
        while (done < length) {
            const zip_int64_t n = Read(out + done, length - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        pos_ = pos;
        return done;
    }

private:
    static constexpr std::size_t kWindow = 8 * 1024;

    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_OPEN:
                pos_ = 0;
                return 0;
            case ZIP_SOURCE_READ: return Read(static_cast<char*>(data), length);
            case ZIP_SOURCE_CLOSE: return 0;
            case ZIP_SOURCE_STAT: {
                if (length < sizeof(zip_stat_t)) {
                    zip_error_set(&error_, ZIP_ER_INVAL, 0);
                    return -1;
                }
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                st->size = size_;
                st->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
            case ZIP_SOURCE_FREE:
                delete this;
                return 0;
            case ZIP_SOURCE_SEEK: {
                zip_int64_t to = zip_source_seek_compute_offset(pos_, size_, data, length, &error_);
                if (to < 0) return -1;
                pos_ = static_cast<std::uint64_t>(to);
                return 0;
            }
            case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(pos_);
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                      ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
            default:
                zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    // Reads at the position; large reads bypass the window.
    zip_int64_t Read(char* out, zip_uint64_t length) {
        const std::uint64_t from = pos_;
        const zip_int64_t n = ReadFile(out, length);
        if (n > 0 && !patches_.empty()) Overlay(from, out, static_cast<std::uint64_t>(n));
        return n;
    }

    void Overlay(std::uint64_t from, char* out, std::uint64_t length) {
        auto it = std::upper_bound(patches_.begin(), patches_.end(), from,
                                   [](std::uint64_t at, const ZipPatch& p) { return at < p.at + p.now.size(); });
        for (; it != patches_.end() && it->at < from + length; ++it) {
            const std::uint64_t first = std::max(from, it->at);
            const std::uint64_t last = std::min(from + length, it->at + it->now.size());
            std::memcpy(out + (first - from), it->now.data() + (first - it->at), last - first);
        }
    }

    zip_int64_t ReadFile(char* out, zip_uint64_t length) {
        if (pos_ >= size_ || length == 0) return 0;
        length = std::min<zip_uint64_t>(length, size_ - pos_);
        if (length >= kWindow) {
            std::uint64_t done = 0;
            while (done < length) {
                ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(pos_ + done));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    zip_error_set(&error_, ZIP_ER_READ, errno);
                    return -1;
                }
                if (n == 0) break;
                done += static_cast<std::uint64_t>(n);
            }
            pos_ += done;
            return static_cast<zip_int64_t>(done);
        }
        if (pos_ < windowStart_ || pos_ + length > windowStart_ + windowLength_) {
            if (window_.empty()) window_.resize(kWindow);
            ssize_t n;
            do {
                n = ::pread(fd_, window_.data(), kWindow, static_cast<off_t>(pos_));
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                zip_error_set(&error_, ZIP_ER_READ, errno);
                return -1;
            }
            windowStart_ = pos_;
            windowLength_ = static_cast<std::uint64_t>(n);
        }
        const std::uint64_t available = windowStart_ + windowLength_ - pos_;
        const std::uint64_t n = std::min<std::uint64_t>(length, available);
        std::memcpy(out, window_.data() + (pos_ - windowStart_), n);
        pos_ += n;
        return static_cast<zip_int64_t>(n);
    }

    int fd_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
    std::vector<char> window_;
    std::uint64_t windowStart_ = 0;
    std::uint64_t windowLength_ = 0;
    zip_error_t error_;
    std::vector<ZipPatch> patches_;
};

namespace {

// The library listed `name` (listing through it, the bridge is shown no
// places) as the stored name `held` read in code page 437.
bool ListedAsDosName(zip_t* archive, std::uint64_t index, std::string_view held, const std::string& name) {
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) return false;
    const std::optional<std::string> dos = ZipDosName(held, host);
    return dos && foundation::StoredEntryName(*dos) == name;
}

Error OpenError(zip_error_t* error) {
    std::string detail = zip_error_strerror(error);
    const int code = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
    zip_error_fini(error);
    return Error{"ERR303", detail, code};
}

}  // namespace

Result<ZipReader> ZipReader::Open(const std::filesystem::path& path, const std::vector<ZipPatch>& patches) {
    zip_error_t error;
    zip_error_init(&error);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        zip_error_set(&error, fd < 0 ? ZIP_ER_OPEN : ZIP_ER_NOZIP, fd < 0 ? errno : 0);
        if (fd >= 0) ::close(fd);
        return OpenError(&error);
    }
    auto* file = new ZipFileWindow(fd, static_cast<std::uint64_t>(st.st_size), patches);
    zip_source_t* source = zip_source_function_create(&ZipFileWindow::Callback, file, &error);
    if (!source) {
        delete file;
        return OpenError(&error);
    }
    ::zip* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!za) {
        zip_source_free(source);  // frees the file too
        return OpenError(&error);
    }
    zip_error_fini(&error);
    ZipReader reader;
    reader.archive_ = za;
    reader.file_ = file;
    return reader;
}

std::uint64_t ZipReader::RecordCount() const {
    zip_int64_t n = archive_ ? zip_get_num_entries(archive_, 0) : 0;
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

Result<std::vector<foundation::ArchiveEntry>> ZipReader::List(foundation::Progress* progress) const {
    std::vector<foundation::ArchiveEntry> entries;
    const std::uint64_t total = RecordCount();
    // The library holds every record of the directory it read, out of our
    // sight: each is taken from the budget at about what it costs there.
    HeldBudget::Current().Take(total * kLibraryRecordBytes);
    ReserveHeld(entries, static_cast<std::size_t>(total));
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
        // The library hands back unchanged, when read strictly, a name that
        // is marked as UTF-8 or taken from a Unicode path field (and a plain
        // ASCII one); Info-ZIP on Unix writes UTF-8 without saying so.
        const char* strict = zip_get_name(archive_, i, ZIP_FL_ENC_STRICT);
        zip_uint8_t host = 0;
        zip_uint32_t attributes = 0;
        const bool hostKnown = zip_file_get_external_attributes(archive_, i, 0, &host, &attributes) == 0;
        const bool unixHost = hostKnown && host == ZIP_OPSYS_UNIX;
        e.SlashOnly = hostKnown && !ZipDosHost(host);
        const bool marked = strict && name == strict;
        const std::optional<std::string> dosName = marked ? std::nullopt : ZipDosName(name, host);
        e.Utf8 = dosName || ((marked || unixHost) && foundation::IsValidUtf8(name));
        e.Name = foundation::StoredEntryName(dosName ? std::string_view(*dosName) : name);
        if (st.valid & ZIP_STAT_SIZE)
            e.Size = st.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                         ? std::numeric_limits<std::int64_t>::max()
                         : static_cast<std::int64_t>(st.size);
        e.Offset = static_cast<std::int64_t>(i);
        drivers::AddEntry(entries, std::move(e));
        steps.Step(static_cast<std::int64_t>(i + 1));
    }
    if (progress) progress->ProgressShown = steps.Drawn();
    return entries;
}

namespace {

// What the library says of an entry, as the program says it. A failure of
// the data is `dataFailure`: a wrong password where one may have passed the
// check by chance.
ZipExtractResult FromLibraryError(int code, const std::string& text, const zip_stat_t& st, ZipFailure dataFailure) {
    switch (code) {
        case ZIP_ER_WRONGPASSWD: return ZipFail(ZipFailure::WrongPassword, "");
        case ZIP_ER_NOPASSWD: return ZipFail(ZipFailure::PasswordSkipped, "");
        case ZIP_ER_COMPNOTSUPP: return ZipUnsupportedMethod(st.comp_method);
        case ZIP_ER_ENCRNOTSUPP: return ZipUnsupportedEncryption(st.encryption_method);
        case ZIP_ER_CRC: return ZipFail(dataFailure, ZipWhy::Checksum);
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA: return ZipFail(dataFailure, st.comp_method, ZipWhy::InvalidData);
        case ZIP_ER_INCONS: return ZipFail(dataFailure, text);
        default: return ZipFail(ZipFailure::Damaged, text);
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

// The entry's bytes as the library decodes them, with `password` (the bytes
// to try) when it is encrypted.
ZipExtractResult ReadThroughLibrary(::zip* archive, std::uint64_t index, const zip_stat_t& st, const char* password,
                                    ZipFailure dataFailure, foundation::BinaryFile& out, foundation::CopyStop* stop) {
    zip_file_t* file = zip_fopen_index_encrypted(archive, index, 0, password);
    if (!file) {
        zip_error_t* error = zip_get_error(archive);
        auto result = FromLibraryError(zip_error_code_zip(error), zip_error_strerror(error), st, dataFailure);
        zip_error_clear(archive);
        return result;
    }
    FileCloser closer(file);

    // The library expands a stream past the size its directory gives; a
    // lying directory must not fill the disk before the sizes are compared.
    const bool sized = (st.valid & ZIP_STAT_SIZE) != 0;
    ZipEntrySink sink(out, sized ? st.size : std::numeric_limits<std::uint64_t>::max(), stop, dataFailure);
    std::array<unsigned char, 65536> buffer;
    ZipExtractResult result;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) {
            zip_error_t* error = zip_file_get_error(file);
            result = FromLibraryError(zip_error_code_zip(error), zip_error_strerror(error), st, dataFailure);
            break;
        }
        if (n == 0) break;
        if (auto failed = sink.Emit(buffer.data(), static_cast<std::size_t>(n))) {
            result = *failed;
            break;
        }
    }
    if (result.ok() && sized)
        if (auto failed = sink.Shortfall(true)) result = *failed;
    // The library checks the checksum of every entry but an empty one.
    if (result.ok() && sink.Written() == 0 && (st.valid & ZIP_STAT_CRC) && st.crc != 0)
        result = ZipFail(ZipFailure::Damaged, ZipWhy::Checksum);
    return result;
}

// Traditional encryption checks one byte of the password, so that a wrong
// form passes now and then; its data then fails, and the next form is
// tried on an emptied file. A form that has taken an entry out whole is the
// right one: a failure of the data under it is damage. `used` tells which
// form gave the result.
ZipExtractResult ReadTraditional(::zip* archive, std::uint64_t index, const zip_stat_t& st,
                                 const std::vector<std::string>& forms, const ZipPasswords& passwords,
                                 foundation::BinaryFile& out, foundation::CopyStop* stop, std::size_t& used) {
    const std::int64_t start = out.Tell();
    ZipExtractResult result = ZipFail(ZipFailure::WrongPassword, "");
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (i != 0)
            if (auto failed = ZipRewind(out, start)) return *failed;
        const ZipFailure dataFailure =
            passwords.IsConfirmed(forms[i]) ? ZipFailure::Damaged : ZipFailure::WrongPassword;
        result = ReadThroughLibrary(archive, index, st, forms[i].c_str(), dataFailure, out, stop);
        used = i;
        if (result.failure != ZipFailure::WrongPassword) break;
    }
    return result;
}

}  // namespace

ZipExtractResult ZipReader::ExtractTo(std::uint64_t index, foundation::BinaryFile& out, ZipPasswords& passwords,
                                      foundation::Prompter* prompter, const ZipListedEntry* listed,
                                      foundation::CopyStop* stop) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (!archive_ || zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0)
        return ZipFail(ZipFailure::NotFound, "");
    std::string name = (st.valid & ZIP_STAT_NAME) ? st.name : "";
    if (listed && listed->name) {
        // The library reads a NUL inside a name as a blank; the listing
        // stopped at it.
        const std::string_view held = std::string_view(name).substr(0, listed->place.nameBytes);
        if (listed->place.nameConverted ? ZipCrc32(held) != listed->place.storedNameCrc
                                        : foundation::StoredEntryName(held) != *listed->name &&
                                              !ListedAsDosName(archive_, index, held, *listed->name))
            return ZipFail(ZipFailure::NotFound, ZipWhy::OtherName);
        name = *listed->name;
    }
    // What the listing found wrong with the record: the library was shown
    // it without what it would need, so that the other entries still open.
    auto noLocalHeader = [listed] {
        return ZipFail(ZipFailure::Damaged,
                       ZipWhyText(ZipWhy::NoLocalHeader) + " " + std::to_string(listed->place.localHeader));
    };
    if (listed) {
        switch (listed->place.fault) {
            case ZipRecordFault::None: break;
            case ZipRecordFault::Zip64Missing: return ZipFail(ZipFailure::Damaged, ZipWhy::Zip64Field);
            case ZipRecordFault::AesUnusable: return ZipFail(ZipFailure::UnsupportedMethod, ZipWhy::AesField);
            case ZipRecordFault::FarOffset: return noLocalHeader();
        }
    }
    // The library looks for no local header before an empty entry.
    if (listed && listed->place.localHeader != ZipRecordPlace::kUnknown && file_) {
        char magic[4];
        if (file_->ReadAt(listed->place.localHeader, magic, sizeof magic) != sizeof magic ||
            std::memcmp(magic, "PK\3\4", sizeof magic) != 0)
            return noLocalHeader();
    }
    const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    const bool ownAes = encrypted && ZipAesTakes(st);
    const bool ownExpanded = !encrypted && ZipExpandsUnencrypted(st);
    if (!ownAes && !ownExpanded && (st.valid & ZIP_STAT_COMP_METHOD) &&
        !zip_compression_method_supported(st.comp_method, 0))
        return ZipUnsupportedMethod(st.comp_method);
    if (encrypted && !ownAes && !zip_encryption_method_supported(st.encryption_method, 0))
        return ZipUnsupportedEncryption(st.encryption_method);
    if (ownExpanded) return ExtractZipExpandedEntry(archive_, index, st, out, stop);
    if (!encrypted) return ReadThroughLibrary(archive_, index, st, nullptr, ZipFailure::Damaged, out, stop);

    // Without the listing's word, a name read strictly comes back unchanged
    // only when it is marked as UTF-8 or is plain ASCII.
    bool utf8 = false;
    if (listed && listed->name) {
        utf8 = listed->utf8;
    } else {
        const char* strict = zip_get_name(archive_, index, ZIP_FL_ENC_STRICT);
        utf8 = strict && name == strict;
    }
    // A wrong answer is dropped and the entry is tried again with the next
    // one, until the user gives none or gives one that already failed on it.
    const std::int64_t start = out.Tell();
    std::vector<std::string> tried;
    std::optional<ZipExtractResult> wrong;
    for (;;) {
        const std::optional<std::string> password = passwords.PasswordFor(name, utf8, prompter, wrong.has_value());
        if (!password) return wrong ? *wrong : ZipFail(ZipFailure::PasswordSkipped, "");
        if (std::find(tried.begin(), tried.end(), *password) != tried.end()) {
            passwords.Rejected();
            return *wrong;
        }
        tried.push_back(*password);
        if (wrong)
            if (auto failed = ZipRewind(out, start)) return *failed;
        const std::vector<std::string> forms = passwords.Forms();
        std::size_t used = 0;
        ZipExtractResult result = ownAes ? ExtractZipAesEntry(archive_, index, st, forms, out, stop, &used)
                                         : ReadTraditional(archive_, index, st, forms, passwords, out, stop, used);
        if (result.ok()) passwords.Confirmed(forms[used]);
        if (result.failure != ZipFailure::WrongPassword) return result;
        passwords.Rejected();
        wrong = result;
    }
}

std::string GetUnzipVersion() { return zip_libzip_version(); }

}  // namespace cvc::drivers
