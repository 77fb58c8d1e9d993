#include <cstdint>
#include <limits>

#include "foundation/codecs.h"
#include "foundation/huffman_tree.h"

namespace cvc::foundation {

namespace {

constexpr char kCr = '\r';

Error Fail(std::string_view message) { return Error{"", std::string(message)}; }

// The decimal length fields of the container: digits only, within 31 bits.
bool ParseDecimal(std::string_view text, std::size_t& value) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
    }
    value = static_cast<std::size_t>(v);
    return true;
}

// A table the encoder writes has at most 256 codes of at most 255 bits, so
// its tree never needs more nodes than this; a longer table of repeated
// symbols is bounded here rather than by the block's size.
constexpr std::size_t kMaxTreeNodes = 1 + 256 * 255;

// Grows the tree along one code of the table; false when the entry does not
// fit in the table or the tree would outgrow any encoder's table.
bool AddTableEntry(HuffmanTree& tree, std::string_view table, std::size_t& pos) {
    if (table.size() - pos < 2) return false;
    const auto symbol = static_cast<std::uint8_t>(table[pos]);
    const std::size_t bitCount = static_cast<std::uint8_t>(table[pos + 1]);
    pos += 2;
    const std::size_t byteCount = (bitCount + 7) / 8;
    if (bitCount == 0 || table.size() - pos < byteCount) return false;
    std::int32_t node = 0;
    std::vector<std::uint8_t> code(bitCount);
    for (std::size_t k = 0; k < bitCount; ++k) {
        const std::uint8_t bit = (static_cast<std::uint8_t>(table[pos + k / 8]) >> (k % 8)) & 1;
        code[k] = bit;
        std::int32_t next = bit ? tree[node].one : tree[node].zero;
        if (next < 0) {
            if (tree.size() >= kMaxTreeNodes) return false;
            next = tree.NewNode();
            (bit ? tree[node].one : tree[node].zero) = next;
        }
        node = next;
    }
    pos += byteCount;
    tree[node].isLeaf = true;
    tree[node].symbol = symbol;
    tree[node].code = std::move(code);
    return true;
}

}  // namespace

Result<std::string> HuffmanDecode(std::string_view block) {
    if (block.substr(0, 4) == std::string_view("HE0\r", 4)) return std::string(block.substr(4));
    if (block.substr(0, 4) != std::string_view("HE2\r", 4)) return Fail(kHuffmanNotHe2);
    std::size_t p = 4;

    const std::size_t tableEnd = block.find(kCr, p);
    if (tableEnd == std::string_view::npos) return Fail(kHuffmanNotHe2);
    std::size_t tableLength = 0;
    if (!ParseDecimal(block.substr(p, tableEnd - p), tableLength)) return Fail(kHuffmanHeaderCorrupt);
    p = tableEnd + 1;
    if (tableLength > block.size() - p) return Fail(kHuffmanHeaderCorrupt);
    const std::string_view table = block.substr(p, tableLength);
    p += tableLength;

    HuffmanTree tree;
    const std::int32_t root = tree.NewNode();
    for (std::size_t pos = 0; pos < table.size();) {
        if (!AddTableEntry(tree, table, pos)) return Fail(kHuffmanTableCorrupt);
    }

    if (p >= block.size()) return Fail(kHuffmanHeaderCorrupt);
    const auto checkByte = static_cast<std::uint8_t>(block[p++]);
    const std::size_t lengthEnd = block.find(kCr, p);
    if (lengthEnd == std::string_view::npos) return Fail(kHuffmanHeaderCorrupt);
    std::size_t dataLength = 0;
    if (!ParseDecimal(block.substr(p, lengthEnd - p), dataLength)) return Fail(kHuffmanHeaderCorrupt);
    const std::string_view stream = block.substr(lengthEnd + 1);

    std::string out;
    // Every symbol takes at least one bit: never reserve more than the stream can give.
    out.reserve(dataLength < stream.size() * 8 ? dataLength : stream.size() * 8);
    std::size_t loaded = 0;
    unsigned bitsLeft = 0;
    std::uint8_t current = 0;
    std::int32_t node = root;
    std::uint8_t check = 0;
    while (out.size() < dataLength) {
        if (bitsLeft == 0) {
            if (loaded == stream.size()) return Fail(kHuffmanMissingBytes);
            current = static_cast<std::uint8_t>(stream[loaded++]);
            bitsLeft = 8;
        }
        node = (current & 1) ? tree[node].one : tree[node].zero;
        current >>= 1;
        --bitsLeft;
        if (node < 0) return Fail(kHuffmanTableCorrupt);
        if (tree[node].isLeaf) {
            out.push_back(static_cast<char>(tree[node].symbol));
            check ^= tree[node].symbol;
            node = root;
        }
    }
    if (loaded < stream.size()) return Fail(kHuffmanExtraBytes);
    if (check != checkByte) return Fail(kHuffmanChecksum);
    return out;
}

}  // namespace cvc::foundation
