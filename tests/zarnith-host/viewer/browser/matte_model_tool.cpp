// What the browser tests compare the viewer's page with, from the independent matte model of the
// program tests: the matte `render` writes as 8-bit RGBA, a pixel well inside an object of the
// layer, or a PNG that `render` wrote, each as raw RGBA bytes the tests read directly.
//
//   matte_model EXR matte OUT.rgba ID [invert] [coverage] [material]
//   matte_model EXR inside ID [material]      prints "X Y"
//   matte_model PNG png OUT.rgba
//   matte_model EXR strip OUT.exr CHANNEL     the layer without one channel
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "layerio/png_io.h"
#include "support/program_matte_model.h"
#include "support/program_support.h"

namespace {

// Turns an EXR or PNG into something a test can read without an image library: raw 8-bit RGBA
// bytes, the coordinates of one pixel, or an EXR with a channel left out. main picks the command
// from the second argument and passes the positional arguments on, while Has looks for the
// optional words in any order after them. Raw files carry no header, so the commands that write
// them print width and height to standard output. Errors go to standard error, with exit code 1
// for a failed command and 2 for a command line that fits none.
bool Has(int argc, char** argv, int from, const std::string& word) {
    for (int i = from; i < argc; ++i) {
        if (word == argv[i]) {
            return true;
        }
    }
    return false;
}

void WriteRaw(const std::string& path, const std::vector<unsigned char>& bytes) {
    // Binary mode, because a text stream may translate a byte of value 10 as a line end on some
    // platforms and shift all that follows.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int Matte(const std::string& exr, const std::string& out, int id, bool invert, bool coverage,
          bool material) {
    const program_test::ExrPlanes planes = program_test::ReadExrPlanes(exr);
    program_test::MatteSettings s;
    s.idChannel = material ? "MaterialID" : "ObjectID";
    s.id = id;
    s.invert = invert;
    s.coverage = coverage;
    const std::vector<program_test::WorldPixel> world = program_test::ExpectedWorld(planes, s);
    std::vector<unsigned char> bytes;
    bytes.reserve(world.size() * 4);
    for (const program_test::WorldPixel& p : world) {
        // The order r, g, b, a fixes the byte layout, four bytes a pixel, which the Png command's
        // output shares so that the two can be compared byte by byte.
        for (float v : {p.r, p.g, p.b, p.a}) {
            bytes.push_back(static_cast<unsigned char>(program_test::PngValue(v, 32, 8)));
        }
    }
    WriteRaw(out, bytes);
    std::cout << planes.width << " " << planes.height << "\n";
    return 0;
}

// Scans row by row and prints the first pixel whose whole 7 x 7 neighbourhood has the ID, so that
// a test using it stays clear of the object's edges.
int Inside(const std::string& exr, int id, bool material) {
    const program_test::ExrPlanes p = program_test::ReadExrPlanes(exr);
    const std::string channel = material ? "MaterialID" : "ObjectID";
    // IDs are rounded to the nearest integer before comparing, so 6.9999 counts as 7.
    const auto is = [&](int x, int y) { return std::lround(p.at(channel, x, y)) == id; };
    constexpr int Margin = 3;
    // Starting and ending a margin away from the border keeps each neighbour read inside the
    // image. With a side under 7 pixels the loops never run and the search ends in the error
    // below.
    for (int y = Margin; y < p.height - Margin; ++y) {
        for (int x = Margin; x < p.width - Margin; ++x) {
            bool inside = true;
            for (int dy = -Margin; dy <= Margin && inside; ++dy) {
                for (int dx = -Margin; dx <= Margin && inside; ++dx) {
                    inside = is(x + dx, y + dy);
                }
            }
            if (inside) {
                std::cout << x << " " << y << "\n";
                return 0;
            }
        }
    }
    std::cerr << exr << ": no pixel well inside ID " << id << "\n";
    return 1;
}

int Png(const std::string& png, const std::string& out) {
    const layerio::PngPixels pixels = layerio::ReadPng(png);
    std::vector<unsigned char> bytes;
    bytes.reserve(pixels.rgba.size());
    for (uint16_t v : pixels.rgba) {
        // Scales 0..65535 to 0..255 with rounding to nearest: 128 gives 0, 129 gives 1 and 65535
        // gives 255. The unsigned product peaks near 16.7 million, well within 32 bits. Samples of
        // other depths are taken as they are.
        bytes.push_back(
            static_cast<unsigned char>(pixels.bits == 16 ? (v * 255u + 32767u) / 65535u : v));
    }
    WriteRaw(out, bytes);
    std::cout << pixels.width << " " << pixels.height << "\n";
    return 0;
}

int Strip(const std::string& exr, const std::string& out, const std::string& channel) {
    const program_test::ExrPlanes planes = program_test::ReadExrPlanes(exr);
    program_test::TestExr file;
    file.width = planes.width;
    file.height = planes.height;
    // Each kept channel retains its own pixel type. A name that matches no channel is no error:
    // the copy then has them all.
    for (const auto& [name, values] : planes.planes) {
        if (name != channel) {
            file.channels.push_back({name, planes.types.at(name), values, 0});
        }
    }
    program_test::WriteTestExr(out, file);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        // With too few arguments the word is empty, matches no command and falls through to the
        // usage text.
        const std::string what = argc > 2 ? argv[2] : "";
        if (what == "matte" && argc >= 5) {
            // The search for optional words starts after the ID, so an output path that happens to
            // be called "invert" isn't taken for the option. An ID that isn't a number makes stoi
            // throw, which ends in the handler below.
            return Matte(argv[1], argv[3], std::stoi(argv[4]), Has(argc, argv, 5, "invert"),
                         Has(argc, argv, 5, "coverage"), Has(argc, argv, 5, "material"));
        }
        if (what == "inside" && argc >= 4) {
            return Inside(argv[1], std::stoi(argv[3]), Has(argc, argv, 4, "material"));
        }
        if (what == "png" && argc >= 4) {
            return Png(argv[1], argv[3]);
        }
        if (what == "strip" && argc >= 5) {
            return Strip(argv[1], argv[3], argv[4]);
        }
        std::cerr << "usage: matte_model EXR matte OUT.rgba ID [invert] [coverage] [material] | "
                     "EXR inside ID [material] | PNG png OUT.rgba | EXR strip OUT.exr CHANNEL\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "matte_model: " << e.what() << "\n";
        return 1;
    }
}
