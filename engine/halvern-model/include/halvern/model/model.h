// halvern/model/model.h
//
// Umbrella header of the engine data model: every record and enumeration with its
// encodings.
//
//   to_json_text(v, layout)     JSON text, declaration order (json_text.h)
//   to_json_value(v)            JSON value document, keys in byte order (json_value.h)
//   print_json(doc)             the document as text, model number forms
//   to_json_value_text(v)       print_json(to_json_value(v)) without the document
//                               (json_value_text.h)
//   write_binary(v, out)        compact binary form, one exact reservation (binary.h)
//   binary_size(v)              exact binary size
//   read_binary<T>(cursor)      one value from the binary form
//   from_json_text<T>(text)     JSON reader with exact error texts (json_reader.h)
#pragma once

#include "halvern/model/ai_summaries.h"
#include "halvern/model/binary.h"
#include "halvern/model/capability.h"
#include "halvern/model/components.h"
#include "halvern/model/entity_annotations.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/model/friction.h"
#include "halvern/model/helpers.h"
#include "halvern/model/host_health.h"
#include "halvern/model/host_readings.h"
#include "halvern/model/host_snapshot.h"
#include "halvern/model/json_document.h"
#include "halvern/model/json_format.h"
#include "halvern/model/json_reader.h"
#include "halvern/model/json_text.h"
#include "halvern/model/json_value.h"
#include "halvern/model/json_value_reader.h"
#include "halvern/model/json_value_text.h"
#include "halvern/model/provenance.h"
#include "halvern/model/record.h"
#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"
