#pragma once
// What the About window shows and animates, without the window: the version
// labels, the choice of the music file and its title, the song position bar,
// the eye and the hidden picture sequence.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cvc::settings_ui {

struct AboutVersionLabels {
    std::string version;  // LblVersion
    std::string release;  // LblRelease
};
AboutVersionLabels MakeAboutVersionLabels(const std::string& fullVersion, const std::string& releaseText);

// The order in which the music files are looked for, from a draw r in [0, 1).
std::vector<std::string> MusicFileOrder(double r);
// The first file of that order present in one of `folders` (searched in
// order, names matched without regard to case); none when no music file is there.
std::optional<std::filesystem::path> ChooseMusicFile(const std::vector<std::filesystem::path>& folders, double r);
// The song title stored at the start of a MOD (20 bytes) or S3M (28 bytes)
// file, up to its first zero byte, as UTF-8; empty for other files.
std::string SongTitle(const std::filesystem::path& file);

// True on the day the alternative title picture shows: 30 June.
bool IsSpecialTitleDay(int month, int day);

inline constexpr int kLampCount = 13;

// The song position bar: lamps before the current position lit, the current one
// blinking in step with the music label, those after it dark.
struct LampBar {
    std::array<bool, kLampCount> on{};
    int lastLamp = 0;
    bool lampBlink = false;
    bool hearVisible = true;  // LblHear's text shown (hidden while the current lamp is lit)
};
// The lamp of a song position; a song of no positions stays on lamp 0, and
// the end of a long song, which rounds to 13, stays on the last lamp.
int LampOfPosition(std::int64_t position, std::int64_t songLength);
void TickMusicBar(LampBar& bar, std::int64_t position, std::int64_t songLength);
// The blinking of the whole bar when no music plays; lit on the first tick.
void TickErrorBar(LampBar& bar);

inline constexpr int kEyeFrames = 3;
struct Eye {
    int frame = 0;
    int direction = 0;  // 0 forward, 2 back
};
// One tick of the eye timer. Returns the pause to take in milliseconds when the
// movement ends (the frame is not changed then), or none while it moves; `r`
// is a draw in [0, 1) for the pause length.
std::optional<int> TickEye(Eye& eye, double r);

// The hidden sequence: step k (0 to 4) works only after steps 0 to k-1.
struct HiddenSequence {
    int done = 0;
    // True when the click on step k worked.
    bool Click(int step) {
        if (step != done) return false;
        ++done;
        return true;
    }
};

}  // namespace cvc::settings_ui
