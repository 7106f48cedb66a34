#pragma once
// The simulated interface's end of the serial line: a pseudo-terminal whose slave is reached
// through a symlink, so the operator program opens it like any COM port.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvo::sim {

class PtyEndpoint {
public:
    // Creates the pseudo-terminal in raw mode and the symlink link_path to its slave. A stale
    // symlink is replaced; any other file at link_path is left alone and reported.
    static std::unique_ptr<PtyEndpoint> open(const std::string& link_path, std::string& error);
    ~PtyEndpoint();  // closes the terminal and removes the symlink if it is still ours
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    int fd() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }

    // Everything the PC has written so far (non-blocking; empty when nothing is waiting).
    std::vector<std::uint8_t> read_available();
    // Writes without blocking. Bytes that do not fit because nobody reads the port are lost,
    // as they would be on a real line with nothing attached.
    void write_bytes(const std::vector<std::uint8_t>& bytes);

private:
    PtyEndpoint(int master, int slave, std::string slave_path, std::string link_path);
    void reopen_slave();

    int master_;
    int slave_;  // held open so that a client closing the port never hangs up the master
    std::string slave_path_;
    std::string link_path_;
};

}  // namespace tarvo::sim
