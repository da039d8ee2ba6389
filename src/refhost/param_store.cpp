/*
 * Keeps the effect's controls twice: as declarations in the order they were added, and as a fixed
 * array of current values where place 0 is the layer and declaration i stands at place i + 1. add
 * extends both together, which keeps them aligned; setInt, setFloat and checkout then work on the
 * values and leave the declarations as they were.
 */
#include "refhost/param_store.h"

#include <cstring>

#include "host/host_types.h"

namespace refhost {
namespace {

// strnlen stops at size, so a field filled to its last byte with no terminator is not read past;
// null gives an empty string.
std::string BoundedText(const char* text, size_t size) {
    if (text == nullptr) {
        return {};
    }
    return std::string(text, strnlen(text, size));
}

// Empty entries are kept so that positions match the text: "A||B" gives three entries, an empty
// text gives one empty entry, and null gives none.
std::vector<std::string> SplitChoices(const char* text) {
    std::vector<std::string> out;
    if (text == nullptr) {
        return out;
    }
    std::string current;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '|') {
            out.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    out.push_back(current);
    return out;
}

bool KnownType(int32_t type) {
    return type == ParamTypeSlider || type == ParamTypeCheckbox || type == ParamTypePopup ||
           type == ParamTypeFloatSlider;
}

} // namespace

ParamStore::ParamStore() {
    // The pointers refer to this object's own values_, whose elements stay put, so array() shows
    // later changes without being rebuilt.
    for (size_t i = 0; i < values_.size(); ++i) {
        pointers_[i] = &values_[i];
    }
    values_[0].type = ParamTypeLayer;
}

HostErr ParamStore::add(int32_t index, const ParamRecord& def) {
    // With two declarations, -1 becomes place 3, and 3 is also the one explicit index accepted, so
    // there are no gaps and no redeclarations.
    const int32_t place = index == -1 ? int32_t(declarations_.size()) + 1 : index;
    if (place <= 0 || place >= Capacity || place != int32_t(declarations_.size()) + 1) {
        return HostErrInvalidIndex;
    }
    if (!KnownType(def.type)) {
        return HostErrUnrecognizedParamType;
    }
    ParamDeclaration decl;
    decl.record = def;
    decl.name = BoundedText(def.name, sizeof(def.name));
    if (def.type == ParamTypePopup) {
        decl.choices = SplitChoices(def.u.popup.choices);
    } else if (def.type == ParamTypeCheckbox) {
        decl.label = BoundedText(def.u.checkbox.label, 1024);
    }
    declarations_.push_back(decl);
    // The value starts as the default; the id word becomes the change-flags word.
    ParamRecord& v = values_[size_t(place)];
    v = def;
    v.changeFlags = 0;
    switch (def.type) {
    case ParamTypePopup:
        v.u.popup.value = def.u.popup.defaultChoice;
        break;
    case ParamTypeSlider:
        v.u.slider.value = def.u.slider.defaultValue;
        break;
    case ParamTypeFloatSlider:
        v.u.floatSlider.value = def.u.floatSlider.defaultValue;
        break;
    case ParamTypeCheckbox:
        v.u.checkbox.value = def.u.checkbox.defaultValue;
        break;
    default:
        break;
    }
    return ErrNone;
}

HostErr ParamStore::registerUi(const UiRegistration& ui) {
    ui_ = ui;
    return ErrNone;
}

HostErr ParamStore::checkout(int32_t index, ParamRecord* param) {
    if (param == nullptr || index < 0 || index >= Capacity) {
        return HostErrInvalidIndex;
    }
    ++checkouts_;
    *param = values_[size_t(index)];
    return ErrNone;
}

HostErr ParamStore::checkin(ParamRecord* param) {
    if (param == nullptr) {
        return HostErrBadCallbackParam;
    }
    // checkout handed out a copy, so there is nothing to release or write back; the call is just
    // counted.
    ++checkins_;
    return ErrNone;
}

// Places count from 1 and the vector from 0. The pointer goes into declarations_, so a later add
// may invalidate it.
const ParamDeclaration* ParamStore::find(int32_t index) const {
    if (index <= 0 || size_t(index) > declarations_.size()) {
        return nullptr;
    }
    return &declarations_[size_t(index) - 1];
}

void ParamStore::setInt(int32_t index, int32_t v) {
    // value() throws std::out_of_range outside 0 to 15; a negative index becomes a huge size_t and
    // is caught the same way.
    ParamRecord& p = value(index);
    switch (p.type) {
    case ParamTypePopup:
        p.u.popup.value = v;
        break;
    case ParamTypeCheckbox:
        p.u.checkbox.value = v;
        break;
    case ParamTypeFloatSlider:
        p.u.floatSlider.value = v;
        break;
    default:
        p.u.slider.value = v;
        break;
    }
}

void ParamStore::setFloat(int32_t index, double v) {
    ParamRecord& p = value(index);
    if (p.type == ParamTypeFloatSlider) {
        p.u.floatSlider.value = v;
    } else {
        // The cast drops the fraction: 2.9 sets 2 and -2.9 sets -2.
        setInt(index, int32_t(v));
    }
}

std::string VisibleName(const ParamDeclaration& d) {
    // An empty name counts as blank too, because the search finds no character in it.
    const bool blankName = d.name.find_first_not_of(' ') == std::string::npos;
    return blankName && !d.label.empty() ? d.label : d.name;
}

const char* ParamTypeName(int32_t type) {
    switch (type) {
    case ParamTypeLayer:
        return "layer";
    case ParamTypeSlider:
        return "integer slider";
    case ParamTypeCheckbox:
        return "checkbox";
    case ParamTypePopup:
        return "choice list";
    case ParamTypeFloatSlider:
        return "floating-point slider";
    default:
        return "unknown";
    }
}

} // namespace refhost
