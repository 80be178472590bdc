// SPDX-License-Identifier: MIT
// filter_library.cpp - see filter_library.h.
#include "filter_library.h"

#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "error.h"
#include "posix_block_file.h"
#include "system_library.h"

#ifndef RBS_INSTALL_LIBDIR_RELATIVE
#define RBS_INSTALL_LIBDIR_RELATIVE "../lib"
#endif
#ifndef RBS_INSTALL_LIBDIR_FULL
#define RBS_INSTALL_LIBDIR_FULL "/usr/local/lib"
#endif

namespace rbs {

namespace {

// Spelled by system_library so that one source serves each platform; per the header it is
// libvs_rbs.so, or vs_rbs.dll on Windows.
const char* const kLibraryName = system_library::kFilterFileName;

// Gives an untyped table entry the signature of the routine it stands for. Nothing checks the
// match, so the index and the type Fn must name the same routine, or calls through the result are
// undefined. An entry the filter left empty comes back as a null function pointer.
template <typename Fn>
Fn slot(void* const* table, int index) {
    return reinterpret_cast<Fn>(table[index]);
}

}  // namespace

// Builds the list from the most specific place to the most general. Nothing here touches the disk:
// load() finds out which entries exist.
std::vector<std::string> FilterLibrary::searchPaths() {
    std::vector<std::string> paths;
    // load() comes here only when RBS_FILTER is unset or empty, so this entry serves callers that
    // ask for the list directly.
    if (const char* env = std::getenv("RBS_FILTER"); env != nullptr && *env != '\0')
        paths.emplace_back(env);
    const std::string moduleDir = system_library::moduleDirectory();
    // When false, only the library's own name in the two directories is listed; the relative
    // places and the linker's search are left out.
    const bool beyond = system_library::kFilterBeyondProgramFolder;
    const std::string sep(1, system_library::kFolderSeparator);
    for (const std::string& dir : {moduleDir, system_library::executableDirectory()}) {
        // An empty directory would turn the entries below into paths from the root, such as
        // "/libvs_rbs.so".
        if (dir.empty()) continue;
        paths.push_back(dir + sep + kLibraryName);
        if (!beyond) continue;
        paths.push_back(dir + "/../filter/" + kLibraryName);
        // The adjacent literals join first: with the default "../lib", a dir of /opt/x/bin gives
        // /opt/x/bin/../lib/libvs_rbs.so.
        paths.push_back(dir + "/" RBS_INSTALL_LIBDIR_RELATIVE "/" + kLibraryName);
        // A module installed in a folder of the libdir (GDAL's LIBDIR/gdalplugins).
        if (dir == moduleDir) paths.push_back(dir + "/../" + kLibraryName);
    }
    if (beyond) {
        // The dynamic linker's search, before the libdir as configured: a host linked against
        // an install of another prefix names that prefix's libdir in its run path (rbs.pc,
        // rbsConfig).
        paths.emplace_back(kLibraryName);
        paths.push_back(RBS_INSTALL_LIBDIR_FULL "/" + std::string(kLibraryName));
    }
    return paths;
}

// Takes each candidate through the same steps: open, find the two named symbols, fill and check
// the table, ask for the sizes. The first to pass them all is returned; a failure at any step adds
// its reason to `tried` and moves on.
std::shared_ptr<const FilterLibrary> FilterLibrary::load(const std::string& path) {
    std::vector<std::string> candidates;
    const char* env = std::getenv("RBS_FILTER");
    // A library the user named is the only one tried.
    if (!path.empty()) candidates.push_back(path);
    else if (env != nullptr && *env != '\0') candidates.emplace_back(env);
    else candidates = searchPaths();

    std::string tried;
    for (const auto& candidate : candidates) {
        // A bare name has no folder to look in, as the linker finds it by its own search, so only
        // candidates with a folder are tested for existence first.
        if (system_library::hasFolder(candidate) && !pathExists(candidate)) {
            tried += "; " + candidate + ": no such file";
            continue;
        }
        std::string why;
        void* handle = system_library::open(candidate, why);
        if (handle == nullptr) {
            tried += "; " + candidate + ": " + why;
            continue;
        }
        // From here the object owns the handle, so every `continue` below unloads the rejected
        // library through the destructor. The constructor is private, which rules out make_shared.
        std::shared_ptr<FilterLibrary> lib(new FilterLibrary(handle, candidate));
        auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(
            system_library::symbol(handle, "VwGetRtns"));
        if (getRtns == nullptr) {
            tried += "; " + candidate + ": has no VwGetRtns";
            continue;
        }
        auto nextTable = reinterpret_cast<decltype(&VwStreamNextTable)>(
            system_library::symbol(handle, "VwStreamNextTable"));
        if (nextTable == nullptr) {
            tried += "; " + candidate + ": has no VwStreamNextTable";
            continue;
        }
        // Zeroed first, so that a slot VwGetRtns does not fill reads as null in the check below.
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
        r.streamNextTable = nextTable;
        bool complete = true;
        // Only the slots before VW_RTN_DO_SPECIAL are required; a null at or after it does not
        // reject the library.
        for (int i = 0; i < VW_RTN_DO_SPECIAL; ++i) complete = complete && table[i] != nullptr;
        uint16_t saveSize = 0, sectionSize = 0;
        // The order matters: `complete` is tested first, so getInfo is not called through a null
        // slot. A size of 0 is refused like a failed call, so a loaded library has both sizes
        // above 0.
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
    const std::string remedy = system_library::kFilterBeyondProgramFolder
                                   ? "set RBS_FILTER to its path"
                                   : std::string("put ") + kLibraryName +
                                         " beside the program, or set RBS_FILTER to its path";
    // Each reason was added with a leading "; ", and substr(2) drops the first: "; a: x; b: y" is
    // shown as "a: x; b: y".
    throw Error(Error::Kind::FilterMissing, "",
                std::string("cannot load the filter ") + kLibraryName + " (tried " +
                    tried.substr(2) + "); " + remedy);
}

FilterLibrary::FilterLibrary(void* handle, std::string path)
    : handle_(handle), path_(std::move(path)) {}

// The pointers in rtn_ lead into the loaded library, so whoever calls them must hold the
// shared_ptr until the last call has returned.
FilterLibrary::~FilterLibrary() { system_library::close(handle_); }

}  // namespace rbs
