// The data-acquisition board on a real machine: the first analog input subdevice of a comedi
// device, scanned continuously by a comedi command.
#pragma once

#include "analog_board.h"

namespace tarvo::sensord {

std::unique_ptr<AnalogBoard> open_comedi_board(const std::string& path, std::string& error);

}  // namespace tarvo::sensord
