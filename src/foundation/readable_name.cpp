// Latin spellings of the letters that Windows-1252 lacks, for names made
// from host file names: the common romanisations of Greek (ELOT 743) and
// Cyrillic, Hepburn for kana, the Revised Romanisation for Hangul, and the
// bare letter for Latin letters with marks the code page does not have.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/code_page.h"

namespace cvc::foundation {
namespace {

// U+0100 to U+017F, one letter each; the few the code page has never come here.
constexpr std::string_view kLatinExtendedA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOo"
    "OoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// U+1EA0 to U+1EF9 (Vietnamese) come in pairs of a capital and its small
// letter: 12 A, 8 E, 2 I, 12 O, 7 U, 4 Y.
constexpr std::string_view kVietnamesePairs = "AAAAAAAAAAAAEEEEEEEEIIOOOOOOOOOOOOUUUUUUUYYYY";
static_assert(kLatinExtendedA.size() == 0x80 && kVietnamesePairs.size() == (0x1EFA - 0x1EA0) / 2);

// а to я, then ѐ to џ; the capitals U+0410 to U+042F and U+0400 to U+040F
// are spelt alike with a capital first letter.
constexpr std::array<std::string_view, 48> kCyrillic = {
    "a",  "b",  "v",  "g",  "d",  "e", "zh", "z",  "i",  "y",  "k",  "l", "m",  "n", "o", "p",
    "r",  "s",  "t",  "u",  "f",  "kh", "ts", "ch", "sh", "shch", "", "y", "",  "e", "yu", "ya",
    "e",  "yo", "dj", "gj", "ye", "dz", "i",  "yi", "j",  "lj", "nj", "c", "kj", "i", "u", "dzh"};

// α to ω (ς included); the capitals U+0391 to U+03A9 are spelt alike.
constexpr std::array<std::string_view, 25> kGreek = {"a", "v", "g", "d", "e", "z", "i", "th", "i",  "k", "l", "m", "n",
                                                     "x", "o", "p", "r", "s", "s", "t", "y", "f", "ch", "ps", "o"};
struct Accented {
    std::uint32_t cp;
    char letter;
};
constexpr std::array<Accented, 20> kGreekAccented = {{
    {0x386, 'A'}, {0x388, 'E'}, {0x389, 'I'}, {0x38A, 'I'}, {0x38C, 'O'}, {0x38E, 'Y'}, {0x38F, 'O'},
    {0x390, 'i'}, {0x3AA, 'I'}, {0x3AB, 'Y'}, {0x3AC, 'a'}, {0x3AD, 'e'}, {0x3AE, 'i'}, {0x3AF, 'i'},
    {0x3B0, 'y'}, {0x3CA, 'i'}, {0x3CB, 'y'}, {0x3CC, 'o'}, {0x3CD, 'y'}, {0x3CE, 'o'},
}};

// ぁ (U+3041) to ゖ (U+3096); katakana lie 0x60 higher. Small kana change
// the sound before them (see Speller::Kana).
constexpr std::array<std::string_view, 86> kKana = {
    "a",  "a",  "i",  "i",  "u",  "u",  "e",  "e",  "o",  "o",  "ka", "ga", "ki", "gi", "ku", "gu", "ke",
    "ge", "ko", "go", "sa", "za", "shi", "ji", "su", "zu", "se", "ze", "so", "zo", "ta", "da", "chi", "ji",
    "",   "tsu", "zu", "te", "de", "to", "do", "na", "ni", "nu", "ne", "no", "ha", "ba", "pa", "hi", "bi",
    "pi", "fu", "bu", "pu", "he", "be", "pe", "ho", "bo", "po", "ma", "mi", "mu", "me", "mo", "ya", "ya",
    "yu", "yu", "yo", "yo", "ra", "ri", "ru", "re", "ro", "wa", "wa", "wi", "we", "wo", "n",  "vu", "ka",
    "ke"};
constexpr std::size_t kSmallTsu = 34;
constexpr std::array<std::string_view, 4> kKatakanaV = {"va", "vi", "ve", "vo"};  // U+30F7 to U+30FA

constexpr std::array<std::string_view, 19> kHangulFirst = {"g", "kk", "n", "d",  "tt", "r", "m",  "b", "pp", "s",
                                                           "ss", "",  "j", "jj", "ch", "k", "t", "p", "h"};
constexpr std::array<std::string_view, 21> kHangulMiddle = {"a",  "ae", "ya", "yae", "eo", "e",  "yeo",
                                                            "ye", "o",  "wa", "wae", "oe", "yo", "u",
                                                            "wo", "we", "wi", "yu",  "eu", "ui", "i"};
constexpr std::array<std::string_view, 28> kHangulLast = {"",  "k", "k", "k", "n", "n", "n", "t",  "l", "k",
                                                          "m", "l", "l", "l", "p", "l", "m", "p",  "p", "t",
                                                          "t", "ng", "t", "t", "k", "t", "p", "t"};

bool IsVowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }

class Speller {
public:
    void Character(std::uint32_t cp) {
        if (cp >= 0x300 && cp <= 0x36F) return;  // combining marks: the letter before stays
        const bool kana = (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FA) || cp == 0x30FC;
        if (kana) {
            Kana(cp);
            return;
        }
        kanaFrom_ = std::string::npos;
        doubleNext_ = false;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return Unknown();
        if (const int byte = Cp1252ByteOf(cp); byte >= 0) return Byte(static_cast<char>(byte));
        if (cp >= 0x100 && cp <= 0x17F) return Byte(kLatinExtendedA[cp - 0x100]);
        if (cp >= 0x218 && cp <= 0x21B) return Byte("SsTt"[cp - 0x218]);  // Romanian letters with a comma
        if (cp == 0x1A0 || cp == 0x1A1) return Byte("Oo"[cp - 0x1A0]);  // Vietnamese horn letters
        if (cp == 0x1AF || cp == 0x1B0) return Byte("Uu"[cp - 0x1AF]);
        if (cp >= 0x1EA0 && cp <= 0x1EF9) {
            const char capital = kVietnamesePairs[(cp - 0x1EA0) / 2];
            return Byte(cp % 2 == 0 ? capital : static_cast<char>(capital + 32));
        }
        if (cp >= 0x3B1 && cp <= 0x3C9) return Letters(kGreek[cp - 0x3B1], false);
        if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return Letters(kGreek[cp - 0x391], true);
        for (const Accented& a : kGreekAccented)
            if (a.cp == cp) return Byte(a.letter);
        if (cp >= 0x430 && cp <= 0x45F) return Letters(kCyrillic[cp - 0x430], false);
        if (cp >= 0x410 && cp <= 0x42F) return Letters(kCyrillic[cp - 0x410], true);
        if (cp >= 0x400 && cp <= 0x40F) return Letters(kCyrillic[32 + cp - 0x400], true);
        if (cp == 0x490 || cp == 0x491) return Byte(cp == 0x490 ? 'G' : 'g');
        if (cp >= 0xAC00 && cp <= 0xD7A3) {
            const std::uint32_t s = cp - 0xAC00;
            Letters(kHangulFirst[s / 588], false);
            Letters(kHangulMiddle[s % 588 / 28], false);
            return Letters(kHangulLast[s % 28], false);
        }
        if ((cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0xFF41 && cp <= 0xFF5A))
            return Byte(static_cast<char>(cp - 0xFEE0));  // full-width letters and digits
        if (cp == 0x3000) return Byte(' ');
        Unknown();
    }

    void Byte(char c) {
        out_ += c;
        unknownRun_ = false;
    }
    void Unknown() {
        kanaFrom_ = std::string::npos;
        doubleNext_ = false;
        if (!unknownRun_) out_ += '_';
        unknownRun_ = true;
    }
    std::string Take() { return std::move(out_); }

private:
    void Letters(std::string_view letters, bool capital) {
        for (std::size_t i = 0; i < letters.size(); ++i)
            Byte(capital && i == 0 ? static_cast<char>(letters[i] - 32) : letters[i]);
    }

    // Small kana join the one before (き + ゃ: kya, し + ゃ: sha, フ + ァ:
    // fa); a small tsu doubles the consonant after it; the long mark
    // repeats the vowel before it.
    void Kana(std::uint32_t cp) {
        const std::size_t from = out_.size();
        const bool after = kanaFrom_ != std::string::npos && from - kanaFrom_ >= 2;
        if (cp == 0x30FC) {
            if (kanaFrom_ != std::string::npos && !out_.empty() && IsVowel(out_.back())) Byte(out_.back());
            else Byte('-');
            return;
        }
        const std::size_t index = cp >= 0x30F7 ? 0 : cp - (cp >= 0x30A1 ? 0x30A1 : 0x3041);
        const std::string_view romaji = cp >= 0x30F7 ? kKatakanaV[cp - 0x30F7] : kKana[index];
        const bool smallVowel = cp < 0x30F7 && index < 10 && index % 2 == 0;
        const bool smallY = cp < 0x30F7 && (index == 66 || index == 68 || index == 70);
        if (cp < 0x30F7 && index == kSmallTsu) {
            doubleNext_ = true;
            kanaFrom_ = from;
            return;
        }
        if (smallY && after && out_.back() == 'i') {
            out_.pop_back();
            const char before = out_.back();
            if (before == 'h' || before == 'j') Byte(romaji[1]);  // sha, chu, jo
            else Letters(romaji, false);
            return;
        }
        if (smallVowel && after && IsVowel(out_.back())) {
            out_.back() = romaji[0];
            return;
        }
        if (doubleNext_ && !IsVowel(romaji[0]) && romaji != "n") Byte(romaji[0] == 'c' ? 't' : romaji[0]);
        doubleNext_ = false;
        Letters(romaji, false);
        kanaFrom_ = from;
    }

    std::string out_;
    bool unknownRun_ = false;
    std::size_t kanaFrom_ = std::string::npos;  // where the last kana's letters start
    bool doubleNext_ = false;
};

}  // namespace

std::string ReadableCp1252Name(std::string_view name) {
    Speller speller;
    if (!IsValidUtf8(name)) {
        for (char c : name) {
            // The five bytes the code page leaves undefined stand for controls.
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 ||
                byte == 0x9D)
                speller.Unknown();
            else
                speller.Byte(c);
        }
        return speller.Take();
    }
    for (std::size_t i = 0; i < name.size();) {
        std::uint32_t cp = 0;
        i += DecodeUtf8At(name, i, cp);
        speller.Character(cp);
    }
    return speller.Take();
}

}  // namespace cvc::foundation
