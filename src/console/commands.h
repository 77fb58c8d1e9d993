#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/archive.h"

namespace cvc::console {

// What the command line tells the shell.
enum ExitStatus : int {
    kAllDone = 0,
    kNotAllWritten = 1,  // entries or findings not written; the summary names them
    kRefused = 2,        // a wrong command line, or a file that is not read
    // Stopped by a signal: 128 + its number (StopStatus), as the shells
    // count a program that the signal ended; 141 when nobody read the results.
};

// The program: the words after its name, results on `out`, everything else
// (messages, summaries, progress, questions) on `err`.
int RunConsole(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

// The language the user chose for the window, or the shipped English file
// when none was chosen ("*" keeps the built-in French texts).
void UseChosenLanguage();

// An entry's line of `cvcrate list`: its size, its Position column, its path
// ("/" between folders, UTF-8, in its listed form), tab-separated, without
// the line end. `driverRow` is the row of the driver's own list that shows
// it, if any.
std::string ListLine(const drivers::OpenArchive& archive, std::size_t index, std::optional<std::size_t> driverRow);
// The path of an entry as `list` shows it before its listed form, and as
// `extract` takes it.
std::string ListedPath(const drivers::OpenArchive& archive, std::size_t index, std::optional<std::size_t> driverRow);
// Whether a path given to `extract` names the entry whose path is `listed`
// (ListedPath), or a folder above it: in the form given there, or in the
// form `list` prints.
bool PathChosen(std::string_view listed, std::string_view wanted);

}  // namespace cvc::console
