// SPDX-License-Identifier: MIT
// manifest.h - the record an archive run leaves in its output folder: manifest.json, and
// manifest.csv, its twin for spreadsheets (one line per table, or per database that has
// none).
//
// manifest.json holds the tool and its version, the options that shape the outputs, the
// run's start and end (end null while it runs or when it was interrupted), and per database,
// in the order the databases were found: its path, status, problem, the size and SHA-256 of
// each input file, and per table the rows stored, the rows written, the damage found, the
// output file (relative to the output folder), its size and SHA-256. Digests are null in a
// build without SHA-256 (digest.h). Both files are written to a temporary beside them and
// renamed, so a reader never sees half a manifest, and rewritten as each database completes:
// an interrupted run leaves a true record of what was done. Each is made durable (the file,
// then its folder) before the next step of the run.
//
// Paths are recorded as they are; one that is not UTF-8 (a DOS name in CP437 copied as it
// was) is recorded in a readable form, its stray bytes as U+FFFD, beside its bytes in hex
// ("path_hex"), from which a re-run reads it back: both files are always valid UTF-8.
#ifndef RBS_CLI_MANIFEST_H
#define RBS_CLI_MANIFEST_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rbs::cli {

struct ManifestFile {
    std::string path;
    uint64_t size = 0;
    std::string sha256;  // empty: none
};

struct ManifestTable {
    std::string name;
    uint64_t storedRows = 0;
    uint64_t rowsWritten = 0;
    std::vector<std::string> damage;  // one line per kind of damage
    ManifestFile output;              // path relative to the output folder; "" when none
};

// What a run made of a database: exported, damaged (exported, with damage), incomplete (a file
// missing) or failed.
enum class DatabaseStatus { Exported, Damaged, Incomplete, Failed };

// The status as the manifest spells it: "exported", "damaged", "incomplete", "failed".
const char* statusWord(DatabaseStatus status);
// The status a manifest's word names; none for any other word.
std::optional<DatabaseStatus> statusNamed(std::string_view word);

struct ManifestDatabase {
    std::string path;
    DatabaseStatus status = DatabaseStatus::Failed;
    std::string problem;               // why it is incomplete, or failed
    std::string output;                // its folder, relative to the output folder
    std::vector<ManifestFile> inputs;  // data, structure and third file, as found
    std::vector<ManifestTable> tables;
    std::vector<std::string> reports;  // about values, as stderr had them
    std::string started, finished;     // UTC, ISO 8601
};

struct Manifest {
    std::string version;
    std::vector<std::pair<std::string, std::string>> options;  // in a fixed order
    std::string started, finished;                             // finished: "" when not
    std::vector<ManifestDatabase> databases;
};

// Whether text is valid UTF-8.
bool isUtf8(std::string_view text);
// text with each byte that is not part of valid UTF-8 as U+FFFD.
std::string readableUtf8(std::string_view text);
// The bytes of text in lower-case hex.
std::string hexOf(std::string_view text);

// DIR/manifest.json; nothing when there is none, or it cannot be read as one (a re-run then
// does everything again). A database recorded with a status of no other word is left out:
// its record vouches for nothing, and the re-run does it again.
std::optional<Manifest> readManifest(const std::string& dir);
// Writes DIR/manifest.json and DIR/manifest.csv. Throws Failure (kExitOutputFailed).
void writeManifest(const std::string& dir, const Manifest& manifest);

// DIR/index.html, the page of a run of --format html: a link to each database's page, with
// its status and tables. Written as the manifest is.
void writeHtmlIndex(const std::string& dir, const Manifest& manifest);

// Now, in UTC, as the manifest gives times: 2026-12-24T08:30:00Z.
std::string utcNow();

}  // namespace rbs::cli

#endif  // RBS_CLI_MANIFEST_H
