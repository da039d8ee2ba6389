#include "zarnith/click_event.h"

#include <span>

#include "zarnith/channel_sample.h"
#include "zarnith/downsample.h"
#include "zarnith/error_reporting.h"
#include "zarnith/host_suite.h"
#include "zarnith/id_channel_kind.h"
#include "zarnith/number_text.h"
#include "zarnith/param_index.h"
#include "zarnith/string_table.h"
#include "zarnith/text_fit.h"

namespace zarnith {
namespace {

// Reads the first value of sample (c, r) as an ID of the kind's sample type; false when the chunk
// has no such sample.
bool ReadId(const IdChannelKind& kind, const ChannelChunk& chunk, int32_t c, int32_t r,
            int32_t* id) {
    return WithIdSampleType(kind, [&](auto sample) {
        if (!ReadSample(chunk, c, r, &sample)) {
            return false;
        }
        *id = int32_t(sample);
        return true;
    });
}

using InfoLine = char[InfoLineSize];

// A text of the table into an info-panel line, with its numbers put in (never used as a format),
// cut at the last whole character within 127 bytes when a localised text would not fit.
void ShowNumbers(const HostInput* in, InfoLine& line, StringIndex index,
                 std::span<const int32_t> numbers) {
    PutNumbers(line, sizeof(InfoLine), GetText(in, index), numbers);
}

void ShowText(const HostInput* in, InfoLine& line, StringIndex index) {
    CopyFitted(line, sizeof(InfoLine), GetText(in, index));
}

// The largest whole pixel coordinate (either sign) that a click point or a converted point holds.
constexpr int32_t LargestPointPixel = 32767;

// The whole window pixels a click can carry: those whose 16.16 form lies strictly inside the 32-bit
// range. (Beyond them the shift below would wrap the point onto another pixel.)
bool FitsPoint(int32_t pixel) {
    return pixel >= -LargestPointPixel && pixel <= LargestPointPixel;
}

// A whole pixel coordinate as 16.16 fixed point; the pixel fits (FitsPoint).
int32_t ToFixed(int32_t v) {
    return int32_t(uint32_t(v) << 16);
}

// A converted 16.16 coordinate that holds a point: the two ends of the 32-bit range are what a
// host's conversion leaves for a result that does not fit (it saturates), so they hold none.
bool HoldsPoint(int32_t fixed) {
    return fixed > INT32_MIN && fixed < INT32_MAX;
}

// The whole part of a 16.16 coordinate, rounded toward negative infinity (-32768 to 32767).
int32_t ToLayerPixel(int32_t fixed) {
    return fixed >> 16;
}

// The layer pixel of the click: window pixels to the shown image, and in the compositing window on
// to the layer at this time. The conversions' codes are not looked at: the point is used as they
// left it. False when the click point or the converted point does not fit 16.16: such a click never
// becomes another pixel.
bool FindLayerPixel(const HostInput* in, HostEvent* event, bool inComposition,
                    int32_t (&layer)[2]) {
    const HostPoint at = event->click.clickPoint;
    if (!FitsPoint(at.x) || !FitsPoint(at.y)) {
        return false;
    }
    Point16x16 point = {ToFixed(at.x), ToFixed(at.y)};
    event->windowToImage(event->callbackRef, event->context, &point);
    if (inComposition) {
        event->compositionToLayer(event->callbackRef, event->context, in->currentTime,
                                  in->timeScale, &point);
    }
    if (!HoldsPoint(point.x) || !HoldsPoint(point.y)) {
        return false;
    }
    layer[0] = ToLayerPixel(point.x);
    layer[1] = ToLayerPixel(point.y);
    return true;
}

// A layer coordinate at the frame's downsampling: the factor num / den times the coordinate,
// truncated toward zero. A value that is not finite or does not fit 32 bits becomes the smallest
// 32-bit integer, which lies outside every chunk. The channel is addressed directly: no origin.
int32_t ToChannelPixel(int32_t layer, HostRational factor) {
    // A zero denominator gives an infinite or NaN factor, and so a product that is not finite.
    const double scaled = DownsampleFactor<double>(factor) * double(layer);
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) {
        return INT32_MIN;
    }
    return int32_t(scaled);
}

// The click's value becomes ID Selection's, flagged so that the host stores it and redraws.
void StoreId(HostOutput* out, ParamRecord& idSelection, int32_t id) {
    if (id == idSelection.u.slider.value) {
        return;
    }
    idSelection.u.slider.value = id;
    idSelection.changeFlags = ParamChangedValue;
    if (out != nullptr) {
        out->outFlags = OutFlagsParamChangedByClick;
    }
}

// With the channel suite held: finds the kind's channel, reads the ID at (c, r) and composes line
// 2. Every chunk checked out is checked back in.
HostErr ReadChannel(const HostInput* in, HostOutput* out, const ChannelSuite1& suite,
                    const IdChannelKind& kind, int32_t c, int32_t r, ParamRecord& idSelection,
                    InfoLine& line2) {
    uint8_t found = 0;
    ChannelRef ref{};
    ChannelDesc desc{};
    if (const HostErr err =
            suite.FindChannelByType(in->effectRef, INPUT, kind.channelType, &found, &ref, &desc)) {
        return err;
    }
    if (found == 0) {
        ShowText(in, line2, kind.notAvailableText);
        return ErrNone;
    }
    ChannelChunk chunk{};
    if (const HostErr err =
            suite.CheckoutChannel(in->effectRef, &ref, in->currentTime, in->timeStep, in->timeScale,
                                  desc.dataType, &chunk)) {
        return err; // no chunk was delivered
    }
    // A channel described with another data type than the kind's holds no ID of that kind.
    int32_t id = 0;
    if (desc.dataType == kind.dataType && ReadId(kind, chunk, c, r, &id)) {
        const int32_t number[] = {id};
        ShowNumbers(in, line2, kind.foundText, number);
        StoreId(out, idSelection, id);
    } else {
        ShowText(in, line2, kind.notAvailableText);
    }
    return suite.CheckinChannel(in->effectRef, &ref, &chunk);
}

// Acquires the channel suite, reads the ID and releases the suite; the first failure wins.
HostErr PickFromChannel(const HostInput* in, HostOutput* out, const IdChannelKind& kind, int32_t c,
                        int32_t r, ParamRecord& idSelection, InfoLine& line2) {
    const ChannelSuite1* suite = nullptr;
    if (const HostErr err = AcquireHostSuite(in, out, HostSuiteTexts, ChannelSuiteName,
                                             ChannelSuiteVersion1, &suite)) {
        return err;
    }
    const HostErr result = ReadChannel(in, out, *suite, kind, c, r, idSelection, line2);
    const HostErr released =
        ReleaseHostSuite(in, out, HostSuiteTexts, ChannelSuiteName, ChannelSuiteVersion1);
    return result != ErrNone ? result : released;
}

// Shows the two lines in the host's info panel; the first failure wins.
HostErr ShowInfo(const HostInput* in, HostOutput* out, const InfoLine& line1,
                 const InfoLine& line2) {
    const AdvAppSuite1* app = nullptr;
    if (const HostErr err =
            AcquireHostSuite(in, out, HostSuiteTexts, AdvAppSuiteName, AdvAppSuiteVersion1, &app)) {
        return err;
    }
    const HostErr drawn = app->InfoDrawText(line1, line2);
    const HostErr released =
        ReleaseHostSuite(in, out, HostSuiteTexts, AdvAppSuiteName, AdvAppSuiteVersion1);
    return drawn != ErrNone ? drawn : released;
}

// What every click that reaches PickIdAtPoint leaves in the event, whatever happened.
void FinishClick(HostEvent* event, const ParamRecord& idSelection) {
    event->handled = idSelection.changeFlags == ParamChangedValue ? 1 : 0;
    event->click.clickFlag = 0;
    for (uint64_t& word : event->click.clickState) {
        word = 0;
    }
}

} // namespace

HostErr OnEvent(HostInput* in, HostOutput* out, ParamRecord** params, EffectWorld* output,
                HostEvent* event) {
    if (event == nullptr) {
        return ReportMissingRecord(in, out, "HostEvent record");
    }
    if (event->eventType != EventClick) {
        return ErrNone;
    }
    // A click needs its window's context, to tell whether it picks at all, and then the controls it
    // reads and writes: a click in a window that is not picked in reads no parameter.
    if (event->context == nullptr || *event->context == nullptr) {
        return ReportMissingRecord(in, out, "window context");
    }
    if ((*event->context)->windowKind > WindowKindLayer) {
        return ErrNone;
    }
    if (params == nullptr || params[AUX_CHANNEL] == nullptr || params[ID_SELECTION] == nullptr) {
        return ReportMissingRecord(in, out, "parameter array");
    }
    // Both info-panel lines are texts of the table.
    if (in->getString == nullptr) {
        return ReportMissingRecord(in, out, "getString callback");
    }
    // A failed pick has reported what the user must see; the host hears success either way.
    PickIdAtPoint(in, out, params, output, event);
    return ErrNone;
}

HostErr PickIdAtPoint(HostInput* in, HostOutput* out, ParamRecord** params, EffectWorld* /*output*/,
                      HostEvent* event) {
    const IdChannelKind& kind = IdChannelKindOf(params[AUX_CHANNEL]->u.popup.value);
    ParamRecord& idSelection = *params[ID_SELECTION];

    // A conversion that the click's window needs and the host left out: no point can be found, so
    // nothing is picked or shown (a layer-window click needs no compositionToLayer).
    const bool inComposition = (*event->context)->windowKind == WindowKindComposition;
    const char* missing = event->windowToImage == nullptr ? "windowToImage callback"
                          : inComposition && event->compositionToLayer == nullptr
                              ? "compositionToLayer callback"
                              : nullptr;
    if (missing != nullptr) {
        const HostErr result = ReportMissingRecord(in, out, missing);
        FinishClick(event, idSelection);
        return result;
    }

    InfoLine line1 = {};
    InfoLine line2 = {};
    // A click that does not fit 16.16 shows no coordinates and reads no ID: its channel coordinates
    // lie outside every chunk.
    int32_t channelX = INT32_MIN;
    int32_t channelY = INT32_MIN;
    int32_t layer[2] = {};
    if (FindLayerPixel(in, event, inComposition, layer)) {
        ShowNumbers(in, line1, STR_LAYER_COORDINATES, layer);
        channelX = ToChannelPixel(layer[0], in->downsampleX);
        channelY = ToChannelPixel(layer[1], in->downsampleY);
    }

    HostErr result = PickFromChannel(in, out, kind, channelX, channelY, idSelection, line2);
    if (result == ErrNone) {
        result = ShowInfo(in, out, line1, line2);
    }
    FinishClick(event, idSelection);
    return result;
}

} // namespace zarnith
