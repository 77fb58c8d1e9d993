#pragma once
#include <cstdint>
#include <vector>

namespace cvc::foundation {

// Node of the Huffman code tree, shared by the decoder and the compilers'
// encoder. Children are indexes into the owning tree, -1 for none.
struct HuffmanNode {
    double weight = 0.0;
    bool isLeaf = false;
    std::uint8_t symbol = 0;
    std::vector<std::uint8_t> code;  // bits from the root, one 0/1 per element
    std::int32_t one = -1;
    std::int32_t zero = -1;
};

// The tree owns its nodes for the length of one encode or decode.
class HuffmanTree {
public:
    std::int32_t NewNode() {
        nodes_.emplace_back();
        return static_cast<std::int32_t>(nodes_.size() - 1);
    }
    HuffmanNode& operator[](std::int32_t index) { return nodes_[static_cast<std::size_t>(index)]; }
    const HuffmanNode& operator[](std::int32_t index) const { return nodes_[static_cast<std::size_t>(index)]; }
    std::size_t size() const { return nodes_.size(); }

private:
    std::vector<HuffmanNode> nodes_;
};

}  // namespace cvc::foundation
