/*
 * Turns Cryptomatte planes into reference values for tests in two steps. CryptomatteCoverage
 * hashes the chosen names and sums the coverage stored beside matching IDs; ExactSelectionPlanes
 * then divides that sum by alpha and derives the marking ID. Both work row by row, so `s` and
 * `alpha` must share one size and order.
 */
#include "support/exact_cryptomatte.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "layerio/cryptomatte.h"

namespace program_test {
namespace {

// The pointer refers into `file` and lasts no longer than its planes do; null means neither case
// exists.
const std::vector<float>* Plane(const ExrPlanes& file, const std::string& prefix, char upper) {
    for (const char c : {upper, char(upper - 'A' + 'a')}) {
        const auto it = file.planes.find(prefix + c);
        if (it != file.planes.end()) {
            return &it->second;
        }
    }
    return nullptr;
}

} // namespace

std::vector<float> CryptomatteCoverage(const ExrPlanes& file, const std::string& layer,
                                       const std::vector<std::string>& names, int ranks) {
    std::set<uint32_t> wanted;
    for (const std::string& n : names) {
        wanted.insert(layerio::CryptomatteIdBitsOfName(n));
    }
    std::vector<float> s(size_t(file.width) * size_t(file.height), 0.0f);
    // A level holds two ranks as ID and coverage pairs, R with G and B with A. With `ranks` 3,
    // level 0 gives both pairs and level 1 only R and G.
    for (int level = 0; 2 * level < ranks; ++level) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02d.", level % 100);
        const std::string p = layer + prefix;
        const std::vector<float>* planes[4] = {Plane(file, p, 'R'), Plane(file, p, 'G'),
                                               Plane(file, p, 'B'), Plane(file, p, 'A')};
        if (planes[0] == nullptr) {
            break;
        }
        for (const int rank : {0, 2}) {
            if (2 * level + rank / 2 >= ranks) {
                break;
            }
            for (size_t i = 0; i < s.size(); ++i) {
                uint32_t bits = 0;
                // The ID is the float's bit pattern, so it is copied as bits; a numeric conversion
                // would change it.
                std::memcpy(&bits, &(*planes[rank])[i], 4);
                if (wanted.count(bits) != 0) {
                    s[i] += (*planes[rank + 1])[i];
                }
            }
        }
    }
    return s;
}

PresentedPlanes ExactSelectionPlanes(const std::vector<float>& s, const std::vector<float>& alpha,
                                     int id, bool invert) {
    PresentedPlanes p;
    for (size_t i = 0; i < s.size(); ++i) {
        const float a = alpha[i];
        const float share = a > 0.0f ? std::clamp(s[i] / a, 0.0f, 1.0f) : 0.0f;
        // Invert tolerates rounding in the sum: at alpha 0.5, `s` from about 0.4995 counts as
        // wholly chosen.
        const bool marked =
            invert ? s[i] > 0.0f && s[i] >= a * (1.0f - 1.0f / 1024.0f) : s[i] > 0.0f;
        p.ids.push_back(marked ? float(id) : 0.0f);
        p.coverage.push_back(invert ? (a > 0.0f ? 1.0f - share : 1.0f) : share);
    }
    return p;
}

} // namespace program_test
