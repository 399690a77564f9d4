#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace muralo {

// A folder the program writes whole files to, and the names of those files there.
struct WrittenFolder {
    std::string folder;
    std::function<bool(std::string_view)> isOurs;
    // A large folder other programs write to as well (the thumbnail cache): cleaned off the GUI thread.
    bool shared = false;
};

// Every file the program writes as a whole, in one list: the start-up clean-up removes the temporary files a
// killed writer of any of them left behind, and nothing else. A file written elsewhere belongs here too.
std::vector<WrittenFolder> WrittenFiles(const std::string& installPath, const std::string& installRecordFile,
                                        const std::string& thumbnailRoot);

// The stale temporaries of the given folders (see RemoveStaleTemporaries); how many were removed.
std::size_t RemoveStaleTemporaries(const std::vector<WrittenFolder>& folders,
                                   std::chrono::system_clock::time_point now);

} // namespace muralo
