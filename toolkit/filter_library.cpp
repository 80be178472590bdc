// filter_library.cpp - see filter_library.h.
#include "filter_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "error.h"

#ifndef RBS_INSTALL_LIBDIR_RELATIVE
#define RBS_INSTALL_LIBDIR_RELATIVE "../lib"
#endif
#ifndef RBS_INSTALL_LIBDIR_FULL
#define RBS_INSTALL_LIBDIR_FULL "/usr/local/lib"
#endif

namespace rbs {

namespace {

constexpr const char* kLibraryName = "libvs_rbs.so";

std::string executable_directory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

// The directory of the shared object this code is linked into (a loadable extension, a
// Python module); empty when it is the executable itself.
std::string module_directory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&executable_directory), &info) == 0 ||
        info.dli_fname == nullptr || std::strchr(info.dli_fname, '/') == nullptr)
        return {};
    std::error_code ec;
    const auto self = std::filesystem::canonical(info.dli_fname, ec);
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (self.empty() || self == exe) return {};
    return self.parent_path().string();
}

template <typename Fn>
Fn slot(void* const* table, int index) {
    return reinterpret_cast<Fn>(table[index]);
}

}  // namespace

std::vector<std::string> FilterLibrary::searchPaths() {
    std::vector<std::string> paths;
    if (const char* env = std::getenv("RBS_FILTER"); env != nullptr && *env != '\0')
        paths.emplace_back(env);
    const std::string moduleDir = module_directory();
    for (const std::string& dir : {moduleDir, executable_directory()}) {
        if (dir.empty()) continue;
        paths.push_back(dir + "/" + kLibraryName);
        paths.push_back(dir + "/../filter/" + kLibraryName);
        paths.push_back(dir + "/" RBS_INSTALL_LIBDIR_RELATIVE "/" + kLibraryName);
        // A module installed in a folder of the libdir (GDAL's LIBDIR/gdalplugins).
        if (dir == moduleDir) paths.push_back(dir + "/../" + kLibraryName);
    }
    paths.push_back(RBS_INSTALL_LIBDIR_FULL "/" + std::string(kLibraryName));
    paths.emplace_back(kLibraryName);  // the dynamic linker's search
    return paths;
}

std::shared_ptr<const FilterLibrary> FilterLibrary::load(const std::string& path) {
    std::vector<std::string> candidates;
    const char* env = std::getenv("RBS_FILTER");
    // A library the user named is the only one tried.
    if (!path.empty()) candidates.push_back(path);
    else if (env != nullptr && *env != '\0') candidates.emplace_back(env);
    else candidates = searchPaths();

    std::string tried;
    for (const auto& candidate : candidates) {
        const bool bare = candidate.find('/') == std::string::npos;
        if (!bare && !std::filesystem::exists(candidate)) {
            tried += "; " + candidate + ": no such file";
            continue;
        }
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            tried += "; " + candidate + ": " + (why ? why : "cannot be loaded");
            continue;
        }
        std::shared_ptr<FilterLibrary> lib(new FilterLibrary(handle, candidate));
        auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(dlsym(handle, "VwGetRtns"));
        if (getRtns == nullptr) {
            tried += "; " + candidate + ": has no VwGetRtns";
            continue;
        }
        void* table[VW_RTN_COUNT] = {};
        getRtns(table, VW_RTN_COUNT);
        FilterRoutines& r = lib->rtn_;
        r.streamOpen = slot<decltype(r.streamOpen)>(table, VW_RTN_STREAM_OPEN);
        r.streamSection = slot<decltype(r.streamSection)>(table, VW_RTN_STREAM_SECTION);
        r.streamRead = slot<decltype(r.streamRead)>(table, VW_RTN_STREAM_READ);
        r.streamTell = slot<decltype(r.streamTell)>(table, VW_RTN_STREAM_TELL);
        r.streamSeek = slot<decltype(r.streamSeek)>(table, VW_RTN_STREAM_SEEK);
        r.getInfo = slot<decltype(r.getInfo)>(table, VW_RTN_GET_INFO);
        r.getData = slot<decltype(r.getData)>(table, VW_RTN_GET_DATA);
        r.setData = slot<decltype(r.setData)>(table, VW_RTN_SET_DATA);
        r.localUp = slot<decltype(r.localUp)>(table, VW_RTN_LOCAL_UP);
        r.localDown = slot<decltype(r.localDown)>(table, VW_RTN_LOCAL_DOWN);
        r.allocProc = slot<decltype(r.allocProc)>(table, VW_RTN_ALLOC_PROC);
        r.freeProc = slot<decltype(r.freeProc)>(table, VW_RTN_FREE_PROC);
        r.setUser = slot<decltype(r.setUser)>(table, VW_RTN_SET_USER);
        r.setSoRtn = slot<decltype(r.setSoRtn)>(table, VW_RTN_SET_SO_RTN);
        r.streamClose = slot<decltype(r.streamClose)>(table, VW_RTN_STREAM_CLOSE);
        r.getSectionData = slot<decltype(r.getSectionData)>(table, VW_RTN_GET_SECTION_DATA);
        r.setSectionData = slot<decltype(r.setSectionData)>(table, VW_RTN_SET_SECTION_DATA);
        r.streamReadRecord =
            slot<decltype(r.streamReadRecord)>(table, VW_RTN_STREAM_READ_RECORD);
        bool complete = true;
        for (int i = 0; i < VW_RTN_DO_SPECIAL; ++i) complete = complete && table[i] != nullptr;
        uint16_t saveSize = 0, sectionSize = 0;
        if (!complete || r.getInfo(&saveSize, VW_INFO_SAVE_SIZE, nullptr) != 1 ||
            r.getInfo(&sectionSize, VW_INFO_SECTION_SIZE, nullptr) != 1 || saveSize == 0 ||
            sectionSize == 0) {
            tried += "; " + candidate + ": not the R:BASE filter (incomplete routine table)";
            continue;
        }
        lib->saveSize_ = saveSize;
        lib->sectionSize_ = sectionSize;
        return lib;
    }
    throw Error(Error::Kind::FilterMissing, "",
                std::string("cannot load the filter ") + kLibraryName + " (tried " +
                    tried.substr(2) + "); set RBS_FILTER to its path");
}

FilterLibrary::FilterLibrary(void* handle, std::string path)
    : handle_(handle), path_(std::move(path)) {}

FilterLibrary::~FilterLibrary() { dlclose(handle_); }

}  // namespace rbs
