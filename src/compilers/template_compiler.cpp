/*
 * Turns a manifest of "key=value" lines between {TSF} and {/TSF} into one output file made of a
 * head and one record per part file. Run feeds the lines to HandleSetting, which only stores
 * values and checks that the named parts exist. The closing marker calls Write, which checks what
 * was gathered, begins the output, has WriteParts append the records and then commits. The steps
 * share the object's fields, and the helpers return an error text, or nullopt when all went well;
 * Run passes such a text to Fail, which aborts the compile.
 */
#include "compilers/template_compiler.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "compilers/compress_block.h"
#include "compilers/cvtp_format.h"
#include "foundation/rounding.h"

namespace cvc::compilers {

namespace {

using foundation::BinaryFile;

// The manifest's spelling is kept beside the resolved path because include records store it and
// the error texts quote it.
struct PartFile {
    std::string written;  // as the manifest gives it
    std::filesystem::path path;
};

// The single parts in the order they are written; includes come last.
constexpr std::array<std::string_view, 6> kSingleKeys{"preview", "headerfile", "headerrootfile",
                                                       "variablefile", "footerfile", "footerrootfile"};
// Index i means the same part here, in kSingleKeys and in singles_. Write also names parts by
// number (1, 3 and 4 required, 0, 2 and 5 optional), so a new order has to be carried through all
// of these.
constexpr std::array<std::string_view, 6> kSingleIds{"PV", "HD", "HR", "VR", "FT", "FR"};

class TemplateCompile {
public:
    TemplateCompile(const std::filesystem::path& manifest, CompileSink& sink) : manifest_(manifest), sink_(sink) {}
    CompileResult Run();

private:
    std::optional<std::string> HandleSetting(const std::string& line);
    std::optional<std::string> Write();
    std::optional<std::string> WriteParts(std::int64_t& saved);
    CompileResult Fail(const std::string& status);

    std::filesystem::path manifest_;
    CompileSink& sink_;
    CvtpInfo info_;
    std::string outfile_;
    // An empty slot is a part the manifest did not name.
    std::array<std::optional<PartFile>, 6> singles_;
    // In manifest order, repeats included; the order of the records follows it.
    std::vector<PartFile> includes_;
    std::filesystem::path output_;
    // Set once Write has begun the output and cleared after the commit, so Fail hands AbortCompile
    // whatever is still open.
    CompileOutput out_;
};

CompileResult TemplateCompile::Fail(const std::string& status) {
    return AbortCompile(sink_, status, out_);
}

// The line must contain '=', which Run checks: without one, eq + 1 would wrap to 0 and the whole
// line would be taken as both key and value. The split is at the first '=', so "url=a?b=c" gives
// the value "a?b=c".
std::optional<std::string> TemplateCompile::HandleSetting(const std::string& line) {
    const auto eq = line.find('=');
    const std::string key = LowerAscii(TrimTrailingSpaces(line.substr(0, eq)));
    const std::string value = TrimLeadingSpaces(line.substr(eq + 1));

    for (auto [name, field] : {std::pair{"name", &info_.name}, std::pair{"version", &info_.version},
                               std::pair{"author", &info_.author}, std::pair{"email", &info_.email},
                               std::pair{"url", &info_.url}}) {
        if (key != name) continue;
        if (value.size() > 255) return "String too long (over 255 bytes): " + key + "...";
        *field = value;
        return std::nullopt;
    }
    for (auto [name, field] : {std::pair{"cvcversion", &info_.cvcVersion}, std::pair{"cvcattribs", &info_.cvcAttribs},
                               std::pair{"crypt", &info_.crypt}}) {
        if (key != name) continue;
        const double number = LeadingNumber(value);
        // This wider test comes first so that infinities, NaN and huge numbers are refused before
        // the conversion to an integer. The exact limits are tested on the rounded number: 255.4
        // becomes 255 and is taken, while 255.6 gets past this line, becomes 256 and is refused
        // below.
        if (!std::isfinite(number) || number < -1 || number > 256) return "Bad value for " + key + " (0 to 255)...";
        const std::int64_t rounded = foundation::RoundHalfEven(number);
        if (rounded < 0 || rounded > 255) return "Bad value for " + key + " (0 to 255)...";
        *field = static_cast<std::uint8_t>(rounded);
        return std::nullopt;
    }
    if (key == "compression") return std::nullopt;  // the coding is always the shortest one
    if (key == "outfile") {
        outfile_ = value;
        return std::nullopt;
    }

    const bool include = key == "includefile";
    // The array's size, one past the last index, stands for "not a single part".
    std::size_t single = kSingleKeys.size();
    for (std::size_t i = 0; i < kSingleKeys.size(); ++i) {
        if (key == kSingleKeys[i]) single = i;
    }
    if (!include && single == kSingleKeys.size()) return std::string("Unrecognized key in header...");
    // Includes past the limit are skipped without an error, and before their path is looked up, so
    // a missing file among them does not stop the compile.
    if (include && includes_.size() == kMaxCvtpIncludes) return std::nullopt;

    PartFile part{value, ResolveInputPath(manifest_, value)};
    std::error_code ec;
    // With the error_code overload a path that cannot be queried counts as not found instead of
    // throwing.
    if (!std::filesystem::is_regular_file(part.path, ec)) return "Not found: " + value;
    if (include) {
        // WriteParts stores this length in one byte, which holds 255 at most.
        if (value.size() > 255) return "Include path too long (over 255 bytes)...";
        includes_.push_back(std::move(part));
    } else {
        // A repeated key replaces the part named earlier.
        singles_[single] = std::move(part);
    }
    return std::nullopt;
}

// Appends the records where the head ended, singles first. `saved` grows by what the coding took
// off the coded parts; the preview and the includes are copied as they are and add nothing.
std::optional<std::string> TemplateCompile::WriteParts(std::int64_t& saved) {
    // The system's reason, read before anything else can change it.
    const auto writeError = [this] {
        const int reason = errno;
        return "Write error: " + output_.string() + " (" + std::strerror(reason) + ")...";
    };
    BinaryFile& out = out_->Output();
    for (std::size_t i = 0; i < kSingleKeys.size(); ++i) {
        if (!singles_[i]) continue;
        const PartFile& part = *singles_[i];
        const std::string readError = "Cannot read: " + part.written + "...";
        // The preview goes in uncoded, so its stored and plain lengths are equal and its method is
        // 0.
        if (kSingleIds[i] == "PV") {
            auto file = BinaryFile::Open(part.path, BinaryFile::Mode::Read);
            if (!file) return readError;
            const std::int64_t length = file->Size();
            // The record holds signed 32-bit lengths, so the size is tested before the cast.
            if (length > INT32_MAX) return "Part too large: " + part.written + "...";
            const auto size = static_cast<std::int32_t>(length);
            const std::string record = EncodeCvtpPartRecord({"PV", size, size, 0});
            if (!out.Write(record.data(), record.size())) return writeError();
            bool writeFailed = false;
            // Tell() gives the position just behind the record, and the copy continues there. The
            // flag separates a failed write, where errno has the reason, from a part that could
            // not be read in full.
            if (!CopyFileRange(*file, 0, length, out, out.Tell(), &writeFailed))
                return writeFailed ? writeError() : readError;
            continue;
        }
        auto file = BinaryFile::Open(part.path, BinaryFile::Mode::Read);
        if (!file) return readError;
        auto text = file->ReadRange(0, file->Size());
        if (!text) return readError;
        if (text->size() > INT32_MAX) return "Part too large: " + part.written + "...";
        // The part is coded in memory as a whole, because the record in front of the data already
        // needs the coded length.
        const CompressedBlock coded = CompressBlock(text.value());
        const std::string record = EncodeCvtpPartRecord({std::string(kSingleIds[i]), static_cast<std::int32_t>(coded.data.size()),
                                                         static_cast<std::int32_t>(text->size()), coded.method});
        if (!out.Write(record.data(), record.size()) || !out.Write(coded.data.data(), coded.data.size())) {
            return writeError();
        }
        // Both sizes are made signed before subtracting. A 1000-byte text coded to 400 bytes adds
        // 600.
        saved += static_cast<std::int64_t>(text->size()) - static_cast<std::int64_t>(coded.data.size());
    }
    for (const PartFile& part : includes_) {
        auto file = BinaryFile::Open(part.path, BinaryFile::Mode::Read);
        if (!file) return "Cannot read: " + part.written + "...";
        const std::int64_t length = file->Size();
        // An include's data is a length byte, the path as written and the file's bytes, and the
        // record counts all three: a 9-byte path with a 100-byte file gives 1 + 9 + 100 = 110.
        const std::int64_t size = 1 + static_cast<std::int64_t>(part.written.size()) + length;
        if (size > INT32_MAX) return "Part too large: " + part.written + "...";
        std::string record = EncodeCvtpPartRecord({"IM", static_cast<std::int32_t>(size), static_cast<std::int32_t>(size), 0});
        record += static_cast<char>(part.written.size());
        record += part.written;
        if (!out.Write(record.data(), record.size())) return writeError();
        bool writeFailed = false;
        if (!CopyFileRange(*file, 0, length, out, out.Tell(), &writeFailed))
            return writeFailed ? writeError() : "Cannot read: " + part.written + "...";
    }
    return std::nullopt;
}

// Everything that can be wrong with the manifest is tested before BeginOutput, so such a failure
// comes before the output path is touched.
std::optional<std::string> TemplateCompile::Write() {
    if (outfile_.empty()) return std::string("No output file (outfile)...");
    for (std::size_t required : {1u, 3u, 4u}) {
        if (!singles_[required]) return "Missing " + std::string(kSingleKeys[required]) + "...";
    }
    output_ = ResolveOutputPath(manifest_, outfile_);
    // The parts are read only after the output was begun, so an output that is also an input has
    // to be refused here.
    bool overwritesInput = SameFile(output_, manifest_);
    for (const auto& part : singles_) overwritesInput = overwritesInput || (part && SameFile(output_, part->path));
    for (const auto& part : includes_) overwritesInput = overwritesInput || SameFile(output_, part.path);
    if (overwritesInput) return std::string("Output file would overwrite a source file...");

    // The count goes into the head before any part is written, so it must match the records
    // WriteParts will write. Three required parts, two includes and a preview give 3 + 2 + 1 = 6.
    std::int32_t partCount = 3 + static_cast<std::int32_t>(includes_.size());
    for (std::size_t optional : {0u, 2u, 5u}) partCount += singles_[optional] ? 1 : 0;
    auto head = EncodeCvtpHead(info_, partCount);
    if (!head) return std::string("String too long (over 255 bytes)...");

    BegunOutput begun = BeginOutput(output_);
    if (!begun.file) {
        return (begun.replaces ? "Cannot replace: " : "Cannot create: ") + output_.string() + " (" + begun.reason + ")...";
    }
    // Handed to the member before the first write, so that a failure from here on reaches
    // AbortCompile with the output.
    out_ = std::move(begun.file);
    if (!out_->Output().Write(head->data(), head->size())) {
        const int reason = errno;
        return "Write error: " + output_.string() + " (" + std::strerror(reason) + ")...";
    }

    std::int64_t saved = 0;
    if (auto failure = WriteParts(saved)) return failure;
    const std::int64_t size = out_->Output().Size();
    if (auto committed = out_->Commit(); !committed) return "Write error: " + committed.error().detail + "...";
    out_.reset();
    // The division drops the remainder: 2047 bytes are shown as 1 Kb.
    sink_.SetStatus("Finished. Output CVTP v1 file writed [" + std::to_string(size / 1024) + " Kb / " +
                    std::to_string(saved) + " bytes].");
    sink_.SetPercent(std::string(kClickToExit));
    return std::nullopt;
}

// Lines before {TSF} and lines without '=' are passed over, and the first {/TSF} ends the reading,
// so what follows it is not looked at. A manifest without that end marker gives NoEnd, and no
// output is begun.
CompileResult TemplateCompile::Run() {
    sink_.SetStatus("Opening source file...");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(manifest_, ec)) {
        sink_.SetStatus("Source file not found... Aborting..");
        sink_.SetPercent(std::string(kClickToExit));
        return CompileResult{CompileOutcome::Failed, {}};
    }
    auto file = BinaryFile::Open(manifest_, BinaryFile::Mode::Read);
    if (!file) return Fail("Cannot open source file...");
    if (file->Size() == 0) {
        sink_.SetStatus("Bad source file... Aborting..");
        sink_.SetPercent(std::string(kClickToExit));
        return CompileResult{CompileOutcome::Failed, {}};
    }
    auto text = file->ReadRange(0, file->Size());
    file->Close();
    if (!text) return Fail("Cannot read source file...");

    bool inManifest = false;
    for (const std::string& raw : SplitSourceLines(text.value())) {
        const std::string line = TrimLeadingSpaces(raw);
        // '#' opens a comment only as the first character after the leading spaces; later in a
        // line it belongs to the value.
        if (line.empty() || line[0] == '#') continue;
        if (!inManifest) {
            // The marker is compared exactly, case included.
            if (line == "{TSF}") {
                inManifest = true;
                sink_.SetPercent("TS File Detected...");
            }
            continue;
        }
        if (line == "{/TSF}") {
            if (auto failure = Write()) return Fail(*failure);
            return CompileResult{CompileOutcome::Written, output_};
        }
        if (line.find('=') == std::string::npos) continue;
        if (auto failure = HandleSetting(line)) return Fail(*failure);
    }
    return CompileResult{CompileOutcome::NoEnd, {}};
}

}  // namespace

// Each file is positioned once and then runs on from there, so source and target must be separate
// BinaryFile objects. A length of 10000 goes over as 4096, 4096 and 1808 bytes; zero or less
// copies nothing and succeeds. After a failure the pieces already written stay in the target.
// `writeFailed` is only ever set to true, so the caller has to start it as false.
bool CopyFileRange(BinaryFile& source, std::int64_t sourcePos, std::int64_t length, BinaryFile& target,
                   std::int64_t targetPos, bool* writeFailed) {
    constexpr std::int64_t kPiece = 4096;
    std::string buffer(static_cast<std::size_t>(kPiece), '\0');
    source.Seek(sourcePos);
    target.Seek(targetPos);
    while (length > 0) {
        const auto n = static_cast<std::size_t>(std::min(length, kPiece));
        if (source.Read(buffer.data(), n) != n) return false;
        if (!target.Write(buffer.data(), n)) {
            if (writeFailed) *writeFailed = true;
            return false;
        }
        length -= static_cast<std::int64_t>(n);
    }
    return true;
}

// A new object for each compile, since Run does not clear the settings gathered before.
CompileResult CompileTemplateSource(const std::filesystem::path& manifest, CompileSink& sink) {
    return TemplateCompile(manifest, sink).Run();
}

}  // namespace cvc::compilers
