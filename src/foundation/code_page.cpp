/*
 * Converts names and texts between UTF-8 and the single-byte code pages 1252 and 437, and builds
 * the upper-case and listing forms of UTF-8 text. The functions that read UTF-8 walk it with one
 * strict decoder, whose length of 0 means that the byte at that place starts no valid sequence.
 * Each caller picks its own answer to that, such as a '?', an octal escape or the byte unchanged,
 * and those that go on step ahead by a single byte. One table serves both directions of
 * Windows-1252, so the two cannot drift apart.
 */
#include "foundation/code_page.h"

#include <cstdint>

#include <locale.h>
#include <wctype.h>

#include "foundation/common.h"

namespace cvc::foundation {

namespace {

// Code points of the bytes 0x80-0x9F; 0 marks the five undefined bytes,
// which map to the C1 control of the same number.
constexpr std::uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code points of the bytes 0x80-0xFF of code page 437, the one that MS-DOS
// and the Windows console use.
constexpr std::uint16_t kDosHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t DecodeOne(std::string_view s, std::size_t i, std::uint32_t& cp) {
    // The index must lie inside the text, as the first byte is read without a check. On failure
    // `cp` may hold a partial value, so callers have to test the length before using it.
    auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this test keeps the loop below
    // from reading past it.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Forms longer than needed are refused, so a character has just one accepted spelling: C0 80
    // would decode to 0 in two bytes and fails here. Surrogates and values above U+10FFFF fail as
    // well.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

}  // namespace

// The value is not checked for surrogates or for the upper limit; callers must pass a real code
// point.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Cp437ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) out += ch;
        else AppendUtf8(out, kDosHigh[c - 0x80]);
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        // Bytes from 0xA0 up equal their code points; only 0x80 to 0x9F need the table, and a 0
        // there leaves the byte's own number as the code point.
        if (c < 0x80) out += ch;
        else if (c < 0xA0) AppendUtf8(out, kHigh[c - 0x80] ? kHigh[c - 0x80] : c);
        else AppendUtf8(out, c);
    }
    return out;
}

namespace {

// The Windows-1252 byte of a code point, through the same table as the
// other direction; -1 when the code page has none.
int Cp1252Byte(std::uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int k = 0; k < 32; ++k) {
        // U+20AC matches the first entry and gives 0x80, and U+0081 matches an undefined slot and
        // gives 0x81. U+0080 gives -1, because its slot belongs to the euro sign.
        if ((kHigh[k] && kHigh[k] == cp) || (!kHigh[k] && cp == 0x80u + static_cast<unsigned>(k))) return 0x80 + k;
    }
    return -1;
}

}  // namespace

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = 0;
        std::size_t len = DecodeOne(utf8, i, cp);
        if (len == 0) {
            // Each invalid byte yields its own '?'. Moving on by one byte lets a valid sequence
            // right behind it still be decoded.
            out += '?';
            ++i;
            continue;
        }
        i += len;
        const int byte = Cp1252Byte(cp);
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

std::u32string Cp1252Missing(std::string_view utf8) {
    std::u32string missing;
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = DecodeOne(utf8, i, cp);
        // An invalid byte still moves the index by one, without which the loop would not end.
        i += len == 0 ? 1 : len;
        if (len != 0 && Cp1252Byte(cp) < 0 && missing.find(static_cast<char32_t>(cp)) == std::u32string::npos)
            missing += static_cast<char32_t>(cp);
    }
    return missing;
}

int Cp1252ByteOf(std::uint32_t cp) { return Cp1252Byte(cp); }

std::size_t DecodeUtf8At(std::string_view text, std::size_t at, std::uint32_t& cp) { return DecodeOne(text, at, cp); }

Cp1252Name HostNameToCp1252(std::string_view name) {
    // The bytes alone decide: C3 A9 is valid UTF-8 and becomes the single byte E9, even if the
    // name was meant as two Windows-1252 characters.
    if (!IsValidUtf8(name)) return {std::string(name), {}};
    return {Utf8ToCp1252(name), Cp1252Missing(name)};
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        std::size_t len = DecodeOne(text, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string EntryNameText(std::string_view name, bool utf8) {
    // The flag alone is not enough: a name marked as UTF-8 whose bytes do not decode is read as
    // Windows-1252, so the result is valid UTF-8 either way.
    return utf8 && IsValidUtf8(name) ? std::string(name) : Cp1252ToUtf8(name);
}

std::string UpperUtf8(std::string_view text) {
    // Created once and kept for the life of the process. It is null when the system lacks this
    // locale, and the code page branch below then takes over.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t n = DecodeOne(text, i, code);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        const std::string_view one = text.substr(i, n);
        i += n;
        if (n == 1) {
            out += static_cast<char>(code >= 'a' && code <= 'z' ? code - 32 : code);
        } else if (utf8) {
            // The capital may take a different number of bytes than the small letter, so the
            // result can differ in length from the input.
            AppendUtf8(out, static_cast<std::uint32_t>(::towupper_l(static_cast<wint_t>(code), utf8)));
        } else if (const std::string byte = Utf8ToCp1252(one); byte.size() == 1 && byte != "?") {
            // Without the locale the letters of the code page still pair up.
            out += Cp1252ToUtf8(std::string(1, UpperByte(byte[0])));
        } else {
            // Reached without the locale, for a character that the code page lacks. Its conversion
            // gives "?", which cannot be a real question mark here since ASCII was handled above.
            out += one;
        }
    }
    return out;
}

namespace {
// The letter after the backslash that bsdtar writes for a character; 0 for
// the others.
char EscapeLetter(std::uint32_t cp) {
    switch (cp) {
        case '\\': return '\\';
        case '\a': return 'a';
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\v': return 'v';
        case '\f': return 'f';
        case '\r': return 'r';
        default: return 0;
    }
}
}  // namespace

void AppendListedForm(std::string& out, std::string_view path) {
    // Three digits are written even for small values, so a digit that follows cannot be read as
    // part of the escape: 0x1B gives \033 and 0xE9 gives \351.
    auto octal = [&out](unsigned char byte) {
        out += '\\';
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + (byte >> 3 & 7));
        out += static_cast<char>('0' + (byte & 7));
    };
    for (std::size_t i = 0; i < path.size();) {
        // Most paths are printable ASCII all through.
        const char c = path[i];
        // Bytes from 0x80 up fail this test whether char is signed or not: they are either
        // negative or above 0x7E.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += c;
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t length = foundation::DecodeUtf8At(path, i, cp);
        if (length == 0) {
            octal(static_cast<unsigned char>(path[i++]));
            continue;
        }
        if (const char letter = EscapeLetter(cp)) {
            out += '\\';
            out += letter;
        } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            // The escape covers the bytes of the UTF-8 sequence, not the code point: U+0085 is
            // stored as C2 85 and comes out as \302\205.
            for (std::size_t k = 0; k < length; ++k) octal(static_cast<unsigned char>(path[i + k]));
        } else {
            out.append(path.substr(i, length));
        }
        i += length;
    }
}

std::string ListedForm(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    AppendListedForm(out, path);
    return out;
}

}  // namespace cvc::foundation
