/*
 * Settles the selection for a run of frames in two steps: given numbers may first be replaced by
 * names, then the patterns in the session's selection are tested against the frames. The order
 * matters, because the second step reads the selection that the first may have just stored.
 */
#include "zarnith-host/sequence_selection.h"

#include <ostream>

#include "zarnith-host/session/sequence_numbers.h"
#include "zarnith-host/session/sequence_patterns.h"

namespace zarnith_host {

bool DecideSequenceSelection(LayerSession& session, const RenderOptions& o,
                             const FramePattern& input, std::ostream& err) {
    if (!o.frames) {
        return true;
    }
    const FrameRange& range = *o.frames;
    if (o.taskResult.empty()) {
        const std::optional<NamedNumbers> named = NameTheNumbers(
            input, range, session.request(), session.controls().kind(),
            GivenNumbers(session.selection(), {}, o.controls), session.selection().excludes);
        if (named) {
            session.select(named->selection);
            err << "zarnith-host: " << named->note << "\n";
        }
    }
    if (!o.keepGoing) {
        const std::vector<std::string> unmatched = PatternsMatchingNoFrame(
            input, range, session.request(), session.controls().kind(), session.selection());
        // Only the first unmatched pattern is reported, which keeps the refusal to one line.
        if (!unmatched.empty()) {
            err << "zarnith-host: " << unmatched.front() << ": no frame of " << o.framesText
                << " has a name that matches it\n";
            return false;
        }
    }
    return true;
}

} // namespace zarnith_host
