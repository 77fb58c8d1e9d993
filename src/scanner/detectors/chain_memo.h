#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scanner/walk_cache.h"

namespace cvc::scanner {

// The chains of records that rejected walks of one format went over, and
// those of accepted walks that the end of the source cut off. A header
// nested in a record of another file (an EMF in a comment record, an AVI in
// a JUNK chunk) starts a walk that soon lands on the outer file's records
// and goes over them again: with a walk for each of thousands of nested
// headers, the work would grow with the square of the source. A file that
// runs past the end of the source does not end the scan there either: the
// scan goes on after its header, over the headers nested in it. Past
// its first records a walk steps from record to record by what each record
// holds, so where it goes from a record on does not depend on the walk: the
// chain ends at the first record that no walk steps over (a bad one, an end
// record, one the source cuts off). What the memo keeps, for every 32nd
// record of a chain and its end, is how many records and marked records
// (those that change a walk's course, such as a WAVE's "fmt " and "data")
// lie up to the end. A walk that reaches a kept record jumps over the plain
// records that its own limit allows and reads on from there as before, so
// the findings are those of the walks without it.
class ChainMemo {
public:
    // No chain kept: a walk's steps land where they lead.
    bool Empty() const { return nodes_.empty(); }

    struct Landing {
        std::int64_t at;      // where the walk goes on
        std::int64_t passed;  // records jumped over
    };

private:
    friend class ChainWalk;

    struct Node {
        std::int64_t position;
        std::int64_t toEnd;     // records from this one up to the chain's end
        std::int64_t marked;    // marked records among them
        std::int32_t parent;    // the next kept record, -1 at the end
        std::int32_t jump;      // a kept record further on, for jumps of any length in few steps
        std::int32_t depth;     // kept records after this one
    };
    struct Sample {
        std::int64_t position;
        std::int64_t step;    // records of the walk before it
        std::int64_t marked;  // marked records of the walk before it
    };

    std::int32_t Find(std::int64_t position) const;
    // From kept record `from`, the furthest kept record of its chain such that
    // the records in between are unmarked, at most `maxPassed`, and end by
    // `limit`.
    Landing Furthest(std::int32_t from, std::int64_t limit, std::int64_t maxPassed) const;
    std::int32_t Add(std::int64_t position, std::int64_t toEnd, std::int64_t marked, std::int32_t parent);
    // Drops what lies before `position`, once the kept records have doubled.
    void Prune(std::int64_t position);

    std::vector<Node> nodes_;
    std::unordered_map<std::int64_t, std::int32_t> index_;
    std::vector<Sample> samples_;  // of the walk under way
    std::size_t keptAfterPrune_ = 0;
};

// Where the chain goes on from a record: its next record, -1 when the
// chain ends at it, and whether it is marked.
struct ChainLink {
    std::int64_t next = -1;
    bool marked = false;
};

// One walk over a chain, past its first, walk-specific records: asks the
// memo at every record it reaches and tells it, when the walk is rejected,
// the records it went over and where their chain ends. Without a memo it
// changes nothing.
class ChainWalk {
public:
    // `candidate`: the signature's offset; no later walk starts before it.
    ChainWalk(ChainMemo* memo, std::int64_t candidate);

    // The record at `position` is reached. Returns where to go on: past the
    // kept records that follow when the memo knows them, as far as the walk
    // would have stepped over them unchanged (each ending by `limit`, and no
    // more than `maxPassed` of them).
    ChainMemo::Landing Reach(std::int64_t position, std::int64_t limit = kNoLimit,
                             std::int64_t maxPassed = kNoLimit);
    std::int64_t Skip(std::int64_t position, std::int64_t limit = kNoLimit) { return Reach(position, limit).at; }
    // The walk steps over the record it reached last; `marked` as the chain's link says.
    void Pass(bool marked);
    // The walk was rejected at `position`, the record reached last (or the
    // end of its walk): the chain is followed on by `link` to its end and kept.
    template <class Link>
    void Rejected(std::int64_t position, Link&& link);
    // The walk was accepted at `position`, where the source cuts its chain
    // off or the chain ends, and its file runs past the end of the source:
    // the chain is kept as for a rejected walk. The scan goes on after such
    // a file's header, so the headers nested in it walk the same chain up to
    // the same end.
    template <class Link>
    void CutOff(std::int64_t position, Link&& link) {
        Rejected(position, std::forward<Link>(link));
    }

    static constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

private:
    void Keep(std::int32_t tail, std::int64_t tailPosition);

    ChainMemo* memo_;
    bool started_ = false;
    std::int32_t joined_ = -1;  // the first kept record reached
    std::int64_t current_ = -1;
    std::int64_t steps_ = 0;
    std::int64_t marked_ = 0;
};

template <class Link>
void ChainWalk::Rejected(std::int64_t position, Link&& link) {
    if (!memo_ || !started_) return;
    if (joined_ >= 0) {
        Keep(joined_, -1);
        return;
    }
    current_ = position;
    for (;;) {
        if (const std::int32_t kept = memo_->Find(current_); kept >= 0) {
            joined_ = kept;
            Keep(kept, -1);
            return;
        }
        const ChainLink next = link(current_);
        if (next.next < 0) {
            Keep(-1, current_);
            return;
        }
        Pass(next.marked);
        current_ = next.next;
    }
}

// A walk vouches for a record whose end lands on another record that ends
// by the file's stated end. The memo's chains know the records but not the
// file: a jump ends before `limit`, and when the record it lands on runs
// past the file's end (`fits` says no), the walk lands instead on the last
// kept record before it and goes on record by record (jumping no more up to
// it, `unfit`), so that it reads itself the record whose end lands there.
template <class Fits>
ChainMemo::Landing ReachFitting(ChainWalk& walk, std::int64_t q, std::int64_t limit, std::int64_t& unfit,
                                Fits&& fits) {
    ChainMemo::Landing landing = walk.Reach(q, std::min(limit, unfit - 1));
    if (landing.at != q && !fits(landing.at)) {
        unfit = landing.at;
        landing = walk.Reach(q, unfit - 1);
    }
    return landing;
}

}  // namespace cvc::scanner
