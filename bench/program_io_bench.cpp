// zarnith-host render beside OpenEXR alone. A 3840 x 2160 float EXR with object IDs (the built-in
// scene), stored with ZIP, PIZ and no compression, is rendered by the render command's own code
// (read, unpremultiply, matte through the plug-in, premultiply, write) and, in the same run, simply
// read and written again with the OpenEXR library: the same channels in, RGBA out, the same
// compression and threads, with ZIP chunks through zlib as OpenEXR ships (and, for ZIP, once more
// through libdeflate, as the render's are in every program that links layerio: its own cost beside
// the same decoding, the chunk check's extra decompression among it). Each reports the peak memory
// it added to the process (peak_MiB). After the runs the ratios of the medians (time and CPU) and
// of the peaks are printed; against the libdeflate read+write, beside their limits (CPU 1.05,
// peak memory 1.15).
// A sequence of 1920 x 1080 frames rendered with -j N reports frames per second. A three-name
// Cryptomatte selection with coverage is timed beside render --id --coverage from the ID pass, on
// a sample frame and on the Blender fixture, by CPU time.
//
//   zarnith_program_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "layerio/exr_io.h"
#include "layerio/zlib_over_libdeflate.h"
#include "refhost/plugin_library.h"
#include "zarnith-host/render_command.h"
#include "zarnith-host/sample_scene.h"

#include "console_options.h"

namespace {

constexpr int FrameCount = 16;

// The benchmark's files, made once and removed at exit.
class Files {
public:
    Files() {
        dir_ = std::filesystem::temp_directory_path() /
               ("zarnith-program-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        zarnith_host::WriteSceneExr(path("uhd_zip.exr"), zarnith_host::RenderScene(3840, 2160));
        Recompress(path("uhd_zip.exr"), path("uhd_piz.exr"), Imf::PIZ_COMPRESSION);
        Recompress(path("uhd_zip.exr"), path("uhd_none.exr"), Imf::NO_COMPRESSION);
        zarnith_host::WriteSceneExr(path("hd.0001.exr"), zarnith_host::RenderScene(1920, 1080));
        zarnith_host::WriteSceneExr(path("hd_cryptomatte.exr"),
                                    zarnith_host::RenderScene(1920, 1080, true));
        for (int f = 2; f <= FrameCount; ++f) {
            std::filesystem::copy_file(path("hd.0001.exr"), path(FrameName("hd", f, "exr")));
        }
    }
    ~Files() { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string FrameName(const char* stem, int frame, const char* ext) {
        char name[64];
        std::snprintf(name, sizeof name, "%s.%04d.%s", stem, frame, ext);
        return name;
    }

private:
    // Every channel of `in` read as float and written to `out` with `compression`.
    static void Recompress(const std::string& in, const std::string& out,
                           Imf::Compression compression) {
        Imf::InputFile input(in.c_str());
        const Imath::Box2i w = input.header().dataWindow();
        const size_t width = size_t(w.max.x - w.min.x + 1);
        const size_t height = size_t(w.max.y - w.min.y + 1);
        Imf::Header header = input.header();
        header.compression() = compression;
        std::vector<std::vector<float>> planes;
        Imf::FrameBuffer buffer;
        for (auto c = input.header().channels().begin(); c != input.header().channels().end();
             ++c) {
            planes.emplace_back(width * height);
            header.channels()[c.name()].type = Imf::FLOAT;
            buffer.insert(c.name(),
                          Imf::Slice::Make(Imf::FLOAT, planes.back().data(), w, 4, 4 * width));
        }
        input.setFrameBuffer(buffer);
        input.readPixels(w.min.y, w.max.y);
        Imf::OutputFile output(out.c_str(), header);
        output.setFrameBuffer(buffer);
        output.writePixels(int(height));
    }

    std::filesystem::path dir_;
};

const char* const Compressions[] = {"zip", "piz", "none"};

// Peak memory: the kernel's high-water mark of the resident set, reset before each run (Linux's
// clear_refs), minus what was resident then. Freed blocks go back to the system at once (a fixed
// mmap threshold, and a trim before each run), so the figure is what the run itself held at most.
class PeakMemory {
public:
    PeakMemory() {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = StatusKiB("VmRSS:");
    }
    double mib() const { return double(StatusKiB("VmHWM:") - start_) / 1024.0; }

private:
    static long StatusKiB(const std::string& field) {
        std::ifstream status("/proc/self/status");
        std::string name;
        long value = 0;
        while (status >> name) {
            if (name == field && status >> value) {
                return value;
            }
        }
        return 0;
    }
    long start_ = 0;
};

Files& TheFiles() {
    static Files files;
    return files;
}

// The plain read and write, with OpenEXR's ZIP chunks through zlib (as the library ships) or, for
// ZIP, through libdeflate as in this program: the render's own cost beside the same decoding.
void PlainOpenExr(benchmark::State& state) {
    const Files& files = TheFiles();
    layerio::EnableThreadedExrIo();
    const layerio::ExrDeflate before = layerio::SetExrDeflate(
        state.range(1) != 0 ? layerio::ExrDeflate::Libdeflate : layerio::ExrDeflate::Zlib);
    const std::string in = files.path(std::string("uhd_") + Compressions[state.range(0)] + ".exr");
    const std::string out = files.path("plain.exr");
    double peak = 0.0;
    for (auto _ : state) {
        const PeakMemory memory;
        Imf::InputFile input(in.c_str());
        const Imath::Box2i w = input.header().dataWindow();
        const size_t width = size_t(w.max.x - w.min.x + 1);
        const size_t height = size_t(w.max.y - w.min.y + 1);
        std::vector<float> rgba(width * height * 4);
        std::vector<float> ids(width * height);
        Imf::FrameBuffer read;
        const char* names[] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c) {
            read.insert(names[c], Imf::Slice::Make(Imf::FLOAT, rgba.data() + c, w, 16, 16 * width));
        }
        read.insert("ObjectID", Imf::Slice::Make(Imf::FLOAT, ids.data(), w, 4, 4 * width));
        input.setFrameBuffer(read);
        input.readPixels(w.min.y, w.max.y);

        Imf::Header header(input.header().displayWindow(), w);
        header.compression() = input.header().compression();
        Imf::FrameBuffer write;
        for (int c = 0; c < 4; ++c) {
            header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
            write.insert(names[c],
                         Imf::Slice::Make(Imf::FLOAT, rgba.data() + c, w, 16, 16 * width));
        }
        Imf::OutputFile output(out.c_str(), header);
        output.setFrameBuffer(write);
        output.writePixels(int(height));
        benchmark::DoNotOptimize(ids.data());
        peak = std::max(peak, memory.mib());
    }
    layerio::SetExrDeflate(before);
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(PlainOpenExr)
    ->Name("uhd/plain_openexr_read_write")
    ->ArgNames({"compression", "libdeflate"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Runs the render command once per iteration.
void RenderRuns(benchmark::State& state, const zarnith_host::RenderOptions& options) {
    std::ostringstream out, err;
    double peak = 0.0;
    for (auto _ : state) {
        const PeakMemory memory;
        if (zarnith_host::RunRender(options, out, err) != 0) {
            state.SkipWithError(err.str().c_str());
            break;
        }
        peak = std::max(peak, memory.mib());
    }
    state.counters["peak_MiB"] = peak;
}

void RenderCommand(benchmark::State& state) {
    const Files& files = TheFiles();
    zarnith_host::RenderOptions o;
    o.input = files.path(std::string("uhd_") + Compressions[state.range(0)] + ".exr");
    o.output = files.path("render.exr");
    o.pluginPath = refhost::DefaultPluginPath();
    o.quiet = true;
    // Everything but object 2 stays: the output holds about as much as the input, as the plain
    // write's does (cleared pixels would compress faster).
    o.controls.id = 2;
    o.controls.invert = true;
    RenderRuns(state, o);
}
BENCHMARK(RenderCommand)
    ->Name("uhd/render")
    ->ArgName("compression")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The exact selection against its reading: one 1920 x 1080 frame of the built-in scene as `sample`
// writes it (ID passes, a coverage channel and Cryptomatte layers) and the Blender fixture (three
// rank layers), each rendered as object A from the ID pass with coverage (--id N --coverage
// --id-source index, N the pass index of A) and as a selection of three names from Cryptomatte
// with coverage (the exact matte from every rank). The ratio is of the process's CPU time
// (limits: 1.10 on the sample frame, 1.20 on the fixture); --id without coverage is the first case.
struct SelectionCase {
    const char* file; // in the benchmark's folder, or the fixture's path when it is absolute
    int id;           // the index case's pass index
    const char* names[3];
};
const SelectionCase SelectionCases[] = {
    {"hd_cryptomatte.exr", 2, {"blue sphere", "red box", "green slab"}},
    {ZARNITH_BLENDER_FIXTURE, 11, {"Floor", "Ball", "Crate"}},
};

void SelectionCommand(benchmark::State& state) {
    const Files& files = TheFiles();
    const SelectionCase& c = SelectionCases[state.range(0)];
    zarnith_host::RenderOptions o;
    o.input = c.file[0] == '/' ? std::string(c.file) : files.path(c.file);
    o.output = files.path("selection.exr");
    o.pluginPath = refhost::DefaultPluginPath();
    o.quiet = true;
    switch (state.range(1)) {
    case 0:
        o.controls.id = c.id;
        break;
    case 1:
        o.controls.id = c.id;
        o.controls.coverage = true;
        o.layer.cryptomatte.source = layerio::IdSource::Index;
        break;
    default:
        o.selection.names = {c.names[0], c.names[1], c.names[2]};
        o.layer.cryptomatte.source = layerio::IdSource::Cryptomatte;
        o.controls.coverage = true;
        break;
    }
    RenderRuns(state, o);
}
BENCHMARK(SelectionCommand)
    ->Name("selection/render")
    ->ArgNames({"file_hd_blender", "index_id_coverage_names3"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void RenderSequence(benchmark::State& state) {
    const Files& files = TheFiles();
    zarnith_host::RenderOptions o;
    o.input = files.path("hd.%04d.exr");
    o.output = files.path("matte.%04d.exr");
    o.frames = zarnith_host::FrameRange{1, FrameCount};
    o.framesText = "1-" + std::to_string(FrameCount);
    o.jobs = int(state.range(0));
    o.pluginPath = refhost::DefaultPluginPath();
    o.quiet = true;
    o.controls.id = 2;
    o.controls.invert = true;
    RenderRuns(state, o);
    state.counters["frames_per_s"] = benchmark::Counter(
        double(FrameCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RenderSequence)
    ->Name("hd_sequence/render_jobs")
    ->ArgName("j")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(int(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Collects the real-time medians (or the single runs) to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(ConsoleOptionsFromFlags()) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || r.run_type == Run::RT_Iteration) {
                const std::string name = r.run_name.function_name + "/" + r.run_name.args;
                times_[name] = r.GetAdjustedRealTime();
                cpu_[name] = r.GetAdjustedCPUTime();
                const auto peak = r.counters.find("peak_MiB");
                if (peak != r.counters.end()) {
                    peaks_[name] = std::max(peaks_[name], double(peak->second));
                }
                if (median) {
                    medians_.insert(name);
                }
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (int c = 0; c < 3; ++c) {
            const std::string arg = "/compression:" + std::to_string(c);
            const std::string plain = "uhd/plain_openexr_read_write" + arg + "/libdeflate:0";
            const std::string plainLibdeflate =
                "uhd/plain_openexr_read_write" + arg + "/libdeflate:1";
            const std::string render = "uhd/render" + arg;
            if (times_[plain] > 0 && times_[render] > 0) {
                std::printf("render / plain OpenEXR read+write (3840 x 2160 float, %s, %s): time "
                            "%.2f, CPU %.2f, peak memory %.0f / %.0f MiB = %.2f\n",
                            Compressions[c], medians_.empty() ? "single runs" : "medians",
                            times_[render] / times_[plain], cpu_[render] / cpu_[plain],
                            peaks_[render], peaks_[plain], peaks_[render] / peaks_[plain]);
            }
            if (times_[plainLibdeflate] > 0 && times_[render] > 0) {
                const double cpu = cpu_[render] / cpu_[plainLibdeflate];
                const double peak = peaks_[render] / peaks_[plainLibdeflate];
                std::printf("  the same with the plain read+write's ZIP chunks through libdeflate "
                            "too: time %.2f, CPU %.2f (limit 1.05, %s), peak memory %.0f / %.0f "
                            "MiB = %.2f (limit 1.15, %s)\n",
                            times_[render] / times_[plainLibdeflate], cpu,
                            cpu <= 1.05 ? "within" : "OVER", peaks_[render],
                            peaks_[plainLibdeflate], peak, peak <= 1.15 ? "within" : "OVER");
            }
        }
        const char* const files[] = {"1920 x 1080 sample frame", "Blender fixture"};
        const double limits[] = {1.10, 1.20};
        for (int f = 0; f < 2; ++f) {
            const std::string at = "selection/render/file_hd_blender:" + std::to_string(f) +
                                   "/index_id_coverage_names3:";
            const double id = cpu_[at + "0"], idCoverage = cpu_[at + "1"], names = cpu_[at + "2"];
            if (id > 0 && idCoverage > 0 && names > 0) {
                std::printf("three-name Cryptomatte selection with coverage, %s (CPU, %s): %.2f "
                            "of render --id --coverage --id-source index (limit %.2f, %s), %.2f "
                            "of render --id\n",
                            files[f], medians_.empty() ? "single runs" : "medians",
                            names / idCoverage, limits[f],
                            names / idCoverage <= limits[f] ? "within" : "OVER", names / id);
            }
        }
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) == 3) {
            std::printf("load average at the end: %.2f %.2f %.2f on %u cores\n", load[0], load[1],
                        load[2], std::thread::hardware_concurrency());
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> cpu_;
    std::map<std::string, double> peaks_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Blocks from 1 MiB up are mapped on their own and unmapped when freed (no adaptive threshold
    // that would keep them in the heap), so the peak of each run is its own.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    TheFiles();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
