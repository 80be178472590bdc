// SPDX-License-Identifier: MIT
// commands.h - the subcommands of rbs, each in a file of its own (what they share is in
// options.h).
#ifndef RBS_CLI_COMMANDS_H
#define RBS_CLI_COMMANDS_H

namespace CLI {
class App;
}

namespace rbs::cli {

void addTablesCommand(CLI::App& app);
void addSchemaCommand(CLI::App& app);
void addShowCommand(CLI::App& app);
void addExportCommand(CLI::App& app);
void addQueryCommand(CLI::App& app);
void addTraceCommand(CLI::App& app);
// serve/, in the program rbs-serve of builds with cpp-httplib (RBS_WITH_SERVE). rbs itself
// stays free of cpp-httplib and the TLS and compression libraries it links, which rbs loads
// only when a command needs them: its serve command runs rbs-serve beside it
// (RBS_SERVE_PROGRAM; cmd_serve.cpp).
void addServeCommand(CLI::App& app);
void addServeForwarder(CLI::App& app, const char* program);

}  // namespace rbs::cli

#endif  // RBS_CLI_COMMANDS_H
