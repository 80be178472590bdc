// SPDX-License-Identifier: MIT
// database.h - the whole host API for reading a database: the connection to the filter
// (connection.h) and the reader of sections and typed records over it (reader.h).
#ifndef RBS_TOOLKIT_DATABASE_H
#define RBS_TOOLKIT_DATABASE_H

#include "connection.h"
#include "reader.h"

#endif  // RBS_TOOLKIT_DATABASE_H
