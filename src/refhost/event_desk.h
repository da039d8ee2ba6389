// User-interface events: the windows a click can come from, the coordinate conversions, and the
// info panel ("PF QZ Adv App Suite").
#pragma once

namespace refhost {

class Host;

class EventDesk {
public:
    explicit EventDesk(Host& host) : host_(host) {}
    // Installs the event callbacks and suites into the host's records.
    void wire();

private:
    [[maybe_unused]] Host& host_;
};

} // namespace refhost
