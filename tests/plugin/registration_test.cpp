// Registration through PluginDataEntryFunction.
#include <vector>

#include "refhost/registration.h"
#include "support/test_support.h"

namespace {

// Calls the plug-in's registration entry with a recording callback and checks what reaches it.
// Record copies one callback's arguments into the Recorder that the context pointer leads to and
// returns that recorder's answer, so a test sets the answer before the call and reads the calls
// afterwards. The last test goes through refhost::RegisterPlugin instead and checks that the entry
// point named there is found in the library.
struct Call {
    void* context;
    std::string nameKey, matchName, categoryKey, entryPoint;
    uint32_t kind;
    int32_t a7, a8, info;
};

struct Recorder {
    std::vector<Call> calls;
    HostErr answer = 0;
};

HostErr Record(void* context, const char* nameKey, const char* matchName, const char* categoryKey,
               const char* entryPointName, uint32_t kind, int32_t a7, int32_t a8, int32_t info) {
    auto* r = static_cast<Recorder*>(context);
    // The strings are copied, so the checks do not depend on the plug-in's pointers staying valid
    // after the callback.
    r->calls.push_back(
        Call{context, nameKey, matchName, categoryKey, entryPointName, kind, a7, a8, info});
    return r->answer;
}

TEST(Registration, CallbackSeesTheOneEffect) {
    ASSERT_TRUE(zarnith_test::Plugin().ok()) << zarnith_test::Plugin().error();
    Recorder r;
    EXPECT_EQ(zarnith_test::Plugin().dataEntry()(&r, Record), 0);
    ASSERT_EQ(r.calls.size(), 1u);
    const Call& c = r.calls[0];
    EXPECT_EQ(c.context, &r);
    EXPECT_EQ(c.nameKey, "$$$/QZ/Effect/Name/Zarnith=Zarnith");
    EXPECT_EQ(c.matchName, "VRKO ZARNITH");
    EXPECT_EQ(c.categoryKey, "$$$/Pennox/FiltersAndEffects/Category/3DChannel=3D Channel");
    EXPECT_EQ(c.entryPoint, "EffectMainExtra");
    EXPECT_EQ(c.kind, 0x65464B54u);
    EXPECT_EQ(c.a7, 13);
    EXPECT_EQ(c.a8, 26);
    EXPECT_EQ(c.info, 1);
    for (const std::string& s : {c.nameKey, c.matchName, c.categoryKey, c.entryPoint}) {
        EXPECT_EQ(s.find("Plug-Ins/Effects"), std::string::npos);
        EXPECT_FALSE(s.empty());
    }
}

TEST(Registration, CallbackCodeIsTheResultAndRepeatedCallsAreIndependent) {
    // The 0 and -1 after the first 5 would expose a code kept from an earlier call; the new
    // recorder each round shows one callback per call.
    for (const HostErr answer : {5, 0, -1, 5}) {
        Recorder r;
        r.answer = answer;
        EXPECT_EQ(zarnith_test::Plugin().dataEntry()(&r, Record), answer);
        EXPECT_EQ(r.calls.size(), 1u);
    }
}

TEST(Registration, EntryPointNamedByRegistrationIsExported) {
    const refhost::RegistrationResult reg =
        refhost::RegisterPlugin(zarnith_test::Plugin().dataEntry());
    ASSERT_EQ(reg.result, 0);
    ASSERT_EQ(reg.effects.size(), 1u);
    EXPECT_EQ(reg.effects[0].entryPointName, EffectMainSymbol);
    EXPECT_NE(zarnith_test::Plugin().effectMain(), nullptr);
}

} // namespace
