/*
 * Makes the decisions behind the conversion windows and runs the batch, without touching a widget.
 * For the windows it works out the palette offer, the proposed file name and the preview's box.
 * ConvertSelection walks the listed rows, names each selected one with BatchOutputName and has
 * ConvertInto convert and store it through the one target folder opened for the run. The outcome
 * of the rows gathers in an ExtractSummary. Progress, status, converters and clock come in through
 * BatchRun, so a caller can supply its own.
 */
#include "conversion/convert_windows.h"

#include <cerrno>
#include <chrono>
#include <optional>

#include "drivers/driver.h"
#include "drivers/entry_source.h"
#include "foundation/common.h"
#include "foundation/rounding.h"
#include "foundation/safe_path.h"
#include "foundation/target_folder.h"
#include "foundation/texts.h"

namespace cvc::conversion {

namespace fs = std::filesystem;

namespace {

// These sizes are in twips and have to agree with the preview frame that the single-entry window
// builds, or the box is centred in the wrong place.
constexpr double kFrameWidth = 6495;
constexpr double kFrameHeight = 3375;
constexpr double kBoxLimit = 3060;

// Only spaces are trimmed, not tabs. The tail is erased first, which leaves the position of the
// first character valid for the substr.
std::string TrimBlanks(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    text.erase(text.find_last_not_of(' ') + 1);
    return text.substr(first);
}

// A steady clock is not moved when the system time is set, so differences stay correct. A single
// value means nothing by itself.
double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The detail wins over the key's text, as some errors made in ConvertInto have an empty key and
// carry their whole text in the detail.
std::string FailureReason(const foundation::Error& error) {
    return error.detail.empty() ? foundation::GetLanguageText(error.key) : error.detail;
}

// A file the batch wrote: its name in the run's folder and its length.
struct WrittenFile {
    std::string place;
    std::int64_t bytes = 0;
};

// One row of the batch: the picture made in memory, then written to a
// place of its own in the run's folder. The file written, or why none was.
foundation::Result<WrittenFile> ConvertInto(foundation::TargetFolder& folder, const drivers::OpenArchive& archive,
                                            std::size_t entry, const std::string& name, const BatchRun& run) {
    ConvertRequest request = run.request;
    request.entry = entry;
    // The picture is made before a file is created, so a row that cannot be converted leaves
    // nothing in the folder.
    auto picture = ConvertEntryToMemory(archive, request, name, run.prompter, run.converters);
    if (!picture) return picture.error();
    // In a batch these two statuses count as failures, so each becomes an error with a text for
    // the summary.
    if (picture->status == ConvertStatus::NotAPicture) return foundation::Error{"CNV011", ""};
    if (picture->status == ConvertStatus::NotOffered)
        return foundation::Error{"", foundation::GetLanguageText("CNV012") + " " + run.request.target};
    auto made = folder.CreateNew(name);
    if (!made) return made.error();
    // The WAL and M8 forms carry the name of their file.
    if (made->place != name) {
        // The first picture was made for the name asked for, so it is made again under the name
        // the folder really gave.
        picture = ConvertEntryToMemory(archive, request, made->place, run.prompter, run.converters);
        if (!picture || picture->status != ConvertStatus::Converted) {
            // The file is closed before it is removed, since Windows does not normally delete a
            // file that is still open.
            made->file.Close();
            folder.Remove(made->place);
            if (!picture) return picture.error();
            return foundation::Error{"", foundation::GetLanguageText("CNV013") + " " + made->place};
        }
    }
    foundation::BinaryFile& out = made->file;
    std::optional<foundation::Error> failed;
    if (!out.Write(picture->bytes.data(), picture->bytes.size())) failed = foundation::SystemError(out.Path().string(), errno);
    // Close stands first in the condition so that it runs even after a failed write. Its own error
    // is kept only when the write succeeded, so the first cause is the one reported.
    if (!out.Close() && !failed) failed = foundation::SystemError(out.Path().string(), errno);
    if (failed) {
        folder.Remove(made->place);
        return *failed;
    }
    if (foundation::Status kept = folder.Keep(); !kept) return kept.error();
    return WrittenFile{made->place, static_cast<std::int64_t>(picture->bytes.size())};
}

}  // namespace

std::string GamePaletteName(const std::string& kind) { return std::string(drivers::FormatOf(kind).gamePalette); }

PaletteOffer PaletteOfferFor(const std::string& kind, std::int32_t lumpType) {
    const drivers::FormatRow& format = drivers::FormatOf(kind);
    const std::string game(format.gamePalette);
    if (format.pictures == drivers::PictureKind::ArtTiles) return {true, true, game};
    if (format.wadLumps()) {
        // This has to come before the general test below, which would ask for a palette.
        // Brightness stays on because the picture converter takes it, whereas a type 67 texture
        // falls through to an offer without either, as its converter takes neither.
        if (format.ownColours() && lumpType == kLumpStatusBar) return {false, true, {}};
        if (lumpType == kLumpStatusBar || lumpType == kLumpQuakeMip || lumpType == kLumpConsoleFlat)
            return {true, true, game};
        return {false, false, {}};
    }
    return {false, true, {}};
}

// Position 0 of the list is the empty source, so the items a window shows start at position 1:
// item 2 is position 3, and no selection (-1) is position 0.
pictures::PaletteChoice ChoiceAt(const pictures::PaletteList& list, int selectedItem) {
    const std::size_t position = selectedItem < 0 ? 0 : static_cast<std::size_t>(selectedItem) + 1;
    return pictures::PaletteChoice{list.At(position), static_cast<int>(position)};
}

// Blanks are trimmed before the extension is cut. If the safe name comes back unchanged, "
// tile.01.art " becomes "tile.01" and, for the BMP target, "tile.01.BMP".
ProposedFile ProposeConvertFile(const std::string& convertDir, const std::string& entryName, std::string_view target) {
    ProposedFile proposed;
    if (const auto slash = convertDir.rfind('/'); slash != std::string::npos)
        proposed.folder = fs::path(convertDir.substr(0, slash + 1));
    std::string name = TrimBlanks(foundation::SafeRelativeName(entryName, false));
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    const std::string extension =
        target == pictures::kTargetT24 ? std::string(pictures::kTargetTGA) : std::string(target);
    proposed.fileName = name + "." + extension;
    return proposed;
}

// A 640 x 480 picture at 96 dpi arrives as about 16933 x 12700. The height is cut to 3060 and the
// width follows to 4080, which leaves 1207.5 on the left and 157.5 on top. A size below both
// limits is kept. The divisions are reached only with a height or width above zero.
PreviewBox FitConvertPreview(double width, double height) {
    PreviewBox box{0, 0, width, height};
    if (height >= kBoxLimit) {
        box.height = kBoxLimit;
        box.width = width * kBoxLimit / height;
    } else if (width >= kFrameWidth) {
        box.width = kBoxLimit;
        box.height = height * kBoxLimit / width;
    }
    // A very wide and tall picture would pass the frame's sides.
    if (box.width > kFrameWidth) {
        // For 20000 x 5000 the height rule gives 12240 x 3060, wider than the frame. The height is
        // then scaled to 1623.75 before the width is set to 6495, as it needs the old width.
        box.height = box.height * kFrameWidth / box.width;
        box.width = kFrameWidth;
    }
    box.left = (kFrameWidth - box.width) / 2;
    box.top = (kFrameHeight - box.height) / 2;
    return box;
}

std::string BatchOutputName(const std::string& listedName, std::string_view target) {
    std::string name = foundation::SafeRelativeName(listedName, false, true);
    std::string extension = target == pictures::kTargetT24 ? std::string(pictures::kTargetTGA) : std::string(target);
    // Only A to Z are changed, so the result does not depend on the locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The dot itself is kept: "WALL.mip" becomes "WALL." and "FACE" becomes "FACE.", so the
    // extension can simply be added.
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot + 1);
    else name += '.';
    // A blank name would give a hidden ".tga".
    if (name == ".") name = "entry-" + foundation::GetRandomHex() + ".";
    return name + extension;
}

drivers::ExtractSummary ConvertSelection(const drivers::OpenArchive& archive, const std::vector<BatchRow>& rows,
                                         const BatchRun& run) {
    foundation::NullProgress quiet;
    foundation::Progress& progress = run.progress ? *run.progress : quiet;
    const auto now = run.clock ? run.clock : std::function<double()>(MonotonicSeconds);
    drivers::ExtractSummary summary;
    summary.folder = run.folder;
    progress.SetPhase('C');
    // A stop request left over from earlier would otherwise end this run after its first row.
    progress.ClearStop();
    const double start = now();

    // Only selected rows count towards the total, which the bar, the time estimate and the rows
    // not tried are all worked out from.
    std::int64_t total = 0;
    for (const BatchRow& row : rows) total += row.selected ? 1 : 0;
    std::int64_t done = 0;
    drivers::ProgressSteps steps(&progress, total, 5);
    auto opened = foundation::TargetFolder::Open(run.folder);
    if (!opened) {
        // No row was tried: the folder's own reason is the whole story.
        summary.halted = opened.error().detail;
        summary.notTried = static_cast<std::size_t>(total);
    } else {
        foundation::TargetFolder& folder = *opened;
        drivers::ProtectArchiveFiles(folder, archive);
        drivers::EntryRun entries(archive);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const BatchRow& row = rows[i];
            if (row.selected) {
                progress.Yield();
                std::string name = BatchOutputName(row.listedName, run.request.target);
                // An index outside the entries shows a size of 0 here. The bounds are checked
                // again in the conversion, which makes it the row's error.
                const std::int64_t size =
                    row.entryIndex < archive.entries.size() ? archive.entries[row.entryIndex].Size : 0;
                const auto written = ConvertInto(folder, archive, row.entryIndex, name, run);
                // A target folder that refuses the user, or a medium that
                // turned out read-only, takes no later row either: its reason
                // is said once, and this row and the ones left are not tried.
                if (!written) summary.halted = folder.RefusesAll(written.error());
                if (!summary.halted.empty()) {
                    // The current row is not yet in `done`, so it counts as not tried: with 10
                    // selected and 3 done, a refusal on the fourth leaves 7.
                    summary.notTried = static_cast<std::size_t>(total - done);
                    break;
                }
                if (written) {
                    ++summary.files;
                    // What the user finds in the folder, not what the entries held.
                    summary.bytes += written->bytes;
                    if (written->place != name) summary.renamed.push_back(name + " -> " + written->place);
                    name = written->place;
                } else {
                    summary.Failed(row.listedName + ": " + FailureReason(written.error()), written.error());
                }
                // Failed rows advance the bar too. The increment also guarantees that the division
                // below is never by zero.
                steps.Step(++done);
                if (run.status) {
                    // The average covers the rows finished so far, failed ones included. The
                    // estimate multiplies it by total - done + 1: 4 of 10 rows in 8 seconds give 2
                    // seconds each and 14 remaining.
                    const double perEntry = (now() - start) / static_cast<double>(done);
                    run.status(BatchStep{
                        name, size,
                        foundation::RoundHalfEven(perEntry * static_cast<double>(total - done + 1))});
                }
                // Nothing later can be written either.
                if (!written && foundation::IsDiskFull(written.error())) {
                    summary.halted = foundation::GetLanguageText("CNVFUL");
                    // Here the failing row has already been counted as failed and done, so if the
                    // fourth of 10 fills the disk, 6 are not tried.
                    summary.notTried = static_cast<std::size_t>(total - done);
                    break;
                }
            }
            if (progress.StopRequested()) break;
        }
    }
    // The flag is read before it is cleared, and again after the loop, so a stop requested during
    // the last row is reported as well.
    summary.stopped = progress.StopRequested();
    progress.ClearStop();
    progress.SetPhase('-');
    // A run stopped by the user or halted on its own did not get to the end.
    progress.SetProgress(summary.stopped || !summary.halted.empty() ? steps.Drawn() : 100);
    summary.seconds = now() - start;
    return summary;
}

}  // namespace cvc::conversion
