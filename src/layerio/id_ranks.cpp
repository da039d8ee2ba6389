/*
 * Reads out one pixel's ranks from the packed entry arrays, finding its first entry from the row's
 * start plus the counts of the pixels to its left.
 */
#include "layerio/id_ranks.h"

#include "layerio/cryptomatte.h"

namespace layerio {

std::vector<RankSample> RanksAt(const IdRanks& ranks, const IdNames& names, int32_t x, int32_t y) {
    std::vector<RankSample> out;
    if (x < 0 || y < 0 || x >= ranks.width || y >= ranks.height) {
        return out;
    }
    const size_t row = size_t(y) * size_t(ranks.width);
    uint64_t entry = ranks.rowStart[size_t(y)];
    for (int32_t i = 0; i < x; ++i) {
        entry += ranks.counts[row + size_t(i)];
    }
    for (uint8_t k = 0; k < ranks.counts[row + size_t(x)]; ++k, ++entry) {
        const uint32_t key = ranks.keys[entry];
        RankSample s;
        s.coverage = ranks.coverage[entry];
        if (const std::string* name = names.nameOf(key)) {
            s.number = key;
            s.name = *name;
        } else {
            // Keys beyond the names index extraBits from 0: with numbered = 5, key 6 is
            // extraBits[0]. The sample's number stays 0.
            s.name = HexId(ranks.extraBits[key - ranks.numbered - 1]);
        }
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace layerio
