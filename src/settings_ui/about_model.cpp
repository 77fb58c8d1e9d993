/*
 * Holds the About window's logic as plain functions over values and small state structs. The
 * caller supplies the random draws, the song position and the timer ticks, and keeps the state
 * between calls. Each tick function advances that state by one step, so the pace is set by the
 * caller's timer.
 */
#include "settings_ui/about_model.h"

#include <fstream>

#include "foundation/code_page.h"
#include "foundation/data_dirs.h"
#include "foundation/rounding.h"

namespace cvc::settings_ui {

AboutVersionLabels MakeAboutVersionLabels(const std::string& fullVersion, const std::string& releaseText) {
    const auto p = releaseText.find("(Release");
    // With "1.0" and "beta (Release 2)" this gives "1.0 beta " and "Release 2": nine characters
    // from just after the bracket, so a longer release number is cut.
    if (p != std::string::npos) return {fullVersion + " " + releaseText.substr(0, p), releaseText.substr(p + 1, 9)};
    if (releaseText.rfind("Release", 0) == 0) return {fullVersion, releaseText};
    return {fullVersion + " " + releaseText, ""};
}

std::vector<std::string> MusicFileOrder(double r) {
    if (foundation::RoundHalfEven(r) == 1) return {"about.mod", "about.s3m", "about.xm"};
    return {"about.s3m", "about.mod", "about.xm"};
}

std::optional<std::filesystem::path> ChooseMusicFile(const std::vector<std::filesystem::path>& folders, double r) {
    for (const auto& name : MusicFileOrder(r)) {
        // The name outranks the folder: the first name is sought in every folder before the second
        // name is tried at all.
        for (const auto& folder : folders) {
            auto found = foundation::FindFileNoCase(folder, name);
            std::error_code ec;
            if (found && std::filesystem::is_regular_file(*found, ec)) return found;
        }
    }
    return std::nullopt;
}

std::string SongTitle(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (name.size() < 3) return {};
    std::string tail = name.substr(name.size() - 3);
    for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t length = 0;
    if (tail == "mod") length = 20;
    else if (tail == "s3m") length = 28;
    else return {};
    std::ifstream in(file, std::ios::binary);
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    // A file shorter than its title field, or one that cannot be opened, gives just the bytes
    // read, possibly none.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (auto nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
    return foundation::Cp1252ToUtf8(bytes);
}

bool IsSpecialTitleDay(int month, int day) { return month == 6 && day == 30; }

int LampOfPosition(std::int64_t position, std::int64_t songLength) {
    if (songLength <= 0 || position <= 0) return 0;
    // Position 30 of 100 gives 390 / 100 = 3.9, so lamp 4.
    const std::int64_t n = foundation::RoundHalfEven(position * kLampCount, songLength);
    return static_cast<int>(std::min<std::int64_t>(n, kLampCount - 1));
}

void TickMusicBar(LampBar& bar, std::int64_t position, std::int64_t songLength) {
    const int n = LampOfPosition(position, songLength);
    // The blink needs two ticks on the same lamp. The tick that reaches a new lamp leaves that
    // lamp as it was and only remembers it.
    if (n == bar.lastLamp) {
        bar.lampBlink = !bar.lampBlink;
        bar.on[static_cast<std::size_t>(n)] = bar.lampBlink;
        bar.hearVisible = !bar.lampBlink;
    } else {
        bar.lastLamp = n;
    }
    for (int i = 0; i < kLampCount; ++i)
        if (i != n) bar.on[static_cast<std::size_t>(i)] = i < n;
}

void TickErrorBar(LampBar& bar) {
    bar.lastLamp = bar.lastLamp == 0 ? 1 : 0;
    bar.on.fill(bar.lastLamp != 0);
}

std::optional<int> TickEye(Eye& eye, double r) {
    if (eye.direction == 2) {
        eye.frame -= 1;
        if (eye.frame == 0) {
            // From frame 0 the ticks show 1, 2, 3, 2, 1 and then the pause. Starting again from 2,
            // the next movement opens with frame 3. A draw of 0.5 pauses 3000 ms.
            eye.frame = 2;
            eye.direction = 0;
            return 2000 + static_cast<int>(foundation::RoundHalfEven(r * 2000.0));
        }
        return std::nullopt;
    }
    eye.frame += 1;
    if (eye.frame == kEyeFrames + 1) {
        eye.frame = kEyeFrames - 1;
        eye.direction = 2;
    }
    return std::nullopt;
}

}  // namespace cvc::settings_ui
