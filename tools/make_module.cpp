// Writes the About window's music: a short four-channel module of our own
// making ("M.K." layout), a looping tune of thirteen song positions.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// High byte first, the order in which the module format keeps its 16-bit fields; bits above the
// low 16 are dropped.
void U16BE(std::string& out, unsigned v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

struct Note {
    unsigned period = 0;
    unsigned sample = 0;
    unsigned effect = 0;
    unsigned param = 0;
};

// Packs a cell into four bytes, the sample number split around the 12-bit period: period 856
// (0x358) with sample 1 gives 03 58 10 00. A period above 4095 would lose its top bits.
void PutNote(std::string& out, const Note& n) {
    out += static_cast<char>((n.sample & 0xF0) | ((n.period >> 8) & 0x0F));
    out += static_cast<char>(n.period & 0xFF);
    out += static_cast<char>(((n.sample & 0x0F) << 4) | (n.effect & 0x0F));
    out += static_cast<char>(n.param & 0xFF);
}

// Amiga periods of the notes used (octaves 1 to 3).
constexpr unsigned C1 = 856, F1 = 640, A1 = 508;
constexpr unsigned C2 = 428, D2 = 381, E2 = 339, F2 = 320, G2 = 285, A2 = 254, B2 = 226;
constexpr unsigned C3 = 214, D3 = 190, E3 = 170;

using Pattern = std::vector<std::vector<Note>>;  // 64 rows of 4 channels

Pattern MakePattern(const std::vector<unsigned>& melody, unsigned bass, bool drums) {
    Pattern p(64, std::vector<Note>(4));
    for (int row = 0; row < 64; ++row) {
        if (row % 4 == 0) {
            // One melody step lasts four rows, so sixteen steps fill the pattern and a shorter
            // list repeats; an empty one would divide by zero.
            const unsigned period = melody[static_cast<std::size_t>(row / 4) % melody.size()];
            // A zero step leaves the cell empty, so no new note starts there.
            if (period) p[row][0] = {period, 1, 0, 0};
        }
        if (row % 16 == 0) p[row][1] = {bass, 2, 0, 0};
        // Effect 0xC sets the volume: the bass returns eight rows later at 32 of 64.
        if (row % 16 == 8) p[row][1] = {bass, 2, 0xC, 0x20};
        if (drums && row % 8 == 4) p[row][2] = {C3, 3, 0, 0};
        // Doubling a period drops the note an octave (C2, 428, becomes 856), so the first melody
        // step must not be zero.
        if (row % 8 == 0) p[row][3] = {melody[0] * 2, 2, 0xC, 0x18};
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_module OUTPUT.mod\n");
        return 2;
    }
    std::string out;
    std::string title = "Crate Tune";
    title.resize(20, '\0');
    out += title;

    // Sample 1: a square wave lead; 2: a soft triangle bass; 3: a short noise tick.
    std::vector<std::string> samples(3);
    for (int i = 0; i < 32; ++i) samples[0] += static_cast<char>(i < 16 ? 48 : -48);
    // Climbs from -60 to 68 in steps of 4, then falls to -56, one step short of the start, so the
    // loop joins without a jump.
    for (int i = 0; i < 64; ++i) samples[1] += static_cast<char>(i < 32 ? -60 + i * 4 : 68 - (i - 32) * 4);
    std::uint32_t seed = 12345;
    for (int i = 0; i < 1024; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Fades from 100 to 7 over the 1024 bytes; it stays positive, which keeps the modulus
        // below valid.
        const int amplitude = 100 - i / 11;
        samples[2] += static_cast<char>(static_cast<int>((seed >> 16) % (2 * amplitude + 1)) - amplitude);
    }
    const char* names[3] = {"lead", "bass", "tick"};
    // The header has 31 sample slots whether used or not, and what follows is found by position.
    for (int s = 0; s < 31; ++s) {
        std::string name = s < 3 ? names[s] : "";
        name.resize(22, '\0');
        out += name;
        if (s < 3) {
            const bool loops = s < 2;
            // Lengths count 16-bit words: the 32-byte lead is written as 16.
            U16BE(out, static_cast<unsigned>(samples[static_cast<std::size_t>(s)].size() / 2));
            out += '\0';                                  // finetune
            out += static_cast<char>(s == 0 ? 40 : 64);  // volume
            U16BE(out, 0);
            // A loop length of one word marks a sample that plays once.
            U16BE(out, loops ? static_cast<unsigned>(samples[static_cast<std::size_t>(s)].size() / 2) : 1);
        } else {
            U16BE(out, 0);
            out += '\0';
            out += '\0';
            U16BE(out, 0);
            U16BE(out, 1);
        }
    }

    const std::vector<Pattern> patterns = {
        MakePattern({C2, E2, G2, C3, G2, E2, C2, 0, D2, F2, A2, D3, A2, F2, D2, 0}, C1, false),
        MakePattern({C2, E2, G2, C3, G2, E2, C2, E2, F2, A2, C3, A2, G2, B2, D3, B2}, C1, true),
        MakePattern({A2, C3, E3, C3, A2, E2, A2, C3, F2, A2, C3, A2, G2, B2, D3, G2}, A1, true),
        MakePattern({F2, A2, C3, A2, G2, B2, D3, B2, C3, G2, E2, C2, G2, E2, C2, 0}, F1, true),
    };
    const std::vector<unsigned> order = {0, 1, 2, 3, 1, 2, 3, 0, 1, 2, 1, 3, 0};
    out += static_cast<char>(order.size());
    out += static_cast<char>(127);
    // Players take the pattern count from the highest number in this table, so it must name the
    // last pattern.
    for (int i = 0; i < 128; ++i) out += static_cast<char>(i < static_cast<int>(order.size()) ? order[static_cast<std::size_t>(i)] : 0);
    out += "M.K.";
    for (const auto& p : patterns)
        for (const auto& row : p)
            for (const auto& n : row) PutNote(out, n);
    for (const auto& s : samples) out += s;

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closing flushes the buffer, so a late write error still shows in the test below.
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_module: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
