// The viewer's display transforms: the built-in sRGB encoding (exactly, at any exposure and gamma),
// Raw, an OpenColorIO config's display and views, and the Blender fixture's mid-tones against
// Blender's own preview on both the whole-frame and the screen-grid path.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "layerio/layer_file.h"
#include "layerio/png_io.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/viewer/display_catalog.h"
#include "zarnith-host/viewer/display_transform.h"
#include "zarnith-host/viewer/rgba8_frame.h"
#include "zarnith-host/viewer/view_grid.h"

namespace {

using zarnith_host::ProgramError;
using zarnith_host::viewer::ComponentByte;
using zarnith_host::viewer::DisplayCatalog;
using zarnith_host::viewer::DisplayChoice;
using zarnith_host::viewer::DisplayTransform;

// The sRGB encoding as its standard writes it, evaluated plainly in double.
int ExpectedSrgbByte(double linear, double exposure, double gamma) {
    // Exposure counts in stops, so 1 doubles the value and -1 halves it. Clamping comes before the
    // curve, which keeps negative values out of the power function.
    const double v = std::clamp(linear * std::exp2(exposure), 0.0, 1.0);
    // Linear 0.5 takes the power branch: 1.055 * 0.7492 - 0.055 = 0.7354, which is 187.5 of 255
    // and rounds to 188.
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    // Gamma acts on the encoded value, not the linear one, so a gamma of 1 leaves the curve as it
    // is. Adding 0.5 before the floor rounds to the nearest byte.
    return int(std::floor(255.0 * std::pow(encoded, 1.0 / gamma) + 0.5));
}

// Values over the whole range a render holds: below 0, the linear segment, mid-tones, above 1.
std::vector<float> Ramp() {
    std::vector<float> v;
    // Even steps of 0.00001 from -0.02 to 4.0.
    for (int i = -2000; i <= 400000; ++i) {
        v.push_back(float(i) / 100000.0f);
    }
    // Steps of 0.1 % from 1e-7 to 1000 fill in the darkest values, where the even steps above are
    // too coarse, and the bright ones beyond 4.
    for (float x = 1e-7f; x < 1e3f; x *= 1.001f) {
        v.push_back(x);
    }
    return v;
}

std::vector<unsigned char> EncodeGrey(const DisplayTransform& t, const std::vector<float>& values) {
    std::vector<PixelF32> row;
    for (float v : values) {
        // PixelF32 holds alpha first, while the encoded bytes have it last. The alpha of 1 gives
        // 255 in every fourth byte, and value i of the input is found at byte 4 * i.
        row.push_back({1.0f, v, v, v});
    }
    std::vector<unsigned char> out(row.size() * 4);
    t.encodeRow(row.data(), int32_t(row.size()), out.data());
    return out;
}

TEST(DisplayTransform, BuiltInSrgbIsTheExactEncodingAtEveryExposureAndGamma) {
    // Reference values of the encoding: middle grey 0.18 is 118, linear 0.5 is 188.
    const DisplayTransform plain = DisplayTransform::BuiltIn(true, 0.0, 1.0, "srgb");
    EXPECT_EQ(EncodeGrey(plain, {0.18f})[0], 118);
    EXPECT_EQ(EncodeGrey(plain, {0.5f})[0], 188);
    // Exposure -1 halves 0.5 to 0.25, so both sides must give the same byte.
    EXPECT_EQ(EncodeGrey(plain, {0.25f})[0],
              EncodeGrey(DisplayTransform::BuiltIn(true, -1.0, 1.0, ""), {0.5f})[0]);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and minus infinity draw as black and plus infinity as white, each still opaque. NaN
    // needs its own check because it fails every ordered comparison, so a plain clamp may let it
    // through.
    EXPECT_EQ(
        EncodeGrey(plain, {nan, -inf, inf, -0.0f}),
        (std::vector<unsigned char>{0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}));

    const std::vector<float> ramp = Ramp();
    for (const auto& [exposure, gamma] : std::vector<std::pair<double, double>>{
             {0.0, 1.0}, {2.5, 1.0}, {-3.0, 1.0}, {0.0, 2.2}, {1.0, 0.45}, {-0.3, 10.0}}) {
        SCOPED_TRACE("exposure " + std::to_string(exposure) + ", gamma " + std::to_string(gamma));
        const auto bytes = EncodeGrey(DisplayTransform::BuiltIn(true, exposure, gamma, ""), ramp);
        int wrong = 0;
        // Stops after five wrong values for each exposure and gamma, since a broken curve would
        // otherwise report hundreds of thousands of lines.
        for (size_t i = 0; i < ramp.size() && wrong < 5; ++i) {
            const int expected = ExpectedSrgbByte(ramp[i], exposure, gamma);
            // The input is grey, so one expected byte serves for both the first and the third
            // component.
            if (bytes[4 * i] != expected || bytes[4 * i + 2] != expected) {
                ADD_FAILURE() << ramp[i] << " drawn " << int(bytes[4 * i]) << ", expected "
                              << expected;
                ++wrong;
            }
        }
    }
}

TEST(DisplayTransform, RawIsTheValuesRoundedAndAlphaIsNeverTransformed) {
    const std::vector<float> ramp = Ramp();
    const auto raw = EncodeGrey(DisplayTransform::BuiltIn(false, 0.0, 1.0, "raw"), ramp);
    // Raw output is held to exact rounding in double, and ComponentByte only to within one step of
    // it. ASSERT ends the test at the first wrong value.
    for (size_t i = 0; i < ramp.size(); ++i) {
        // Exact rounding; the writer's float arithmetic may round a value within 1e-7 of a
        // half step the other way.
        const double exact = std::floor(255.0 * std::clamp(double(ramp[i]), 0.0, 1.0) + 0.5);
        ASSERT_EQ(raw[4 * i], exact) << ramp[i];
        ASSERT_LE(std::abs(raw[4 * i] - ComponentByte(ramp[i])), 1) << ramp[i];
    }
    // Raw with exposure: twice the value.
    EXPECT_EQ(EncodeGrey(DisplayTransform::BuiltIn(false, 1.0, 1.0, ""), {0.2f})[0],
              ComponentByte(0.4f));
    // The alphas 0.25 and 0.75 differ from each other and from every value the transforms below
    // could put in their place.
    const PixelF32 in[2] = {{0.25f, 0.5f, 0.5f, 0.5f}, {0.75f, 2.0f, 0.0f, 0.18f}};
    unsigned char out[8];
    for (const DisplayTransform& t : {DisplayTransform::BuiltIn(true, 3.0, 2.0, ""),
                                      DisplayTransform::Processed(
                                          [](float*rgba, int32_t count) {
                                              // The count is in pixels, so the function has four
                                              // floats for each. It overwrites alpha as well, on
                                              // purpose.
                                              for (int32_t i = 0; i < 4 * count; ++i) {
                                                  rgba[i] = 0.5f; // alpha too: not used
                                              }
                                          },
                                          0.0, 1.0, "")}) {
        t.encodeRow(in, 2, out);
        // Alpha must come from the input pixel: 0.25 draws as about 64, where the function's 0.5
        // would give about 128.
        EXPECT_EQ(out[3], ComponentByte(0.25f));
        EXPECT_EQ(out[7], ComponentByte(0.75f));
    }
}

// Five mid-tones of the Blender render (linear 0.05 to 0.8, opaque): the floor, the cone, the
// globe, the ring and the red ball.
struct MidTone {
    // Column and row in the 480x270 layer.
    int x, y;
};
// Each point must also lie inside the 200 % grid of the test below, which covers columns from
// 50.25 to 450.25 and rows 60 to 270.
const MidTone MidTones[] = {{100, 230}, {320, 110}, {300, 240}, {225, 100}, {245, 120}};

TEST(DisplayTransform, BlenderMidTonesMatchItsPreviewOnTheWholeFrameAndTheGrid) {
    const std::string fixtures = std::string(ZARNITH_TEST_FIXTURES) + "/blender/";
    const layerio::Layer layer = layerio::LoadExrLayer(fixtures + "render_480x270.exr", {});
    const layerio::PngPixels preview = layerio::ReadPng(fixtures + "render_480x270_preview.png");
    // The same x and y are used to look up both images, so their widths have to agree.
    ASSERT_EQ(preview.width, layer.width());
    ASSERT_EQ(preview.bits, 8);
    const DisplayTransform srgb = DisplayTransform::BuiltIn(true, 0.0, 1.0, "srgb");
    const std::vector<unsigned char> whole = zarnith_host::viewer::ToRgba8(layer.colour, &srgb);
    // A screen over the layer at 100 %, and one at 200 % from a fractional scroll.
    const zarnith_host::viewer::ViewGrid at100{0.0, 0.0, 1.0, layer.width(), layer.height()};
    // Starts at column 50.25 and row 60 of the layer and moves half a layer pixel for each screen
    // pixel, so its 800x420 pixels cover 400x210 of the layer.
    const zarnith_host::viewer::ViewGrid at200{50.25, 60.0, 0.5, 800, 420};
    const auto grid100 = zarnith_host::viewer::SampleRgba8(layer.colour, {1, 1}, layer.width(),
                                                           layer.height(), at100, &srgb);
    const auto grid200 = zarnith_host::viewer::SampleRgba8(layer.colour, {1, 1}, layer.width(),
                                                           layer.height(), at200, &srgb);
    for (const MidTone& p : MidTones) {
        SCOPED_TRACE("layer pixel " + std::to_string(p.x) + ", " + std::to_string(p.y));
        const PixelF32 linear = layer.colour.pixels<PixelF32>(p.y)[p.x];
        ASSERT_EQ(linear.alpha, 1.0f);
        const size_t at = (size_t(p.y) * size_t(layer.width()) + size_t(p.x)) * 4;
        // Finds a screen pixel that lies over layer pixel p. For x = 100 the column is 2 * (100 -
        // 50) = 100, which begins at 50.25 + 100 * 0.5 = 100.25, inside layer column 100. The 800
        // is the width of the 200 % grid.
        const size_t at2 = (size_t(2 * (p.y - 60)) * 800 + size_t(2 * (p.x - 50))) * 4;
        const float channels[3] = {linear.red, linear.green, linear.blue};
        for (int c = 0; c < 3; ++c) {
            // Holds the sample to true mid-tones. Near 0 or 1 the encoded and the merely clamped
            // bytes come close together, and the check for a gap of 20 would fail: at 0.8 they are
            // 231 and 204.
            ASSERT_GE(channels[c], 0.05f);
            ASSERT_LE(channels[c], 0.8f);
            const int srgbByte = ExpectedSrgbByte(channels[c], 0.0, 1.0);
            // Where clamping alone draws it far too dark.
            EXPECT_GE(srgbByte - ComponentByte(channels[c]), 20);
            // The whole frame and both grids must each agree with the formula and with Blender's
            // preview, to within 2 steps.
            for (const unsigned char drawn : {whole[at + c], grid100[at + c], grid200[at2 + c]}) {
                EXPECT_LE(std::abs(drawn - srgbByte), 2) << "component " << c;
                EXPECT_LE(std::abs(drawn - int(preview.at(p.x, p.y, c))), 2) << "component " << c;
            }
        }
    }
}

// A config with one display: an sRGB view from an exponent transform alone (no LUT file), and Raw.
class OcioConfig : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the directory's real name over the X's, so it needs a string it can
        // change. Each test gets a new directory of its own.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zarnith-ocio-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // Takes away the config files the test wrote along with the directory.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is handed to a catalog.
        std::ofstream(path) << text;
        return path;
    }

    std::filesystem::path dir_;
};

// Gamma 2.4 with offset 0.055 is the sRGB curve, which lets its view be compared with the built-in
// one. The order of the views matters: the first is expected as the default. The refusal test
// below cuts out the scene_linear line by its exact text and length of 23 characters, so a change
// to that line must be made there too.
const char* const SrgbAndRawConfig = R"(ocio_profile_version: 2
roles:
  default: linear
  scene_linear: linear
displays:
  Monitor:
    - !<View> {name: sRGB, colorspace: srgb_display}
    - !<View> {name: Raw, colorspace: raw}
active_displays: []
active_views: []
colorspaces:
  - !<ColorSpace>
    name: linear
    family: scene
  - !<ColorSpace>
    name: raw
    isdata: true
  - !<ColorSpace>
    name: srgb_display
    from_scene_reference: !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055, direction: inverse}
)";

TEST_F(OcioConfig, ADisplaysViewsGiveTheBuiltInSrgbAndRawBytes) {
    const DisplayCatalog catalog(write("config.ocio", SrgbAndRawConfig));
    const nlohmann::json d = catalog.describe();
    EXPECT_EQ(d["displays"],
              nlohmann::json::parse(R"([{"name": "Monitor", "views": ["sRGB", "Raw"]}])"));
    EXPECT_EQ(d["display"], "Monitor");
    // No view was chosen, so the first one listed for the display is the default.
    EXPECT_EQ(d["view"], "sRGB");
    EXPECT_TRUE(catalog.has("Monitor", "Raw"));
    EXPECT_FALSE(catalog.has("Monitor", "Film"));
    // "sRGB" is here a view of Monitor and not a display; the built-in display of that name is not
    // offered beside a config's own.
    EXPECT_FALSE(catalog.has("sRGB", "sRGB"));

    const std::vector<float> ramp = Ramp();
    for (const double exposure : {0.0, 1.5}) {
        SCOPED_TRACE("exposure " + std::to_string(exposure));
        DisplayChoice film; // the defaults
        film.exposure = exposure;
        // The third field, which asks for raw values directly, stays false, so that these bytes
        // come through the config's Raw view.
        DisplayChoice raw{"Monitor", "Raw", false, exposure, 1.0};
        const auto viaFilm = EncodeGrey(catalog.transform(film), ramp);
        const auto viaRaw = EncodeGrey(catalog.transform(raw), ramp);
        const auto builtIn = EncodeGrey(DisplayTransform::BuiltIn(true, exposure, 1.0, ""), ramp);
        const auto rawBytes = EncodeGrey(DisplayTransform::BuiltIn(false, exposure, 1.0, ""), ramp);
        int worst = 0;
        for (size_t i = 0; i < ramp.size(); ++i) {
            if (!(ramp[i] >= 0.0f)) {
                continue; // below 0 the library's curve need not clamp as the built-in does
            }
            // The sRGB difference is only gathered here and checked once after the loop, while the
            // Raw view must match byte for byte at every value.
            worst = std::max(worst, std::abs(viaFilm[4 * i] - builtIn[4 * i]));
            ASSERT_EQ(viaRaw[4 * i], rawBytes[4 * i]) << ramp[i];
        }
        // One step is allowed because the library works out the curve with its own arithmetic,
        // which can fall on the other side of a half step.
        EXPECT_LE(worst, 1);
    }
    // The choice names the transform: exposure and gamma too.
    EXPECT_NE(catalog.transform({}).key(),
              catalog.transform({"Monitor", "Raw", false, 0, 1}).key());
    // Only the exposure differs from the default choice, and the key must still change.
    EXPECT_NE(catalog.transform({}).key(), catalog.transform({"", "", false, 0.5, 1}).key());
    // Here only the raw field differs, with the display and view left empty as in the default.
    EXPECT_NE(catalog.transform({}).key(), catalog.transform({"", "", true, 0, 1}).key());
}

TEST_F(OcioConfig, ConfigsThatCannotServeAreRefusedInOneLineNamingThem) {
    // Each case pairs a config path with words its message must hold. The first file is never
    // written, the second is not valid YAML, and the third is the good config without its
    // scene_linear role.
    const struct {
        const char* what;
        std::string path;
        const char* says;
    } cases[] = {
        {"no such file", (dir_ / "missing.ocio").string(), "cannot read"},
        {"not a config", write("garbage.ocio", "ocio_profile_version: [\n{{{\n"), "cannot read"},
        {"no scene_linear role",
         write(
             "no-role.ocio",
             std::string(SrgbAndRawConfig)
                 .replace(std::string(SrgbAndRawConfig).find("  scene_linear: linear\n"), 23, "")),
         "no scene_linear role"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The refusal has to come from the constructor, so reaching the next line is a
            // failure. Only a ProgramError is caught; another type of exception would fail the
            // test.
            DisplayCatalog catalog(c.path);
            ADD_FAILURE() << "accepted";
        } catch (const ProgramError& e) {
            const std::string message = e.what();
            // The message must name the file and the reason and hold no line break, even where the
            // cause is a parser's error.
            EXPECT_NE(message.find(c.path), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(DisplayCatalog, WithoutAConfigTheBuiltInSrgbIsTheOneDisplay) {
    // An empty path stands for no config, and describe() then gives null for it.
    const DisplayCatalog catalog("");
    const nlohmann::json d = catalog.describe();
    EXPECT_TRUE(d["config"].is_null());
    EXPECT_EQ(d["displays"], nlohmann::json::parse(R"([{"name": "sRGB", "views": ["sRGB"]}])"));
    // An empty choice falls back to the built-in sRGB, with the same reference bytes as above;
    // bytes[4] is the first component of the second value.
    const auto bytes = EncodeGrey(catalog.transform({}), {0.18f, 0.5f});
    EXPECT_EQ(bytes[0], 118);
    EXPECT_EQ(bytes[4], 188);
    // With the raw field set the curve is left out: 0.5 is 127.5 of 255 and rounds up to 128, not
    // the 188 of sRGB.
    EXPECT_EQ(EncodeGrey(catalog.transform({"", "", true, 0.0, 1.0}), {0.5f})[0], 128);
}

} // namespace
