// SPDX-License-Identifier: MIT
// commands.h - the subcommands of rbs, each in a file of its own (what they share is in
// options.h).
#ifndef RBS_CLI_COMMANDS_H
#define RBS_CLI_COMMANDS_H

namespace CLI {
class App;
}

namespace rbscli {

void addTablesCommand(CLI::App& app);
void addSchemaCommand(CLI::App& app);
void addShowCommand(CLI::App& app);
void addExportCommand(CLI::App& app);
void addQueryCommand(CLI::App& app);
void addTraceCommand(CLI::App& app);
// serve/, in builds with cpp-httplib (RBS_WITH_SERVE).
void addServeCommand(CLI::App& app);

}  // namespace rbscli

#endif  // RBS_CLI_COMMANDS_H
