// SPDX-License-Identifier: MIT
// archive.cpp - see archive.h.
#include "archive.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "case_fold.h"
#include "codepage.h"
#include "database.h"
#include "digest.h"
#include "discovery.h"
#include "filter_library.h"
#include "manifest.h"
#include "names.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "progress.h"
#include "system_cores.h"
#include "table_names.h"
#include "utf8_path.h"
#include "writers.h"

#ifndef RBS_VERSION
// Stands in the manifest's version field when the build defines no RBS_VERSION of its own.
#define RBS_VERSION "0"
#endif

namespace rbs::cli {

namespace {

using rbs::FoundDatabase;

// An empty folder adds no slash, so a database at the top of the output folder gets the relative
// path "KUNDEN", not "/KUNDEN"; "2001" and "KUNDEN" give "2001/KUNDEN".
std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Runs work(i) for every i below count on `jobs` threads, taking the next i as each is free,
// and stops taking more once a signal has come. done(i) runs on the calling thread as each
// work ends, tick() at least ten times a second; neither runs concurrently with itself. work
// must not throw; what done or tick throws stops the run and is thrown once the threads end.
void runParallel(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work,
                 const std::function<void(std::size_t)>& done, const std::function<void()>& tick) {
    // fetch_add hands each index to one thread only. The counter may run past count, by one for
    // each thread that finds nothing left, which is why the test is i >= count.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::size_t> finished;
    // With jobs 8 and count 3 three threads run; jobs 0 still gives one, or the work would never
    // be taken. With count 0 no thread starts and the loop below ends after a single round, which
    // calls tick() but not done().
    const unsigned threadCount =
        count == 0 ? 0 : std::max(1u, static_cast<unsigned>(std::min<std::size_t>(jobs, count)));
    unsigned running = threadCount;  // under mutex, once the threads run
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                // An index taken here after a stop or a signal is dropped: neither work nor done
                // sees it. Work already under way is not cut off by this test and is still handed
                // back.
                if (i >= count || stop.load() || interrupted()) break;
                work(i);
                // Taken only after work(i) has returned, so the threads work side by side. Passing
                // the index through the mutex is also what makes the worker's writes visible to
                // done(i) on the calling thread.
                const std::lock_guard lock(mutex);
                finished.push_back(i);
                changed.notify_one();
            }
            // The count falls under the same mutex that guards finished, after this thread's last
            // push, so whoever sees running at 0 also sees all the indexes handed back.
            const std::lock_guard lock(mutex);
            --running;
            changed.notify_one();
        });
    }
    std::exception_ptr error;
    std::unique_lock lock(mutex);
    for (;;) {
        // There is no predicate because none is needed: a spurious wake or a timeout just finds an
        // empty list. A notification that comes while done() runs is missed, but its index stays
        // in finished and is picked up 100 ms later at the latest.
        changed.wait_for(lock, std::chrono::milliseconds(100));
        std::vector<std::size_t> ready;
        ready.swap(finished);
        // Read under the same lock as the swap above. If it is true, ready already holds the last
        // indexes; reading running after done() instead could end the loop with indexes still
        // unhandled.
        const bool last = running == 0;
        // done() may take long, as it writes the manifest in an export; with the lock released the
        // workers can hand in results meanwhile.
        lock.unlock();
        try {
            // After an error no further done() or tick() is called, but the rounds go on until the
            // workers have ended.
            if (!error) {
                for (const std::size_t i : ready) done(i);
                tick();
            }
        } catch (...) {
            error = std::current_exception();
            stop.store(true);
        }
        lock.lock();
        if (last && finished.empty()) break;
    }
    lock.unlock();
    // The joins come before the rethrow: destroying a std::thread that is still joinable would
    // terminate the process, and the workers use this function's locals by reference.
    for (std::thread& thread : threads) thread.join();
    if (error) std::rethrow_exception(error);
}

// The filter, loaded once for the whole run: each database's Reader loads it again (the
// loader counts the references), so a missing filter fails the run once, and the library is
// not unloaded and loaded again between databases, from thread after thread.
std::shared_ptr<const rbs::FilterLibrary> holdFilter(const DatabaseOptions& db) {
    return rbs::FilterLibrary::load(db.filter);
}

unsigned jobCount(unsigned asked) {
    if (asked > 0) return asked;
    return rbs::usableCores();
}

// A file that cannot be examined counts as 0 bytes, the same as an empty one. That does for
// progress totals; where the difference matters, a digest is taken beside the size.
uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The database's files as the manifest records them, data file first.
std::vector<ManifestFile> inputsOf(const FoundDatabase& found) {
    std::vector<ManifestFile> inputs;
    // The order is fixed because sameFiles() compares two lists position by position. A path left
    // empty is skipped, so an incomplete database gets a shorter list. An exception from the
    // digest leaves this function and makes the database "failed" in the export's work.
    for (const std::string* path : {&found.dataFile, &found.structureFile, &found.thirdFile}) {
        if (path->empty()) continue;
        inputs.push_back(ManifestFile{*path, fileSize(*path), fileSha256(*path)});
    }
    return inputs;
}

// The key under which two spellings of a path are one file: on Windows, whose file systems
// take names in any case, its case folded and its separators one; elsewhere the path.
std::string pathKey(const std::string& path) {
#ifdef _WIN32
    std::string key = rbs::foldCase(path);
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
#else
    return path;
#endif
}

bool sameFiles(const std::vector<ManifestFile>& a, const std::vector<ManifestFile>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (pathKey(a[i].path) != pathKey(b[i].path) || a[i].size != b[i].size ||
            a[i].sha256 != b[i].sha256)
            return false;
    return true;
}

// The status of a database that is not complete: a folder or file that cannot be read fails,
// as a database that cannot be read does; a file missing leaves it incomplete.
DatabaseStatus statusOf(const FoundDatabase& found) {
    return found.status == FoundDatabase::Status::Unreadable ? DatabaseStatus::Failed
                                                             : DatabaseStatus::Incomplete;
}

// Its problem, as the manifest records it: a failure names its path, as a reader's does.
std::string problemOf(const FoundDatabase& found) {
    if (found.status == FoundDatabase::Status::Unreadable)
        return found.path() + ": " + found.problem();
    return found.problem();
}

// Whether every output the record names is there as it was written.
bool outputsIntact(const ManifestDatabase& record, const std::string& root) {
    for (const ManifestTable& table : record.tables) {
        if (table.output.path.empty()) continue;
        const std::string path = root + "/" + table.output.path;
        struct stat st {};
        // Existence, kind and size are compared first, as they cost one stat() call; the digest,
        // which needs the file's content, is taken only when they agree.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<uint64_t>(st.st_size) != table.output.size)
            return false;
        try {
            if (fileSha256(path) != table.output.sha256) return false;
        } catch (const Failure&) {
            // An output that cannot be read counts as not intact, so the database is exported
            // again instead of failing the run.
            return false;
        }
    }
    return true;
}

// The output folder of each database, relative to the output folder (archive.h).
class OutputFolders {
public:
    OutputFolders() {
        // The manifest's own names are not given to a database.
        names_[""].take("manifest.json", "");
        names_[""].take("manifest.csv", "");
        names_[""].take("index.html", "");
    }

    // The folder of a database's files, or with an extension its one file.
    std::string database(const std::string& relative, const std::string& name,
                         const std::string& extension) {
        const std::string parent = folder(relative);
        return join(parent, names_[parent].take(name, extension));
    }

private:
    // Maps an input folder to its output folder from the top down. For "2001/Nord" it first
    // resolves "2001", whose parent is the output folder itself, then takes a name for "Nord"
    // inside the result. The answer is remembered so that take() is called once per folder and all
    // databases of a folder land in the same place. work() compares the resulting path with the
    // one in the previous manifest, so it has to come out the same on a re-run for a database to
    // be skipped.
    std::string folder(const std::string& relative) {
        if (relative.empty()) return {};
        if (const auto it = folders_.find(relative); it != folders_.end()) return it->second;
        const auto slash = relative.rfind('/');
        const std::string parent =
            folder(slash == std::string::npos ? std::string() : relative.substr(0, slash));
        const std::string own = relative.substr(slash == std::string::npos ? 0 : slash + 1);
        const std::string mine = join(parent, names_[parent].take(own, ""));
        folders_.emplace(relative, mine);
        return mine;
    }

    std::map<std::string, rbs::FileNames> names_;  // by output folder
    std::map<std::string, std::string> folders_;   // by folder below the given one
};

// The options that shape a database's outputs, as the manifest records them: every option of
// the command, as given or by its default, but those named here, which choose where the
// outputs go, which databases, how loudly and how fast (so that an option added to the
// command is recorded unless it is added here); a re-run with other values redoes every
// database.
std::vector<std::pair<std::string, std::string>> outputOptions(const ExportOptions& o) {
    static const std::set<std::string> kNotShaping = {"output",  "force", "prune",     "quiet",
                                                      "verbose", "jobs",  "recursive", "follow",
                                                      "filter",  "help"};
    std::vector<std::pair<std::string, std::string>> options;
    for (const CLI::Option* option : o.command->get_options()) {
        const std::vector<std::string>& names = option->get_lnames();
        if (names.empty() || kNotShaping.count(names.front()) > 0) continue;
        std::string value;
        for (const std::string& given : option->results())
            value += (value.empty() ? "" : " ") + given;
        if (option->count() == 0) value = option->get_default_str();
        options.emplace_back(names.front(), value);
    }
    return options;
}

// "rbs: warning: ..." as "rbs: PATH: warning: ..." without the line end.
std::string reportOf(const std::string& path, std::string line) {
    // With path "A.RBF" the line "rbs: warning: x\n" becomes "A.RBF: warning: x". The prefix and
    // line end go because printLine() adds both again. A line without the prefix is kept whole.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const std::string lead = "rbs: ";
    if (line.compare(0, lead.size(), lead) == 0) line.erase(0, lead.size());
    return path + ": " + line;
}

// The reader's damage entries of the table `index` (Section::index), described.
std::vector<std::string> damageOf(const rbs::DamageLog& damage, std::size_t index,
                                  const rbs::Codepage& codepage) {
    std::vector<std::string> lines;
    for (const rbs::Damage& d : damage.entries())
        if (d.table == index) lines.push_back(rbs::describe(d, codepage));
    return lines;
}

// The status of a database read whole: damaged when any of its tables is.
DatabaseStatus readStatus(const ManifestDatabase& record) {
    for (const ManifestTable& t : record.tables)
        if (!t.damage.empty()) return DatabaseStatus::Damaged;
    return DatabaseStatus::Exported;
}

// The stderr line of a database that is damaged, incomplete or failed; "" for one that is not.
std::string problemLine(const ManifestDatabase& record) {
    switch (record.status) {
        case DatabaseStatus::Exported: return {};
        case DatabaseStatus::Incomplete: return record.path + ": incomplete: " + record.problem;
        case DatabaseStatus::Failed: return record.problem;
        case DatabaseStatus::Damaged: break;
    }
    std::string line = record.path + ": damaged:";
    bool first = true;
    for (const ManifestTable& t : record.tables) {
        if (t.damage.empty()) continue;
        line += first ? " " : "; ";
        first = false;
        for (std::size_t i = 0; i < t.damage.size(); ++i) line += (i ? "; " : "") + t.damage[i];
    }
    return line;
}

// The message of a run that found no database: "DIR: no database in it".
std::string noDatabaseIn(const std::vector<std::string>& paths) {
    std::string where;
    for (const std::string& path : paths) where += (where.empty() ? "" : ", ") + path;
    return where + (paths.size() == 1 ? ": no database in it" : ": no database in them");
}

// Counts of a run for its summary and exit code.
struct Tally {
    std::size_t databases = 0, done = 0, upToDate = 0, damaged = 0, incomplete = 0, failed = 0;
    std::size_t tables = 0;
    uint64_t rows = 0;

    void add(const ManifestDatabase& record, bool skipped) {
        ++databases;
        ++(skipped ? upToDate : done);
        switch (record.status) {
            case DatabaseStatus::Exported: break;
            case DatabaseStatus::Damaged: ++damaged; break;
            case DatabaseStatus::Incomplete: ++incomplete; break;
            case DatabaseStatus::Failed: ++failed; break;
        }
        tables += record.tables.size();
        for (const ManifestTable& t : record.tables) rows += t.rowsWritten;
    }

    std::string text(std::size_t found) const {
        std::string s = std::to_string(databases) + " of " + counted(found, "database") + " (" +
                        std::to_string(done) + " done now, " + std::to_string(upToDate) +
                        " up to date): " + counted(tables, "table") + ", " + counted(rows, "row") +
                        "; " + std::to_string(damaged) + " damaged, " + std::to_string(incomplete) +
                        " incomplete, " + std::to_string(failed) + " failed";
        if (done == 0 && databases == found && found > 0) s = "nothing to do: " + s;
        return s;
    }

    // Throws the Failure that ends the run with its code, or returns when all went well.
    void end(std::size_t found) const {
        // The order sets which exit code wins: an interruption before failures, failures before
        // damage. A signal that arrives after the last database still gives the interrupted code.
        if (interrupted())
            throw Failure(kExitInterrupted,
                          "interrupted: " + text(found) + "; run the same command again to go on");
        if (failed > 0) throw Failure(kExitSomeFailed, text(found));
        if (damaged + incomplete > 0) throw Failure(kExitDamaged, text(found));
        std::fprintf(stderr, "rbs: %s\n", text(found).c_str());
    }
};

// An empty line means nothing to report, as problemLine() returns for a good database. The
// progress display is cleared first so that the message does not run into it. Called from done(),
// which never overlaps tick(), so the two do not write at once.
void printLine(RunProgress& progress, const std::string& line) {
    if (line.empty()) return;
    progress.clear();
    std::fprintf(stderr, "rbs: %s\n", line.c_str());
}

// The databases of a run over many, found below the paths given; finding none at all is the
// paths' fault, as for a single database that is not there.
std::vector<FoundDatabase> discoverRun(const std::vector<std::string>& paths,
                                       const ArchiveOptions& options) {
    std::vector<FoundDatabase> found =
        rbs::discoverDatabases(paths, {options.recursive, options.follow});
    if (found.empty()) throw Failure(kExitNoSuchFile, noDatabaseIn(paths));
    return found;
}

// Makes the output folder, or takes the one there. Failure (kExitOutputFailed).
void makeOutputFolder(const std::string& out) {
    std::error_code ec;
    if (std::filesystem::exists(out, ec)) {
        if (!std::filesystem::is_directory(out, ec))
            throw Failure(kExitOutputFailed, out + ": not a directory");
        return;
    }
    std::filesystem::create_directories(out, ec);
    if (ec) throw Failure(kExitOutputFailed, out + ": cannot create directory: " + ec.message());
}

// Makes the folders a database's one file goes in.
void makeParentFolder(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) return;
    std::error_code ec;
    // A folder that is already there is no error, so workers whose files share a parent can each
    // make this call.
    std::filesystem::create_directories(file.substr(0, slash), ec);
    if (ec) throw Failure(kExitOutputFailed, file + ": cannot create its folder: " + ec.message());
}

// The names of the run's own files in the output folder: none is a database's output.
bool ownFile(const std::string& relative) {
    return relative == "manifest.json" || relative == "manifest.csv" || relative == "index.html" ||
           relative == ".rbs-lock";
}

// Whether a name is that of a temporary (OutputSet's, or the manifest's): NAME.tmp-XXXXXX.
bool temporaryName(const std::string& name) {
    const std::string mark = ".tmp-";
    return name.size() > mark.size() + 6 &&
           name.compare(name.size() - 6 - mark.size(), mark.size(), mark) == 0;
}

// The files below the output folder (not following links), relative to it.
std::vector<std::string> filesBelow(const std::string& out) {
    std::vector<std::string> files;
    std::error_code ec;
    const std::filesystem::path root = rbs::utf8Path(out);
    // Each entry's path is root's, a separator, then the names below it.
    const std::size_t below = root.generic_u8string().size() + 1;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const std::u8string path = it->path().generic_u8string();
        files.emplace_back(path.begin() + static_cast<std::ptrdiff_t>(below), path.end());
    }
    return files;
}

// The lock of the output folder for the whole run (platform.h): a second run into the same
// folder is refused at once, and a killed run's lock goes with its process.
class FolderLock {
public:
    explicit FolderLock(const std::string& out) : handle_(platform::lockFolder(out)) {
        if (handle_ != -1) return;
        if (errno == EWOULDBLOCK)
            throw Failure(kExitLocked, out +
                                           ": another rbs run is writing into this folder; "
                                           "run again once it has ended");
        throw Failure(kExitOutputFailed, out + ": cannot lock: " + std::strerror(errno));
    }
    ~FolderLock() { platform::releaseFolder(handle_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    std::intptr_t handle_;
};

// Takes the output folder for the run: made when missing, locked, and one that holds anything
// but a manifest (and what a run leaves) refused without force; the temporaries a run that
// was killed left are removed. The manifest there, unless force.
std::optional<Manifest> takeOutputFolder(const std::string& out, bool force,
                                         std::unique_ptr<FolderLock>& lock) {
    makeOutputFolder(out);
    lock = std::make_unique<FolderLock>(out);
    std::error_code ec;
    const bool haveManifest = std::filesystem::exists(rbs::utf8Path(out + "/manifest.json"), ec);
    const std::vector<std::string> files = filesBelow(out);
    if (!force && !haveManifest) {
        for (const std::string& file : files)
            if (!ownFile(file) && !temporaryName(rbs::baseName(file)))
                throw Failure(kExitOutputExists,
                              out + ": output exists and holds no manifest (use --force)");
    }
    // Nothing else writes here while the lock is held: every temporary is a dead run's.
    for (const std::string& file : files)
        if (temporaryName(rbs::baseName(file))) platform::removeFile(join(out, file));
    return force ? std::nullopt : readManifest(out);
}

// The files in the output folder that no database of the manifest names: outputs of a
// database that was renamed, removed or failed since. Named on stderr; removed with prune.
void reportStale(const std::string& out, const Manifest& manifest, bool prune) {
    std::set<std::string> recorded;
    for (const ManifestDatabase& d : manifest.databases)
        for (const ManifestTable& t : d.tables)
            if (!t.output.path.empty()) recorded.insert(t.output.path);
    for (const std::string& file : filesBelow(out)) {
        if (ownFile(file) || recorded.count(file) > 0) continue;
        if (prune) {
            platform::removeFile(join(out, file));
            // Its folders too, as far as they are empty now.
            for (std::string folder = rbs::splitPath(file).folder; !folder.empty();
                 folder = rbs::splitPath(folder).folder) {
                std::error_code ec;
                if (!std::filesystem::remove(rbs::utf8Path(join(out, folder)), ec)) break;
            }
        }
        std::fprintf(stderr, "rbs: %s: %s\n", join(out, file).c_str(),
                     prune ? "removed: no database of the manifest wrote it"
                           : "stale: no database of the manifest wrote it (--prune removes it)");
    }
}

// Records the exception being handled as the database's failure: a Failure or rbs::Error as
// its message says, any other as an internal error at its path.
void recordFailure(ManifestDatabase& record) {
    record.status = DatabaseStatus::Failed;
    try {
        throw;
    } catch (const Failure& e) {
        record.problem = e.what();
    } catch (const rbs::Error& e) {
        record.problem = e.what();
    } catch (const std::exception& e) {
        record.problem = record.path + ": internal error: " + e.what();
    }
}

// One database of an export run, from the worker that does it to the manifest.
struct Job {
    const FoundDatabase* found = nullptr;
    std::string folder;  // its outputs', relative to the output folder (OutputFolders)
    const ManifestDatabase* previous = nullptr;  // what the previous run recorded of it
    ManifestDatabase record;
    bool skipped = false;      // up to date: its record is the previous one
    bool interrupted = false;  // set by its worker
    // Its record describes what is on disk now; set on the calling thread only, once the
    // worker handed the job back, as recordRun reads it while other jobs are worked on.
    bool finished = false;
    uint64_t bytes = 0;  // of its data file, for the progress
};

// An export run over many databases into one output folder: what its workers share, and the
// manifest it rewrites as they finish.
struct ArchiveRun {
    ArchiveRun(const ExportOptions& o, const Format& format,
               const std::vector<FoundDatabase>& found, const std::optional<Manifest>& previous);

    const ExportOptions& options;
    const Format& format;
    const std::string& out;  // the output folder
    // A format of one file per export writes one file per database.
    const bool filePerDatabase;
    // Whether the previous run was made with the options of this one: only then may its
    // records vouch for outputs.
    bool sameOptions = false;
    std::vector<Job> jobs;  // in the order the databases were found
    uint64_t totalBytes = 0;
    Manifest manifest;
    // When the manifest was last written, the databases done since, and those it recorded.
    std::chrono::steady_clock::time_point written = std::chrono::steady_clock::now();
    std::size_t doneSince = 0, recorded = 0;
};

ArchiveRun::ArchiveRun(const ExportOptions& o, const Format& format,
                       const std::vector<FoundDatabase>& found,
                       const std::optional<Manifest>& previous)
    : options(o),
      format(format),
      out(o.output),
      filePerDatabase(format.output != Format::Output::PerTable),
      jobs(found.size()) {
    OutputFolders folders;
    std::map<std::string, const ManifestDatabase*> before;
    manifest.version = RBS_VERSION;
    manifest.options = outputOptions(o);
    manifest.started = utcNow();
    sameOptions = previous && previous->options == manifest.options;
    if (previous)
        for (const ManifestDatabase& d : previous->databases) before.emplace(pathKey(d.path), &d);
    for (std::size_t i = 0; i < found.size(); ++i) {
        Job& job = jobs[i];
        job.found = &found[i];
        if (found[i].status == FoundDatabase::Status::Complete)
            job.folder = folders.database(found[i].relative,
                                          rbs::databaseName(rbs::baseName(found[i].dataFile)),
                                          filePerDatabase ? format.extension : "");
        if (const auto it = before.find(pathKey(found[i].path())); it != before.end())
            job.previous = it->second;
        job.bytes = fileSize(found[i].path());
        totalBytes += job.bytes;
    }
}

// Writes the manifest (and the index page) of what is on disk: each job's record once it
// finished, else what the previous run left for that database.
void recordRun(ArchiveRun& run) {
    run.manifest.databases.clear();
    for (const Job& job : run.jobs) {
        if (job.finished) {
            run.manifest.databases.push_back(job.record);
        } else if (job.previous != nullptr) {
            run.manifest.databases.push_back(*job.previous);
        }
    }
    writeManifest(run.out, run.manifest);
    if (run.format.indexPage) writeHtmlIndex(run.out, run.manifest);
}

// Notes a database done now. The manifest is rewritten whole, so not after each database but
// once as many are done as it recorded (1, 2, 4...: the bytes written stay within twice the
// last manifest's) or a second has gone by: a run's cost grows with the archive, not its
// square. A database done since the last rewrite is recorded by the next; until then its
// outputs are on disk, unrecorded, and a run killed meanwhile leaves them to the next run,
// which writes them again.
void noteDone(ArchiveRun& run) {
    ++run.doneSince;
    const auto now = std::chrono::steady_clock::now();
    if (run.doneSince < std::max<std::size_t>(1, run.recorded) &&
        now - run.written < std::chrono::seconds(1))
        return;
    recordRun(run);
    run.written = now;
    run.recorded += run.doneSince;
    run.doneSince = 0;
}

// Whether the previous run's record of a complete database may vouch for its outputs, before
// its inputs are read: made with the same options, exported, into the same place.
bool mayBeUpToDate(const ArchiveRun& run, const Job& job) {
    return run.sameOptions && job.previous != nullptr &&
           (job.previous->status == DatabaseStatus::Exported ||
            job.previous->status == DatabaseStatus::Damaged) &&
           job.previous->output == job.folder;
}

// Whether it does, its inputs read: they and the outputs are as it recorded them.
bool upToDate(const ArchiveRun& run, const Job& job) {
    return sameFiles(job.previous->inputs, job.record.inputs) &&
           outputsIntact(*job.previous, run.out);
}

// Records a database that is not complete, or takes the previous run's record when that found
// it so too: nothing is done now either.
void recordIncomplete(Job& job) {
    ManifestDatabase& r = job.record;
    r.status = statusOf(*job.found);
    r.problem = problemOf(*job.found);
    job.skipped = job.previous != nullptr && job.previous->status == r.status &&
                  job.previous->problem == r.problem && sameFiles(job.previous->inputs, r.inputs);
    if (job.skipped) r = *job.previous;
}

// Exports a complete database into its place and records its tables, outputs and reports;
// its inputs' digests come from `digests` when they are taken beside the export.
void exportOne(const ArchiveRun& run, Job& job, std::future<std::vector<ManifestFile>>& digests) {
    const ExportOptions& o = run.options;
    ManifestDatabase& r = job.record;
    std::map<std::string, std::pair<uint64_t, std::string>> outputs;  // by file
    r.output = job.folder;
    if (run.filePerDatabase) makeParentFolder(join(run.out, job.folder));
    // The folder is the run's (it holds a manifest, or held nothing, or --force was given): an
    // output there that no record vouches for, one a killed run left, is replaced.
    const ExportResult result =
        exportDatabase(o, run.format, job.found->dataFile, join(run.out, job.folder),
                       {.overwrite = true,
                        .quiet = true,
                        // Jobs side by side have the processors already.
                        .reading = jobCount(o.archive.jobs) > 1 ? rbs::Reading::InLine
                                                                 : rbs::Reading::Ahead});
    const rbs::Codepage codepage(o.db.encoding);
    for (const ExportedTable& t : result.tables) {
        ManifestTable table{
            t.name, t.storedRows, t.rowsWritten, damageOf(result.damage, t.index, codepage), {}};
        // Every table of a database's one file names that file.
        const std::string file = run.filePerDatabase ? job.folder : join(job.folder, t.file);
        if (outputs.count(file) == 0)
            outputs[file] = {fileSize(join(run.out, file)), fileSha256(join(run.out, file))};
        table.output = ManifestFile{file, outputs[file].first, outputs[file].second};
        r.tables.push_back(std::move(table));
    }
    for (const std::string& line : result.reports) r.reports.push_back(reportOf(r.path, line));
    r.status = readStatus(r);
    if (digests.valid()) r.inputs = digests.get();
}

// The work of one database, on a worker: its record as this run leaves it, or the previous
// one when it is up to date. Throws nothing; an interrupted job is marked so.
void runJob(const ArchiveRun& run, Job& job) {
    const FoundDatabase& db = *job.found;
    ManifestDatabase& r = job.record;
    r.path = db.path();
    r.started = utcNow();
    const bool complete = db.status == FoundDatabase::Status::Complete;
    const bool mayBe = complete && mayBeUpToDate(run, job);
    // A database that is exported whatever its inputs' digests are has them taken beside
    // the export, on a thread of their own: reading the inputs twice in turn cost a
    // fresh run a third of its time.
    std::future<std::vector<ManifestFile>> digests;
    try {
        if (complete && !mayBe) {
            digests = std::async(std::launch::async, [&db] { return inputsOf(db); });
        } else {
            r.inputs = inputsOf(db);
        }
        if (!complete) {
            recordIncomplete(job);
        } else if (mayBe && upToDate(run, job)) {
            r = *job.previous;
            job.skipped = true;
        } else {
            exportOne(run, job, digests);
        }
    } catch (const Failure& e) {
        if (e.code == kExitInterrupted) {
            job.interrupted = true;
            return;
        }
        recordFailure(r);
    } catch (...) {
        recordFailure(r);
    }
    if (r.status == DatabaseStatus::Failed) {
        r.tables.clear();
        // The inputs of a database that failed are recorded all the same, when they can be
        // read.
        try {
            if (digests.valid()) r.inputs = digests.get();
        } catch (const Failure&) {
        }
    }
    if (!job.skipped) r.finished = utcNow();
}

}  // namespace

// The parser keeps references to the fields of options, which must outlive the parsing. A command
// that passes jobs as false gets no -j option. Zero cannot be typed, since the range starts at 1,
// which leaves it free to mean "not given" in jobCount().
void addArchiveOptions(CLI::App& command, ArchiveOptions& options, bool jobs) {
    command.add_flag("-r,--recursive", options.recursive,
                     "find the databases in the folders given and every folder below them");
    command.add_flag("--follow", options.follow,
                     "follow symbolic links met in folders (default: skip them)");
    if (!jobs) return;
    command
        .add_option("-j,--jobs", options.jobs,
                    "databases read side by side in a run over many (default: the cores)")
        ->check(CLI::Range(1u, 1024u));
}

std::vector<std::string> expandDatabases(const std::vector<std::string>& given,
                                         const ArchiveOptions& options) {
    std::vector<std::string> out;
    for (const std::string& path : given) {
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(path, ec) &&
                            !rbs::hasDatabaseExtension(rbs::baseName(path));
        if (!folder && !(options.recursive && std::filesystem::exists(path, ec))) {
            out.push_back(path);
            continue;
        }
        std::size_t complete = 0;
        for (const FoundDatabase& db :
             rbs::discoverDatabases({path}, {options.recursive, options.follow})) {
            if (db.status != FoundDatabase::Status::Complete) {
                std::fprintf(stderr, "rbs: %s: %s: %s\n", db.path().c_str(),
                             statusWord(statusOf(db)), db.problem().c_str());
                continue;
            }
            out.push_back(db.dataFile);
            ++complete;
        }
        if (complete == 0) throw Failure(kExitNoSuchFile, noDatabaseIn({path}));
    }
    return out;
}

std::vector<std::string> archivePaths(const std::string& db, std::vector<std::string>& rest,
                                      const ArchiveOptions& options) {
    const auto isFolder = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::is_directory(path, ec);
    };
    std::vector<std::string> paths{db};
    std::vector<std::string> tables;
    for (const std::string& arg : rest) {
        std::error_code ec;
        const bool databasePath = isFolder(arg) || (rbs::hasDatabaseExtension(rbs::baseName(arg)) &&
                                                    std::filesystem::exists(arg, ec));
        (databasePath ? paths : tables).push_back(arg);
    }
    // A folder named as a data file is (and is refused as) the database argument.
    const bool folderOfDatabases = isFolder(db) && !rbs::hasDatabaseExtension(rbs::baseName(db));
    if (!options.recursive && paths.size() == 1 && !folderOfDatabases) return {};
    if (!tables.empty())
        throw Failure(kExitUsage, "naming tables (" + tables.front() +
                                      ") takes a single database, not a run over many");
    rest.clear();
    return paths;
}

void exportArchive(const ExportOptions& o, const Format& format,
                   const std::vector<std::string>& paths) {
    if (o.output.empty())
        throw Failure(kExitUsage,
                      "a run over many databases needs -o DIR, the folder of its outputs");
    const std::vector<FoundDatabase> found = discoverRun(paths, o.archive);
    // The manifest's digests: a libcrypto missing at run time fails the run before it writes.
    openSha256();
    std::unique_ptr<FolderLock> lock;
    const std::optional<Manifest> previous = takeOutputFolder(o.output, o.force, lock);
    const auto library = holdFilter(o.db);

    ArchiveRun run(o, format, found, previous);
    RunProgress progress(found.size(), run.totalBytes, o.quiet);
    Tally tally;
    uint64_t bytesDone = 0;
    std::size_t count = 0;
    recordRun(run);
    runParallel(
        run.jobs.size(), jobCount(o.archive.jobs), [&](std::size_t i) { runJob(run, run.jobs[i]); },
        [&](std::size_t i) {
            Job& job = run.jobs[i];
            ++count;
            bytesDone += job.bytes;
            if (job.interrupted) return;
            job.finished = true;
            tally.add(job.record, job.skipped);
            for (const std::string& line : job.record.reports) printLine(progress, line);
            printLine(progress, problemLine(job.record));
            if (!job.skipped) noteDone(run);
        },
        [&] { progress.update(count, bytesDone); });
    progress.clear();
    if (!interrupted()) run.manifest.finished = utcNow();
    recordRun(run);
    if (!interrupted()) reportStale(o.output, run.manifest, o.prune);
    tally.end(found.size());
}

void listArchive(const DatabaseOptions& options, const std::vector<std::string>& paths,
                 const ArchiveOptions& archive, bool json) {
    const std::vector<FoundDatabase> found = discoverRun(paths, archive);
    const auto library = holdFilter(options);
    std::vector<ManifestDatabase> records(found.size());
    runParallel(
        found.size(), jobCount(archive.jobs),
        [&](std::size_t i) {
            const FoundDatabase& db = found[i];
            ManifestDatabase& r = records[i];
            r.path = db.path();
            if (db.status != FoundDatabase::Status::Complete) {
                r.status = statusOf(db);
                r.problem = problemOf(db);
                return;
            }
            try {
                const rbs::Codepage codepage(options.encoding);
                DatabaseOptions one = options;
                one.db = db.dataFile;
                auto reader = openReader(one);
                const rbs::TableCatalog tables(rbs::scanTables(*reader, rbs::Scan::Records),
                                               codepage);
                // The damage is known once the scan has read every table.
                for (std::size_t i = 0; i < tables.size(); ++i) {
                    const rbs::TableEntry& t = tables.entry(i);
                    r.tables.push_back(
                        ManifestTable{tables.name(i),
                                      t.section.storedRows,
                                      *t.rows,
                                      damageOf(reader->damage(), t.section.index, codepage),
                                      {}});
                }
                r.status = readStatus(r);
            } catch (...) {
                recordFailure(r);
            }
        },
        [](std::size_t) {}, [] {});
    checkInterrupted();

    Sink& out = standardOutput();
    std::string& s = out.buffer();
    Tally tally;
    if (json) s += "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ManifestDatabase& r = records[i];
        tally.add(r, false);
        if (json) {
            s += i == 0 ? "\n  {\"path\": " : ",\n  {\"path\": ";
            // A path that is not UTF-8 readable, and its bytes beside it (manifest.h).
            appendJsonString(s, readableUtf8(r.path));
            if (!isUtf8(r.path)) s += R"(, "path_hex": ")" + hexOf(r.path) + "\"";
            s += ", \"status\": \"";
            s += r.status == DatabaseStatus::Exported ? "ok" : statusWord(r.status);
            s += "\"";
            s += ", \"problem\": ";
            if (r.problem.empty()) {
                s += "null";
            } else {
                appendJsonString(s, readableUtf8(r.problem));
            }
            s += ", \"tables\": [";
            for (std::size_t t = 0; t < r.tables.size(); ++t) {
                const ManifestTable& table = r.tables[t];
                s += t == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
                appendJsonString(s, table.name);
                s += ", \"rows\": " + std::to_string(table.rowsWritten) +
                     ", \"rows_stored\": " + std::to_string(table.storedRows) + ", \"damage\": [";
                for (std::size_t d = 0; d < table.damage.size(); ++d) {
                    if (d > 0) s += ", ";
                    appendJsonString(s, table.damage[d]);
                }
                s += "]}";
            }
            s += r.tables.empty() ? "]}" : "\n  ]}";
        } else {
            s += r.path;
            if (r.status == DatabaseStatus::Incomplete || r.status == DatabaseStatus::Failed)
                s += std::string(": ") + statusWord(r.status) + ": " + r.problem;
            s += "\n";
            for (const ManifestTable& table : r.tables) {
                s += "  " + table.name + "  " + counted(table.rowsWritten, "row");
                if (!table.damage.empty()) {
                    s += "  damaged:";
                    for (const std::string& d : table.damage) s += " " + d;
                }
                s += "\n";
            }
        }
        out.maybeFlush();
    }
    if (json) s += records.empty() ? "]\n" : "\n]\n";
    out.flush();
    const std::string summary = counted(found.size(), "database") + ": " +
                                std::to_string(tally.damaged) + " damaged, " +
                                std::to_string(tally.incomplete) + " incomplete, " +
                                std::to_string(tally.failed) + " failed";
    if (tally.failed > 0) throw Failure(kExitSomeFailed, summary);
    if (tally.damaged + tally.incomplete > 0) throw Failure(kExitDamaged, summary);
}

}  // namespace rbs::cli
