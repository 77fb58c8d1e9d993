// The command line's words and the password file that --password-file names
// (the one thing it reads from a file before a command runs), and each word
// taken as an entry's path: its listed form and the paths `extract` takes.
//
// Input: the password file's bytes, preceded by their length (SplitInput),
// then the words of the command line, each ended by a zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/command_line.h"
#include "console/commands.h"
#include "foundation/code_page.h"
#include "foundation/texts.h"
#include "split_input.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "command line: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = cvc::fuzzing::SplitInput(data, size, 2);
    const std::string& passwordFile = parts[0];
    const auto password = cvc::console::PasswordOfFile(passwordFile);
    if (password) {
        Check(!password->empty(), "an empty password");
        Check(password->find('\n') == std::string::npos, "a line end in the password");
        Check(passwordFile.compare(0, password->size(), *password) == 0, "a password that is not the first line");
    }

    std::vector<std::string> words;
    std::string word;
    for (char c : parts[1]) {
        if (c == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);

    // A listed path holds no control character, names one path only, and
    // is taken by `extract` as the path itself is.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& path = words[i];
        const std::string listed = cvc::foundation::ListedForm(path);
        for (char c : listed) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control character listed");
        Check(cvc::console::PathChosen(path, path), "a path that does not take itself");
        Check(cvc::console::PathChosen(path, listed), "a path not taken in its listed form");
        Check(cvc::console::PathChosen(path + "/x", listed), "a folder not taken in its listed form");
        if (i > 0)
            Check((listed == cvc::foundation::ListedForm(words[i - 1])) == (path == words[i - 1]), "two paths listed alike");
    }

    const auto parsed = cvc::console::ParseCommandLine(words);
    if (!parsed) {
        Check(parsed.error().key.starts_with("CLI"), "a refusal without its text");
        Check(cvc::foundation::GetLanguageText(parsed.error().key) != "--Undefined--", "a refusal whose text is missing");
        return 0;
    }
    const cvc::console::Invocation& call = *parsed;
    using cvc::console::Command;
    if (call.command == Command::Scan && !call.commandUsage) {
        bool any = false;
        for (bool kind : call.kinds) any = any || kind;
        Check(any, "a scan for no kind");
        for (const auto& version : call.mpeg.layers)
            for (int layer : version) Check(layer == 0 || layer == 1, "a layer neither ticked nor unticked");
    }
    if ((call.command == Command::List || call.command == Command::Scan || call.command == Command::Test) &&
        !call.commandUsage)
        Check(call.paths.empty() && call.folder.empty(), "paths for a command that takes none");
    if (call.command != Command::Usage && call.command != Command::Version && !call.commandUsage) {
        Check(!call.input.empty(), "an empty file name");
        for (const std::string& path : call.paths) Check(!path.empty(), "an empty path");
    }
    if (call.command == Command::Extract && !call.commandUsage) Check(!call.folder.empty(), "an empty folder name");
    if (call.command == Command::Cat && !call.commandUsage)
        Check(!call.paths.empty() && call.folder.empty(), "cat without a path, or with a folder");
    if (call.keep) Check(call.command == Command::Extract, "--keep for a command that writes no file");
    if (call.skf) Check(!call.skf->empty(), "an empty result file name");
    if (call.passwordFile) Check(!call.passwordFile->empty(), "an empty password file name");
    return 0;
}
