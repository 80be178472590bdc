// SPDX-License-Identifier: MIT
// datasource.cpp - see datasource.h.
#include "datasource.h"

#include <optional>
#include <stdexcept>

#include "data_file.h"
#include "error.h"
#include "layer.h"
#include "table_names.h"

namespace rbs::gdal {

// Members are initialized in the order the header declares them, not the order written here:
// cells_ uses codepage_, diagnostics_ and reader_, so it must stay declared after them.
DataSource::DataSource(const std::string& given, const DatabaseOptions& choices)
    : choices_(choices),
      codepage_(choices.encoding),
      diagnostics_(codepage_),
      reader_(std::make_unique<rbs::Reader>(rbs::openedDataFile(given))),
      cells_(codepage_, choices_.values, diagnostics_, reader_->damage(), rbs::NonFinite::Null) {
    SetDescription(given.c_str());
    tables_ = rbs::TableCatalog(rbs::scanTables(*reader_, rbs::Scan::Records), codepage_);
    // Layer i stands for table i; GetLayerByName relies on this when it uses a table's index for
    // layers_.
    for (std::size_t i = 0; i < tables_.size(); ++i)
        layers_.push_back(std::make_unique<Layer>(*this, tables_.entry(i), tables_.name(i)));
    // A throw here skips the destructor, so the damage reaches the caller only as this exception,
    // which names the first entry.
    if (choices_.strict && !reader_->damage().empty()) {
        throw std::runtime_error(rbs::describe(reader_->damage().entries().front(), codepage_) +
                                 " (STRICT=YES)");
    }
    damageReported_ = reportDamage(0);
}

// Entries from damageReported_ on are new. A strict open leaves it at 0; if reading then logs two
// entries, the first call reports entry 0, sets the mark to 2 and returns true, and the next
// returns false until a third arrives.
bool DataSource::failOnDamage() {
    const std::vector<rbs::Damage>& entries = reader_->damage().entries();
    if (!choices_.strict || entries.size() <= damageReported_) return false;
    CPLError(CE_Failure, CPLE_AppDefined, "RBASE: %s (STRICT=YES)",
             rbs::describe(entries[damageReported_], codepage_).c_str());
    // Marks all entries, also those not printed, so the destructor does not repeat them as
    // warnings.
    damageReported_ = entries.size();
    return true;
}

DataSource::~DataSource() {
    reportDamage(damageReported_);
    // The export's other warnings about values (reals that are not finite).
    for (std::string line : diagnostics_.lines()) {
        while (!line.empty() && line.back() == '\n') line.pop_back();
        // The text goes through "%s" because a percent sign in it would otherwise be read as a
        // format.
        CPLError(CE_Warning, CPLE_AppDefined, "%s", line.c_str());
    }
}

// Returns the size of the whole log, not the number just reported, so the result can serve as the
// next `from`.
std::size_t DataSource::reportDamage(std::size_t from) const {
    const std::vector<rbs::Damage>& entries = reader_->damage().entries();
    for (std::size_t i = from; i < entries.size(); ++i) {
        CPLError(CE_Warning, CPLE_AppDefined, "RBASE: %s",
                 rbs::describe(entries[i], codepage_).c_str());
    }
    return entries.size();
}

int DataSource::GetLayerCount() { return static_cast<int>(layers_.size()); }

OGRLayer* DataSource::GetLayer(int index) {
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= GetLayerCount()) return nullptr;
    return layers_[static_cast<std::size_t>(index)].get();
}

// An unknown name gives nullptr silently; a lookup that throws rbs::Error also gives nullptr, but
// with a failure reported.
OGRLayer* DataSource::GetLayerByName(const char* name) {
    if (name == nullptr) return nullptr;
    try {
        const std::optional<std::size_t> found = tables_.find(name, GetDescription());
        return found ? layers_[*found].get() : nullptr;
    } catch (const rbs::Error& e) {
        CPLError(CE_Failure, CPLE_AppDefined, "RBASE: %s", e.what());
        return nullptr;
    }
}

int DataSource::TestCapability(const char*) { return FALSE; }

// If A is mid-read and B asks, A's place is parked, B becomes the holder, and the Reader moves to
// B's parked place only if B is mid-read too. When A asks again, it is sought back the same way.
rbs::Reader& DataSource::readerFor(Cursor& cursor) {
    if (holder_ == &cursor) return *reader_;
    if (holder_ != nullptr && holder_->reading()) holder_->parked = reader_->tell();
    holder_ = &cursor;
    if (cursor.reading()) reader_->seek(cursor.parked);
    return *reader_;
}

// holder_ is a plain pointer that readerFor dereferences, so a cursor must be released before it
// is destroyed. Releasing one that is not the holder changes nothing.
void DataSource::release(Cursor& cursor) {
    if (holder_ == &cursor) holder_ = nullptr;
}

}  // namespace rbs::gdal
