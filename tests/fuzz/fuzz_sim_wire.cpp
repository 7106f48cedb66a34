// The simulated wall's serial side: frame decoding and what the modules do with each frame.
// Input: pieces of [gap in 0.1 ms][length][bytes], fed as the PC's writes arrive.
#include "fuzz_input.h"
#include "sim_wall.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvo::fuzz::FuzzInput in(data, size);
    tarvo::sim::WallConfig config;
    config.columns = 2;  // two modules: enough for addressing, selection and broadcast
    config.rows = 1;
    tarvo::sim::SimWall wall(config);
    double now = 0.0;
    while (!in.empty()) {
        now += in.u8() * 0.1;
        const auto piece = in.bytes(in.u8());
        (void)wall.receive(piece, now);
    }
    return 0;
}
