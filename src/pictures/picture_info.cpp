/*
 * Reads the version and dimensions of a JPEG or GIF from its leading bytes. One reader interface
 * has two sources, a block of memory and an open file, so each format is parsed by a single
 * function whichever entry point was called. Reads past the end yield zero bytes and raise a flag
 * that is not lowered again. The JPEG walk consults that flag to tell a picture cut short from
 * bytes that are no JPEG.
 */
#include "pictures/picture_info.h"

#include <fstream>

namespace cvc::pictures {

namespace {

// Reads of a picture's head: past the end they give zero bytes and mark it.
class Head {
public:
    virtual ~Head() = default;
    virtual std::int64_t Size() const = 0;
    // The result has n bytes even at the end of the data, so callers index it without checking its
    // length.
    std::string Read(std::int64_t at, std::int64_t n) {
        std::string out = ReadAt(at, n);
        if (static_cast<std::int64_t>(out.size()) < n) {
            ended = true;
            out.resize(static_cast<std::size_t>(n), '\0');
        }
        return out;
    }
    bool ended = false;

protected:
    virtual std::string ReadAt(std::int64_t at, std::int64_t n) = 0;
};

class MemoryHead : public Head {
public:
    explicit MemoryHead(std::string_view bytes) : bytes_(bytes) {}
    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }

private:
    std::string ReadAt(std::int64_t at, std::int64_t n) override {
        // substr throws for a start beyond the view, so such positions return empty here; a count
        // running past the end is cut by substr itself.
        if (at >= Size()) return {};
        return std::string(bytes_.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n)));
    }
    // Not owned: the caller's bytes must outlive this object.
    std::string_view bytes_;
};

class FileHead : public Head {
public:
    explicit FileHead(const std::filesystem::path& path) : in_(path, std::ios::binary) {
        std::error_code ec;
        size_ = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
        // file_size reports failure as the largest unsigned value, hence the reset; with size 0
        // each read comes back empty.
        if (ec) size_ = 0;
    }
    bool Open() const { return in_.is_open(); }
    std::int64_t Size() const override { return size_; }

private:
    std::string ReadAt(std::int64_t at, std::int64_t n) override {
        if (at >= size_) return {};
        // A read that came up short leaves the stream's fail bits set, and seekg would then not
        // move.
        in_.clear();
        in_.seekg(at);
        std::string out(static_cast<std::size_t>(std::min(n, size_ - at)), '\0');
        in_.read(out.data(), static_cast<std::streamsize>(out.size()));
        out.resize(static_cast<std::size_t>(in_.gcount()));
        return out;
    }
    std::ifstream in_;
    std::int64_t size_ = 0;
};

unsigned Byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
unsigned BigEndian16(const std::string& s, std::size_t i) { return Byte(s, i) << 8 | Byte(s, i + 1); }

// Walks the marker segments after the start bytes FF D8 until a C0 or C1 frame header gives the
// size. Data that runs out first yields what was gathered so far; a byte other than FF where a
// marker belongs, with the data not ended, yields none.
std::optional<PictureInfo> JpegInfo(Head& head) {
    PictureInfo info;
    info.fileSize = head.Size();
    const std::string start = head.Read(0, 2);
    if (head.ended || Byte(start, 0) != 0xFF || Byte(start, 1) != 0xD8) return std::nullopt;
    // Each step moves forward by at least two bytes, so the walk ends at the
    // end of the file at the latest.
    for (std::int64_t p = 2;;) {
        const std::string segment = head.Read(p, 4);
        if (Byte(segment, 0) != 0xFF) return head.ended ? std::optional(info) : std::nullopt;
        const unsigned code = Byte(segment, 1);
        const unsigned length = BigEndian16(segment, 2);
        if (code == 0xE0) {
            const std::string app = head.Read(p + 4, 7);
            // The explicit length keeps the identifier's closing NUL in the comparison.
            if (app.compare(0, 5, std::string("JFIF\0", 5)) != 0) return head.ended ? std::optional(info) : std::nullopt;
            // The minor number takes two digits: bytes 1 and 2 become "1.02".
            std::string minor = "0" + std::to_string(Byte(app, 6));
            info.version = std::to_string(Byte(app, 5)) + "." + minor.substr(minor.size() - 2);
        } else if (code == 0xC0 || code == 0xC1) {
            const std::string frame = head.Read(p + 4, 6);
            // Checked before the fields are used, so zero filler is not reported as a size.
            if (head.ended) return info;
            // Byte 0 of the frame is the sample precision, and the height comes before the width.
            info.height = static_cast<std::int32_t>(BigEndian16(frame, 1));
            info.width = static_cast<std::int32_t>(BigEndian16(frame, 3));
            info.components = static_cast<std::int16_t>(Byte(frame, 5));
            return info;
        }
        if (head.ended) return info;
        // The stated length counts its own two bytes but not the marker's two: a segment at 2 with
        // length 16 is followed by one at 20.
        p += static_cast<std::int64_t>(length) + 2;
    }
}

std::optional<PictureInfo> GifInfo(Head& head) {
    const std::string bytes = head.Read(0, 10);
    if (bytes.compare(0, 3, "GIF") != 0) return std::nullopt;
    PictureInfo info;
    info.fileSize = head.Size();
    info.version = "GIF" + bytes.substr(3, 3);
    // GIF stores its sides low byte first, unlike JPEG: bytes 40 01 give 320.
    info.width = static_cast<std::int32_t>(Byte(bytes, 6) | Byte(bytes, 7) << 8);
    info.height = static_cast<std::int32_t>(Byte(bytes, 8) | Byte(bytes, 9) << 8);
    return info;
}

}  // namespace

std::optional<PictureInfo> ReadJPGInfo(std::string_view bytes) {
    MemoryHead head(bytes);
    return JpegInfo(head);
}

std::optional<PictureInfo> ReadGIFInfo(std::string_view bytes) {
    MemoryHead head(bytes);
    return GifInfo(head);
}

std::optional<PictureInfo> GetJPGInfo(const std::filesystem::path& file) {
    FileHead head(file);
    if (!head.Open()) return std::nullopt;
    return JpegInfo(head);
}

std::optional<PictureInfo> GetGIFInfo(const std::filesystem::path& file) {
    FileHead head(file);
    if (!head.Open()) return std::nullopt;
    return GifInfo(head);
}

}  // namespace cvc::pictures
