#pragma once
// The user's files as a dotfile manager arranges them, and a guard for
// tests of calls that could wait for ever.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"

namespace cvc::testkit {

// mimeapps.list and the two hives as real files in one "dotfiles" folder
// beside them, reached through links: the files' own links (one relative,
// one absolute), or a link standing for the whole settings folder. What was
// there before is put back afterwards.
struct LinkedDotfiles {
    std::filesystem::path config = foundation::SettingsFolder().parent_path();
    std::filesystem::path folder = config / "dotfiles";
    std::filesystem::path settings = foundation::SettingsFolder();
    std::filesystem::path savedSettings = settings.string() + ".saved";
    std::optional<std::string> savedList;

    LinkedDotfiles(bool linkSettingsFolder, const std::string& mimeapps) {
        namespace fs = std::filesystem;
        fs::create_directories(folder);
        fs::create_directories(settings);
        fs::rename(settings, savedSettings);
        if (linkSettingsFolder) {
            fs::create_symlink("dotfiles", settings);
        } else {
            fs::create_directories(settings);
            fs::create_symlink("../dotfiles/user.hive", settings / "user.hive");
            fs::create_symlink(folder / "classes.hive", settings / "classes.hive");
        }
        if (fs::exists(config / "mimeapps.list")) savedList = ReadFileBytes(config / "mimeapps.list");
        fs::remove(config / "mimeapps.list");
        WriteFileBytes(folder / "mimeapps.list", mimeapps);
        fs::create_symlink("dotfiles/mimeapps.list", config / "mimeapps.list");
    }
    ~LinkedDotfiles() {
        namespace fs = std::filesystem;
        fs::remove(config / "mimeapps.list");
        if (savedList) WriteFileBytes(config / "mimeapps.list", *savedList);
        fs::remove_all(settings);
        fs::remove_all(folder);
        fs::rename(savedSettings, settings);
    }
    LinkedDotfiles(const LinkedDotfiles&) = delete;
    LinkedDotfiles& operator=(const LinkedDotfiles&) = delete;
};

// Ends the test program with a message when still armed after `limit`: a
// call that waits for ever then fails the run at once instead of holding it
// until the suite's own time limit.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : thread_([this, limit, what = std::move(what)] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!disarmed_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "%s\n", what.c_str());
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        disarmed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace cvc::testkit
