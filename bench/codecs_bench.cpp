/*
 * Measures the throughput of four block encoders, their decoders and the text cipher on one shared
 * 1 MiB text. The text is built on first use, before a timed loop begins, and then reused. Encode,
 * Decode and Cipher are generic bodies, and the registrations at the end bind each to a codec or a
 * direction. Rates are counted in plain bytes, so a codec's encoding and decoding speeds can be
 * compared directly.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "compilers/encoders.h"
#include "compilers/text_cipher_encode.h"
#include "foundation/codecs.h"
#include "foundation/text_cipher.h"

namespace {

// 1 MiB that looks like what the compilers pack: words, markup, numbers and
// a sprinkling of arbitrary bytes.
const std::string& MixedText() {
    static const std::string text = [] {
        // The space is listed twice among the 14 words, so it is drawn twice as often as the
        // others.
        static const char* const kWords[] = {"archive", "fichier", "the", "entry", "<td>", "</tr>\r\n", "%name%",
                                             "size",    "offset",  " ",   " ",     "de",   "palette", "\t"};
        // The fixed seed gives the same text on each run, so figures from different runs are for
        // the same input.
        std::mt19937 rng(20240601);
        std::string s;
        while (s.size() < (1u << 20)) {
            const unsigned roll = rng() % 100;
            // Rolls 0 to 79 add a word, 80 to 94 a number of up to five digits, and 95 to 99 one
            // arbitrary byte, which may be zero.
            if (roll < 80) {
                s += kWords[rng() % std::size(kWords)];
            } else if (roll < 95) {
                s += std::to_string(rng() % 100000);
            } else {
                s.push_back(static_cast<char>(rng() & 0xFF));
            }
        }
        // The last piece can run a few bytes past 1 MiB; cutting it off makes the input size
        // exact.
        s.resize(1u << 20);
        return s;
    }();
    return text;
}

using Encoder = std::string (*)(std::string_view);

void Encode(benchmark::State& state, Encoder encode) {
    const std::string& input = MixedText();
    for (auto _ : state) benchmark::DoNotOptimize(encode(input));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Encodes once outside the loop, so only decompression is timed. The method number has to name the
// format that the encoder writes, as in the pairs registered below: 1 with RLE, 2 with LZSS, 3
// with Huffman, 4 with LZW.
void Decode(benchmark::State& state, Encoder encode, std::uint8_t method) {
    const std::string& input = MixedText();
    const std::string coded = encode(input);
    for (auto _ : state) benchmark::DoNotOptimize(cvc::foundation::DecompressBlock(coded, method));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void Cipher(benchmark::State& state, bool encipher) {
    const std::string& input = MixedText();
    const std::string_view key = cvc::foundation::GetCryptKey(42);
    for (auto _ : state) {
        // Both directions are given the same plain text. Decrypt's input was never enciphered, so
        // its time is meaningful but its output is not.
        benchmark::DoNotOptimize(encipher ? cvc::compilers::EncryptText(input, key)
                                          : cvc::foundation::DecryptText(input, key));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK_CAPTURE(Encode, RLE, cvc::compilers::RLEEncode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, LZSS, cvc::compilers::LZSSEncode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, Huffman, cvc::compilers::HuffmanEncode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, LZW, cvc::compilers::LZWEncode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, RLE, cvc::compilers::RLEEncode, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, LZSS, cvc::compilers::LZSSEncode, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Huffman, cvc::compilers::HuffmanEncode, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, LZW, cvc::compilers::LZWEncode, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cipher, Encrypt, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cipher, Decrypt, false)->Unit(benchmark::kMillisecond);

}  // namespace
