#pragma once
// JSON forms of the top of a project: document.json (the Document with its Object envelopes and
// CaptureMetadata) and header.json (the Header). Object kinds, effects and the shared value
// forms are in objects.hpp, effects.hpp and styles.hpp.
//
// Every record is read by the same rules: members in any order, unknown ones skipped, a repeated
// one refused, absent ones defaulted or refused; also as an array of the values in declaration
// order. The first error ends the whole read and ends in " at line L column C".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace vx_core::json {

// The record of header.json.
struct Header {
  std::string format;
  std::uint32_t version = 0;
  std::string app_version;
  friend bool operator==(const Header&, const Header&) = default;
};

void write_header(Writer& w, const Header& header);
vx::Result<Header> read_header(Reader& reader);
// The bytes of header.json: one header, then only white space.
vx::Result<Header> parse_header(std::string_view text);

// The document object: "base", "objects", "effects", "canvas_color", "meta", "next_id".
void write_document(Writer& w, const Document& document);
// The whole text of document.json (pretty) or a compact copy of it.
vx::Result<std::string> document_to_text(const Document& document, Layout layout = Layout::pretty);
// A document whose images are placeholders (ImageRef::placeholder) until the project reader
// attaches the pixels; its run-time state is that of a document just loaded (no history,
// revision 0, nothing dirty). next_id is raised above every stored id and kept otherwise.
vx::Result<Document> read_document(Reader& reader);
// The bytes of document.json: one document, then only white space.
vx::Result<Document> parse_document(std::string_view text);

void write_object(Writer& w, const Object& object);
vx::Result<Object> read_object(Reader& reader);
vx::Result<std::vector<Object>> read_object_list(Reader& reader);

void write_capture_metadata(Writer& w, const CaptureMetadata& meta);
vx::Result<CaptureMetadata> read_capture_metadata(Reader& reader);

// A capture type as its spelling; read from the string or from {spelling: null}.
void write_capture_type_field(Writer& w, std::string_view key, CaptureType type);
vx::Result<CaptureType> read_capture_type(Reader& reader);

}  // namespace vx_core::json
