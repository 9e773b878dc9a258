// halvern/diagnostics/diagnostics.h
//
// Umbrella header of the diagnostics component: events and their JSON forms (event.h),
// the coalescing and persistence rules (rules.h), the log file (log_file.h) and the
// shared store with its queries (store.h).
#pragma once

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/log_file.h"
#include "halvern/diagnostics/rules.h"
#include "halvern/diagnostics/store.h"
