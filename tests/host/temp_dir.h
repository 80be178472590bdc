// SPDX-License-Identifier: MIT
// temp_dir.h - a directory of real files for tests of the host's POSIX side, removed with
// everything in it when the test ends.
#ifndef RBS_TESTS_HOST_TEMP_DIR_H
#define RBS_TESTS_HOST_TEMP_DIR_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace testhost {

class TempDir {
public:
    // A new directory of a random name in the system's temporary directory (mkdtemp's, by
    // the standard library, as Windows has no mkdtemp).
    TempDir() {
        std::random_device entropy;
        std::mt19937_64 next(entropy());
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = base / ("rbs-test-" + std::to_string(next() % 1000000000));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) path_ = candidate.string();
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
        std::ofstream(*this / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string path_;
};

}  // namespace testhost

#endif  // RBS_TESTS_HOST_TEMP_DIR_H
