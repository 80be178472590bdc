// SPDX-License-Identifier: MIT
// driver.cpp - the RBASE driver: its registration, the test GDAL runs on every file, and
// the open options.
//
// GDAL asks every driver about every file it opens, so Identify looks at the name only and
// never reads, throws or reports: a database file (the digit 1, 2 or 3 five characters from
// the end of a name ending in .RBF or .RBS, in any case), or a name that is no file but
// whose data file lies beside it (DIR/SALES for DIR/SALES2.RBF), as the command takes it.
// Open then finds the data file as the command does and reports why it cannot be read.
#include <gdal_priv.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "data_file.h"
#include "datasource.h"
#include "names.h"
#include "value_options.h"

namespace {

constexpr const char* kOpenOptions =
    "<OpenOptionList>"
    "  <Option name='ENCODING' type='string' default='CP437'"
    "   description='code page of the text, as rbs --encoding takes it'/>"
    "  <Option name='DATES' type='string-select' default='ISO'"
    "   description='dates as OFTDate fields (ISO) or as the stored day number (RAW)'>"
    "    <Value>ISO</Value><Value>RAW</Value>"
    "  </Option>"
    "  <Option name='DATE_FORMAT' type='string'"
    "   description='dates as text through this pattern (rbs --date-format), e.g. %d.%m.%Y'/>"
    "  <Option name='TIME_FORMAT' type='string'"
    "   description='times as text through this pattern (rbs --time-format), e.g. %H:%M'/>"
    "  <Option name='DROP_NUL' type='boolean' default='NO'"
    "   description='leave NUL characters out of text without a warning (OGR strings end at one)'/>"
    "  <Option name='STRICT' type='boolean' default='NO'"
    "   description='damage is a failure: the open fails, or reading stops, instead of a warning'/>"
    "  <Option name='MONEY' type='string-select' default='REAL'"
    "   description='money as OFTReal fields (REAL) or as the exact decimal text (STRING)'>"
    "    <Value>REAL</Value><Value>STRING</Value>"
    "  </Option>"
    "  <Option name='CURRENCY_DIGITS' type='int' min='0' max='16' default='2'"
    "   description='decimal digits of the database currency: 12345 stored is 123.45 with 2'/>"
    "</OpenOptionList>";

bool is_database_file_name(const std::string& base) {
    const char digit = rbs::siblingDigit(base);
    return rbs::hasDatabaseExtension(base) && (digit == '1' || digit == '2' || digit == '3');
}

int identify(GDALOpenInfo* info) {
    try {
        const std::string name = info->pszFilename;
        if (name.empty() || STARTS_WITH_CI(name.c_str(), "/vsi") || info->bIsDirectory)
            return FALSE;
        if (info->bStatOK) return is_database_file_name(rbs::baseName(name)) ? TRUE : FALSE;
        rbs::resolveDataFile(name);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

// Throws std::invalid_argument for a value no option takes: the value options are every
// door's (value_options.h), MONEY the driver's own.
rbs::gdal::DatabaseOptions choices_from(CSLConstList options) {
    rbs::gdal::DatabaseOptions c;
    rbs::ValueSettings settings;
    for (const char* name : {"ENCODING", "DATES", "DATE_FORMAT", "TIME_FORMAT", "CURRENCY_DIGITS",
                             "DROP_NUL", "STRICT"})
        if (const char* value = CSLFetchNameValue(options, name))
            rbs::setValueOption(settings, name, value);
    rbs::settleDates(settings.values, settings.rawDates);
    c.encoding = settings.encoding;
    c.values = settings.values;
    c.strict = settings.strict;
    const std::string money = CSLFetchNameValueDef(options, "MONEY", "REAL");
    if (!EQUAL(money.c_str(), "REAL") && !EQUAL(money.c_str(), "STRING"))
        throw std::invalid_argument("MONEY: REAL or STRING, not '" + money + "'");
    c.moneyAsString = EQUAL(money.c_str(), "STRING");
    return c;
}

GDALDataset* open(GDALOpenInfo* info) {
    if (identify(info) == FALSE) return nullptr;
    if (info->eAccess == GA_Update) {
        CPLError(CE_Failure, CPLE_NotSupported,
                 "RBASE: the driver reads only; %s is not opened for update", info->pszFilename);
        return nullptr;
    }
    try {
        return new rbs::gdal::DataSource(info->pszFilename, choices_from(info->papszOpenOptions));
    } catch (const std::exception& e) {
        CPLError(CE_Failure, CPLE_OpenFailed, "RBASE: %s", e.what());
        return nullptr;
    }
}

}  // namespace

extern "C" void RegisterOGRRBASE();

void RegisterOGRRBASE() {
    if (!GDAL_CHECK_VERSION("RBASE driver")) return;
    if (GDALGetDriverByName("RBASE") != nullptr) return;
    auto* driver = new GDALDriver();
    driver->SetDescription("RBASE");
    driver->SetMetadataItem(GDAL_DCAP_VECTOR, "YES");
    driver->SetMetadataItem(GDAL_DCAP_NONSPATIAL, "YES");
    driver->SetMetadataItem(GDAL_DCAP_OPEN, "YES");
    driver->SetMetadataItem(GDAL_DMD_LONGNAME, "R:BASE database");
    driver->SetMetadataItem(GDAL_DMD_EXTENSIONS, "rbf rbs");
    driver->SetMetadataItem(GDAL_DMD_HELPTOPIC,
                            "rbs README, \"GDAL and OGR\": open any of the database's files "
                            "or its name; one layer per user table, FIDs from 0");
    driver->SetMetadataItem(GDAL_DMD_OPENOPTIONLIST, kOpenOptions);
    // -sql goes through GDAL's own engines, which read the layers as any caller does.
    driver->SetMetadataItem(GDAL_DMD_SUPPORTED_SQL_DIALECTS, "OGRSQL SQLITE");
    driver->pfnIdentify = identify;
    driver->pfnOpen = open;
    GetGDALDriverManager()->RegisterDriver(driver);
}
