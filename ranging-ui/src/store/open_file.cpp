// The only platform-specific part of file access: how a path is opened and
// how far a file can be sought.
#include <limits>

#include "ranging_ui/store/file_io.hpp"

#ifdef _WIN32
#include <string>
#else
#include <sys/types.h>
#endif

namespace ranging_ui::store {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    using Offset = __int64;
#else
    using Offset = off_t;
#endif
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<Offset>::max())) {
        return false;
    }
#ifdef _WIN32
    return _fseeki64(file, static_cast<Offset>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<Offset>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace ranging_ui::store
