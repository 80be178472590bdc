// SPDX-License-Identifier: MIT
// filter_library.h - libvs_rbs.so (vs_rbs.dll on Windows) loaded at run time, as a viewer
// loads it.
//
// The host knows the filter only by its public header: it opens the library with dlopen
// (LoadLibraryExW on Windows: system_library.h), takes VwGetRtns by name, and from then on
// calls every routine through the table VwGetRtns fills; VwStreamNextTable, which the table
// does not hold, is taken by name too. A library without either is not this filter. The
// block sizes come from VwGetInfo (ids 1 and 11), never from the header's constants, so a
// host keeps working with any build of the filter that answers them.
//
// Where the library is looked for, first hit wins:
//   1. the path the host passes to load();
//   2. the environment variable RBS_FILTER (a path to the .so);
//   3. when the toolkit is linked into a shared object loaded by another program (the
//      SQLite extension, the Python module, the GDAL plugin): libvs_rbs.so in that
//      object's directory, ../filter/libvs_rbs.so from there (the build tree:
//      build/sqlite/rbs.so), the install libdir relative to it, and the directory's parent
//      (a plugin folder of the libdir: LIBDIR/gdalplugins/..); then the first three from
//      the executable's directory:
//   4. libvs_rbs.so in the running executable's directory;
//   5. ../filter/libvs_rbs.so from that directory (the build tree: build/cli/rbs);
//   6. the install libdir, relative to the executable (bin/../lib/libvs_rbs.so);
//   7. the dynamic linker's own search for libvs_rbs.so (LD_LIBRARY_PATH, the run path of a
//      host linked against an installed toolkit, which names its libdir, ld.so.cache);
//   8. the install libdir as configured (CMAKE_INSTALL_FULL_LIBDIR).
// On Windows the name is vs_rbs.dll, and the places are 1 to 4 alone (system_library.h: the
// system's search would start in the current folder), each loaded from its own path only.
// An explicit path or RBS_FILTER that cannot be loaded is an error of its own: the search
// does not go on past a library the user named.
#ifndef RBS_TOOLKIT_FILTER_LIBRARY_H
#define RBS_TOOLKIT_FILTER_LIBRARY_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "vs_rbs.h"

namespace rbs {

// The routine table, typed.
struct FilterRoutines {
    decltype(&VwStreamOpen) streamOpen;
    decltype(&VwStreamSection) streamSection;
    decltype(&VwStreamRead) streamRead;
    decltype(&VwStreamTell) streamTell;
    decltype(&VwStreamSeek) streamSeek;
    decltype(&VwGetInfo) getInfo;
    decltype(&VwGetData) getData;
    decltype(&VwSetData) setData;
    decltype(&VwLocalUp) localUp;
    decltype(&VwLocalDown) localDown;
    decltype(&VwAllocProc) allocProc;
    decltype(&VwFreeProc) freeProc;
    decltype(&VwSetUser) setUser;
    decltype(&VwSetSoRtn) setSoRtn;
    decltype(&VwStreamClose) streamClose;
    decltype(&VwGetSectionData) getSectionData;
    decltype(&VwSetSectionData) setSectionData;
    decltype(&VwStreamReadRecord) streamReadRecord;
    decltype(&VwStreamNextTable) streamNextTable;  // by name, not from the table
};

class FilterLibrary {
public:
    // Loads the filter from path, or searches for it as above when path is empty.
    // Throws Error (FilterMissing) naming every place tried.
    static std::shared_ptr<const FilterLibrary> load(const std::string& path = {});
    // The places the search tries, in order (without the explicit path).
    static std::vector<std::string> searchPaths();

    ~FilterLibrary();
    FilterLibrary(const FilterLibrary&) = delete;
    FilterLibrary& operator=(const FilterLibrary&) = delete;

    const FilterRoutines& rtn() const { return rtn_; }
    std::size_t saveSize() const { return saveSize_; }
    std::size_t sectionSize() const { return sectionSize_; }
    const std::string& path() const { return path_; }

private:
    FilterLibrary(void* handle, std::string path);
    void* handle_;
    std::string path_;
    FilterRoutines rtn_{};
    std::size_t saveSize_ = 0;
    std::size_t sectionSize_ = 0;
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_FILTER_LIBRARY_H
