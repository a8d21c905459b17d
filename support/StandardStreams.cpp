#include "support/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace kestrin {

void SettleStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // open takes the lowest free descriptor, which is this one: the ones below are open.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            // Without /dev/null the process cannot keep its files off the console's numbers.
            std::_Exit(EXIT_FAILURE);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace kestrin
