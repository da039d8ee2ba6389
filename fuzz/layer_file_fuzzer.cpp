// Fuzzing harness for the program's OpenEXR layer loading: every input is the bytes of a file,
// loaded as `zarnith-host render` loads its INPUT (colour, and the object-ID, material-ID and
// coverage channels by their recognised names), and, for a file that declares Cryptomatte layers,
// once more with IDs and coverage from Cryptomatte (manifests in the header or beside the file,
// rank layers, the host's numbering).
//
// The loader reads from a path, so each input is written to a file of this process first. A file
// is either loaded or refused with a FileError (the program's one line on standard error); any
// other way out is a fault. A loaded layer is checked to be what the host is then handed: colour
// at depth 32 and channels of the layer's size whose samples lie within their buffers, and IDs
// from Cryptomatte that are numbers of its names.
#include <ImfThreading.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "layerio/cryptomatte.h"
#include "layerio/cryptomatte_channels.h"
#include "layerio/exr_io.h"
#include "layerio/file_error.h"
#include "layerio/layer_file.h"

namespace {

[[noreturn]] void Violation(const std::string& what) {
    std::fprintf(stderr, "layer_file_fuzzer: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

const std::string& InputPath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("zarnith-layer-fuzzer-" + std::to_string(getpid()) + ".exr"))
                                        .string();
    return path;
}

void RemoveInput() {
    std::remove(InputPath().c_str());
}

void WriteInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::perror("layer_file_fuzzer: cannot write its input file");
        std::exit(1);
    }
}

void CheckLayer(const layerio::Layer& layer) {
    if (layer.width() <= 0 || layer.height() <= 0 || layer.colour.depth() != 32) {
        Violation("a loaded layer has no pixels or is not at depth 32");
    }
    for (const refhost::Channel& c : layer.channels) {
        const int64_t valueBytes = refhost::BytesPerValue(c.dataType);
        if (c.width != layer.width() || c.height != layer.height() || c.dimension != 1 ||
            valueBytes == 0 || int64_t(c.rowBytes) < c.width * valueBytes ||
            int64_t(c.bytes.size()) < (int64_t(c.height) - 1) * c.rowBytes + c.width * valueBytes) {
            Violation("a loaded channel does not fit the layer or its buffer: " + c.name);
        }
    }
    for (const layerio::IdNames& names : layer.idNames) {
        const refhost::Channel* ids = layer.find(layerio::Info(names.kind).channelType);
        if (ids == nullptr || names.names.size() != names.bits.size() ||
            names.named > names.names.size()) {
            Violation("Cryptomatte names without their channel, or with IDs missing");
        }
        for (int32_t y = 0; y < ids->height; ++y) {
            for (int32_t x = 0; x < ids->width; ++x) {
                if (refhost::GetSample(*ids, x, y) > double(names.names.size())) {
                    Violation("a Cryptomatte ID beyond the names: " + ids->name);
                }
            }
        }
    }
    for (const layerio::IdRanks& ranks : layer.idRanks) {
        const size_t pixels = size_t(layer.width()) * size_t(layer.height());
        if (ranks.width != layer.width() || ranks.height != layer.height() ||
            ranks.counts.size() != pixels || ranks.rowStart.size() != size_t(ranks.height) + 1 ||
            ranks.rowStart.back() != ranks.keys.size() ||
            ranks.keys.size() != ranks.coverage.size()) {
            Violation("Cryptomatte ranks that do not fit the layer");
        }
        for (size_t e = 0; e < ranks.keys.size(); ++e) {
            if (ranks.keys[e] == 0 || ranks.keys[e] >= ranks.keyCount() ||
                !(ranks.coverage[e] > 0.0f)) {
                Violation("a Cryptomatte rank without an ID or coverage");
            }
        }
    }
    for (const layerio::PassNames& names : layer.passNames) {
        const refhost::Channel* ids = layer.find(layerio::Info(names.kind).channelType);
        if (layerio::FindIdNames(layer, names.kind) != nullptr ||
            (ids == nullptr && names.fault.empty()) ||
            !std::is_sorted(names.unnamed.begin(), names.unnamed.end())) {
            Violation("names of an ID pass beside Cryptomatte IDs, or without the pass");
        }
        for (const auto& [id, name] : names.names) {
            if (id == 0 || id > layerio::Info(names.kind).maxId || names.leftUnnamed(id)) {
                Violation("a name for an ID that no pass holds: " + std::to_string(id));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(RemoveInput);
    // The program reads with a thread per core; here one input is decoded on this thread, so that
    // a run is reproducible and no line buffers are set up for threads that stay idle.
    layerio::EnableThreadedExrIo();
    Imf::setGlobalThreadCount(0);
    return 0;
}

// Whether every part of the file is small enough to fuzz quickly. The program reads images up to
// 2^28 pixels, allocating their memory before it reads a pixel; within a fuzzing budget of a few
// second such files are left out (the malformed-file test covers the size limits). The chunk check
// that comes before that memory in the program runs first, whatever the size.
bool WithinBudget(const std::string& path) {
    constexpr int64_t MaxPixels = int64_t(1) << 16;
    const layerio::ExrInput file(path);
    int parts = 0;
    for (const layerio::ExrChannel& c : file.channels()) {
        parts = std::max(parts, c.part + 1);
    }
    for (int part = 0; part < parts; ++part) {
        file.checkChunks(part);
    }
    for (int part = 0; part < parts; ++part) {
        const Imath::Box2i w = file.dataWindow(part);
        const int64_t width = int64_t(w.max.x) - w.min.x + 1;
        const int64_t height = int64_t(w.max.y) - w.min.y + 1;
        if (width > 0 && height > 0 && width * height > MaxPixels) {
            return false;
        }
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput(data, size);
    layerio::LayerRequest request;
    request.kinds = {layerio::AuxKind::Object, layerio::AuxKind::Material,
                     layerio::AuxKind::Coverage};
    request.cryptomatte.namePasses = true; // ID passes named by the Cryptomatte layers beside them
    request.allowLossyIds = true; // IDs whose storage may have changed them read on, as pick does
    try {
        if (!WithinBudget(InputPath())) {
            return 0;
        }
        CheckLayer(layerio::LoadExrLayer(InputPath(), request));
        if (!layerio::ListCryptomatteLayers(layerio::ExrInput(InputPath())).empty()) {
            request.cryptomatte.source = layerio::IdSource::Cryptomatte;
            for (const layerio::AuxKind kind :
                 {layerio::AuxKind::Object, layerio::AuxKind::Material}) {
                request.kinds = {kind, layerio::AuxKind::Coverage};
                try {
                    CheckLayer(layerio::LoadExrLayer(InputPath(), request));
                } catch (const layerio::FileError&) {
                    // Without a layer of this kind, or a broken one: refused with a message.
                }
            }
        }
    } catch (const layerio::FileError&) {
        // Refused with a message: what the program does with a bad file.
    } catch (const std::exception& e) {
        Violation(std::string("an exception other than the program's error escaped: ") + e.what());
    }
    return 0;
}
