// SPDX-License-Identifier: MIT
// main.cpp - the rbs command: lists, shows and exports R:BASE databases through the filter.
// Each subcommand lives in its own cmd_*.cpp; this file parses the command line and turns
// every failure into its one line on stderr and its exit code (common.h).
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "dropped.h"
#include "error.h"
#include "output.h"
#include "platform.h"

#ifndef RBS_VERSION
#define RBS_VERSION "0"
#endif

namespace rbs::cli {

namespace {

int fail(Exit code, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "rbs: %s\n", message.c_str());
    return code;
}

// The first option of the line that no command knows ("--fromat"), or "". CLI11 checks for
// missing required options and subcommands before it looks at what it could not place, so a
// mistyped option would otherwise be reported as the option it was meant to be missing.
std::string unknownOption(const CLI::App& app) {
    for (const std::string& word : app.remaining(true)) {
        const bool number = word.size() > 1 &&
                            (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
        if (word.size() > 1 && word[0] == '-' && !number) return word.substr(0, word.find('='));
    }
    return {};
}

// The commands, each added to app.
void addCommands(CLI::App& app) {
    addTablesCommand(app);
    addSchemaCommand(app);
    addShowCommand(app);
    addExportCommand(app);
    addQueryCommand(app);
    addTraceCommand(app);
#if RBS_WITH_SERVE
    addServeCommand(app);
#elif defined(RBS_SERVE_PROGRAM)
    addServeForwarder(app, RBS_SERVE_PROGRAM);
#endif
}

// The command line, parsed and run: words are UTF-8, the program first.
int runCommand(const std::vector<std::string>& words) {
    CLI::App app("rbs " RBS_VERSION
                 " - read legacy R:BASE databases\n\n"
                 "rbs DB... (no command, as when a database file is dropped on rbs): writes "
                 "each database beside itself as one workbook, NAME.xlsx (or NAME.html where "
                 "this build has no xlsx)",
                 "rbs");
    app.set_version_flag("--version", "rbs " RBS_VERSION);
    // Options are "-x" and "--name" everywhere: on Windows "/x" is a path (from the root of
    // the current drive), as elsewhere. Subcommands take this from the app.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.footer(kExitCodeHelp);
    addCommands(app);
    // The exit codes once, in rbs --help; each command's help points there.
    std::string commands;
    for (CLI::App* sub : app.get_subcommands({})) {
        sub->footer("Exit codes: rbs --help");
        commands += (commands.empty() ? "" : ", ") + sub->get_name();
    }
    // A mistyped command is named, with the ones there are.
    if (words.size() > 1 && words[1][0] != '-') {
        bool known = false;
        for (CLI::App* sub : app.get_subcommands({})) known = known || sub->check_name(words[1]);
        if (!known) {
            return fail(kExitUsage, "no such command: " + words[1] + " (commands: " + commands +
                                        "; see rbs --help)");
        }
    }
    std::vector<std::string> text = words;
    std::vector<char*> argv;
    for (std::string& word : text) argv.push_back(word.data());
    argv.push_back(nullptr);
    try {
        app.parse(static_cast<int>(text.size()), argv.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The help of the command whose line it is.
        const std::vector<CLI::App*> chosen = app.get_subcommands();
        const std::string help =
            chosen.empty() ? "rbs --help" : "rbs " + chosen.front()->get_name() + " --help";
        const std::string unknown = unknownOption(app);
        const std::string what = unknown.empty() ? e.what() : "unknown option " + unknown;
        return fail(kExitUsage, what + " (see " + help + ")");
    } catch (const ClosedPipe&) {
        return kExitOk;
    } catch (const Failure& e) {
        return fail(e.code, e.what());
    } catch (const rbs::Error& e) {
        return fail(exitFor(e.kind()), e.what());
    } catch (const std::exception& e) {
        return fail(kExitInternal, std::string("internal error: ") + e.what());
    }
    try {
        standardOutput().flush();
    } catch (const ClosedPipe&) {
    } catch (const Failure& e) {
        return fail(e.code, e.what());
    }
    return kExitOk;
}

}  // namespace

}  // namespace rbs::cli

int main(int argc, char** argv) {
    using namespace rbs::cli;
    installSignalHandlers();
    platform::Arguments arguments(argc, argv);
    const std::vector<std::string> words(arguments.argv(), arguments.argv() + arguments.argc());
    // Databases without a command: a file dropped on rbs (dropped.h).
    CLI::App names;
    addCommands(names);
    std::vector<std::string> commands;
    for (CLI::App* sub : names.get_subcommands({})) commands.push_back(sub->get_name());
    if (isDropped(words, commands)) return runDropped(words, &runCommand);
    return runCommand(words);
}
