#pragma once

#include <string>

namespace kestrin {

// A new folder only this user can enter, made inside parent and removed with everything in it.
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string& parent);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& Path() const { return path_; } // ends in '/'

private:
    std::string path_;
};

} // namespace kestrin
