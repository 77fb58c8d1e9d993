// A source of nothing but real files, scanned beside `foremost`: a tar, made
// benchmark runs, of real folders of this machine (icons, sounds,
// documentation, pixmaps, games, and shared libraries up to
// CVC_SCAN_BENCH_TAR_LIB_MIB, default 400), or of the folders that
// CVC_SCAN_BENCH_TAR_FOLDERS names ("/usr/share:/usr/lib/x86_64-linux-gnu"
// makes a source of over 2 GiB). Its truth is every member that is a whole
// PNG, GIF, JFIF JPEG or RIFF WAVE by its own bytes (signature at its start,
// the format's own end exactly at its last byte); nothing is planted.
#include "scanner_bench_support.h"

namespace {

using namespace cvc;
using namespace cvc::scanbench;

// The real-file tar: its members, read from its own headers.
struct TarMember {
    std::string name;
    std::int64_t offset = 0;  // of the member's data
    std::int64_t size = 0;
};

// Reads a numeric header field as octal digits up to the first other character, so "00000001750"
// gives 1000 and a field with no leading digit gives 0.
std::int64_t TarNumber(const char* field, std::size_t width) {
    // Sizes of 8 GiB and more are written in base 256, the first byte's high bit set.
    if (static_cast<unsigned char>(field[0]) & 0x80) {
        // The high bit is just the flag, so it is masked off and the remaining bytes are taken
        // most significant first: a field ending in 01 00 with zeros before gives 256.
        std::int64_t v = static_cast<unsigned char>(field[0]) & 0x7F;
        for (std::size_t i = 1; i < width; ++i) v = v << 8 | static_cast<unsigned char>(field[i]);
        return v;
    }
    std::int64_t v = 0;
    for (std::size_t i = 0; i < width && field[i] >= '0' && field[i] <= '7'; ++i) v = v * 8 + (field[i] - '0');
    return v;
}

// A field filled to its full width has no terminator, so the length is bounded by the width.
std::string TarText(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// Hops from header to header by the sizes they state and keeps regular files alone. Offsets come
// out in ascending order, which the binary search in CountOnTar depends on.
std::vector<TarMember> TarMembers(const fs::path& tar) {
    std::vector<TarMember> members;
    std::ifstream in(tar, std::ios::binary);
    const auto length = static_cast<std::int64_t>(fs::file_size(tar));
    std::string longName;
    char h[512];
    for (std::int64_t at = 0; at + 512 <= length;) {
        in.seekg(at);
        if (!in.read(h, 512)) break;
        // A block of zeros marks the end of the archive; tar may pad the file with more of them.
        if (std::all_of(h, h + 512, [](char c) { return c == 0; })) break;
        const std::int64_t size = TarNumber(h + 124, 12);
        const char type = h[156];
        const std::int64_t data = at + 512;
        // A GNU long-name record: its data is the name of the member that follows, so it is held
        // until that member's header is reached. The read is capped at 4096 bytes, and the cut at
        // the first NUL drops the terminator.
        if (type == 'L') {
            std::string name(static_cast<std::size_t>(std::min<std::int64_t>(size, 4096)), '\0');
            in.read(name.data(), static_cast<std::streamsize>(name.size()));
            longName = name.substr(0, name.find('\0'));
        } else if (type == '0' || type == '\0' || type == '7') {
            // A long name from a preceding record wins over the header's own field, which can hold
            // 100 bytes at most.
            std::string name = longName;
            if (name.empty()) {
                const std::string prefix = std::string(h + 257, 5) == "ustar" ? TarText(h + 345, 155) : "";
                name = (prefix.empty() ? "" : prefix + "/") + TarText(h, 100);
            }
            members.push_back({name, data, size});
            // The long name belongs to one member; kept on, it would rename the next one.
            longName.clear();
        } else if (type != 'K' && type != 'x' && type != 'g') {
            // Other entries, such as directories and links, use up a long name too. The types
            // excluded above are themselves records about a following entry, so the name has to
            // survive them.
            longName.clear();
        }
        // Data is padded to whole 512-byte blocks: 1000 bytes take 1024, and an empty member takes
        // none, so its successor's header follows at once.
        at = data + (size + 511) / 512 * 512;
    }
    return members;
}

// Each walk follows the format's own structure from the first byte and
// tells whether the format's end is the last byte of `b`.
bool WholePng(const std::string& b) {
    const std::size_t n = b.size();
    // The least that can pass is the signature and one empty chunk: 4 bytes each of length, type
    // and checksum.
    if (n < 8 + 12 || b.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0) return false;
    for (std::size_t at = 8;;) {
        if (at + 12 > n) return false;
        // The length field counts the data alone, so a 13-byte first chunk at 8 leads to 33. Each
        // step moves at least 12 bytes, so the loop must end. Checksums are not compared.
        const std::uint64_t next = at + 12 + static_cast<std::uint64_t>(Be32(b, at));
        if (next > n) return false;
        if (b.compare(at + 4, 4, "IEND") == 0) return next == n;
        at = static_cast<std::size_t>(next);
    }
}

bool WholeGif(const std::string& b) {
    const std::size_t n = b.size();
    if (n < 14 || (b.compare(0, 6, "GIF87a") != 0 && b.compare(0, 6, "GIF89a") != 0)) return false;
    // The low three bits give the table's size: flags 0x80 mean 2 colours in 6 bytes, 0x87 mean
    // 256 colours in 768. Without the high bit there is no table.
    auto colourTable = [](unsigned char flags) -> std::size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
    // Follows length-prefixed sub-blocks and returns the offset just after the zero-length one
    // that closes them. A chain that runs off the data gives npos, which ends the outer loop and
    // so rejects the file.
    auto subBlocks = [&](std::size_t at) -> std::size_t {
        while (at < n) {
            const auto k = static_cast<unsigned char>(b[at]);
            ++at;
            if (k == 0) return at;
            at += k;
        }
        return std::string::npos;
    };
    // The signature and screen descriptor take 13 bytes; the descriptor's flags, at byte 10, tell
    // whether a global table follows.
    std::size_t at = 13 + colourTable(static_cast<unsigned char>(b[10]));
    while (at < n) {
        const auto c = static_cast<unsigned char>(b[at]);
        if (c == 0x3B) return at + 1 == n;
        if (c == 0x21) {
            // Skips the introducer and the label; whatever the extension, its content is a chain
            // of sub-blocks.
            at = subBlocks(at + 2);
        } else if (c == 0x2C) {
            if (at + 10 > n) return false;
            // Past the 10-byte image descriptor come an optional local table, sized by the
            // descriptor's last byte, and one byte of code size before the sub-blocks.
            at = subBlocks(at + 10 + colourTable(static_cast<unsigned char>(b[at + 9])) + 1);
        } else {
            return false;
        }
    }
    return false;
}

bool WholeJfif(const std::string& b) {
    const std::size_t n = b.size();
    // The explicit length keeps the NUL in the compared identifier, which stands after the
    // two-byte segment length.
    if (n < 20 || b.compare(0, 4, "\xFF\xD8\xFF\xE0") != 0 || b.compare(6, 5, std::string("JFIF\0", 5)) != 0)
        return false;
    // These markers carry no length field, so reading one after them would take image data for a
    // size.
    auto standalone = [](unsigned char m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); };
    for (std::size_t at = 2;;) {
        if (at + 2 > n || static_cast<unsigned char>(b[at]) != 0xFF) return false;
        const auto m = static_cast<unsigned char>(b[at + 1]);
        if (m == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (m == 0xD9) return at + 2 == n;
        if (standalone(m)) {
            at += 2;
            continue;
        }
        if (at + 4 > n) return false;
        const std::size_t length = Be16(b, at + 2);
        // The length counts its own two bytes, so less than 2 is impossible. A first segment of
        // length 16 leads from 2 to 20. Jumping by length also keeps a thumbnail's end marker
        // inside a segment from being taken for the file's.
        if (length < 2 || at + 2 + length > n) return false;
        at += 2 + length;
        // Only a start of scan is followed by coded data; after other segments the next marker
        // comes directly.
        if (m != 0xDA) continue;
        // Entropy-coded data runs to the next marker that is not a stuffed
        // zero or a restart.
        while (at + 1 < n) {
            const auto next = static_cast<unsigned char>(b[at + 1]);
            // Stops on the marker without consuming it, so the outer loop handles further tables
            // and scans of a progressive picture as well as the end marker. If none is found,
            // fewer than two bytes remain and the outer loop returns false.
            if (static_cast<unsigned char>(b[at]) == 0xFF && next != 0 && next != 0xFF && !standalone(next)) break;
            ++at;
        }
    }
}

// The size field leaves out the first 8 bytes, so a 1044-byte file must state 1036. The sum is
// done in 64 bits so that a huge field cannot wrap round to a match. The chunks inside are not
// walked.
bool WholeWave(const std::string& b) {
    return b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WAVE") == 0 &&
           std::uint64_t{Le32(b, 4)} + 8 == b.size();
}

// The kind of a member that is one whole file of the four kinds, "" else.
std::string WholeKind(std::ifstream& tar, const TarMember& m) {
    if (m.size < 12) return "";
    char head[4];
    tar.seekg(m.offset);
    tar.read(head, 4);
    const std::string_view start(head, 4);
    // Four bytes decide whether the member is worth loading, so big libraries are not read into
    // memory whole.
    const bool candidate = start == "\x89PNG" || start == "GIF8" || start == "\xFF\xD8\xFF\xE0" || start == "RIFF";
    if (!candidate) return "";
    std::string b(static_cast<std::size_t>(m.size), '\0');
    tar.seekg(m.offset);
    tar.read(b.data(), static_cast<std::streamsize>(b.size()));
    if (WholePng(b)) return "png";
    if (WholeGif(b)) return "gif";
    if (WholeJfif(b)) return "jpeg";
    if (WholeWave(b)) return "wave";
    return "";
}

// The truth refers to members by index, so the members must keep their order once it is filled in.
struct RealTar {
    fs::path path;
    std::int64_t bytes = 0;
    std::vector<TarMember> members;          // by data offset
    std::vector<std::pair<std::size_t, std::string>> truth;  // member index, kind
};

// Folders of the machine and, up to the budget, its shared libraries.
std::vector<std::string> TarInputs() {
    std::vector<std::string> inputs;
    std::error_code ec;
    // A variable that is set but empty counts as unset and leaves the default folders in force.
    if (const char* chosen = std::getenv("CVC_SCAN_BENCH_TAR_FOLDERS"); chosen && *chosen) {
        // Paths are made relative because tar runs from the root: "/usr/share" becomes
        // "usr/share". Empty entries, as between two colons, are dropped.
        std::stringstream list(chosen);
        for (std::string folder; std::getline(list, folder, ':');)
            if (!folder.empty()) inputs.push_back(fs::path(folder).relative_path().string());
        return inputs;
    }
    for (const char* folder : {"usr/share/icons", "usr/share/sounds", "usr/share/doc", "usr/share/pixmaps",
                               "usr/share/games"})
        if (fs::is_directory(fs::path("/") / folder, ec)) inputs.push_back(folder);
    const std::int64_t budget = MiBList("CVC_SCAN_BENCH_TAR_LIB_MIB", {400}).front() * kMiB;
    std::vector<fs::path> libraries;
    // The regular-file test follows links, so links are excluded separately; otherwise one library
    // would be charged to the budget under several names.
    for (const auto& e : fs::directory_iterator("/usr/lib/x86_64-linux-gnu", ec))
        if (e.is_regular_file(ec) && !e.is_symlink(ec) && e.path().filename().string().find(".so") != std::string::npos)
            libraries.push_back(e.path());
    // Directory order is unspecified; sorting makes the budget pick the same libraries while the
    // folder stays unchanged.
    std::sort(libraries.begin(), libraries.end());
    std::int64_t taken = 0;
    for (const auto& lib : libraries) {
        const auto size = static_cast<std::int64_t>(fs::file_size(lib, ec));
        // A library that does not fit is passed over, not the end of the list: with 390 of 400 MiB
        // taken, one of 20 is skipped and a later one of 5 still goes in.
        if (ec || taken + size > budget) continue;
        taken += size;
        inputs.push_back(lib.relative_path().string());
    }
    return inputs;
}

const RealTar* MakeRealTar() {
    // The archive is built once per process and the pointer stays valid until exit. A failed
    // attempt is not remembered, so another call tries again.
    static std::unique_ptr<RealTar> made;
    if (made) return made.get();
    auto tar = std::make_unique<RealTar>();
    tar->path = BenchRoot() / "real.tar";
    const fs::path list = BenchRoot() / "real.list";
    {
        // The inner scope closes the list, and so flushes it, before tar reads it.
        std::ofstream out(list);
        for (const std::string& input : TarInputs()) out << input << '\n';
    }
    // tar warns about files it could not read and exits 2; what it wrote is still a tar.
    bench::RunProgram({"tar", "-cf", tar->path.string(), "-C", "/", "--files-from", list.string()});
    std::error_code ec;
    tar->bytes = static_cast<std::int64_t>(fs::file_size(tar->path, ec));
    if (ec || tar->bytes == 0) return nullptr;
    tar->members = TarMembers(tar->path);
    std::ifstream in(tar->path, std::ios::binary);
    std::map<std::string, int> kinds;
    for (std::size_t i = 0; i < tar->members.size(); ++i) {
        const std::string kind = WholeKind(in, tar->members[i]);
        if (kind.empty()) continue;
        tar->truth.emplace_back(i, kind);
        ++kinds[kind];
    }
    std::fprintf(stderr, "real tar: %.1f MiB, %zu files, whole by their own bytes:", static_cast<double>(tar->bytes) / kMiB,
                 tar->members.size());
    for (const auto& [kind, count] : kinds) std::fprintf(stderr, " %s %d", kind.c_str(), count);
    std::fprintf(stderr, "\n");
    made = std::move(tar);
    return made.get();
}

// Exact and missed add up to the number of whole files. The next two classify findings, never the
// same one twice; findings that stay within a member count in neither.
struct TarTally {
    std::int64_t exact = 0;
    std::int64_t missed = 0;
    std::int64_t pastEnd = 0;        // run past the end of the member they start in
    std::int64_t outsideMembers = 0; // start in a tar header or padding
    std::int64_t findings = 0;
};

TarTally CountOnTar(const RealTar& tar, const Found& found, bool print, const char* who) {
    TarTally t;
    t.findings = static_cast<std::int64_t>(found.size());
    // Offset and size must both match, so a finding with the right start but the wrong length
    // leaves its file missed.
    std::set<std::pair<std::int64_t, std::int64_t>> all(found.begin(), found.end());
    std::map<std::string, std::pair<int, int>> byKind;  // found exactly, whole files
    int shown = 0;
    for (const auto& [index, kind] : tar.truth) {
        const TarMember& m = tar.members[index];
        ++byKind[kind].second;
        if (all.count({m.offset, m.size})) {
            ++t.exact;
            ++byKind[kind].first;
            continue;
        }
        ++t.missed;
        if (print && shown++ < 30)
            std::fprintf(stderr, "%s: missed the %s %s (%lld bytes at %lld)\n", who, kind.c_str(), m.name.c_str(),
                         static_cast<long long>(m.size), static_cast<long long>(m.offset));
    }
    if (print) {
        std::fprintf(stderr, "%s found exactly/whole files by kind:", who);
        for (const auto& [kind, counts] : byKind) std::fprintf(stderr, " %s %d/%d", kind.c_str(), counts.first, counts.second);
        std::fprintf(stderr, "\n");
    }
    // The second listing gets its own limit of 30 lines.
    shown = 0;
    for (const auto& [offset, size] : found) {
        // Finds the first member that starts after the offset; the one before it is the only one
        // that can contain it. With data at 512 (1000 bytes) and at 2048, offset 600 lies in the
        // first, while 1600 is past its end at 1512 and so outside both.
        auto after = std::upper_bound(tar.members.begin(), tar.members.end(), offset,
                                      [](std::int64_t o, const TarMember& m) { return o < m.offset; });
        const TarMember* in = nullptr;
        if (after != tar.members.begin() && offset < std::prev(after)->offset + std::prev(after)->size)
            in = &*std::prev(after);
        if (!in) {
            ++t.outsideMembers;
            if (print && shown++ < 30)
                std::fprintf(stderr, "%s: %lld bytes at %lld start outside any file\n", who,
                             static_cast<long long>(size), static_cast<long long>(offset));
        } else if (offset + size > in->offset + in->size) {
            // For a member covering 512 to 1512, a finding of 1000 bytes at 600 ends at 1600 and
            // is reported as 88 bytes past.
            ++t.pastEnd;
            if (print && shown++ < 30)
                std::fprintf(stderr, "%s: %lld bytes at %lld run %lld bytes past the end of %s\n", who,
                             static_cast<long long>(size), static_cast<long long>(offset),
                             static_cast<long long>(offset + size - in->offset - in->size), in->name.c_str());
        }
    }
    return t;
}

// The real-file tar, scanned as a user would (every kind ticked) and by
// foremost, in turn.
void BM_RealTarBesideForemost(benchmark::State& state) {
    const RealTar* tar = MakeRealTar();
    if (!tar) {
        state.SkipWithError("tar made no archive");
        return;
    }
    const fs::path out = BenchRoot() / "foremost-tar";
    for (auto _ : state) {
        const double loadBefore = LoadAverage();
        std::vector<double> ours, theirs;
        TarTally ourTally, theirTally;
        bool ran = true;
        // Both scanners run in each round, so a drift in machine load touches both. A failed
        // foremost run ends the rounds.
        for (int round = 0; round < kRounds && ran; ++round) {
            scanner::ScanSink sink;
            auto start = std::chrono::steady_clock::now();
            auto outcome = scanner::RunScan(AllKinds(tar->path), sink);
            ours.push_back(bench::Seconds(start));
            // Tallying happens after the clock is read. Details are printed for the first round
            // alone, and the counters show the last round's tally.
            ourTally = CountOnTar(*tar, OursFound(outcome), round == 0, "ours");

            // Foremost refuses an output folder that is not empty, so leftovers are cleared first.
            // The results must be read before the folder is removed again below.
            fs::remove_all(out);
            const bench::Figures f = bench::RunProgram({"foremost", "-Q", "-t", "jpg,gif,png,bmp,wav,avi,mov,mpg", "-i",
                                                        tar->path.string(), "-o", out.string()});
            ran = f.ok;
            theirs.push_back(f.seconds);
            if (ran) theirTally = CountOnTar(*tar, ForemostFound(out), round == 0, "foremost");
            fs::remove_all(out);
        }
        state.SetIterationTime(Median(ours));
        state.counters["MiB"] = static_cast<double>(tar->bytes) / kMiB;
        state.counters["whole_files"] = static_cast<double>(tar->truth.size());
        state.counters["ours_exact"] = static_cast<double>(ourTally.exact);
        state.counters["ours_missed"] = static_cast<double>(ourTally.missed);
        state.counters["ours_past_end"] = static_cast<double>(ourTally.pastEnd);
        state.counters["ours_outside"] = static_cast<double>(ourTally.outsideMembers);
        state.counters["ours_findings"] = static_cast<double>(ourTally.findings);
        state.counters["ours_med_s"] = Median(ours);
        // -1 marks figures of a foremost run that failed, to keep them apart from a true count of
        // zero.
        state.counters["fm_exact"] = ran ? static_cast<double>(theirTally.exact) : -1;
        state.counters["fm_past_end"] = ran ? static_cast<double>(theirTally.pastEnd) : -1;
        state.counters["fm_med_s"] = ran ? Median(theirs) : -1;
        // Above 1 means foremost took longer: 3 s against 1.5 s gives 2.
        state.counters["ratio_med"] = ran ? Median(theirs) / Median(ours) : 0;
        state.counters["load1_before"] = loadBefore;
        state.counters["load1_after"] = LoadAverage();
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    // Runs during static initialisation, before main. One iteration is enough because the
    // benchmark repeats its own rounds and reports their median as manual time.
    benchmark::RegisterBenchmark("BM_RealTarBesideForemost", BM_RealTarBesideForemost)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
