// halvern/persistence/persistence.h
//
// Umbrella header of the history store: the database, its blob envelope and settings
// (history_store.h), the writer thread (history_writer.h) and the SQLite owners
// (sqlite.h).
#pragma once

#include "halvern/persistence/history_store.h"
#include "halvern/persistence/history_writer.h"
#include "halvern/persistence/sqlite.h"
