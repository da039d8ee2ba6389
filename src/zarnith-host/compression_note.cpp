/*
 * Words the note for EXR mattes written with ZIP in place of the input's own compression: for one
 * file with one matte, one file with several, or a sequence.
 */
#include "zarnith-host/compression_note.h"

#include "layerio/exr_lossless.h"
#include "zarnith-host/frame_list.h"

namespace zarnith_host {

std::string CompressionNote(const RenderOptions& o, Imf::Compression compression,
                            const std::vector<int>& frames, bool oneMatte) {
    const std::string name = layerio::CompressionName(compression);
    if (!o.frames) {
        return "note: " + o.input + ": its " + name +
               (oneMatte
                    ? " compression would change the matte's alpha; wrote " + o.output + " with ZIP"
                    : std::string(" compression would change the mattes' alpha; wrote "
                                  "them with ZIP"));
    }
    // `oneMatte` plays no part once --frames is given. FrameListText sorts and joins the frames,
    // so 3, 1 and 2 read as "1-3".
    return "note: " + o.input + ", frames " + FrameListText(frames) + ": their " + name +
           " compression would change the mattes' alpha; wrote them with ZIP";
}

} // namespace zarnith_host
