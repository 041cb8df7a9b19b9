#pragma once
// The reader's fast path for the records of numbers that documents are full of (points,
// rectangles), taken before the general record reader.

#include <span>

#include "core/json/reader.hpp"

namespace vx_core::json {

// A record of numbers in the form we write it, the common case of read_record over fields read
// by read_f32: an object whose members are the record's fields (at most eight), each once and in
// declaration order, each a number of the common forms, stored into `slots` as read_f32 gives
// them. False, with nothing consumed or stored, for anything else, which read_record then reads
// and judges.
bool read_plain_f32_record(Reader& reader, const RecordInfo& record, std::span<float* const> slots);

}  // namespace vx_core::json
