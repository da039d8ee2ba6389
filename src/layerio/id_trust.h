// Whether a file's IDs can be trusted as they are stored: an ID is a key (a Cryptomatte hash, a
// pass index), so storage that changes it even slightly matches the wrong object or none. The
// storage is judged by the one table of what each compression keeps exact (exr_lossless.h).
#pragma once

#include <cstdint>
#include <string>

#include "layerio/channel_mapping.h"
#include "layerio/exr_io.h"
#include "layerio/file_error.h"

namespace layerio {

// The refusal of IDs that cannot be trusted as stored (one line, as the functions below give it).
class UntrustedIds : public FileError {
public:
    using FileError::FileError;
};

// The most a half channel holds of whole numbers without a gap: 2048 (2049 rounds to 2048 or 2050).
constexpr float HalfWholeNumberLimit = 2048.0f;

// Why the Cryptomatte ID channel `channel` of `file` cannot be trusted, or "" when it is stored
// exactly as 32-bit float: one line naming the channel, its type and compression, and the
// renderer's setting that changes it.
std::string CryptomatteIdStorageFault(const ExrInput& file, const ExrChannel& channel);

// The same for an ID pass of `kind`: a half pass under a compression that changes half samples
// (B44, B44A; DWAA or DWAB on a name they class as colour). Other types are judged by their
// values alone (float IDs are whole numbers far beyond any pass's range).
std::string IndexPassStorageFault(const ExrInput& file, const ExrChannel& channel, AuxKind kind);

// For a half ID pass: the first finite value above HalfWholeNumberLimit or not a whole number
// (where neighbouring IDs may have merged), as one line naming the channel, the value and its
// pixel;
// "" when every value is a whole number within the limit. `values` holds width x height samples.
std::string HalfIndexValuesFault(const ExrInput& file, const ExrChannel& channel, AuxKind kind,
                                 const float* values, int32_t width, int32_t height);

} // namespace layerio
