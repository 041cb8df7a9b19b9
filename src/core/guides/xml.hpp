#pragma once
// A small XML writer for the parts of the Office packages: elements with no white space
// between them, attribute values and text escaped so that any caption, whatever bytes it
// holds, keeps the part well-formed.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vx_core::guides {

// Every part begins with this declaration and one line feed.
inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The text escaped for element content and attribute values: & < > and the double quote become
// entities; line feed and carriage return are kept as the references &#10; and &#13;, so a part
// stays one line; other control characters below U+0020 but tab are dropped, and so are U+FFFE
// and U+FFFF, which XML does not allow; a byte that does not start a valid UTF-8 sequence becomes
// U+FFFD. Everything else, the apostrophe included, is copied.
std::string xml_escape(std::string_view text);

struct XmlAttr {
  std::string_view name;
  std::string_view value;  // escaped when written
};

class XmlWriter {
 public:
  // A whole part (starting with the declaration) or a fragment to be put into one.
  enum class Start { part, fragment };
  explicit XmlWriter(Start start = Start::part);

  // A start tag; the element stays open until close().
  XmlWriter& open(std::string_view name, std::initializer_list<XmlAttr> attrs = {});
  // An element without content.
  XmlWriter& empty(std::string_view name, std::initializer_list<XmlAttr> attrs = {});
  // An element holding only the escaped text.
  XmlWriter& leaf(std::string_view name, std::initializer_list<XmlAttr> attrs,
                  std::string_view text);
  XmlWriter& text(std::string_view text);
  // A fragment made by another writer.
  XmlWriter& fragment(std::string_view xml);
  // Ends the innermost open element.
  XmlWriter& close();

  // The text with every element still open closed.
  std::string finish() &&;

 private:
  void tag(std::string_view name, std::initializer_list<XmlAttr> attrs);

  std::string out_;
  std::vector<std::string> open_;
};

}  // namespace vx_core::guides
