// PBO archives have no header: from the first byte, directory records of a
// zero-terminated name and 20 bytes (the data size in the last four), ended
// by a record with an empty name; then every entry's data back to back in
// directory order. Names use "\" or "/" between folders: an archive whose
// names hold no "\" is taken to use "/".
#include <algorithm>
#include <array>
#include <string_view>

#include "drivers/driver.h"

namespace cvc::drivers {

namespace {

constexpr std::int64_t kRecordTailBytes = 20;
constexpr std::int64_t kSizeAt = 16;
constexpr std::size_t kChunkBytes = 64 * 1024;

// Reads the directory forward through a window of the file.
class DirectoryReader {
public:
    explicit DirectoryReader(const foundation::BinaryFile& file) : file_(file), length_(file.Size()) {}

    std::int64_t Pos() const { return pos_; }

    // The name up to the next NUL, which is consumed; false when the file
    // ends first.
    bool Name(std::string& name) {
        name.clear();
        for (;;) {
            if (!Fill()) return false;
            const std::string_view window = View();
            const auto nul = window.find('\0');
            const std::string_view part = window.substr(0, nul);
            name.append(part);
            if (nul != std::string_view::npos) {
                pos_ += static_cast<std::int64_t>(nul) + 1;
                return true;
            }
            pos_ += static_cast<std::int64_t>(window.size());
        }
    }

    bool Tail(std::int32_t& size) {
        std::array<char, kRecordTailBytes> tail{};
        if (!file_.ReadExactAt(pos_, tail.data(), tail.size())) return false;
        pos_ += kRecordTailBytes;
        size = foundation::SpanReader(std::string_view(tail.data() + kSizeAt, 4)).I32();
        return true;
    }

private:
    bool Fill() {
        if (pos_ >= start_ && pos_ < start_ + static_cast<std::int64_t>(buffer_.size())) return true;
        if (pos_ >= length_) return false;
        buffer_.resize(kChunkBytes);
        buffer_.resize(file_.ReadAt(pos_, buffer_.data(), buffer_.size()));
        start_ = pos_;
        return !buffer_.empty();
    }
    std::string_view View() const {
        return std::string_view(buffer_).substr(static_cast<std::size_t>(pos_ - start_));
    }

    const foundation::BinaryFile& file_;
    const std::int64_t length_;
    std::int64_t pos_ = 0;
    std::int64_t start_ = 0;
    std::string buffer_;
};

DriverInfo InfoPBO() {
    return DriverInfo{"ZCR_OperationFlashpoint", "OpenPBO", "1.0", std::string(kAuthor), "Operation Flashpoint",
                      "PBO", std::string(kEnginePlus)};
}

}  // namespace

OpenOutcome OpenPBO(const OpenRequest& request) {
    const FormatRow& format = FormatOf("PBO");
    auto [refusal, file, length, head] = OpenHead(request, format, 0);
    if (refusal) return *refusal;

    OpenArchive archive = BeginArchive(request.path, file, format);
    // A directory that the file ends inside, end record included, has no
    // place for the data: the file is no archive.
    DirectoryReader reader(*file);
    bool slashNames = true;
    for (;;) {
        std::string name;
        std::int32_t size = 0;
        if (!reader.Name(name) || !reader.Tail(size)) return format.Damaged(request.path);
        if (name.empty()) break;
        if (size < 0) return format.Damaged(request.path);
        ArchiveEntry e;
        e.Name = foundation::StoredEntryName(name);
        if (e.Name.find('\\') != std::string::npos) slashNames = false;
        e.Size = size;
        AddEntry(archive.entries, std::move(e));
    }
    archive.separator = slashNames ? '/' : '\\';

    std::int64_t pos = reader.Pos();
    const auto count = static_cast<std::int64_t>(archive.entries.size());
    ProgressSteps steps(request.progress, count, 5, 10);
    for (std::int64_t i = 0; i < count; ++i) {
        ArchiveEntry& e = archive.entries[static_cast<std::size_t>(i)];
        e.Offset = pos;
        if (!InsideFile(e, length)) return format.Damaged(request.path);
        pos += e.Size;
        steps.Step(i + 1);
    }
    FinishArchive(archive, request, InfoPBO());
    return archive;
}

CVC_REGISTER_DRIVER(OpenPBO, OpenPBO);

}  // namespace cvc::drivers
