#pragma once
// A link on simulated time: fake clock, recording host, waits, status and the link itself,
// with a scripted port attached on request.
#include "core/status_output.h"
#include "core/timing.h"
#include "link/link.h"
#include "platform/fakes/fake_host.h"
#include "platform/fakes/scripted_port.h"

#include <memory>

namespace tarvo::testing {

struct LinkRig {
    // A new scripted port, attached as COM1; the link owns it.
    ScriptedPort& attach_port() {
        auto p = std::make_unique<ScriptedPort>(clock);
        ScriptedPort& port = *p;
        link.attach_port(std::move(p), 1);
        return port;
    }

    FakeClock clock;
    FakeHost host{clock};
    Timing timing{clock, host};
    StatusOutput status{host};
    Link link{timing, status};
};

}  // namespace tarvo::testing
