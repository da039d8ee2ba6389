// Which channels of a file become the layer's auxiliary channels, and how their samples become
// the host's channel values: object IDs as unsigned 16-bit, material IDs as unsigned 8-bit,
// coverage as 32-bit float.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "refhost/channel_store.h"

namespace layerio {

enum class AuxKind { Object, Material, Coverage };

struct AuxKindInfo {
    const char* word;      // "object", as in --channel
    const char* title;     // "object-ID", for messages
    const char* flag;      // the option that names the channel
    uint32_t channelType;  // ChannelType*
    uint32_t dataType;     // DataType* of the host's channel
    uint32_t maxId;        // the largest ID the data type holds (0 for coverage)
    const char* fileNames; // the recognised file channel names, for --help
};

const AuxKindInfo& Info(AuxKind kind);

// The file channel to take for `kind`: `requested` when given (a FileError naming the flag
// and the file when the file has no such channel), else the first recognised name, in the order
// --help lists them. Among several matches of one name (one per view layer), the one whose name
// shares the longest beginning with `colourName` (the colour layer's "R" channel) wins.
std::optional<std::string> ChooseAuxChannel(AuxKind kind, const std::vector<std::string>& names,
                                            const std::string& requested,
                                            const std::string& colourName, const std::string& file);

// The host channel for IDs read as floats: each value rounded to the nearest integer (halves
// upwards). A value that is not a number or rounds outside 0 to the kind's largest ID is a
// FileError naming the file, the channel, the pixel and the value.
refhost::Channel MakeIdChannel(AuxKind kind, const float* values, int32_t width, int32_t height,
                               const std::string& file, const std::string& channelName);
// The same for IDs stored as unsigned integers.
refhost::Channel MakeIdChannel(AuxKind kind, const uint32_t* values, int32_t width, int32_t height,
                               const std::string& file, const std::string& channelName);

// Help text: the recognised names of every kind.
std::string RecognisedChannelNamesHelp();

} // namespace layerio
