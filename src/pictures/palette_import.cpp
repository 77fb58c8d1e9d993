/*
 * Extracts 256 colours from a foreign palette or picture file and stores them as a KPAL file.
 * ReadPaletteSource opens the source, and one branch per type checks the signature and brings the
 * colours into red, green, blue order; a refusal returns no palette but a message. ImportPalette
 * completes that step before it looks at the destination, so a bad source leaves the destination
 * untouched.
 */
#include "pictures/palette_import.h"

#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/replacing_file.h"
#include "foundation/rounding.h"
#include "foundation/options.h"
#include "foundation/texts.h"

namespace cvc::pictures {

namespace {

using foundation::GetLanguageText;
using foundation::Message;

// `titleKey` is PAL016 where the file is missing or cannot be opened, and PAL017, through
// WrongFormat, where its contents do not fit the type.
Message Refusal(const std::string& text, const std::filesystem::path& source, const char* titleKey) {
    Message m;
    m.text = text;
    m.path = source.string();
    m.icon = foundation::Icon::Warning;
    m.title = foundation::ProductCaption() + " - " + GetLanguageText(titleKey);
    return m;
}

// `line` is the JASC line at fault, put after the text; when it is empty the text stands alone.
Message WrongFormat(const char* key, const std::filesystem::path& source, const std::string& line = {}) {
    return Refusal(line.empty() ? GetLanguageText(key) : GetLanguageText(key) + " " + line, source, "PAL017");
}

const char* const kNot256 = "PAL004";

// Callers test `palette` to tell failure from success; on success the message is left empty.
PaletteRead Fail(Message m) { return {std::nullopt, std::move(m)}; }

// JASC lines end at CR LF or a lone CR; a file whose lines end with LF alone
// is one long first line, as the format's readers have always seen it.
std::vector<std::string> JascLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "A\r\nB\rC" gives A, B and C. A line end that closes the text adds no empty last line,
    // because `start` has then reached the size.
    while (start < text.size()) {
        const auto cr = text.find('\r', start);
        if (cr == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, cr - start));
        start = cr + 1;
        // Without this skip the next line would begin with the LF, and the exact comparison with
        // "0100" in ReadJasc would fail.
        if (start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

// A colour value: the leading decimal number rounded half to even, 0..255.
std::optional<std::uint8_t> JascValue(const std::string& text) {
    // The range test below is negated as a whole so that a NaN, which fails every comparison, is
    // refused as well.
    const double value = foundation::LenientDecimal(text);
    // Checked before rounding: a huge value has no whole-number form.
    if (!(value > -1.0 && value < 256.0)) return std::nullopt;
    // 254.5 becomes 254 and -0.5 becomes 0, but 255.5 becomes 256 and is refused by the next test.
    const std::int64_t v = foundation::RoundHalfEven(value);
    if (v < 0 || v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

PaletteRead ReadJasc(const std::string& text, const std::filesystem::path& source) {
    const auto lines = JascLines(text);
    const char* const notJasc = "PAL009";
    // The three header lines are compared as exact text, so a trailing blank is enough for a
    // refusal. Each size test comes before the access it protects.
    if (lines.empty() || lines[0] != "JASC-PAL") return Fail(WrongFormat(notJasc, source));
    if (lines.size() < 2 || lines[1] != "0100") return Fail(WrongFormat(notJasc, source));
    if (lines.size() < 3 || lines[2] != "256")
        return Fail(WrongFormat("PAL008", source));
    Palette p{};
    for (std::size_t i = 0; i < 256; ++i) {
        if (3 + i >= lines.size())
            return Fail(WrongFormat("PAL011", source));
        const std::string& line = lines[3 + i];
        // In "12 34 56" the blanks are at 2 and 5, which gives "12", "34" and "56". Without a
        // first blank `second` becomes npos too, so one test covers both cases.
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos)
            return Fail(WrongFormat("PAL012", source, line));
        const auto r = JascValue(line.substr(0, first));
        const auto g = JascValue(line.substr(first + 1, second - first - 1));
        const auto b = JascValue(line.substr(second + 1));
        if (!r || !g || !b) return Fail(WrongFormat("PAL013", source, line));
        p[3 * i] = *r;
        p[3 * i + 1] = *g;
        p[3 * i + 2] = *b;
    }
    return {p, {}};
}

}  // namespace

PaletteRead ReadPaletteSource(PaletteSourceType type, const std::filesystem::path& source) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec))
        return Fail(Refusal(GetLanguageText("PAL001"), source, "PAL016"));
    auto file = foundation::BinaryFile::Open(source, foundation::BinaryFile::Mode::Read);
    if (!file) return Fail(Refusal(GetLanguageText("PAL002"), source, "PAL016"));
    const std::int64_t length = file->Size();
    // Palette sources are small; a huge file is read only where the colours are.
    auto range = [&](std::int64_t offset, std::int64_t n) -> std::string {
        // Compares with `length - n` so that no sum can overflow. A PCX file of 500 bytes asks for
        // offset -269 and gets an empty string, as does a failed read; the size checks in the
        // branches turn that into a refusal.
        if (offset < 0 || n < 0 || offset > length - n) return {};
        auto bytes = file->ReadRange(offset, n);
        return bytes ? *bytes : std::string();
    };
    Palette p{};
    switch (type) {
    case PaletteSourceType::PCX: {
        const std::string head = range(0, 4);
        if (head.size() < 4 || head[0] != 10) return Fail(WrongFormat("PAL003", source));
        // Byte 1 is the PCX version, where 5 is the one with a 256-colour palette, and byte 3 is
        // the number of bits per pixel.
        if (head[1] != 5 || head[3] != 8) return Fail(WrongFormat(kNot256, source));
        // The palette is the last 768 bytes of the file, preceded by a marker byte of 12; the
        // marker is checked and then left out of the copy.
        const std::string tail = range(length - 769, 769);
        if (tail.size() != 769 || tail[0] != 12) return Fail(WrongFormat(kNot256, source));
        std::copy(tail.begin() + 1, tail.end(), p.begin());
        break;
    }
    case PaletteSourceType::BMP: {
        // 30 bytes reach just past the bit count at 28. The info header size at 14 must be 40,
        // which is what puts the colour table at 14 + 40 = 54.
        const std::string head = range(0, 30);
        if (head.size() < 30 || head.compare(0, 2, "BM") != 0 || foundation::SpanReader(head.substr(14, 4)).I32() != 40)
            return Fail(WrongFormat("PAL005", source));
        if (foundation::SpanReader(head.substr(28, 2)).U16() != 8)
            return Fail(WrongFormat("PAL006", source));
        const std::string colours = range(54, 1024);
        if (colours.size() != 1024)
            return Fail(WrongFormat("PAL011", source));
        for (std::size_t i = 0; i < 256; ++i) {
            // BMP stores blue, green, red and a spare byte: 10 20 30 0 becomes 30 20 10.
            p[3 * i] = static_cast<std::uint8_t>(colours[4 * i + 2]);
            p[3 * i + 1] = static_cast<std::uint8_t>(colours[4 * i + 1]);
            p[3 * i + 2] = static_cast<std::uint8_t>(colours[4 * i]);
        }
        break;
    }
    case PaletteSourceType::RIFF: {
        // The "data" chunk must come first, since the colour count is read at the fixed offset 22
        // and the colours at 24; the chunk sizes are not checked.
        const std::string head = range(0, 24);
        if (head.size() < 24 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "PAL ") != 0 ||
            head.compare(12, 4, "data") != 0)
            return Fail(WrongFormat("PAL007", source));
        if (foundation::SpanReader(head.substr(22, 2)).U16() != 256)
            return Fail(WrongFormat("PAL008", source));
        const std::string colours = range(24, 1024);
        if (colours.size() != 1024)
            return Fail(WrongFormat("PAL011", source));
        // Entries are four bytes long, red, green, blue and flags; the flags are dropped.
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t c = 0; c < 3; ++c) p[3 * i + c] = static_cast<std::uint8_t>(colours[4 * i + c]);
        break;
    }
    case PaletteSourceType::JASC: {
        // A JASC file is 259 short lines; more than 64 KiB is not one.
        const std::string text = range(0, std::min<std::int64_t>(length, 64 * 1024));
        // An empty or unreadable text has no lines and so ends in the PAL009 refusal.
        return ReadJasc(text, source);
    }
    case PaletteSourceType::RawRGB:
    case PaletteSourceType::RawBGR: {
        // A longer file is accepted, and only its first 768 bytes count.
        const std::string colours = range(0, 768);
        if (colours.size() != 768)
            return Fail(WrongFormat("PAL010", source));
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                // For RawBGR, red comes from byte 2 of the triple, green from byte 1 and blue from
                // byte 0.
                const std::size_t from = type == PaletteSourceType::RawRGB ? c : 2 - c;
                p[3 * i + c] = static_cast<std::uint8_t>(colours[3 * i + from]);
            }
        break;
    }
    }
    return {p, {}};
}

std::optional<foundation::Message> ImportPalette(PaletteSourceType type, const std::filesystem::path& source,
                                                 const std::filesystem::path& destination, std::string_view name,
                                                 std::string_view author, const foundation::GuardedFiles& keep) {
    // The colours are in memory before anything is written, so the source and the destination may
    // be the same file.
    auto read = ReadPaletteSource(type, source);
    if (!read.palette) return read.message;
    // The replacement runs only if the guard lets the destination through; either failure is
    // reported below as PAL014 with its detail as the reason.
    foundation::Status written = keep.Check(destination);
    if (written) written = foundation::ReplaceFileContents(destination, KPALBytes(name, author, *read.palette));
    if (!written) {
        Message m;
        m.key = "PAL014";
        m.reason = written.error().detail;
        m.path = destination.string();
        m.icon = foundation::Icon::Critical;
        return m;
    }
    return std::nullopt;
}

}  // namespace cvc::pictures
