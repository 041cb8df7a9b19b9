/*
 * Builds XML text in one growing string, escaping whatever comes in as text or as an attribute
 * value. XmlWriter keeps a stack of the open element names: open pushes a name, close pops it and
 * writes the end tag, and finish closes what is left. Names and fragments are copied as they are,
 * so only their callers can keep them well-formed.
 */
#include "core/guides/xml.hpp"

#include <utility>

#include "base/utf8.hpp"

namespace vx_core::guides {

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = vx::utf8::sequence_length(text);
    // Only the bad byte is dropped, so decoding resumes at the next one: the bytes 41 FF 42 give
    // A, U+FFFD, B.
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      text.remove_prefix(1);
      continue;
    }
    const std::string_view ch = text.substr(0, n);
    text.remove_prefix(n);
    if (n == 1) {
      const char c = ch[0];
      switch (c) {
        case '&':
          out += "&amp;";
          continue;
        case '<':
          out += "&lt;";
          continue;
        case '>':
          out += "&gt;";
          continue;
        case '"':
          out += "&quot;";
          continue;
        // Line breaks as character references: the part stays on one line, and a carriage
        // return survives the line-end normalisation of XML readers.
        case '\n':
          out += "&#10;";
          continue;
        case '\r':
          out += "&#13;";
          continue;
        case '\t':
          out += c;
          continue;
        default:
          if (static_cast<unsigned char>(c) < 0x20) continue;
          out += c;
          continue;
      }
    }
    if (ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF") continue;  // U+FFFE, U+FFFF
    out += ch;
  }
  return out;
}

XmlWriter::XmlWriter(Start start) {
  if (start == Start::part) out_ = kXmlDeclaration;
}

void XmlWriter::tag(std::string_view name, std::initializer_list<XmlAttr> attrs) {
  out_ += '<';
  out_ += name;
  for (const XmlAttr& a : attrs) {
    out_ += ' ';
    out_ += a.name;
    out_ += "=\"";
    out_ += xml_escape(a.value);
    out_ += '"';
  }
}

XmlWriter& XmlWriter::open(std::string_view name, std::initializer_list<XmlAttr> attrs) {
  tag(name, attrs);
  out_ += '>';
  // The stack keeps its own copy of the name, since the caller's view may be gone by the time
  // close() writes the end tag.
  open_.emplace_back(name);
  return *this;
}

XmlWriter& XmlWriter::empty(std::string_view name, std::initializer_list<XmlAttr> attrs) {
  tag(name, attrs);
  out_ += "/>";
  return *this;
}

XmlWriter& XmlWriter::leaf(std::string_view name, std::initializer_list<XmlAttr> attrs,
                           std::string_view text) {
  open(name, attrs);
  this->text(text);
  return close();
}

XmlWriter& XmlWriter::text(std::string_view text) {
  out_ += xml_escape(text);
  return *this;
}

XmlWriter& XmlWriter::fragment(std::string_view xml) {
  out_ += xml;
  return *this;
}

XmlWriter& XmlWriter::close() {
  // A close() without an open element does nothing.
  if (open_.empty()) return *this;
  out_ += "</";
  out_ += open_.back();
  out_ += '>';
  open_.pop_back();
  return *this;
}

// Callable only on an expiring writer, because the text is moved out of it.
std::string XmlWriter::finish() && {
  while (!open_.empty()) close();
  return std::move(out_);
}

}  // namespace vx_core::guides
