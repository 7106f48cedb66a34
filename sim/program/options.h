#pragma once
// Command line of tarvo-wallsim.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::sim {

struct Options {
    std::string serial;        // --serial PATH: symlink to the pseudo-terminal (required)
    int columns = 12;          // --wall COLSxROWS
    int rows = 12;
    bool wall_given = false;   // --wall overrides the size from --config
    std::string config;        // --config FILE
    std::string grabber_dir;   // --grabber-dir DIR
    std::string sensor;        // --sensor PATH
    std::string control;       // --control PATH
    std::uint64_t seed = 1;    // --seed N
    bool seed_given = false;   // --seed overrides the seed from --config
    bool fast = false;         // --fast: replies without 19200-baud pacing
    bool help = false;         // --help
};

inline constexpr int kMaxWallColumns = 41;
inline constexpr int kMaxWallRows = 31;

// Reads the arguments after the program name. false and a one-line reason on bad input.
// "--opt VALUE" and "--opt=VALUE" are both accepted.
bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error);

// Parses "COLSxROWS" within the wall's limits.
bool parse_wall_size(const std::string& text, int& columns, int& rows);

std::string usage_text();

}  // namespace tarvo::sim
