// The parts of the fixture that need nothing of the platform's own.
#include "native_fixture.h"

#include <atomic>
#include <fstream>
#include <iterator>

namespace native_fixture {

Folder::Folder() {
    static std::atomic<int> n{0};
    path_ = std::filesystem::temp_directory_path() / ("quarlo-native-" + std::to_string(own_pid()) + "-" + std::to_string(n++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

Folder::~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const Path& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

std::string read_file(const Path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace native_fixture
