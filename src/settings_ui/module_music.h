#pragma once
// A module music file decoded for playing in a loop: the song's length in
// positions, the current position, and interleaved stereo samples on demand.
// Rendering and the position queries may come from different threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace openmpt {
class module;
}

namespace cvc::settings_ui {

class ModuleMusic {
public:
    ModuleMusic();
    ~ModuleMusic();
    ModuleMusic(const ModuleMusic&) = delete;
    ModuleMusic& operator=(const ModuleMusic&) = delete;

    // False when the file cannot be read or is not a module.
    bool Load(const std::filesystem::path& file);
    static std::string LibraryVersion();
    bool Loaded() const;
    std::int64_t SongLength() const;  // positions of the order list
    std::int64_t Position() const;    // current position, 0-based
    // Fills `frames` stereo frames of 16-bit samples; the song starts again
    // after its end. Returns the frames written (0 when nothing is loaded).
    std::size_t Render(std::int16_t* interleaved, std::size_t frames, std::int32_t sampleRate);

private:
    mutable std::mutex mutex_;
    std::unique_ptr<openmpt::module> module_;
};

}  // namespace cvc::settings_ui
