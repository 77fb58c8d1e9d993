/*
 * Stands in for the user and the progress display in tests: a test queues the replies beforehand,
 * passes the objects to the code under test, and then reads back what was asked or drawn. Each
 * reply comes from the front of its queue, so replies must be queued in the order the calls will
 * come.
 */
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "foundation/progress.h"
#include "foundation/prompter.h"

namespace cvc::testkit {

// Records what the core asks and answers from scripted queues (Ok, empty
// answers and cancelled dialogs when the queues are empty).
class RecordingPrompter : public foundation::Prompter {
public:
    struct Asked {
        foundation::Message message;
        foundation::Buttons buttons;
    };
    std::vector<Asked> asked;
    std::vector<std::string> passwordPrompts;
    std::vector<bool> passwordsAskedAgain;  // one for each prompt: asked after a wrong answer
    std::deque<foundation::Answer> answers;
    std::deque<std::optional<std::string>> passwords;
    // Shared by OpenFile, SaveFile and ChooseFolder, so paths for different kinds of dialog are
    // queued in one sequence.
    std::deque<std::optional<std::filesystem::path>> files;
    std::deque<std::optional<std::size_t>> choices;
    std::vector<foundation::FileDialogRequest> openDialogs;  // each open dialog shown

    foundation::Answer Ask(const foundation::Message& message, foundation::Buttons buttons) override {
        asked.push_back({message, buttons});
        if (answers.empty()) return foundation::Answer::Ok;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> AskPassword(const std::string& prompt, const std::string&, bool again) override {
        passwordPrompts.push_back(prompt);
        passwordsAskedAgain.push_back(again);
        return Pop(passwords);
    }
    std::optional<std::filesystem::path> OpenFile(const foundation::FileDialogRequest& request) override {
        openDialogs.push_back(request);
        return Pop(files);
    }
    std::optional<std::filesystem::path> SaveFile(const foundation::FileDialogRequest&) override { return Pop(files); }
    std::optional<std::filesystem::path> ChooseFolder(const std::string&, const std::filesystem::path&) override {
        return Pop(files);
    }
    std::optional<std::size_t> Choose(const std::string&, const std::vector<std::string>&) override {
        return Pop(choices);
    }

    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const auto& a : asked) keys.push_back(a.message.key);
        return keys;
    }

private:
    // A queued std::nullopt gives the same result as an empty queue but uses up a place, so it can
    // cancel one dialog and let a later one succeed.
    template <class T>
    static std::optional<T> Pop(std::deque<std::optional<T>>& q) {
        if (q.empty()) return std::nullopt;
        auto v = q.front();
        q.pop_front();
        return v;
    }
};

// Records every progress call.
class RecordingProgress : public foundation::Progress {
public:
    std::vector<int> drawn;
    std::string phases;
    bool stop = false;
    int stopAfterYields = -1;
    void SetProgress(int percent) override { drawn.push_back(percent); }
    void SetPhase(char letter) override { phases += letter; }
    bool StopRequested() const override { return stop; }
    void ClearStop() override { stop = false; }
    void Yield() override {
        // With stopAfterYields at 2, the first call leaves 1 and the second reaches 0 and sets
        // stop. The count then stays at 0, so after ClearStop no later Yield stops again until a
        // new count is set; the default -1 never counts down.
        if (stopAfterYields > 0 && --stopAfterYields == 0) stop = true;
    }
};

}  // namespace cvc::testkit
