// SPDX-License-Identifier: MIT
// host.cpp - a tiny host built outside the project against the installed tree: it counts the
// records of every table through the toolkit's visitor and prints one value.
//   host FILTER DATAFILE
// FILTER "search" names no filter: the toolkit finds one, as in a host that names none, and
// the host prints where first.
#include <rbs/database.h>
#include <rbs/error.h>
#include <rbs/filter_library.h>
#include <rbs/values.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

namespace {

struct Count : rbs::Visitor {
    unsigned long rows = 0;
    std::string first;
    Next record(const rbs::Record& r) override {
        if (rows++ == 0 && !r.values.empty() && r.values[0].kind == rbs::Kind::Integer)
            first = std::to_string(r.values[0].integer);
        return Next::Go;
    }
    void sectionEnd(const rbs::Section& s) override {
        std::printf("%s %lu %s\n", s.name.c_str(), rows, first.c_str());
        rows = 0;
        first.clear();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        rbs::OpenOptions options;
        if (std::string(argv[1]) == "search") {
            // The file the search loaded, wherever the dynamic linker found it.
            Dl_info where{};
            const auto library = rbs::FilterLibrary::load();
            dladdr(reinterpret_cast<void*>(library->rtn().getInfo), &where);
            std::error_code ec;
            const std::string file = where.dli_fname != nullptr
                                         ? std::filesystem::canonical(where.dli_fname, ec).string()
                                         : "?";
            std::printf("filter %s\n", file.c_str());
        } else
            options.filterPath = argv[1];
        rbs::Reader reader(argv[2], options);
        Count count;
        reader.stream(count);
    } catch (const rbs::Error& e) {
        std::fprintf(stderr, "host: %s\n", e.what());
        return 1;
    }
    return 0;
}
