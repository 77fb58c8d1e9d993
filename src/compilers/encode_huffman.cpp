/*
 * Builds a Huffman code for one input and writes the code table and the packed data bits into a
 * single string. HuffmanEncode counts the bytes, merges weighted nodes in a list kept sorted by
 * InsertByWeight, and has AssignHuffmanCodes turn the finished tree into bit paths. PackCodeBits
 * stores each path in the table, and the data bits go through the same BitWriter, so both share
 * one bit order. The result is dropped for the stored form when it is longer than the input.
 */
#include <cstdint>
#include <vector>

#include "compilers/encoders.h"

namespace cvc::compilers {

using foundation::HuffmanTree;

namespace {

// Working list ordered by descending weight. A node goes before the first one
// that is not heavier, so among equal weights the newest stands first; the
// codes depend on this order, and the stored files on the codes.
void InsertByWeight(std::vector<std::int32_t>& list, const HuffmanTree& tree, std::int32_t node) {
    const double weight = tree[node].weight;
    auto at = list.begin();
    while (at != list.end() && tree[*at].weight > weight) ++at;
    list.insert(at, node);
}

class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    // Bits fill a byte from the lowest bit up, so 1, 0, 1 gives 5. An unfinished byte stays in
    // current_ until Flush, which must follow the last Put.
    void Put(std::uint8_t bit) {
        current_ |= static_cast<std::uint8_t>(bit << used_);
        if (++used_ == 8) {
            out_.push_back(static_cast<char>(current_));
            current_ = 0;
            used_ = 0;
        }
    }
    void Flush() {
        if (used_ > 0) out_.push_back(static_cast<char>(current_));
        current_ = 0;
        used_ = 0;
    }

private:
    std::string& out_;
    std::uint8_t current_ = 0;
    unsigned used_ = 0;
};

}  // namespace

// `path` is shared by the whole walk: each call leaves it as long as it found it, so a leaf can
// copy it as its code. A negative node is a missing child and ends that branch.
void AssignHuffmanCodes(std::array<std::int32_t, 256>& table, HuffmanTree& tree, std::int32_t node,
                        std::vector<std::uint8_t>& path) {
    if (node < 0) return;
    if (tree[node].isLeaf) {
        tree[node].code = path;
        table[tree[node].symbol] = node;
        return;
    }
    path.push_back(1);
    AssignHuffmanCodes(table, tree, tree[node].one, path);
    path.back() = 0;
    AssignHuffmanCodes(table, tree, tree[node].zero, path);
    path.pop_back();
}

// The code 1, 0, 1 becomes the bytes 3 and 5. A tree of at most 256 leaves gives codes of at most
// 255 bits, so the count fits its byte.
std::string PackCodeBits(const std::vector<std::uint8_t>& code) {
    std::string out;
    out.push_back(static_cast<char>(code.size()));
    BitWriter bits(out);
    for (std::uint8_t bit : code) bits.Put(bit);
    bits.Flush();
    return out;
}

std::string HuffmanEncode(std::string_view input) {
    static constexpr std::string_view kStoredTag("HE0\r", 4);
    if (input.empty()) return std::string(kStoredTag);

    std::array<std::size_t, 256> counts{};
    std::uint8_t check = 0;
    for (char c : input) {
        ++counts[static_cast<std::uint8_t>(c)];
        check ^= static_cast<std::uint8_t>(c);
    }

    HuffmanTree tree;
    std::vector<std::int32_t> list;
    const double total = static_cast<double>(input.size());
    for (int value = 0; value < 256; ++value) {
        if (counts[value] == 0) continue;
        const std::int32_t leaf = tree.NewNode();
        tree[leaf].weight = static_cast<double>(counts[value]) / total;
        tree[leaf].isLeaf = true;
        tree[leaf].symbol = static_cast<std::uint8_t>(value);
        InsertByWeight(list, tree, leaf);
    }
    if (list.size() == 1) {
        // A lone byte value still needs one bit per byte: code 1.
        const std::int32_t root = tree.NewNode();
        tree[root].one = list.front();
        tree[root].weight = 1.0;
        list.front() = root;
    }
    // The two lightest nodes stand at the back, and the lightest becomes the zero side. For "aab"
    // this gives b the code 0 and a the code 1.
    while (list.size() > 1) {
        const std::int32_t parent = tree.NewNode();
        tree[parent].zero = list.back();
        list.pop_back();
        tree[parent].one = list.back();
        list.pop_back();
        tree[parent].weight = tree[tree[parent].zero].weight + tree[tree[parent].one].weight;
        InsertByWeight(list, tree, parent);
    }

    std::array<std::int32_t, 256> table;
    table.fill(-1);
    std::vector<std::uint8_t> path;
    AssignHuffmanCodes(table, tree, list.front(), path);

    std::string codeTable;
    for (int value = 0; value < 256; ++value) {
        if (table[value] < 0) continue;
        codeTable.push_back(static_cast<char>(value));
        codeTable += PackCodeBits(tree[table[value]].code);
    }

    std::string out("HE2\r");
    out += std::to_string(codeTable.size());
    out.push_back('\r');
    out += codeTable;
    out.push_back(static_cast<char>(check));
    out += std::to_string(input.size());
    out.push_back('\r');
    BitWriter bits(out);
    for (char c : input) {
        for (std::uint8_t bit : tree[table[static_cast<std::uint8_t>(c)]].code) bits.Put(bit);
    }
    bits.Flush();

    // Four equal bytes would take 13 bytes as "HE2", so they are stored as tag plus input, 8
    // bytes.
    if (out.size() <= input.size()) return out;
    std::string stored(kStoredTag);
    stored.append(input);
    return stored;
}

}  // namespace cvc::compilers
