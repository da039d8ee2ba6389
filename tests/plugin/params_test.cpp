// Parameter setup: the five controls, the click interface, and what the host makes of them.
#include <sstream>
#include <string>
#include <vector>

#include "refhost/controls_description.h"
#include "support/effect_controls.h"
#include "support/test_support.h"

namespace {

constexpr int32_t Unchanged = 77; // numParams before the command

// Every addParam and registerUi call, in order, as the host saw it.
struct SetupCall {
    std::string callback;
    int32_t index = 0;
};
std::vector<SetupCall> gCalls;
decltype(HostInput::addParam) gRealAddParam = nullptr;
decltype(HostInput::registerUi) gRealRegisterUi = nullptr;

HostErr RecordingAddParam(HostEffectRef ref, int32_t index, const ParamRecord* def) {
    gCalls.push_back({"addParam", index});
    return gRealAddParam(ref, index, def);
}

HostErr RecordingRegisterUi(HostEffectRef ref, const UiRegistration* ui) {
    gCalls.push_back({"registerUi", 0});
    return gRealRegisterUi(ref, ui);
}

class ParamsTest : public zarnith_test::HostTest {
protected:
    void SetUp() override {
        zarnith_test::HostTest::SetUp();
        ASSERT_EQ(host().globalSetup(), 0);
        gCalls.clear();
        gRealAddParam = host().in.addParam;
        gRealRegisterUi = host().in.registerUi;
        host().in.addParam = RecordingAddParam;
        host().in.registerUi = RecordingRegisterUi;
        host().out.numParams = Unchanged;
    }
    const refhost::ParamDeclaration& decl(int32_t index) { return *host().params.find(index); }
    const char* text(int32_t index) { return host().strings.get(host().strings.token(), index); }
};

TEST_F(ParamsTest, FiveControlsInIndexOrderThenTheClickInterface) {
    ASSERT_EQ(host().paramsSetup(), 0);
    const std::vector<std::string> expected = {"addParam", "addParam", "addParam",
                                               "addParam", "addParam", "registerUi"};
    ASSERT_EQ(gCalls.size(), expected.size());
    for (size_t i = 0; i < gCalls.size(); ++i) {
        EXPECT_EQ(gCalls[i].callback, expected[i]) << i;
        if (gCalls[i].callback == "addParam") {
            EXPECT_EQ(gCalls[i].index, -1) << "call " << i << " names a place";
        }
    }
    EXPECT_EQ(host().out.numParams, 6);
    EXPECT_FALSE(host().errorShown());

    struct Expected {
        int32_t type;
        const char* name;
        int32_t flags;
    };
    const Expected controls[] = {
        {ParamTypePopup, "Aux. Channel", 0x42},
        {ParamTypeSlider, "ID Selection", 0},
        {ParamTypeFloatSlider, "Feather", 0},
        {ParamTypeCheckbox, " ", 0},
        {ParamTypeCheckbox, " ", 0},
    };
    ASSERT_EQ(host().params.declarations().size(), 5u);
    for (int32_t index = 1; index <= 5; ++index) {
        const Expected& e = controls[index - 1];
        SCOPED_TRACE(index);
        EXPECT_EQ(decl(index).record.id, index);
        EXPECT_EQ(decl(index).record.type, e.type);
        EXPECT_EQ(decl(index).name, e.name);
        EXPECT_EQ(decl(index).record.flags, e.flags);
    }

    const UiRegistration& ui = *host().params.ui();
    const uint32_t words[10] = {0, 3, 0, 0, 0, 100, 100, 0, 0, 0};
    EXPECT_EQ(zarnith_test::Bytes(ui),
              std::string(reinterpret_cast<const char*>(words), sizeof words));
}

TEST_F(ParamsTest, ValueFieldsFollowEachKind) {
    ASSERT_EQ(host().paramsSetup(), 0);

    // The choice list starts on its second entry; its text is the localised string itself.
    const PopupDef& popup = decl(effect_controls::AuxChannel).record.u.popup;
    EXPECT_EQ(popup.value, 2);
    EXPECT_EQ(popup.numChoices, 2);
    EXPECT_EQ(popup.defaultChoice, 2);
    EXPECT_EQ(popup.choices, text(2));
    EXPECT_EQ(decl(effect_controls::AuxChannel).choices,
              (std::vector<std::string>{"Material ID", "Object ID"}));

    // The ID slider offers 0 to 50 but accepts up to 32000; its text fields stay empty.
    const SliderDef& slider = decl(effect_controls::IdSelection).record.u.slider;
    EXPECT_EQ(slider.value, 0);
    EXPECT_EQ(slider.validMin, 0);
    EXPECT_EQ(slider.validMax, 32000);
    EXPECT_EQ(slider.sliderMin, 0);
    EXPECT_EQ(slider.sliderMax, 50);
    EXPECT_EQ(slider.defaultValue, 0);
    EXPECT_EQ(std::string(slider.valueText, sizeof slider.valueText), std::string(32, '\0'));
    EXPECT_EQ(std::string(slider.unitText, sizeof slider.unitText), std::string(32, '\0'));

    // The feather slider offers 0 to 10 with two decimals but accepts up to 32000.
    const FloatSliderDef& feather = decl(effect_controls::Feather).record.u.floatSlider;
    EXPECT_EQ(feather.value, 0.0);
    EXPECT_EQ(feather.reserved, 0.0);
    EXPECT_EQ(std::string(feather.unitText, sizeof feather.unitText), std::string(32, '\0'));
    EXPECT_EQ(feather.validMin, 0.0f);
    EXPECT_EQ(feather.validMax, 32000.0f);
    EXPECT_EQ(feather.sliderMin, 0.0f);
    EXPECT_EQ(feather.sliderMax, 10.0f);
    EXPECT_EQ(feather.defaultValue, 0.0f);
    EXPECT_EQ(feather.precision, 2);

    // Both checkboxes are named by one blank, start off, and carry their label beside the box.
    const struct {
        int32_t index;
        int32_t labelText;
        const char* label;
    } boxes[] = {{4, 4, "Invert"}, {5, 14, "Use Coverage"}};
    for (const auto& box : boxes) {
        const CheckboxDef& c = decl(box.index).record.u.checkbox;
        EXPECT_EQ(c.value, 0) << box.index;
        EXPECT_EQ(c.defaultValue, 0) << box.index;
        EXPECT_EQ(c.label, text(box.labelText)) << box.index;
        EXPECT_EQ(decl(box.index).label, box.label);
    }
}

// The host presents the declared defaults in the parameter array of later commands.
TEST_F(ParamsTest, ParameterArrayStartsAtTheDefaults) {
    ASSERT_EQ(host().paramsSetup(), 0);
    ParamRecord** array = host().params.array();
    EXPECT_EQ(array[1]->u.popup.value, 2);
    EXPECT_EQ(array[2]->u.slider.value, 0);
    EXPECT_EQ(array[3]->u.floatSlider.value, 0.0);
    EXPECT_EQ(array[4]->u.checkbox.value, 0);
    EXPECT_EQ(array[5]->u.checkbox.value, 0);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(array[i]->changeFlags, 0) << i;
    }
}

TEST_F(ParamsTest, FailuresStopSetupAndPassTheCodeThrough) {
    const struct {
        const char* callback;
        int nth;
        size_t addParams;    // addParam calls the host saw
        int registerUiCalls; // registerUi calls the host saw
        int32_t numParams;   // afterwards
    } cases[] = {
        {"addParam", 1, 1, 0, Unchanged},
        {"addParam", 3, 3, 0, Unchanged},
        {"addParam", 5, 5, 0, Unchanged},
        {"registerUi", 1, 5, 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.callback) + " #" + std::to_string(c.nth));
        ResetHost();
        host().faults.failAt(c.callback, c.nth, 91);
        const std::string before = host().message();
        EXPECT_EQ(host().paramsSetup(), 91);
        EXPECT_EQ(host().faults.calls("addParam"), int(c.addParams));
        EXPECT_EQ(host().faults.calls("registerUi"), c.registerUiCalls);
        EXPECT_EQ(host().out.numParams, c.numParams);
        // The code alone goes back: no message, no error flag.
        EXPECT_FALSE(host().errorShown());
        EXPECT_EQ(host().message(), before);
    }
}

// The host's string copy writes all of its source, but the name field holds 31 characters: a long
// translation is cut to fit, and the fields after the name stay intact.
TEST_F(ParamsTest, LongLocalisedNamesAreCutToTheNameField) {
    const std::string exact(31, 'n');
    const std::string longName = "Hilfskanal fuer Material und Objekt-IDs (lang)";
    zarnith_test::OverrideText(host(), 1, longName);
    zarnith_test::OverrideText(host(), 3, exact);
    ASSERT_EQ(host().paramsSetup(), 0);
    EXPECT_EQ(decl(effect_controls::AuxChannel).name, longName.substr(0, 31));
    EXPECT_EQ(decl(effect_controls::AuxChannel).record.name[31], '\0');
    EXPECT_EQ(decl(effect_controls::AuxChannel).record.flags, 0x42);
    EXPECT_EQ(decl(effect_controls::AuxChannel).record.u.popup.numChoices, 2);
    EXPECT_EQ(decl(effect_controls::AuxChannel).choices,
              (std::vector<std::string>{"Material ID", "Object ID"}));
    EXPECT_EQ(decl(effect_controls::IdSelection).name, exact);
    EXPECT_EQ(decl(effect_controls::IdSelection).record.u.slider.validMax, 32000);
}

// What `zarnith-host info` shows a user: every control by its visible name, with its kind,
// default, ranges and choices.
class ParamsInfo : public zarnith_test::HostTest {};

TEST_F(ParamsInfo, InfoListsTheControlsAsAUserSeesThem) {
    StartEffect();
    const std::string text = refhost::DescribeControls(host());
    const char* lines[] = {
        "1. \"Aux. Channel\", choice list, default \"Object ID\" (2), choices \"Material ID\", "
        "\"Object ID\"\n",
        "2. \"ID Selection\", integer slider, default 0, slider 0 to 50, valid 0 to 32000\n",
        "3. \"Feather\", floating-point slider, default 0.00, slider 0.00 to 10.00, valid 0.00 to "
        "32000.00\n",
        "4. \"Invert\", checkbox, default off\n",
        "5. \"Use Coverage\", checkbox, default off\n",
        "Clicks from: compositing window, layer window\n",
    };
    for (const char* line : lines) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }
}

} // namespace
