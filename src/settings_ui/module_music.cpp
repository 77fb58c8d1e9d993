/*
 * Reads a module file into memory, lets libopenmpt decode it and hands out samples and positions.
 * One mutex guards the module, so a thread can render while another asks for the position. Load
 * builds the new module before it takes the lock, so a file that fails leaves the earlier module
 * in place.
 */
#include "settings_ui/module_music.h"

#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <vector>

namespace cvc::settings_ui {

// Module files are small; a cap keeps a huge file named about.xm from being
// read whole into memory.
constexpr std::uintmax_t kMaxModuleBytes = 64ull * 1024 * 1024;

ModuleMusic::ModuleMusic() = default;
ModuleMusic::~ModuleMusic() = default;

std::string ModuleMusic::LibraryVersion() { return openmpt::string::get("library_version"); }

bool ModuleMusic::Load(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size == 0 || size > kMaxModuleBytes) return false;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set without the end bit.
    if (!in.eof() && !in) return false;
    std::unique_ptr<openmpt::module> loaded;
    try {
        loaded = std::make_unique<openmpt::module>(bytes);
        // -1 repeats the song for ever, which is why Render does not run dry at its end.
        loaded->set_repeat_count(-1);
    } catch (const std::exception&) {
        return false;
    }
    std::lock_guard lock(mutex_);
    module_ = std::move(loaded);
    return true;
}

bool ModuleMusic::Loaded() const {
    std::lock_guard lock(mutex_);
    return module_ != nullptr;
}

std::int64_t ModuleMusic::SongLength() const {
    std::lock_guard lock(mutex_);
    return module_ ? module_->get_num_orders() : 0;
}

std::int64_t ModuleMusic::Position() const {
    std::lock_guard lock(mutex_);
    return module_ ? module_->get_current_order() : 0;
}

std::size_t ModuleMusic::Render(std::int16_t* interleaved, std::size_t frames, std::int32_t sampleRate) {
    std::lock_guard lock(mutex_);
    if (!module_) return 0;
    try {
        // The buffer needs two samples per frame: 1024 frames take 2048. Fewer frames than asked
        // for may come back.
        return module_->read_interleaved_stereo(sampleRate, frames, interleaved);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace cvc::settings_ui
