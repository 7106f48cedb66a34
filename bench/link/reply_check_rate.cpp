// How often a reply of random bytes is taken as a good read. Every read gets a reply of
// its own length, random from the first byte to the last, on simulated time; the program
// counts the reads that succeed, and for comparison the replies whose last byte happens to
// match the checksum alone. usage: link_reply_check_rate [READS] [SEED]
#include "link_rig.h"

#include <cstdio>
#include <cstdlib>
#include <random>

int main(int argc, char** argv) {
    const long reads = argc > 1 ? std::atol(argv[1]) : 1000000;
    const auto seed = static_cast<unsigned>(argc > 2 ? std::atol(argv[2]) : 1);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);

    tarvo::testing::LinkRig rig;
    tarvo::ScriptedPort& port = rig.attach_port();
    long checksum_only = 0;
    port.responder = [&](tarvo::ScriptedPort& p, const tarvo::Bytes& w, double) {
        if (w.size() != 6 || w[0] != 0x13) return;
        tarvo::Bytes reply(static_cast<std::size_t>(w[5]) + 7);
        for (auto& b : reply) b = static_cast<std::uint8_t>(byte(random));
        int sum = 0;
        for (std::size_t i = 0; i < 6; ++i) sum += w[i];
        for (std::size_t i = 6; i + 1 < reply.size(); ++i) sum += reply[i];
        if ((sum & 255) == reply.back()) ++checksum_only;
        p.deliver_after(3.0, reply);
    };
    long accepted = 0;
    std::int16_t data[4] = {};
    for (long i = 0; i < reads; ++i) {
        const int count = 1 + static_cast<int>(i % 4);
        if (rig.link.read_bytes(3, 4, 1, static_cast<int>(i % 40), count, data, 0, 1) == 0) ++accepted;
    }
    std::printf("reads %ld  accepted %ld  (checksum alone would pass %ld, %.5f)\n", reads, accepted, checksum_only,
                static_cast<double>(checksum_only) / static_cast<double>(reads));
    return accepted == 0 ? 0 : 1;
}
