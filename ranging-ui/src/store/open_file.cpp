// The only platform-specific part of file access: how a path is opened.
#include "ranging_ui/store/file_io.hpp"

#ifdef _WIN32
#include <string>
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

}  // namespace ranging_ui::store
