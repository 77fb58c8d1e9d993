#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "settings_ui/associations.h"
#include "split_input.h"

// The user's mimeapps.list with our defaults put in and taken out: a second
// run changes nothing more, every line that is not ours comes back unchanged
// and in order, and each of our types has one line in [Default Applications].
//
// Input: the file, then three bytes that pick, among a few types, the ones
// ticked, the ones released and the released ones with a default to give back.
namespace {

using cvc::settings_ui::MimeAppsWithDefaults;

const char* const kTypes[] = {"application/zip", "application/x-pak", "text/plain", "a/b", "application/x-wad"};

void Check(bool holds) {
    if (!holds) std::abort();
}

std::string Trimmed(std::string_view line) {
    std::size_t begin = 0, end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r')) --end;
    return std::string(line.substr(begin, end - begin));
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
    for (const auto& i : list)
        if (i == item) return true;
    return false;
}

// The file as the desktop reads it: lines ended by LF, without the CR before it.
struct Line {
    std::string text;
    std::string group;
    std::string key;    // empty when the line is no key line
    std::string value;
};

std::vector<Line> Lines(const std::string& file) {
    std::vector<Line> lines;
    std::string group;
    for (std::size_t at = 0; at < file.size();) {
        std::size_t newline = file.find('\n', at);
        if (newline == std::string::npos) newline = file.size();
        Line line;
        line.text = file.substr(at, newline - at);
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        const std::string text = Trimmed(line.text);
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') group = text.substr(1, text.size() - 2);
        line.group = group;
        const auto eq = text.find('=');
        if (eq != std::string::npos && text[0] != '#' && !(text.front() == '[' && text.back() == ']')) {
            line.key = Trimmed(text.substr(0, eq));
            line.value = Trimmed(text.substr(eq + 1));
        }
        lines.push_back(std::move(line));
        at = newline + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = cvc::fuzzing::SplitInput(data, size, 2);
    const std::string& file = parts[0];
    const std::string& pick = parts[1];
    auto bit = [&](std::size_t byte, std::size_t i) {
        return byte < pick.size() && (static_cast<unsigned char>(pick[byte]) >> i & 1) != 0;
    };
    std::vector<std::string> ours, released;
    std::map<std::string, std::string> giveBack;
    for (std::size_t i = 0; i < std::size(kTypes); ++i) {
        if (bit(0, i)) ours.push_back(kTypes[i]);
        if (bit(1, i)) released.push_back(kTypes[i]);
        if (bit(1, i) && bit(2, i)) giveBack[kTypes[i]] = std::string(kTypes[i]) + "=user" + std::to_string(i) + ".desktop";
    }
    const std::string desktop(cvc::settings_ui::kDesktopFileName);
    auto wanted = [&](const std::string& type) { return Has(ours, type); };
    auto ourLine = [&](const Line& line) {
        if (line.key.empty()) return false;
        if (line.group == "Default Applications")
            return wanted(line.key) || (Has(released, line.key) && line.value == desktop);
        return line.group == "Added Associations" && (wanted(line.key) || Has(released, line.key)) &&
               line.value == desktop;
    };

    for (const bool givingBack : {false, true}) {
        const auto once = MimeAppsWithDefaults(file, ours, released, givingBack ? giveBack : decltype(giveBack){});
        const auto twice = MimeAppsWithDefaults(once.text, ours, released);
        Check(twice.text == once.text);
        Check(twice.replaced.empty());

        const auto after = Lines(once.text);
        for (const auto& type : ours) {
            std::size_t count = 0;
            for (const auto& line : after)
                if (line.group == "Default Applications" && line.key == type) count += line.value == desktop ? 1 : 100;
            Check(count == 1);
        }
        for (const auto& line : after) {
            if (line.value != desktop || wanted(line.key)) continue;
            Check(!Has(released, line.key) ||
                  (line.group != "Default Applications" && line.group != "Added Associations"));
        }
        if (givingBack) continue;

        // Without lines to give back, the lines not ours are those of the
        // file, in order, then at most the group made for ours.
        std::vector<std::string> mine, theirs;
        bool grouped = false;
        for (const auto& line : Lines(file)) {
            if (!ourLine(line)) mine.push_back(line.text);
            grouped = grouped || Trimmed(line.text) == "[Default Applications]";
        }
        for (const auto& line : after)
            if (!ourLine(line)) theirs.push_back(line.text);
        Check(theirs.size() >= mine.size());
        for (std::size_t i = 0; i < mine.size(); ++i) Check(theirs[i] == mine[i]);
        for (std::size_t i = mine.size(); i < theirs.size(); ++i)
            Check(!grouped && !ours.empty() && (theirs[i].empty() || theirs[i] == "[Default Applications]"));
    }
    return 0;
}
