/*
 * Makes a uniquely named folder for each TempFolder and removes it with its contents on
 * destruction. Byte-level file helpers throw runtime_error when they fail, and one helper puts a
 * Unix socket where a file was.
 */
#include "tests/common/TempFolder.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrin::testing {

TempFolder::TempFolder()
    : TempFolder(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") {}

TempFolder::TempFolder(const std::string& base) {
    std::string pattern = base + "/kestrin-test-XXXXXX";
    // mkdtemp rewrites the six X characters inside the buffer, so the pattern itself then holds
    // the new folder's name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    // The trailing '/' lets operator/ and callers join names by plain concatenation.
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    std::error_code ignored; // a test that failed half-way may leave odd modes behind
    // Owner permissions are added first so remove_all can enter folders a test left read-only.
    // Errors go to the ignored code, so the destructor does not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // This check also catches a stream that failed to open.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void ReplaceWithSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep a terminating zero, which the zeroed address supplies when the path is
    // shorter than the array.
    if (path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("too long for a socket: " + path);
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    // unlink runs first, so the path must already exist. After the descriptor is closed, the bind
    // leaves a socket file at the path.
    const bool bound = unlink(path.c_str()) == 0 && socketFd >= 0 &&
                       bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (socketFd >= 0) {
        close(socketFd);
    }
    if (!bound) {
        throw std::runtime_error("cannot put a socket in place of " + path);
    }
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    // Reads to end of file in binary mode, so the bytes come back unchanged.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace kestrin::testing
