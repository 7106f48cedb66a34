#pragma once
// The data-acquisition board of the colour light sensor: the five board calls the dimmer
// uses, with the board's own argument lists. The real board is reached through a Unix
// stream socket ($CBW32_DEVICE): write the byte 'S', read four little-endian signed
// 16-bit samples (channels 0..3) and a little-endian u32 buffer index.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvo {

// Error codes of the board calls; 0 is success.
namespace board_error {
inline constexpr int kNone = 0;
inline constexpr int kBadHandle = 1;    // no such window buffer
inline constexpr int kNoDevice = 2;     // the sensor socket does not answer
inline constexpr int kNotRunning = 3;   // status asked while no scan runs
inline constexpr int kBadRange = 4;     // a copy outside the buffer
}  // namespace board_error

class LightSensorBoard {
public:
    virtual ~LightSensorBoard() = default;
    // A window buffer of `samples` 16-bit samples; 0 when none could be had.
    virtual std::int32_t cbWinBufAlloc(std::int32_t samples) = 0;
    // Starts a continuous background scan of channels low..high into the buffer.
    virtual int cbAInScan(int board, int low_channel, int high_channel, std::int32_t count, std::int32_t& rate,
                          int range, std::int32_t handle, int options) = 0;
    // The scan's status, samples taken so far and the buffer position of the newest scan.
    virtual int cbGetIOStatus(int board, std::int16_t& status, std::int32_t& count, std::int32_t& index,
                              int function) = 0;
    // Copies `count` samples from buffer position `first`.
    virtual int cbWinBufToArray(std::int32_t handle, std::int16_t* data, std::int32_t first, std::int32_t count) = 0;
    virtual int cbWinBufFree(std::int32_t handle) = 0;
};

// The board behind the sensor socket. Each status query fetches one scan of four channels
// and stores it in the window buffer at the index the sensor reports.
class SocketLightSensorBoard : public LightSensorBoard {
public:
    explicit SocketLightSensorBoard(std::string socket_path);
    ~SocketLightSensorBoard() override;
    SocketLightSensorBoard(const SocketLightSensorBoard&) = delete;
    SocketLightSensorBoard& operator=(const SocketLightSensorBoard&) = delete;

    std::int32_t cbWinBufAlloc(std::int32_t samples) override;
    int cbAInScan(int board, int low_channel, int high_channel, std::int32_t count, std::int32_t& rate, int range,
                  std::int32_t handle, int options) override;
    int cbGetIOStatus(int board, std::int16_t& status, std::int32_t& count, std::int32_t& index,
                      int function) override;
    int cbWinBufToArray(std::int32_t handle, std::int16_t* data, std::int32_t first, std::int32_t count) override;
    int cbWinBufFree(std::int32_t handle) override;

    const std::string& socket_path() const { return path_; }

private:
    void disconnect();
    std::vector<std::int16_t>* buffer(std::int32_t handle);

    std::string path_;
    int fd_ = -1;
    std::int32_t next_handle_ = 1;
    std::int32_t scan_handle_ = 0;
    std::int32_t samples_taken_ = 0;
    std::vector<std::pair<std::int32_t, std::vector<std::int16_t>>> buffers_;
};

// $CBW32_DEVICE, or "" when it is not set.
std::string light_sensor_socket_path();

// The start-up look-up: true when the sensor socket at `socket_path` answers one scan.
bool light_sensor_present(const std::string& socket_path);

}  // namespace tarvo
