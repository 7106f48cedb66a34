// tarvo-wallsim as a program: start, stop, options, sockets and the port's life.
#include <filesystem>

#include <gtest/gtest.h>

#include "wallsim_fixture.h"

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

// symlink_status does not follow links, so a dangling symlink still counts as present, where
// fs::exists alone would report it gone.
bool exists_any(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// Both signals are tried, each on a fresh simulator. A clean stop must exit 0 and leave behind
// none of the port symlink, the control socket or the sensor socket.
TEST(wallsimProgram, SigtermRemovesTheSymlinkAndSockets) {
    for (int signal : {SIGTERM, SIGINT}) {
        WallsimProcess sim;
        std::string error;
        ASSERT_TRUE(sim.start({}, error)) << error;
        EXPECT_TRUE(fs::is_symlink(sim.port_path()));
        EXPECT_TRUE(fs::is_socket(sim.control_path()));
        EXPECT_TRUE(fs::is_socket(sim.sensor_path()));
        EXPECT_EQ(sim.stop(signal), 0);
        EXPECT_FALSE(exists_any(sim.port_path()));
        EXPECT_FALSE(exists_any(sim.control_path()));
        EXPECT_FALSE(exists_any(sim.sensor_path()));
    }
}

#ifdef WALLSIM_HAS_GRABBER
// Built only where WALLSIM_HAS_GRABBER is defined. The grabber socket must appear in the given
// directory while the simulator runs and be gone once it stops with 0.
TEST(wallsimProgram, GrabberSocketsLiveAsLongAsTheSimulator) {
    WallsimProcess sim;
    std::string grabber = sim.dir() + "/grabber";
    fs::create_directory(grabber);
    std::string error;
    ASSERT_TRUE(sim.start({"--grabber-dir", grabber}, error)) << error;
    EXPECT_TRUE(fs::is_socket(grabber + "/pciCapture4_0"));
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(exists_any(grabber + "/pciCapture4_0"));
}
#endif

// Four bad invocations, from no arguments at all to a config file that does not exist, must each
// exit 2 with one line starting with the program's name. --help alone exits 0 and lists --serial.
TEST(wallsimProgram, BadOptionsGiveOneLineAndExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--serial", "/tmp/x", "--wall", "99x1"},
        {"--serial", "/tmp/x", "--bogus"},
        {"--serial", "/tmp/x", "--config", "/nonexistent/wall.json"},
    };
    for (const auto& args : cases) {
        WallsimProcess sim;
        std::string output;
        EXPECT_EQ(sim.run_to_exit(args, output), 2) << output;
        // Counting newlines means exactly one trailing newline and no other.
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_EQ(output.rfind("tarvo-wallsim: ", 0), 0u) << output;
    }
    WallsimProcess sim;
    std::string help;
    EXPECT_EQ(sim.run_to_exit({"--help"}, help), 0);
    EXPECT_NE(help.find("--serial PATH"), std::string::npos);
}

// A regular file already at the serial path makes the simulator exit 1 without touching it; the 7
// bytes checked are the length of "keep me".
TEST(wallsimProgram, AnOccupiedPathIsLeftAloneAndReported) {
    WallsimProcess sim;
    std::string port = sim.dir() + "/not-a-link";
    FILE* f = std::fopen(port.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep me", f);
    std::fclose(f);
    std::string output;
    EXPECT_EQ(sim.run_to_exit({"--serial", port}, output), 1) << output;
    EXPECT_TRUE(fs::is_regular_file(port));
    EXPECT_EQ(fs::file_size(port), 7u);
}

TEST(wallsimProgram, LeftoversOfACrashAreReplacedButALiveSocketIsNot) {
    WallsimProcess sim;
    // What a killed run leaves behind: a symlink to a vanished terminal and a socket file
    // nobody listens on.
    fs::create_symlink("/dev/pts/nonexistent", sim.port_path());
    // Binding creates the socket file, and closing it without listen leaves a file that refuses
    // connections, as a crashed run would.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes into the zero-initialised address keeps sun_path terminated.
    std::strncpy(address.sun_path, sim.control_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    std::string error;
    // start must succeed over both leftovers, and the port must work, shown by the one-byte probe
    // 0x01 coming back.
    ASSERT_TRUE(sim.start({}, error)) << error;
    WallsimPort port;
    ASSERT_TRUE(port.open(sim.port_path(), error)) << error;
    EXPECT_EQ(port.exchange({0x01}, 1, 500), WireBytes{0x01});

    WallsimProcess second;
    std::string output;
    // A second simulator given the first one's live control path must exit 1 and say why, instead
    // of taking the socket over. The first simulator must still answer afterwards.
    EXPECT_EQ(second.run_to_exit({"--serial", second.port_path(), "--control", sim.control_path()}, output), 1);
    EXPECT_NE(output.find("another running program"), std::string::npos) << output;
    WallsimControl control;
    ASSERT_TRUE(control.connect(sim.control_path(), error)) << error;
    EXPECT_EQ(control.request({{"cmd", "fault"}})["ok"], true) << "the first simulator still serves";
}

TEST(wallsimProgram, PortCanBeClosedAndReopenedAndIdleCostsNoCpu) {
    WallsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({}, error)) << error;
    // Five open-and-close rounds check that the simulator takes the port up again after each
    // client hangs up.
    for (int round = 0; round < 5; ++round) {
        WallsimPort port;
        ASSERT_TRUE(port.open(sim.port_path(), error)) << error;
        port.read_for(5);  // anything left over from the last client
        EXPECT_EQ(port.exchange({0x01}, 1, 500), WireBytes{0x01}) << "round " << round;
    }  // each round closes the port
    // A spin on a hung-up terminal would burn the whole second, with or without a client.
    WallsimControl control;
    ASSERT_TRUE(control.connect(sim.control_path(), error)) << error;
    double before = sim.cpu_seconds();
    // next_answer with nothing requested serves as a one-second wait; it is expected to time out
    // and return a discarded value.
    EXPECT_TRUE(control.next_answer(1000).is_discarded());  // one idle second, no client on the port
    // Under 0.3 CPU seconds over about one second of real time, measured once with no client on
    // the port and once with a client that is open but silent.
    EXPECT_LT(sim.cpu_seconds() - before, 0.3) << "CPU seconds in one idle second without a client";
    WallsimPort idle;
    ASSERT_TRUE(idle.open(sim.port_path(), error));
    before = sim.cpu_seconds();
    EXPECT_TRUE(idle.read_for(1000).empty());
    EXPECT_LT(sim.cpu_seconds() - before, 0.3) << "CPU seconds in one idle second with a client";
}

TEST(wallsimProgram, ControlSocketServesSeveralClientsAndSurvivesBadInput) {
    WallsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--wall", "3x2"}, error)) << error;
    WallsimControl first, second;
    ASSERT_TRUE(first.connect(sim.control_path(), error)) << error;
    ASSERT_TRUE(second.connect(sim.control_path(), error)) << error;
    // Both lines go out in one write. The first must get an answer with ok false and an error
    // string. The second must still be parsed and answered, with six modules for the 3x2 wall.
    ASSERT_TRUE(first.send_text("this is not json\n{\"cmd\":\"modules\"}\n"));
    auto bad = first.next_answer();
    EXPECT_EQ(bad["ok"], false);
    EXPECT_TRUE(bad["error"].is_string());
    EXPECT_EQ(first.next_answer()["modules"].size(), 6u);
    // A second client is served on its own, and the fault answer echoes the corrupt rate back
    // under "line".
    auto fault = second.request({{"cmd", "fault"}, {"corrupt", 0.5}});
    EXPECT_EQ(fault["ok"], true);
    EXPECT_EQ(fault["line"]["corrupt"], 0.5);
    {
        // Leaving the scope closes this client in the middle of a line; the simulator must drop it
        // and keep serving the first client.
        WallsimControl leaves;  // a client that sends half a line and goes away
        ASSERT_TRUE(leaves.connect(sim.control_path(), error));
        leaves.send_text("{\"cmd\":\"mod");
    }
    EXPECT_EQ(first.request({{"cmd", "module"}, {"x", 1}, {"y", 1}})["ok"], true);
}

TEST(wallsimProgram, SensorAnswersTheAmbientLightSetOnTheControlSocket) {
    WallsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({}, error)) << error;
    WallsimControl control;
    ASSERT_TRUE(control.connect(sim.control_path(), error)) << error;
    // The sensor must report the ambient light set here; the samples expected below are the ones
    // for lux 2500 and blue 0.5.
    ASSERT_EQ(control.request({{"cmd", "set"}, {"ambient", {{"lux", 2500}, {"blue", 0.5}}}})["ok"], true);

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, sim.sensor_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Sends one S and collects exactly 12 bytes, asking recv for no more than are still missing. A
    // poll time-out within 5 s or a closed socket ends it early with a short answer, which the
    // size checks then catch.
    auto scan = [&] {
        std::vector<std::uint8_t> answer;
        if (::send(fd, "S", 1, MSG_NOSIGNAL) != 1) return answer;
        auto deadline = SteadyClock::now() + std::chrono::seconds(5);
        while (answer.size() < 12) {
            pollfd p{fd, POLLIN, 0};
            std::uint8_t chunk[12];
            ssize_t n = 0;
            if (::poll(&p, 1, ms_left(deadline)) <= 0 || (n = ::recv(fd, chunk, 12 - answer.size(), 0)) <= 0) break;
            answer.insert(answer.end(), chunk, chunk + n);
        }
        return answer;
    };
    auto first = scan();
    auto second = scan();
    ::close(fd);
    ASSERT_EQ(first.size(), 12u);
    ASSERT_EQ(second.size(), 12u);
    // Channels 0 to 3 are little-endian signed 16-bit values at byte offsets 0, 2, 4 and 6; for
    // example, bytes F4 01 give 500.
    auto sample = [](const std::vector<std::uint8_t>& a, int channel) {
        auto i = static_cast<std::size_t>(2 * channel);
        return static_cast<std::int16_t>(a[i] | a[i + 1] << 8);
    };
    EXPECT_EQ(sample(first, 0), 500);
    EXPECT_EQ(sample(first, 1), 500);
    EXPECT_EQ(sample(first, 2), 250);
    EXPECT_EQ(sample(first, 3), 500);
    // Bytes 8 to 11 form a little-endian 32-bit counter, which must grow from the first scan to
    // the second.
    auto index = [](const std::vector<std::uint8_t>& a) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(a[8 + i]) << (8 * i);
        return value;
    };
    EXPECT_GT(index(second), index(first));
}

}  // namespace
}  // namespace tarvo::testing
