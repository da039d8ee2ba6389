/*
 * Turns flag texts into checked values, or throws ProgramError with the flag, the text and the
 * expected form. The public parsers cut a text at its separators and pass the number pieces to
 * ParseWhole, which accepts no leftovers. They share no state, and a result is returned only once
 * its parts have passed.
 */
#include "zarnith-host/command_args.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "refhost/fault_plan.h"
#include "zarnith-host/program_error.h"

namespace zarnith_host {
namespace {

// from_chars stops at the first character that does not fit, so comparing p with end turns down
// 12x. It also takes no leading space or plus sign, and a number beyond T's range comes back as an
// error.
template <typename T> bool ParseWhole(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && p == end;
}

bool ParseFactor(const std::string& text, HostRational& factor) {
    const size_t slash = text.find('/');
    int32_t num = 0;
    uint32_t den = 0;
    if (slash == std::string::npos || !ParseWhole(text.substr(0, slash), num) ||
        !ParseWhole(text.substr(slash + 1), den)) {
        return false;
    }
    // The sign is tested before the cast, since -1 as uint32_t would be 4294967295. 3/2 fails
    // here, 2/2 passes.
    if (num <= 0 || den == 0 || uint32_t(num) > den) {
        return false;
    }
    factor = {num, den};
    return true;
}

// Splits "A,B" at its one comma.
bool SplitPair(const std::string& text, char separator, std::string& a, std::string& b) {
    const size_t at = text.find(separator);
    if (at == std::string::npos || text.find(separator, at + 1) != std::string::npos) {
        return false;
    }
    a = text.substr(0, at);
    b = text.substr(at + 1);
    return true;
}

} // namespace

DownsampleFactors ParseDownsample(const std::string& text, const std::string& flag) {
    DownsampleFactors f;
    std::string a, b;
    // Without a comma the one factor is parsed into both directions: 1/2 gives half each way,
    // while 1/2,1/4 gives half in x and a quarter in y.
    const bool ok = text.find(',') == std::string::npos
                        ? ParseFactor(text, f.x) && ParseFactor(text, f.y)
                        : SplitPair(text, ',', a, b) && ParseFactor(a, f.x) && ParseFactor(b, f.y);
    if (!ok) {
        throw ProgramError(flag + " " + text +
                           ": expected N/D or NX/DX,NY/DY with 0 < N <= D (1/2 is half size)");
    }
    return f;
}

std::vector<int64_t> ParseIdList(const std::string& text, const std::string& flag) {
    std::vector<int64_t> ids;
    size_t begin = 0;
    while (true) {
        // npos is clamped to the text's size, which marks the last piece. The text 2,5, ends with
        // an empty piece, and ParseWhole refuses it.
        const size_t comma = std::min(text.find(',', begin), text.size());
        int64_t id = 0;
        if (!ParseWhole(text.substr(begin, comma - begin), id)) {
            throw ProgramError(flag + " " + text +
                               ": expected a whole number, or several separated by commas (2,5,9)");
        }
        ids.push_back(id);
        if (comma == text.size()) {
            return ids;
        }
        begin = comma + 1;
    }
}

IntPoint ParsePoint(const std::string& text, const std::string& flag) {
    IntPoint p;
    std::string a, b;
    if (!SplitPair(text, ',', a, b) || !ParseWhole(a, p.x) || !ParseWhole(b, p.y)) {
        throw ProgramError(flag + " " + text + ": expected X,Y in whole numbers");
    }
    return p;
}

Size ParseSize(const std::string& text, const std::string& flag, int32_t max) {
    Size s;
    std::string a, b;
    if (!SplitPair(text, 'x', a, b) || !ParseWhole(a, s.width) || !ParseWhole(b, s.height) ||
        s.width < 1 || s.height < 1 || s.width > max || s.height > max) {
        throw ProgramError(flag + " " + text + ": expected WIDTHxHEIGHT, each from 1 to " +
                           std::to_string(max));
    }
    return s;
}

CallbackFault ParseCallbackFault(const std::string& text, const std::string& flag) {
    CallbackFault f;
    const size_t at = text.find('@');
    // Without an @, at is npos and substr takes the whole text, leaving nth at its default of 1.
    f.name = text.substr(0, at);
    const bool ok = !f.name.empty() && (at == std::string::npos ||
                                        (ParseWhole(text.substr(at + 1), f.nth) && f.nth >= 1));
    if (!ok) {
        throw ProgramError(flag + " " + text + ": expected CALLBACK or CALLBACK@N (N from 1)");
    }
    // An unknown name is refused here, so a misspelt callback cannot pass as a fault that never
    // fires.
    const std::vector<std::string>& known = refhost::FaultPlan::Callbacks();
    if (std::find(known.begin(), known.end(), f.name) == known.end()) {
        std::string list;
        for (const std::string& name : known) {
            list += (list.empty() ? "" : ", ") + name;
        }
        throw ProgramError(flag + " " + text + ": the host has no callback " + f.name +
                           " (callbacks: " + list + ")");
    }
    return f;
}

} // namespace zarnith_host
