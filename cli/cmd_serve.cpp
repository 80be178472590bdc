// SPDX-License-Identifier: MIT
// cmd_serve.cpp - rbs serve in the rbs command: the program rbs-serve beside rbs (serve/) runs
// in its place with the same arguments, so that rbs links no HTTP library (see commands.h).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <vector>

#include "commands.h"
#include "common.h"
#include "system_library.h"

namespace rbs::cli {

void addServeForwarder(CLI::App& app, const char* program) {
    CLI::App* command =
        app.add_subcommand("serve", "browse and search databases and archives in a web browser");
    command->prefix_command();
    command->set_help_flag();
    command->callback([command, program] {
        const std::string folder = rbs::system_library::executableDirectory();
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + program;
        std::vector<std::string> words = {program, "serve"};
        for (const std::string& word : command->remaining()) words.push_back(word);
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        throw Failure(kExitUsage,
                      path + ": cannot run it (" + std::strerror(errno) + "), which rbs serve is");
    });
}

}  // namespace rbs::cli
