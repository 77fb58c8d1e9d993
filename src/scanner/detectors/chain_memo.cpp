#include "scanner/detectors/chain_memo.h"

#include <algorithm>

namespace cvc::scanner {
namespace {
constexpr std::int64_t kKeepEvery = 32;  // records of a walk between two kept ones
}  // namespace

std::int32_t ChainMemo::Find(std::int64_t position) const {
    const auto it = index_.find(position);
    return it == index_.end() ? -1 : it->second;
}

ChainMemo::Landing ChainMemo::Furthest(std::int32_t from, std::int64_t limit, std::int64_t maxPassed) const {
    const Node& start = nodes_[static_cast<std::size_t>(from)];
    // Along a chain positions rise and the counts to its end fall, so each
    // test holds up to some record and fails from there on.
    const auto fits = [&](std::int32_t v) {
        const Node& n = nodes_[static_cast<std::size_t>(v)];
        return n.position <= limit && n.marked == start.marked && start.toEnd - n.toEnd <= maxPassed;
    };
    std::int32_t u = from;
    for (;;) {
        const Node& n = nodes_[static_cast<std::size_t>(u)];
        if (n.jump != u && fits(n.jump)) u = n.jump;
        else if (n.parent >= 0 && fits(n.parent)) u = n.parent;
        else break;
    }
    const Node& landing = nodes_[static_cast<std::size_t>(u)];
    return {landing.position, start.toEnd - landing.toEnd};
}

std::int32_t ChainMemo::Add(std::int64_t position, std::int64_t toEnd, std::int64_t marked, std::int32_t parent) {
    const auto self = static_cast<std::int32_t>(nodes_.size());
    Node n{position, toEnd, marked, parent, self, 0};
    if (parent >= 0) {
        // Jumps of lengths in the pattern of skew binary numbers: any record
        // further on is reached in a number of jumps that grows with the
        // logarithm of the distance.
        const Node& p = nodes_[static_cast<std::size_t>(parent)];
        const Node& j = nodes_[static_cast<std::size_t>(p.jump)];
        n.depth = p.depth + 1;
        n.jump = p.depth - j.depth == j.depth - nodes_[static_cast<std::size_t>(j.jump)].depth ? j.jump : parent;
    }
    nodes_.push_back(n);
    index_.emplace(position, self);
    return self;
}

void ChainMemo::Prune(std::int64_t position) {
    if (!DropDue(nodes_.size(), keptAfterPrune_, CacheLimits().chainPruneFloor)) {
        CacheCounts().Held(WalkCacheName::RecordChains, nodes_.size());
        return;
    }
    const std::size_t before = nodes_.size();
    // A record's parent and jumps lie after it, so what is kept refers only to what is kept.
    std::vector<std::int32_t> moved(nodes_.size(), -1);
    std::vector<Node> kept;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        Node n = nodes_[i];
        if (n.position < position) continue;
        moved[i] = static_cast<std::int32_t>(kept.size());
        if (n.parent >= 0) n.parent = moved[static_cast<std::size_t>(n.parent)];
        n.jump = moved[static_cast<std::size_t>(n.jump)];
        kept.push_back(n);
    }
    nodes_ = std::move(kept);
    index_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) index_.emplace(nodes_[i].position, static_cast<std::int32_t>(i));
    keptAfterPrune_ = nodes_.size();
    CacheCounts().Evicted(WalkCacheName::RecordChains, before - nodes_.size());
}

ChainWalk::ChainWalk(ChainMemo* memo, std::int64_t candidate) : memo_(memo) {
    if (memo_) memo_->Prune(candidate);
}

ChainMemo::Landing ChainWalk::Reach(std::int64_t position, std::int64_t limit, std::int64_t maxPassed) {
    if (!memo_) return {position, 0};
    if (!started_) {
        started_ = true;
        memo_->samples_.clear();
    }
    current_ = position;
    const std::int32_t kept = memo_->Find(position);
    if (kept < 0) return {position, 0};
    if (joined_ < 0) joined_ = kept;
    const ChainMemo::Landing landing = memo_->Furthest(kept, limit, maxPassed);
    current_ = landing.at;
    return landing;
}

void ChainWalk::Pass(bool marked) {
    if (!memo_ || joined_ >= 0) return;
    if (steps_ % kKeepEvery == 0) memo_->samples_.push_back({current_, steps_, marked_});
    ++steps_;
    if (marked) ++marked_;
}

void ChainWalk::Keep(std::int32_t tail, std::int64_t tailPosition) {
    if (memo_->samples_.empty()) return;  // an end alone spares no later walk a step
    std::int32_t parent = tail >= 0 ? tail : memo_->Add(tailPosition, 0, 0, -1);
    std::int64_t parentStep = steps_;
    std::int64_t parentMarked = marked_;
    for (auto it = memo_->samples_.rbegin(); it != memo_->samples_.rend(); ++it) {
        const ChainMemo::Node& p = memo_->nodes_[static_cast<std::size_t>(parent)];
        const std::int64_t toEnd = p.toEnd + (parentStep - it->step);
        const std::int64_t marked = p.marked + (parentMarked - it->marked);
        parent = memo_->Add(it->position, toEnd, marked, parent);
        parentStep = it->step;
        parentMarked = it->marked;
    }
    memo_->samples_.clear();
}

}  // namespace cvc::scanner
