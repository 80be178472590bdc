// commands.h - the subcommands of rbs, each in a file of its own, and what they share to
// open a database.
#ifndef RBS_CLI_COMMANDS_H
#define RBS_CLI_COMMANDS_H

#include <memory>

#include "common.h"
#include "database.h"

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

// resolveDataFile, then the toolkit's Reader over it.
std::unique_ptr<rbs::Reader> openReader(const DbOptions& options);
rbs::OpenOptions openOptions(const DbOptions& options);

}  // namespace rbscli

#endif  // RBS_CLI_COMMANDS_H
