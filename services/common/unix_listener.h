// The listening Unix stream socket both services serve, and the few descriptor helpers
// they share.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo::services {

// Binds and listens at `path` (non-blocking, close-on-exec). A socket left by a run that
// crashed is replaced; a socket that still answers, or any other kind of file, is reported.
// -1 and a message for the operator on failure.
int listen_unix(const std::string& path, std::string& error);

// Closes fd when open and marks it closed.
void close_fd(int& fd);

// Signals an eventfd; false when the descriptor is no longer usable.
bool signal_event(int fd);

}  // namespace tarvo::services
