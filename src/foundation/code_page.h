#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cvc::foundation {

// Entry names and texts of files are single bytes of the Windows-1252 code
// page; these turn them into UTF-8 for display and file names, and back.
std::string Cp1252ToUtf8(std::string_view bytes);
// Characters with no Windows-1252 byte become '?'.
std::string Utf8ToCp1252(std::string_view utf8);
// The code points of a UTF-8 text that Windows-1252 has no byte for, each
// once, in the order they first come; empty when the code page can store the
// whole text. Bytes that are not UTF-8 are no characters and are not listed.
std::u32string Cp1252Missing(std::string_view utf8);
// A host file name as a name in Windows-1252: a UTF-8 name converted, with
// the characters that the code page cannot store in `missing` (the bytes hold
// '?' for them); a name that is not UTF-8 is taken as the bytes it is.
struct Cp1252Name {
    std::string bytes;
    std::u32string missing;
};
Cp1252Name HostNameToCp1252(std::string_view name);
// A host file name as Windows-1252 bytes that still read as the name and
// that neither a shell nor a reader of lines takes apart: a character the
// code page lacks is spelt in Latin letters where it has a usual spelling
// (Latin letters with other marks, Greek, Cyrillic, Japanese kana, Korean
// Hangul, full-width letters and digits); marks that combine with the letter
// before them are dropped; any other such character, or a run of them, and
// every control character become one '_'. A name that is not UTF-8 is taken
// as the bytes it is, its control bytes as '_'.
std::string ReadableCp1252Name(std::string_view name);
// The Windows-1252 byte of a code point; -1 when the code page has none.
int Cp1252ByteOf(std::uint32_t cp);
// Decodes the UTF-8 sequence at text[at] into `cp`; gives its length, 0 when
// the bytes there are not UTF-8.
std::size_t DecodeUtf8At(std::string_view text, std::size_t at, std::uint32_t& cp);
// A name as a line of a listing or a summary shows it, one line whatever it
// holds: a backslash, a control character and a byte that is not UTF-8 are
// written as bsdtar writes them (\\, \a \b \t \n \v \f \r, else a backslash
// and the byte's three octal digits); every other character as it is.
std::string ListedForm(std::string_view path);
void AppendListedForm(std::string& out, std::string_view path);
bool IsValidUtf8(std::string_view text);
// Bytes of code page 437, as MS-DOS and Windows archivers store names, as
// UTF-8; the bytes below 0x80 stay as they are.
std::string Cp437ToUtf8(std::string_view bytes);
// Appends one code point (at most U+10FFFF) encoded as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t cp);
// The text of an entry name: Windows-1252 bytes converted, or the bytes as
// they are when the archive marks the name as UTF-8 (and they are).
std::string EntryNameText(std::string_view name, bool utf8);
// UTF-8 text in upper case, one character for one ("ß" stays, as the code
// page left it), for comparing names without regard to case. Bytes that are
// not UTF-8 stay as they are.
std::string UpperUtf8(std::string_view text);

}  // namespace cvc::foundation
