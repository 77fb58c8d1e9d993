#pragma once
// The text of one settings hive file, read and changed line by line.
//
// A section line names a key (["Software\Corvid Software"], or [Software\...]
// as people type it); the value lines below it give "name"="data", with
// backslash escapes in both texts. Users edit these files by hand, so the
// reader takes a byte-order mark, indented lines, blanks around "=" and any
// of LF, CRLF or CR as line ends, and a change rewrites only the lines it is
// about: a line the reader does not understand (a comment, a value of a form
// it cannot read) stays byte for byte where it was.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvc::foundation {

class HiveText {
public:
    explicit HiveText(std::string_view text = {});

    std::string Text() const;

    // Keys and value names match without regard to case; when a value is
    // given twice, the last line counts.
    std::optional<std::string> Find(const std::string& keyPath, const std::string& valueName) const;
    bool HasKey(const std::string& keyPath) const;

    struct Entry {
        std::string key;
        std::string name;
        std::string data;
    };
    // Every value as Find reads it, in the order of their lines.
    std::vector<Entry> Values() const;

    // Creates the key (the keys above it exist with it). An existing value
    // keeps its line: only the data between its quotes changes.
    void Store(const std::string& keyPath, const std::string& valueName, const std::string& value);
    // True when the value was there.
    bool DeleteValue(const std::string& keyPath, const std::string& valueName);
    // Deletes `subKey` below `keyPath` (the key itself when empty) with its
    // values; a key that has sub-keys stays. True when it was deleted.
    bool DeleteKey(const std::string& keyPath, const std::string& subKey);

private:
    enum class Kind { Other, Blank, Section, BadSection, Value };
    struct Line {
        std::string text;  // without its end
        std::string end;   // "\n", "\r\n", "\r", or "" for a last line without one
        Kind kind = Kind::Other;
        std::string key;   // folded: the key a section opens or a value belongs to
        std::string name;  // folded value name
        std::string keySpelling;   // as written
        std::string nameSpelling;
        std::string data;
        std::size_t dataBegin = 0;  // the quoted data within `text`
        std::size_t dataEnd = 0;
    };

    static Line Classify(std::string text, std::string end, bool first, const Line* section);
    void Parse(std::string_view text);
    std::size_t LastSection(const std::string& foldedKey) const;  // npos when none
    Line BlankLine() const;
    void Append(Line line);
    void EnsureSection(const std::string& keyName);

    std::vector<Line> lines_;
    std::string eol_ = "\n";
};

// Key paths as the registry compares them: empty parts and a trailing
// backslash dropped, folded for case.
std::string NormaliseHiveKey(const std::string& path);
std::string FoldHiveName(const std::string& name);

}  // namespace cvc::foundation
