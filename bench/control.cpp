// The per-frame costs of this side of the link: a repeated stick frame must cost next to
// nothing, and a control packet must be dispatched well inside one 240 Hz tick.
#include <benchmark/benchmark.h>

#include <memory>

#include "input/virtual_pad.h"
#include "live/device_info.h"
#include "live/pointer_look.h"

namespace nivlet {
namespace {

class NullDevice final : public HidDevice {
  public:
    bool sendReport(ByteView) override { return true; }
};

HidDeviceFactory nullFactory() {
    return [](const HidDeviceProperties&) { return std::make_unique<NullDevice>(); };
}

void RepeatedSticks(benchmark::State& state) {
    VirtualPad pad(nullFactory());
    pad.setSticks({1000, -1000, 0, 0});
    pad.send();
    for (auto _ : state) {
        pad.setSticks({1000, -1000, 0, 0});
        pad.send();
    }
}
BENCHMARK(RepeatedSticks);

void ChangingSticks(benchmark::State& state) {
    VirtualPad pad(nullFactory());
    std::int16_t x = 0;
    for (auto _ : state) {
        pad.setSticks({++x, 0, 0, 0});
        pad.send();
    }
}
BENCHMARK(ChangingSticks);

void DecodeDeviceInfo(benchmark::State& state) {
    const std::string json =
        R"({"model":"Watch7,10","os":"11.1","battery":72,"charging":true,"name":"Kim"})";
    for (auto _ : state) benchmark::DoNotOptimize(DeviceInfo::decode(json));
}
BENCHMARK(DecodeDeviceInfo);

void DecodePointerLook(benchmark::State& state) {
    const std::string json = R"({"on":true,"style":"halo","size":5,"color":"00FF00","fade":true})";
    for (auto _ : state) benchmark::DoNotOptimize(PointerLook::decode(json));
}
BENCHMARK(DecodePointerLook);

}  // namespace
}  // namespace nivlet

BENCHMARK_MAIN();
