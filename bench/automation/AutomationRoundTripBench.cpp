// Round trips of property gets and sets against a running recorder on a private session bus
// and display: the median and the slow tail, beside the bus's own Ping to the same program
// (a call that never reaches the recorder's code), measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "AutomationRig.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double medianUs;
    double p99Us;
};

Figures measure(int count, const std::function<void(int)>& call) {
    std::vector<double> us;
    us.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        call(i);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

}  // namespace

int main() {
    using namespace zentrel::test;
    AutomationRig rig;
    if (!rig.ok()) {
        std::fprintf(stderr, "no private display or session bus\n");
        return 1;
    }
    if (rig.display().run({ZENTREL_BIN_DIR "/Zenli2", "-regonly"}) != 0) return 1;
    QDBusConnection bus = rig.connect("bench");
    std::string error;
    const QString name = createInstance(bus, false, &error);
    if (name.isEmpty()) {
        std::fprintf(stderr, "no recorder: %s\n", error.c_str());
        return 1;
    }
    Recorder recorder(bus, name);
    constexpr int Calls = 10000;
    const Figures ping = measure(Calls, [&](int) {
        bus.call(QDBusMessage::createMethodCall(name, "/Application", "org.freedesktop.DBus.Peer",
                                                "Ping"));
    });
    const Figures get = measure(Calls, [&](int) { recorder.get("StartX"); });
    const Figures set = measure(Calls, [&](int i) {
        recorder.set("StartX", QVariant::fromValue(static_cast<short>(i & 0xff)));
    });
    std::printf("%d calls each          median us   p99 us   median / Ping\n", Calls);
    std::printf("Peer.Ping (bus only)    %8.1f %8.1f   1.00\n", ping.medianUs, ping.p99Us);
    std::printf("Get StartX              %8.1f %8.1f   %.2f\n", get.medianUs, get.p99Us,
                get.medianUs / ping.medianUs);
    std::printf("Set StartX              %8.1f %8.1f   %.2f\n", set.medianUs, set.p99Us,
                set.medianUs / ping.medianUs);
    recorder.call("Release", {}, "org.zentrel.Zenli2.Lifetime");
    return 0;
}
