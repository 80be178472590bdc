// SPDX-License-Identifier: MIT
// datasource.cpp - see datasource.h.
#include "datasource.h"

#include "common.h"
#include "layer.h"

namespace rbsgdal {

DataSource::DataSource(const std::string& given, const Choices& choices)
    : choices_(choices), codepage_(choices.encoding), diagnostics_(codepage_),
      cells_(codepage_, choices_.values, diagnostics_, false) {
    const std::string dataPath = rbscli::resolveDataFile(given);
    reader_ = std::make_unique<rbs::Reader>(dataPath);
    SetDescription(given.c_str());
    rbscli::UniqueNames names;
    for (rbscli::TableEntry& table : rbscli::scanTables(*reader_)) {
        const std::string name = names.take(codepage_.toUtf8(table.section.name));
        layers_.push_back(std::make_unique<Layer>(*this, std::move(table), name));
    }
}

DataSource::~DataSource() = default;

int DataSource::GetLayerCount() { return static_cast<int>(layers_.size()); }

OGRLayer* DataSource::GetLayer(int index) {
    if (index < 0 || index >= GetLayerCount()) return nullptr;
    return layers_[static_cast<std::size_t>(index)].get();
}

int DataSource::TestCapability(const char*) { return FALSE; }

rbs::Reader& DataSource::readerFor(Cursor& cursor) {
    if (holder_ == &cursor) return *reader_;
    if (holder_ != nullptr && holder_->started && !holder_->ended) holder_->parked = reader_->tell();
    holder_ = &cursor;
    if (cursor.started && !cursor.ended) reader_->seek(cursor.parked);
    return *reader_;
}

void DataSource::release(Cursor& cursor) {
    if (holder_ == &cursor) holder_ = nullptr;
}

}  // namespace rbsgdal
