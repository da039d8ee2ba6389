// The host's store of the effect's parameters: declarations taken at parameter setup, current
// values presented in the parameter array and through check-outs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/params.h"

namespace refhost {

// One declared control, as the host keeps it.
struct ParamDeclaration {
    ParamRecord record; // the declaration as the effect handed it (pointers not followed)
    std::string name;   // the name field, read up to its 32 bytes
    std::vector<std::string> choices; // a choice list's entries, split on "|"
    std::string label;                // a checkbox's label
};

class ParamStore {
public:
    // The number of places in the parameter array; index 0 is the input layer.
    static constexpr int Capacity = 16;

    ParamStore();

    // addParam: the declaration takes place `index`, or the next place when index is -1.
    HostErr add(int32_t index, const ParamRecord& def);
    HostErr registerUi(const UiRegistration& ui);

    // checkoutParam / checkinParam: a copy of the value at `index`.
    HostErr checkout(int32_t index, ParamRecord* param);
    HostErr checkin(ParamRecord* param);

    const std::vector<ParamDeclaration>& declarations() const { return declarations_; }
    const ParamDeclaration* find(int32_t index) const;
    const std::optional<UiRegistration>& ui() const { return ui_; }

    // Current values. Index 0 is the layer; the others are the declared controls in order.
    ParamRecord& value(int32_t index) { return values_.at(size_t(index)); }
    const ParamRecord& value(int32_t index) const { return values_.at(size_t(index)); }
    void setInt(int32_t index, int32_t v);  // slider value, choice number or checkbox
    void setFloat(int32_t index, double v); // floating-point slider
    // The parameter array the host passes with every command.
    ParamRecord** array() { return pointers_.data(); }

    int checkouts() const { return checkouts_; }
    int checkins() const { return checkins_; }

private:
    std::vector<ParamDeclaration> declarations_;
    std::optional<UiRegistration> ui_;
    std::array<ParamRecord, Capacity> values_{};
    std::array<ParamRecord*, Capacity> pointers_{};
    int checkouts_ = 0;
    int checkins_ = 0;
};

// The name a user reads beside a control: its declared name, or, for a control named by a blank
// (a checkbox), the label shown beside it. The host finds controls by it, and shows them by it.
std::string VisibleName(const ParamDeclaration& declaration);

// The declared type's name as a user would say it ("choice list", "integer slider", ...).
const char* ParamTypeName(int32_t type);

} // namespace refhost
