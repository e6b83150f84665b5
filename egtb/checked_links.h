// A private folder of links to table files that were checked while held open, for a library
// that opens its tables by name: it is given only this folder, so it never meets a file that
// was not checked, neither another copy in the user's folders, nor a file put there later,
// nor one swapped in between the check and its opening. POSIX only, like the libraries.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class CheckedLinks {
public:
    // The folder, from a mkdtemp pattern ("/tmp/name-XXXXXX"); false when it cannot be made.
    bool make_folder(char* pattern);
    // A link under the name to the open file descriptor, through /proc so that the library
    // opens the very file checked, or to the file's path where there is no /proc. The caller
    // keeps the descriptor open as long as the library may open the link. False when the
    // link cannot be made.
    bool link(const std::string& name, int fd, const std::filesystem::path& path);
    // Every link made and the folder go; the descriptors are the caller's.
    void remove();
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::vector<std::string> names_;
    bool by_proc_ = false;
};
