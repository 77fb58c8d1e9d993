/*
 * Runs four encoders over one part and returns the shortest result with its method byte, or the
 * plain part when coding gains nothing.
 */
#include "compilers/compress_block.h"

#include <utility>

#include "compilers/encoders.h"

namespace cvc::compilers {

// Ties do not simply go to the last place: {5, 5, 5, 5} gives 3, but {3, 5, 3, 5} gives 0, because
// the exchanges reorder equal lengths. A plain minimum search would therefore choose differently.
std::size_t ShortestPlace(const std::array<std::size_t, 4>& lengths) {
    std::array<std::size_t, 4> places{0, 1, 2, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            if (lengths[places[i]] < lengths[places[j]]) std::swap(places[i], places[j]);
        }
    }
    return places[3];
}

CompressedBlock CompressBlock(std::string_view part) {
    std::array<std::string, 4> coded{RLEEncode(part), LZSSEncode(part), HuffmanEncode(part), LZWEncode(part)};
    const std::size_t best =
        ShortestPlace({coded[0].size(), coded[1].size(), coded[2].size(), coded[3].size()});
    if (coded[best].size() < part.size()) {
        // Place 0 to 3 becomes method 1 to 4, as 0 means stored.
        return CompressedBlock{std::move(coded[best]), static_cast<std::uint8_t>(best + 1)};
    }
    return CompressedBlock{std::string(part), 0};
}

}  // namespace cvc::compilers
