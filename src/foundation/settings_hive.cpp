/*
 * Reads, edits and writes back a settings text made of bracketed key sections and quoted
 * name="value" lines. Parsing splits the text into lines and classifies each one, keeping its
 * exact text and line end, so that joining them again gives back every byte an edit did not touch.
 * Lookups and edits work on that one list of lines, comparing normalised, case-folded keys and
 * names. When a value occurs twice, the last one counts, and reading, listing and storing all
 * follow that rule.
 */
#include "foundation/settings_hive.h"

#include <cctype>

namespace cvc::foundation {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Works on unsigned bytes, so that those from 0x80 up pass through unchanged and UTF-8 text stays
// readable. Other control characters become two hex digits: 0x1F is written as \x1F. An escaped
// text thus never holds a line break, which would split its line on the next reading.
std::string Escape(const std::string& s) {
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string Quote(const std::string& s) { return "\"" + Escape(s) + "\""; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a quoted, escaped text starting at line[pos] == '"'. False on a
// malformed one; pos ends behind the closing quote.
bool ReadQuoted(std::string_view line, std::size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) return false;
        char e = line[pos++];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x': {
                // Exactly two hex digits must follow; a text cut short or another character makes
                // the whole quoted text malformed.
                if (pos + 2 > line.size()) return false;
                int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
                if (hi < 0 || lo < 0) return false;
                out += static_cast<char>(hi * 16 + lo);
                pos += 2;
                break;
            }
            default: out += e;
        }
    }
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
}

}  // namespace

// The result is for comparing only; the spelling is kept apart for output. The cast matters
// because tolower is undefined for a negative char.
std::string FoldHiveName(const std::string& name) {
    std::string out = name;
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string NormaliseHiveKey(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

HiveText::HiveText(std::string_view text) { Parse(text); }

// Tells what one line is without changing its text. `section` is the header that rules the line,
// or null when there is none; a quoted line without one is not taken as a value.
HiveText::Line HiveText::Classify(std::string text, std::string end, bool first, const Line* section) {
    Line line;
    line.text = std::move(text);
    line.end = std::move(end);
    const std::string_view t = line.text;
    // Only the very first line may carry the byte-order mark. It is skipped here but stays in the
    // text, and the offsets below count it.
    std::size_t pos = first && t.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    SkipBlanks(t, pos);
    if (pos == t.size()) {
        line.kind = Kind::Blank;
        return line;
    }
    if (t[pos] == '[') {
        ++pos;
        SkipBlanks(t, pos);
        std::string name;
        // Set before the name is read, so that each early return below leaves the header marked as
        // bad.
        line.kind = Kind::BadSection;
        if (pos < t.size() && t[pos] == '"') {
            // As this program writes it; what follows the quoted name does
            // not matter, as it never did.
            if (!ReadQuoted(t, pos, name)) return line;
        } else {
            // As people type it: the text up to the last "]" of the line, taken as it is.
            const std::size_t close = t.rfind(']');
            if (close == std::string_view::npos || close < pos) return line;
            std::size_t after = close + 1;
            SkipBlanks(t, after);
            if (after != t.size()) return line;
            // Blanks inside the brackets are trimmed, while an earlier "]" belongs to the name: [
            // a]b ] names the key a]b.
            std::size_t last = close;
            while (last > pos && IsBlank(t[last - 1])) --last;
            name = std::string(t.substr(pos, last - pos));
        }
        line.kind = Kind::Section;
        line.keySpelling = NormaliseHiveKey(name);
        line.key = FoldHiveName(line.keySpelling);
        return line;
    }
    if (t[pos] != '"' || !section) return line;
    std::string name, data;
    if (!ReadQuoted(t, pos, name)) return line;
    SkipBlanks(t, pos);
    if (pos >= t.size() || t[pos] != '=') return line;
    ++pos;
    SkipBlanks(t, pos);
    const std::size_t dataBegin = pos;
    if (!ReadQuoted(t, pos, data)) return line;
    line.kind = Kind::Value;
    line.key = section->key;
    line.keySpelling = section->keySpelling;
    line.nameSpelling = std::move(name);
    line.name = FoldHiveName(line.nameSpelling);
    line.data = std::move(data);
    // The range covers the quotes as well, so that Store can swap the data and leave the rest of
    // the line alone. In "a"="b" it runs from 4 to 7.
    line.dataBegin = dataBegin;
    line.dataEnd = pos;
    return line;
}

// Takes \r\n, \n and a lone \r as line ends. A text that closes with a line end gets no extra
// empty line, and one that does not leaves its last line with an empty end.
void HiveText::Parse(std::string_view text) {
    lines_.clear();
    bool eolKnown = false;
    std::size_t section = std::string::npos;  // the section that rules the next line
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = text.find_first_of("\r\n", at);
        std::string end;
        if (stop == std::string_view::npos) {
            stop = text.size();
        } else if (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') {
            end = "\r\n";
        } else {
            end = std::string(1, text[stop]);
        }
        // The first line end found becomes the one used for added lines; the existing lines keep
        // their own.
        if (!end.empty() && !eolKnown) {
            eol_ = end;
            eolKnown = true;
        }
        // The pointer into lines_ is only used inside Classify, which copies the key, so the
        // growth of the vector afterwards does no harm.
        lines_.push_back(Classify(std::string(text.substr(at, stop - at)), end, lines_.empty(),
                                  section == std::string::npos ? nullptr : &lines_[section]));
        if (lines_.back().kind == Kind::Section) section = lines_.size() - 1;
        // Values below an unreadable header belong to no key; without this they would be credited
        // to the section before it.
        if (lines_.back().kind == Kind::BadSection) section = std::string::npos;
        at = stop + end.size();
    }
}

std::string HiveText::Text() const {
    std::string out;
    for (const auto& line : lines_) out += line.text + line.end;
    return out;
}

std::optional<std::string> HiveText::Find(const std::string& keyPath, const std::string& valueName) const {
    const std::string key = FoldHiveName(NormaliseHiveKey(keyPath));
    const std::string name = FoldHiveName(valueName);
    // Searching from the end makes the last of several equal entries win, also across repeated
    // sections of one key.
    for (std::size_t i = lines_.size(); i-- > 0;) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Value && line.key == key && line.name == name) return line.data;
    }
    return std::nullopt;
}

// The keys along a key's path exist with it, as the registry creates them.
bool HiveText::HasKey(const std::string& keyPath) const {
    const std::string key = FoldHiveName(NormaliseHiveKey(keyPath));
    // The added backslash keeps a longer name from matching: a section A\B proves that A exists, a
    // section AB does not.
    const std::string below = key + "\\";
    for (const auto& line : lines_)
        if (line.kind == Kind::Section && (line.key == key || line.key.starts_with(below))) return true;
    return false;
}

// Each value is listed once, at the place of its last occurrence, which is the one Find returns.
// Every value scans the lines after it, so the cost grows with the square of the line count.
std::vector<HiveText::Entry> HiveText::Values() const {
    std::vector<Entry> out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind != Kind::Value) continue;
        bool later = false;
        for (std::size_t j = i + 1; j < lines_.size() && !later; ++j)
            later = lines_[j].kind == Kind::Value && lines_[j].key == line.key && lines_[j].name == line.name;
        if (!later) out.push_back({line.keySpelling, line.nameSpelling, line.data});
    }
    return out;
}

// Expects a normalised and folded key. It finds only headers really written, unlike HasKey, which
// also accepts keys implied by deeper ones.
std::size_t HiveText::LastSection(const std::string& foldedKey) const {
    for (std::size_t i = lines_.size(); i-- > 0;)
        if (lines_[i].kind == Kind::Section && lines_[i].key == foldedKey) return i;
    return std::string::npos;
}

void HiveText::Append(Line line) {
    // A last line without a line end would otherwise run together with the new one.
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = eol_;
    lines_.push_back(std::move(line));
}

HiveText::Line HiveText::BlankLine() const {
    Line line;
    line.end = eol_;
    line.kind = Kind::Blank;
    return line;
}

// A new key goes at the end, set apart by a blank line as this program has
// always written its sections.
void HiveText::EnsureSection(const std::string& keyName) {
    // Only the case is folded here, so the caller must pass a normalised name.
    const std::string key = FoldHiveName(keyName);
    if (LastSection(key) != std::string::npos) return;
    if (!lines_.empty() && lines_.back().kind != Kind::Blank) Append(BlankLine());
    Line header;
    header.text = "[" + Quote(keyName) + "]";
    header.end = eol_;
    header.kind = Kind::Section;
    header.key = key;
    header.keySpelling = keyName;
    Append(std::move(header));
    Append(BlankLine());
}

// Replaces the occurrence that Find would return, or adds a new line. The section is ensured
// first, so the search for its header further down cannot fail.
void HiveText::Store(const std::string& keyPath, const std::string& valueName, const std::string& value) {
    const std::string norm = NormaliseHiveKey(keyPath);
    EnsureSection(norm);
    const std::string key = FoldHiveName(norm);
    const std::string name = FoldHiveName(valueName);
    for (std::size_t i = lines_.size(); i-- > 0;) {
        Line& line = lines_[i];
        if (line.kind != Kind::Value || line.key != key || line.name != name) continue;
        const std::string quoted = Quote(value);
        // Only the quoted data changes; the spelling of the name and whatever follows the data
        // stay. Storing "long" over "b" at 4 to 7 moves the end to 10, and a later Store relies on
        // that offset.
        line.text = line.text.substr(0, line.dataBegin) + quoted + line.text.substr(line.dataEnd);
        line.dataEnd = line.dataBegin + quoted.size();
        line.data = value;
        return;
    }
    // A new value goes below the last value of the key's last section (or
    // its header), before any comment or blank line that leads on to the
    // next section.
    const std::size_t header = LastSection(key);
    std::size_t after = header;
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        // A bad header also ends the section, since a value placed below it would belong to no key
        // when the text is read again.
        if (lines_[i].kind == Kind::Section || lines_[i].kind == Kind::BadSection) break;
        if (lines_[i].kind == Kind::Value) after = i;
    }
    Line line;
    line.text = Quote(valueName) + "=";
    // The fields must match what Classify would find in this text: with the name a, the prefix
    // "a"= puts the data at 4.
    line.dataBegin = line.text.size();
    line.text += Quote(value);
    line.dataEnd = line.text.size();
    line.end = eol_;
    line.kind = Kind::Value;
    line.key = key;
    line.keySpelling = lines_[header].keySpelling;
    line.name = name;
    line.nameSpelling = valueName;
    line.data = value;
    // Only the last line can lack its end; the new one then takes its place.
    if (lines_[after].end.empty()) {
        lines_[after].end = eol_;
        line.end.clear();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after + 1), std::move(line));
}

bool HiveText::DeleteValue(const std::string& keyPath, const std::string& valueName) {
    const std::string key = FoldHiveName(NormaliseHiveKey(keyPath));
    const std::string name = FoldHiveName(valueName);
    const std::size_t before = lines_.size();
    // Removes every occurrence, because an earlier duplicate left behind would become the value
    // Find returns. The header stays, so the key still exists when its last value is gone.
    std::erase_if(lines_,
                  [&](const Line& line) { return line.kind == Kind::Value && line.key == key && line.name == name; });
    return lines_.size() != before;
}

// Deletes `subKey` below `keyPath`, or `keyPath` itself when `subKey` is empty. False, with
// nothing changed, when the key has no header of its own or still has keys below it.
bool HiveText::DeleteKey(const std::string& keyPath, const std::string& subKey) {
    const std::string parent = NormaliseHiveKey(keyPath);
    if (!HasKey(parent)) return false;
    const std::string target = FoldHiveName(subKey.empty() ? parent : NormaliseHiveKey(parent + "\\" + subKey));
    if (LastSection(target) == std::string::npos) return false;
    const std::string prefix = target + "\\";
    for (const auto& line : lines_)
        if (line.kind == Kind::Section && line.key.starts_with(prefix)) return false;
    // The key's sections go with their values and blank lines; a line the
    // reader does not understand stays.
    const bool marked = lines_.front().text.starts_with(kByteOrderMark);
    std::vector<Line> kept;
    bool inTarget = false;
    for (auto& line : lines_) {
        // Each header decides afresh, so all sections of a repeated key go, and a bad header ends
        // the removal and is itself kept.
        if (line.kind == Kind::Section || line.kind == Kind::BadSection)
            inTarget = line.kind == Kind::Section && line.key == target;
        if (inTarget && line.kind != Kind::Other) continue;
        kept.push_back(std::move(line));
    }
    // A byte-order mark stays at the start of the file.
    if (marked && (kept.empty() || !kept.front().text.starts_with(kByteOrderMark))) {
        if (kept.empty()) kept.emplace_back();
        // No data offsets need shifting: a value that is kept has its header kept before it, so
        // the first line is never a value.
        kept.front().text.insert(0, kByteOrderMark);
    }
    lines_ = std::move(kept);
    // The keys above it were created with it and stay.
    std::string spelling = subKey.empty() ? parent : NormaliseHiveKey(parent + "\\" + subKey);
    if (const auto sep = spelling.rfind('\\'); sep != std::string::npos) {
        spelling.resize(sep);
        // The parent may have existed only through the deleted section: with A\B as the sole
        // header, deleting it would lose A, so A gets a header of its own.
        if (!HasKey(spelling)) EnsureSection(spelling);
    }
    return true;
}

}  // namespace cvc::foundation
