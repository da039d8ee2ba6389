// Translations the host supplies are never used as a printf format: a text that carries numbers
// (the about text's version, the info panel's coordinates and the ID found) gets them in place of
// its integer conversions ("%d", "%ld") and "%" in place of "%%"; every other conversion, and one
// beyond the numbers the text carries, is shown as written.
#include <string>

#include "refhost/channel_store.h"
#include "support/effect_controls.h"
#include "support/test_support.h"

namespace {

struct HostileTranslation {
    const char* name;
    int32_t index; // STR_ABOUT 0, STR_LAYER_COORDINATES 10, STR_OBJECT_ID 15, STR_OBJECT_ID_NA 16
    std::string text;
    std::string shown;
};

const HostileTranslation kHostile[] = {
    {"about_string_and_count", 0, "v%ld.%ld %s%s%n", "v1.5 %s%s%n"},
    {"about_space_flag", 0, "100% s v%ld.%ld", "100% s v1.5"},
    {"about_a_third_number", 0, "%ld.%ld.%ld", "1.5.%ld"},
    {"about_percent_sign", 0, "50%% v%ld%%", "50% v1%"},
    {"about_int_conversion", 0, "%d/%ld", "1/5"},
    {"about_lone_percent_at_end", 0, "v%ld %", "v1 %"},
    {"about_length_without_conversion", 0, "v%ld %l", "v1 %l"},
    {"coordinates_string_and_count", 10, "%s %d %n %d", "%s 2 %n 3"},
    {"coordinates_width_and_flags", 10, "%5d,%-d %d %d %d", "%5d,%-d 2 3 %d"},
    {"coordinates_positional", 10, "%1$d %2$d", "%1$d %2$d"},
    {"coordinates_other_types", 10, "%p%x%f%c %d", "%p%x%f%c 2"},
    {"found_string", 15, "%s = %d", "%s = 7"},
    {"found_star_width", 15, "%d %d %*d", "7 %d %*d"},
    {"found_percent_space", 15, "100% %d", "100% 7"},
    {"not_available_conversions", 16, "%s %n %d %%", "%s %n %d %%"},
};

TEST(HostileTranslations, ShowTheirNumbersAndEveryOtherConversionAsWritten) {
    for (const HostileTranslation& c : kHostile) {
        SCOPED_TRACE(c.name);
        refhost::Host host(zarnith_test::Plugin());
        ASSERT_EQ(host.start(), 0);
        refhost::Channel ids = refhost::MakeChannel(ChannelTypeObjectId, DataTypeU16, 4, 4);
        refhost::SetSample(ids, 2, 3, 7);
        host.channels.add(ids);
        zarnith_test::OverrideText(host, c.index, c.text);
        switch (c.index) {
        case 0:
            ASSERT_EQ(host.send(CmdAbout), 0);
            EXPECT_EQ(host.message(), c.shown);
            EXPECT_FALSE(host.errorShown());
            break;
        case 16:
            ASSERT_EQ(host.click(30, 30, WindowKindLayer), 0);
            EXPECT_EQ(host.events.infoLine2, c.shown);
            break;
        default:
            ASSERT_EQ(host.click(2, 3, WindowKindLayer), 0);
            EXPECT_EQ(c.index == 10 ? host.events.infoLine1 : host.events.infoLine2, c.shown);
            EXPECT_EQ(host.params.value(effect_controls::IdSelection).u.slider.value, 7);
            break;
        }
        EXPECT_EQ(host.imbalance(), "");
    }
}

} // namespace
