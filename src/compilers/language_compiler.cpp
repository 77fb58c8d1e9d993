/*
 * Compiles a text language source into a binary CVLF file, version 1 or 2. Run reads the whole
 * source and walks its lines through a small state machine: header lines fill header_, the first
 * body line creates the output, entries collect in memory, and {/BODY} writes and commits the
 * file. Every write goes through Store, which keeps a copy in written_ so that checksums and sizes
 * need no reading back. Steps return a Failure instead of throwing, and Run passes it to Fail,
 * which aborts the output. The header is written twice, because counts and checksums are known
 * only after the body.
 */
#include "compilers/language_compiler.h"

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>

#include "compilers/encoders.h"
#include "compilers/text_cipher_encode.h"
#include "foundation/binary_file.h"
#include "foundation/rounding.h"
#include "foundation/text_cipher.h"

namespace cvc::compilers {

namespace {

using foundation::BinaryFile;
using foundation::RoundHalfEven;

constexpr std::string_view kMagic{"CVLF\x1A", 5};
constexpr std::uint8_t kEndMark = 20;

void PutU8(std::string& out, std::uint8_t v) { out += static_cast<char>(v); }
// Low byte first: 0x1234 is written as 0x34, 0x12. PutU32 builds on this, so the numbers in the
// file are little-endian.
void PutU16(std::string& out, std::uint16_t v) {
    PutU8(out, static_cast<std::uint8_t>(v & 0xFF));
    PutU8(out, static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::string& out, std::uint32_t v) {
    PutU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<std::uint16_t>(v >> 16));
}

// Cuts or pads with spaces to exactly `width` bytes: at width 6, "ABCDEFGH" gives "ABCDEF" and
// "AB" gets four spaces.
std::string Fixed(std::string_view text, std::size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string Number(std::int64_t v) { return std::to_string(v); }

// Why a compile stopped: the log line, and the short text of `Status`.
struct Failure {
    std::string logLine;
    std::string status;
};

// One object serves one compile: the section, the collected entries and the output state are not
// reset, so Run is to be called once.
class LanguageCompile {
public:
    LanguageCompile(const std::filesystem::path& source, CompileSink& sink) : source_(source), sink_(sink) {}

    CompileResult Run();

private:
    enum class Section { Outside = 0, Source = 1, Header = 10, Body = 20 };

    std::optional<Failure> HandleHeaderLine(const std::string& line);
    std::optional<Failure> CreateOutput();
    std::optional<Failure> AddEntry(const std::string& line);
    std::optional<Failure> WriteBody();
    std::optional<Failure> WriteFooter();
    std::optional<Failure> Commit();
    std::optional<Failure> Summary();
    std::optional<Failure> Store(std::int64_t offset, std::string_view bytes);
    std::string HeaderBytes() const;
    CompileResult Fail(const Failure& failure);

    void Log(const std::string& text) { sink_.AppendLog(text); }

    std::filesystem::path source_;
    CompileSink& sink_;
    std::chrono::steady_clock::time_point start_;

    Section section_ = Section::Outside;
    bool started_ = false;
    // Set at {/BODY}. From then on only {/LSF} still has an effect, and reaching the end of the
    // source counts as success.
    bool bodyWritten_ = false;
    bool committed_ = false;
    // Filled in stages: version by the opening tag, settings by the header lines, random and
    // indexPos by CreateOutput, counts and checksums by WriteBody.
    CvlfHeader header_;
    bool programIdGiven_ = false;
    std::string name_, author_, url_, outfile_;
    // 0 means no footer. Only version 1 can set it, since VerifLevel is refused in version 2.
    int footerLevel_ = 0;

    // Parallel to texts_: entry i of both belongs together. Order is that of the source, and a
    // repeated key is kept as a second entry.
    std::vector<std::string> keys_;
    std::vector<std::string> texts_;

    std::filesystem::path output_;
    // Holds the begun output from CreateOutput until Commit and is empty otherwise; Run takes an
    // empty one in the body as the sign to create it.
    CompileOutput out_;
    std::string written_;  // the output's bytes as they stand on disk
    // Bytes before and after compression, over the header strings and the text block. Version 1
    // leaves both at 0.
    std::int64_t plain_ = 0;
    std::int64_t packed_ = 0;
};

CompileResult LanguageCompile::Fail(const Failure& failure) {
    Log("ERROR\r\n" + failure.logLine + "\r\n");
    return AbortCompile(sink_, failure.status, out_);
}

// The caller has checked that the line holds '='. The first one splits it, so a value may contain
// more of them. The version is already fixed here, because the opening tag comes before any header
// section.
std::optional<Failure> LanguageCompile::HandleHeaderLine(const std::string& line) {
    const auto eq = line.find('=');
    const std::string writtenKey = TrimTrailingSpaces(line.substr(0, eq));
    const std::string key = LowerAscii(writtenKey);
    const std::string value = TrimLeadingSpaces(line.substr(eq + 1));
    const bool v1 = header_.version == 1;

    if (key == "name") {
        name_ = value;
    } else if (key == "author") {
        author_ = value;
    } else if (key == "url") {
        url_ = value;
    } else if (key == "outfile") {
        outfile_ = value;
    } else if (key == "programid") {
        std::string id = value;
        // One quote is taken off each end, which lets an id keep a leading space; the rest is cut
        // or padded to two bytes.
        if (!id.empty() && id.front() == '"') id.erase(0, 1);
        if (!id.empty() && id.back() == '"') id.pop_back();
        header_.programId = Fixed(id, 2);
        programIdGiven_ = true;
    } else if (key == "programver") {
        const auto number = WholeNumber(value);
        // The -1 only gives `rounded` a value when no number was read; the test below refuses that
        // case first.
        const std::int64_t rounded = number ? RoundHalfEven(*number) : -1;
        if (!number || rounded < 0 || rounded > 255) {
            return Failure{"Bad ProgramVer value (0 to 255): " + value, "ProgramVer value out of range..."};
        }
        header_.programVersion = static_cast<std::uint8_t>(rounded);
    } else if (key == "veriflevel") {
        if (!v1) return Failure{"Obsolete keyword: VerifLevel", "VerifLevel keyword obsolete..."};
        const double level = LeadingNumber(value);
        footerLevel_ = level == 1 ? 1 : level == 2 ? 2 : 0;
    } else if (key == "compress") {
        if (v1) return Failure{"Unsupported keyword: Compress", "Compress keyword unsupported..."};
        const double method = LeadingNumber(value);
        // A method outside 0 to 4 is not an error but means no compression. Fractions are rounded,
        // a half to the even number: 2.5 gives 2, 3.5 gives 4.
        header_.method = method >= 0 && method <= 4 ? static_cast<std::uint8_t>(RoundHalfEven(method)) : 0;
    } else if (key == "crypt") {
        const double number = LeadingNumber(value);
        // Version 1 stores the number in four bytes and version 2 in one, hence the two ranges. A
        // negative number is accepted in version 1, but the texts are enciphered there only when
        // it is above 0.
        const double lowest = v1 ? std::numeric_limits<std::int32_t>::min() : 0;
        const double highest = v1 ? std::numeric_limits<std::int32_t>::max() : 255;
        // The first test keeps huge values away from the rounding.
        const bool near = number > lowest - 1 && number < highest + 1;
        const std::int64_t rounded = near ? RoundHalfEven(number) : 0;
        // The range is tested again after rounding: in version 2, 255.4 passes as 255, while 255.5
        // gets through the first test, rounds to 256 and is refused.
        if (!near || rounded < lowest || rounded > highest) {
            return Failure{std::string("Bad Crypt value (") + (v1 ? "32-bit number" : "0 to 255") + "): " + value,
                           "Crypt value out of range..."};
        }
        header_.crypt = static_cast<std::int32_t>(rounded);
    } else {
        return Failure{"Unrecognized keyword: " + writtenKey, "Unrecognized key in header..."};
    }
    return std::nullopt;
}

// A program id that was never given is written as two zero bytes, which keeps it distinct from one
// given as blank, which becomes two spaces.
std::string LanguageCompile::HeaderBytes() const {
    CvlfHeader h = header_;
    if (!programIdGiven_) h.programId = std::string(2, '\0');
    return EncodeCvlfHeader(h);
}

// Writes to the file and then makes the same change in written_, so the two stay equal. Writing at
// the current size appends; writing at 0 replaces the header in place, which works because the
// header's length is fixed for each version.
std::optional<Failure> LanguageCompile::Store(std::int64_t offset, std::string_view bytes) {
    if (!out_->Output().WriteAt(offset, bytes.data(), bytes.size())) {
        // Taken at once, before building the message can change errno.
        const int reason = errno;
        return Failure{"Cannot write the output file: " + output_.string() + ": " + std::strerror(reason),
                       "Write error... Aborting.."};
    }
    if (written_.size() < offset + bytes.size()) written_.resize(static_cast<std::size_t>(offset) + bytes.size());
    written_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    return std::nullopt;
}

// Runs at the first body line, when the header settings are final. Everything that can be refused
// from the settings alone is checked before BeginOutput, so such a failure comes before any output
// is begun.
std::optional<Failure> LanguageCompile::CreateOutput() {
    if (outfile_.empty()) return Failure{"No output file given (OutFile)", "No output file..."};
    output_ = ResolveOutputPath(source_, outfile_);
    if (SameFile(output_, source_)) {
        return Failure{"The output file is the source file: " + output_.string(), "Output file is the source file..."};
    }

    std::random_device seed;
    std::mt19937 generator(seed() ^ static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    // The range fits a signed 16-bit field without going negative. The number is stored in the
    // header and, together with crypt, selects the keys; later steps derive them again from the
    // same pair, so neither may change after this point.
    header_.random = static_cast<std::int16_t>(std::uniform_int_distribution<int>(0, 32767)(generator));
    const LanguageKeys keys = ChooseLanguageKeys(header_.crypt, header_.random);

    std::vector<std::pair<std::string, std::string>> strings{{"Name", name_}, {"Author", author_}};
    if (header_.version == 2) strings.emplace_back("Url", url_);
    for (auto& [label, text] : strings) {
        if (header_.version == 2) {
            plain_ += static_cast<std::int64_t>(text.size());
            // Compression comes before enciphering. An empty string need not stay empty: method 3
            // turns it into the four-byte "HE0" form.
            text = EncodeWithMethod(text, header_.method);
            packed_ += static_cast<std::int64_t>(text.size());
            if (header_.crypt != 0) text = EncipherLanguageString(text, keys);
        } else if (header_.crypt > 0) {
            text = EncipherLanguageString(text, keys);
        }
        // The limit applies to the stored form, since that is what goes into the file. With method
        // 3 and crypt 0, a 252-byte name that does not shrink becomes 256 bytes and is refused.
        if (text.size() > 255) {
            return Failure{label + " is too long once stored (" + Number(static_cast<std::int64_t>(text.size())) +
                               " bytes, at most 255)",
                           "Header string too long..."};
        }
    }

    BegunOutput begun = BeginOutput(output_);
    if (!begun.file) {
        const std::string named = output_.string() + " (" + begun.reason + ")";
        if (begun.replaces) return Failure{"Cannot replace the output file: " + named, "Cannot replace output file..."};
        return Failure{"Cannot create the output file: " + named, "Cannot create output file..."};
    }
    out_ = std::move(begun.file);

    std::int64_t stringBytes = 0;
    for (const auto& s : strings) stringBytes += static_cast<std::int64_t>(s.second.size());
    // A position counted from 1. Version 1 has 25 header bytes and a length byte for each of two
    // strings, so the index starts at 28 plus the text; version 2 has 28 and three. "Demo" and
    // "Me", unenciphered in version 1, give 34.
    header_.indexPos = static_cast<std::int32_t>((header_.version == 1 ? 28 : 32) + stringBytes);
    std::string bytes = HeaderBytes();
    for (auto& s : strings) {
        std::ostringstream str;
        PutByteString(str, s.second);
        bytes += str.str();
    }
    // A first header with the count and checksums still unset; it reserves the space that
    // WriteBody fills in later.
    return Store(0, bytes);
}

// Collects one entry in memory; nothing reaches the file until WriteBody. Keys longer than six
// bytes are cut, so two long keys with the same first six bytes end up equal.
std::optional<Failure> LanguageCompile::AddEntry(const std::string& line) {
    const auto eq = line.find('=');
    if (keys_.size() == kMaxLanguageEntries) {
        return Failure{"Too many entries: at most " + Number(kMaxLanguageEntries) + " are allowed", "Too many entries..."};
    }
    std::string key = Fixed(TrimTrailingSpaces(line.substr(0, eq)) + "      ", 6);
    std::string text = TrimLeadingSpaces(line.substr(eq + 1));
    if (text.size() > kMaxLanguageTextLength) {
        return Failure{"Text too long (" + Number(static_cast<std::int64_t>(text.size())) + " bytes, at most " +
                           Number(kMaxLanguageTextLength) + "): " + TrimTrailingSpaces(key),
                       "Text too long..."};
    }
    // Version 1 enciphers each text by itself, because its index points straight at single texts
    // in the file. Version 2 enciphers the whole block at once in WriteBody.
    if (header_.version == 1 && header_.crypt > 0) {
        text = EncipherLanguageString(text, ChooseLanguageKeys(header_.crypt, header_.random));
    }
    keys_.push_back(std::move(key));
    texts_.push_back(std::move(text));
    return std::nullopt;
}

// Writes the index, then the texts, then the final header. Both versions share the index step;
// after it version 1 stores the texts as they are and may add a footer, while version 2 compresses
// and enciphers the block first.
std::optional<Failure> LanguageCompile::WriteBody() {
    const std::int64_t count = static_cast<std::int64_t>(keys_.size());
    Log("OK (" + Number(count) + " keywords)\r\nWriting INDEX... ");

    std::vector<CvlfIndexEntry> index;
    // Version 1 positions count from the start of the file: with indexPos 34 and two entries, the
    // first text is at 34 + 24 = 58. Version 2 positions count from 1 within the block before
    // compression.
    std::int64_t pos = header_.version == 1 ? header_.indexPos + 12 * count : 1;
    std::string block;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        // Tested before the cast below, which would otherwise wrap the position to a wrong value.
        if (pos > std::numeric_limits<std::int32_t>::max()) return Failure{"The texts pass 2 GB", "Output too large..."};
        index.push_back(CvlfIndexEntry{keys_[i], static_cast<std::int32_t>(pos), static_cast<std::int16_t>(texts_[i].size())});
        pos += static_cast<std::int64_t>(texts_[i].size());
    }
    const std::string indexBytes = EncodeCvlfIndex(index);
    const auto indexOffset = static_cast<std::int64_t>(written_.size());
    if (auto f = Store(indexOffset, indexBytes)) return f;
    Log("OK (" + Number(12 * count) + " Bytes)\r\nBuilding LNGString... ");
    for (const auto& t : texts_) block += t;
    Log("OK (" + Number(static_cast<std::int64_t>(block.size())) + " Bytes)\r\n");

    header_.indexCount = static_cast<std::int32_t>(count);
    if (header_.version == 1) {
        Log("Writing LNGString... ");
        if (auto f = Store(static_cast<std::int64_t>(written_.size()), block)) return f;
        Log("OK\r\n");
        // The header must have its final count before WriteFooter runs, because the footer's file
        // sum covers the header bytes too.
        if (auto f = Store(0, HeaderBytes())) return f;
        if (footerLevel_ != 0) return WriteFooter();
        return std::nullopt;
    }

    // Taken over the plain block, before compression and enciphering, so it checks the text as a
    // reader gets it after undoing both.
    header_.textXor = static_cast<std::uint8_t>(foundation::XorChars(block));
    plain_ += static_cast<std::int64_t>(block.size());
    if (header_.method != 0) {
        Log("Compressing (Method " + Number(header_.method) + ")... ");
        block = EncodeWithMethod(block, header_.method);
    }
    packed_ += static_cast<std::int64_t>(block.size());
    // An empty body with empty header strings leaves nothing to compare, and the percentage would
    // divide by zero. Otherwise 300 bytes packed from 400 show as 75%.
    if (plain_ > 0) {
        Log("OK (" + Number(RoundHalfEven(100 * packed_, plain_)) + "% - " + Number(packed_) + " Bytes)\r\n");
    } else {
        Log("OK (" + Number(packed_) + " Bytes)\r\n");
    }
    if (header_.crypt != 0) {
        Log("Crypting (Seed #" + Number(header_.crypt) + ")... ");
        block = EncipherLanguageString(block, ChooseLanguageKeys(header_.crypt, header_.random));
        Log("OK\r\n");
    }
    if (block.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return Failure{"The text block passes 2 GB", "Output too large..."};
    }
    Log("Writing BODY... ");
    if (auto f = Store(static_cast<std::int64_t>(written_.size()), block)) return f;
    Log("OK\r\nWriting HEADER... ");
    // The stored length is that of the block after compression and enciphering, so it can be set
    // only now. The index checksum is taken from the bytes as written.
    header_.storedLength = static_cast<std::int32_t>(block.size());
    header_.indexXor = static_cast<std::uint8_t>(
        foundation::XorChars(std::string_view(written_).substr(static_cast<std::size_t>(indexOffset), indexBytes.size())));
    if (auto f = Store(0, HeaderBytes())) return f;
    Log("OK\r\n");
    return std::nullopt;
}

// Appends the version 1 footer. All sums are taken before the footer is stored, so they cover the
// file without it.
std::optional<Failure> LanguageCompile::WriteFooter() {
    Log("Writing Footer... ");
    const auto tooLarge = Failure{"The file is too large for the footer's sums", "Output too large..."};
    const auto fileSum = SumChars(written_);
    // An empty result from SumChars is treated as a sum too large for the footer and stops the
    // compile.
    if (!fileSum) return tooLarge;
    const std::int64_t count = header_.indexCount;
    // indexPos counts from 1 and written_ from 0, hence the minus one. The index takes 12 bytes an
    // entry, and the texts run from there to the end.
    const auto indexStart = static_cast<std::size_t>(header_.indexPos - 1);
    const auto textStart = static_cast<std::size_t>(header_.indexPos - 1 + 12 * count);
    const auto indexSum = SumChars(std::string_view(written_).substr(indexStart, textStart - indexStart));
    const auto textSum = SumChars(std::string_view(written_).substr(textStart));
    if (!indexSum || !textSum) return tooLarge;

    std::string footer;
    if (!url_.empty()) {
        std::string url = url_;
        if (header_.crypt > 0) url = EncipherLanguageString(url, ChooseLanguageKeys(header_.crypt, header_.random));
        if (url.size() > 255) {
            return Failure{"Url is too long for the footer (" + Number(static_cast<std::int64_t>(url.size())) +
                               " bytes, at most 255)",
                           "Url too long..."};
        }
        footer += url;
        // The length stands after the text, unlike in the header strings, so a reader coming from
        // the end of the file meets it first. The check above keeps it within one byte.
        PutU8(footer, static_cast<std::uint8_t>(url.size()));
    }
    if (footerLevel_ == 2) {
        PutU32(footer, static_cast<std::uint32_t>(indexSum.value()));
        PutU32(footer, static_cast<std::uint32_t>(textSum.value()));
    }
    PutU32(footer, static_cast<std::uint32_t>(fileSum.value()));
    PutU8(footer, 99);
    // The closing byte differs for each of the four footer forms: level 1 or 2, with or without a
    // Url.
    PutU8(footer, static_cast<std::uint8_t>(footerLevel_ == 1 ? (url_.empty() ? 6 : 11) : (url_.empty() ? 14 : 21)));
    if (auto f = Store(static_cast<std::int64_t>(written_.size()), footer)) return f;
    Log(footerLevel_ == 1 ? "OK (v1)\r\n" : "OK (v2)\r\n");
    return std::nullopt;
}

// The file is complete at "{/BODY}" (or at an early "{/LSF}"): it takes the
// output's place there, so that a source whose end line is missing still
// yields its file.
std::optional<Failure> LanguageCompile::Commit() {
    // Summary calls this again after {/BODY} has already committed, so a second call has to
    // succeed without doing anything.
    if (committed_) return std::nullopt;
    if (auto committed = out_->Commit(); !committed) {
        return Failure{"Cannot write the output file: " + committed.error().detail, "Write error... Aborting.."};
    }
    committed_ = true;
    out_.reset();
    return std::nullopt;
}

// Ends a successful compile, reached from {/LSF} or from the end of a source whose body was
// written. With neither an output begun nor one committed there is nothing to report, and that is
// a failure.
std::optional<Failure> LanguageCompile::Summary() {
    if (!out_ && !committed_) return Failure{"{/LSF} came before the body section", "No body section..."};
    if (auto f = Commit()) return f;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
    // Whole kilobytes, rounded down, so a file under 1024 bytes shows as 0. The saving is rounded
    // to the nearest instead and is negative when compression made the data longer.
    const std::int64_t sizeKb = static_cast<std::int64_t>(written_.size()) / 1024;
    const std::int64_t savedKb = RoundHalfEven(plain_ - packed_, 1024);
    const std::string version = Number(header_.version);
    std::string log = std::string("Finished in ") + elapsed + " secs!\r\nOutput: CVLF v" + version + "\r\nSize: " +
                      Number(sizeKb) + " Kb";
    std::string status = "Finished. Output CVLF v" + version + " file writed [" + Number(sizeKb);
    if (header_.version == 2) {
        log += "\r\nSaved " + Number(savedKb) + " Kb by compressing";
        status += " Kb - Saved: " + Number(savedKb) + " Kb].";
    } else {
        status += " Kb].";
    }
    Log(log);
    sink_.SetStatus(status);
    sink_.SetPercent(std::string(kClickToExit));
    return std::nullopt;
}

// Reads the source completely and closes it before any output is begun. The missing and the empty
// source return directly with their own messages, since there is no output to abort yet.
CompileResult LanguageCompile::Run() {
    start_ = std::chrono::steady_clock::now();
    sink_.SetStatus("Opening source file...");
    Log("Opening source file... ");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source_, ec)) {
        sink_.SetStatus("Source file not found... Aborting..");
        Log("NOT FOUND!\r\n");
        sink_.SetPercent(std::string(kClickToExit));
        return CompileResult{CompileOutcome::Failed, {}};
    }
    auto file = BinaryFile::Open(source_, BinaryFile::Mode::Read);
    if (!file) return Fail(Failure{"Cannot open the source file: " + source_.string(), "Cannot open source file..."});
    if (file->Size() == 0) {
        sink_.SetStatus("Bad source file... Aborting..");
        Log("ERROR!\r\n");
        sink_.SetPercent(std::string(kClickToExit));
        return CompileResult{CompileOutcome::Failed, {}};
    }
    auto text = file->ReadRange(0, file->Size());
    file->Close();
    if (!text) return Fail(Failure{"Cannot read the source file: " + source_.string(), "Cannot read source file..."});
    Log("OK\r\nReading... ");

    for (const std::string& raw : SplitSourceLines(text.value())) {
        const std::string line = TrimLeadingSpaces(raw);
        // Applies in every section, so a body entry whose key starts with '#' is skipped as a
        // comment.
        if (line.empty() || line[0] == '#') continue;
        std::optional<Failure> failure;
        switch (section_) {
            case Section::Outside:
                // Anything after the body was written is outside the language.
                if (bodyWritten_) break;
                if (line == "{LSF}" || line == "{LSF2}") {
                    started_ = true;
                    header_.version = 2;
                    section_ = Section::Source;
                    sink_.SetPercent("LS File Detected...");
                    Log("LS File Detected!\r\n");
                } else if (line == "{LSF1}") {
                    started_ = true;
                    header_.version = 1;
                    section_ = Section::Source;
                    sink_.SetPercent("LS File Detected... [Forcing CVLF v1]");
                    Log("LS File Detected!\r\nForcing CVLF version 1\r\n");
                }
                break;
            case Section::Source:
                if (line == "{HEADER}") {
                    section_ = Section::Header;
                    sink_.SetPercent("Reading Header...");
                    Log("Reading Header... ");
                } else if (line == "{BODY}") {
                    section_ = Section::Body;
                    sink_.SetPercent("Reading Body...");
                    Log("Reading Body... ");
                }
                break;
            case Section::Header:
                if (line == "{/HEADER}") {
                    Log("OK\r\n");
                    section_ = Section::Source;
                } else if (line.find('=') != std::string::npos) {
                    failure = HandleHeaderLine(line);
                }
                break;
            case Section::Body:
                // Happens for whatever body line comes first, {/BODY} included, so an empty body
                // still yields a file with a header and no entries.
                if (!out_) failure = CreateOutput();
                if (failure) break;
                if (line == "{/BODY}") {
                    failure = WriteBody();
                    if (!failure) failure = Commit();
                    section_ = Section::Outside;
                    bodyWritten_ = true;
                } else if (line.find('=') != std::string::npos) {
                    failure = AddEntry(line);
                }
                break;
        }
        // Tested after the switch and so in every section. Outside, before any body, it leads to
        // the failure in Summary.
        if (!failure && line == "{/LSF}") {
            failure = Summary();
            if (!failure) return CompileResult{CompileOutcome::Written, output_};
        }
        if (failure) return Fail(*failure);
    }
    if (bodyWritten_) {
        Log("No end line {/LSF}: the file was complete at {/BODY} and is written.\r\n");
        // The commit already happened at {/BODY}; this adds the closing messages.
        if (auto f = Summary()) return Fail(*f);
        return CompileResult{CompileOutcome::Written, output_};
    }
    // A source that never started is not a language source: it is read to its
    // end without effect. One that started says why it left no file.
    if (started_) {
        return Fail(Failure{"The source ends before {/BODY} and has no end line {/LSF}: no file was written",
                            "End line {/LSF} missing... Aborting.."});
    }
    return CompileResult{CompileOutcome::NoEnd, {}};
}

}  // namespace

// The length is fixed by version, 25 bytes for version 1 and 28 for version 2. CreateOutput's
// index position counts on these sizes, so a field added here must be added there as well.
std::string EncodeCvlfHeader(const CvlfHeader& h) {
    std::string out(kMagic);
    PutU8(out, h.version);
    out += h.programId.size() == 2 ? h.programId : Fixed(h.programId, 2);
    PutU8(out, h.programVersion);
    if (h.version == 1) {
        PutU8(out, 0);
        PutU32(out, static_cast<std::uint32_t>(h.crypt));
        PutU8(out, 0);
        PutU16(out, static_cast<std::uint16_t>(h.random));
        PutU32(out, static_cast<std::uint32_t>(h.indexPos));
        PutU32(out, static_cast<std::uint32_t>(h.indexCount));
    } else {
        PutU8(out, h.method);
        PutU8(out, static_cast<std::uint8_t>(h.crypt));
        PutU16(out, static_cast<std::uint16_t>(h.random));
        PutU32(out, static_cast<std::uint32_t>(h.indexPos));
        PutU32(out, static_cast<std::uint32_t>(h.indexCount));
        PutU8(out, h.textXor);
        PutU32(out, static_cast<std::uint32_t>(h.storedLength));
        PutU8(out, h.indexXor);
        PutU8(out, kEndMark);
    }
    return out;
}

// Each entry takes 12 bytes: six of key, four of position, two of length. WriteBody and
// WriteFooter use that 12 to find where the texts start.
std::string EncodeCvlfIndex(const std::vector<CvlfIndexEntry>& entries) {
    std::string out;
    out.reserve(entries.size() * 12);
    for (const auto& e : entries) {
        out += Fixed(e.key, 6);
        PutU32(out, static_cast<std::uint32_t>(e.pos));
        PutU16(out, static_cast<std::uint16_t>(e.len));
    }
    return out;
}

// Any method other than 1 to 4 returns the bytes unchanged, which is how method 0 passes the
// header strings through.
std::string EncodeWithMethod(std::string_view plain, std::uint8_t method) {
    switch (method) {
        case 1: return RLEEncode(plain);
        case 2: return LZSSEncode(plain);
        case 3: return HuffmanEncode(plain);
        case 4: return LZWEncode(plain);
        default: return std::string(plain);
    }
}

CompileResult CompileLanguageSource(const std::filesystem::path& source, CompileSink& sink) {
    return LanguageCompile(source, sink).Run();
}

}  // namespace cvc::compilers
