/*
 * Finds the number that stands for a name or an ID, and the names closest to one that is unknown.
 * Numbers count from 1 and index the lists at number - 1. A name is sought among the listed names
 * first and by its hash second; where names share an ID, the first number answers for them.
 */
#include "layerio/id_names.h"

#include <algorithm>
#include <cctype>

#include "layerio/cryptomatte.h"

namespace layerio {
namespace {

// Levenshtein distance, ignoring case, kept in one row: before step i, row[j] is the distance from
// a's first i - 1 characters to b's first j. "Cat" to "cart" gives 1.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

} // namespace

uint32_t IdNames::numberOfId(uint32_t id) const {
    // Numbers past the manifest's stay as they are. With bits 7, 9, 7, all named, 3 becomes 1.
    if (id < 1 || id > named || id > bits.size()) {
        return id;
    }
    for (size_t i = 0; i + 1 < id; ++i) {
        if (bits[i] == bits[id - 1]) {
            return uint32_t(i + 1);
        }
    }
    return id;
}

std::optional<uint32_t> IdNames::numberOf(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return numberOfId(uint32_t(i + 1));
        }
    }
    // Without a manifest entry, the name's own hash.
    const uint32_t wanted = CryptomatteIdBitsOfName(name);
    // Entries below named have manifest names, so the hash is compared only with the rest.
    for (size_t i = named; i < bits.size(); ++i) {
        if (bits[i] == wanted) {
            return uint32_t(i + 1);
        }
    }
    return std::nullopt;
}

std::vector<std::string> IdNames::nearest(const std::string& name, size_t count) const {
    std::vector<std::pair<size_t, const std::string*>> ranked;
    for (const std::string& n : names) {
        ranked.emplace_back(EditDistance(name, n), &n);
    }
    // Stable, so equally near names keep their list order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (size_t i = 0; i < ranked.size() && i < count; ++i) {
        out.push_back(*ranked[i].second);
    }
    return out;
}

} // namespace layerio
