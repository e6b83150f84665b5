/*
 * Builds a temporary directory of symlinks and takes it down again: link fails until make_folder
 * has succeeded, and remove deletes the names link recorded.
 */
#include "egtb/checked_links.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

bool CheckedLinks::make_folder(char* pattern) {
    remove();
    if (mkdtemp(pattern) == nullptr) {
        return false;
    }
    // mkdtemp has by now overwritten the X's in pattern with the name it chose.
    folder_ = pattern;
    std::error_code error;
    by_proc_ = std::filesystem::is_directory("/proc/self/fd", error);
    return true;
}

bool CheckedLinks::link(const std::string& name, int fd, const std::filesystem::path& path) {
    if (folder_.empty()) {
        return false;
    }
    std::string target;
    if (by_proc_) {
        target = "/proc/self/fd/" + std::to_string(fd);
    } else {
        std::error_code error;
        // A relative symlink target would be resolved from the link's own folder, not the working
        // directory.
        target = std::filesystem::absolute(path, error).string();
    }
    if (symlink(target.c_str(), (folder_ + "/" + name).c_str()) != 0) {
        return false;
    }
    names_.push_back(name);
    return true;
}

void CheckedLinks::remove() {
    for (const std::string& name : names_) {
        std::remove((folder_ + "/" + name).c_str());
    }
    names_.clear();
    if (!folder_.empty()) {
        // Comes after the links because a directory must be empty to be removed.
        std::remove(folder_.c_str());
        folder_.clear();
    }
}
