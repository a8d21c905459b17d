/*
 * Makes a uniquely named folder inside parent with mkdtemp, which creates it with mode 0700, and
 * removes it with all it holds when the object goes.
 */
#include "support/PrivateFolder.h"

#include "support/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kestrin {

PrivateFolder::PrivateFolder(const std::string& parent) {
    std::string pattern = IncludeTrailingDelimiter(parent) + "kestrin-anonymise-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("A temporary folder could not be made in " + parent + ": " +
                                 std::strerror(errno));
    }
    // mkdtemp replaced the six X characters in place, so pattern now holds the real name.
    path_ = IncludeTrailingDelimiter(pattern);
}

PrivateFolder::~PrivateFolder() {
    RemoveTree(ExcludeTrailingDelimiter(path_));
}

} // namespace kestrin
