#pragma once
// Text written into XML documents.

#include <string>
#include <string_view>

namespace base {

// Appends `text` with the markup characters & < > " ' written as entity references, so that it
// stands for itself as element content or inside an attribute value in either quote. Every other
// byte is copied as it is.
void append_xml_escaped(std::string& out, std::string_view text);

// Appends `text` as an attribute value that must read back exactly: as append_xml_escaped, with
// tab, newline and carriage return (which attribute-value normalisation would fold into spaces)
// as character references, and the other control characters, which XML 1.0 cannot carry, as
// U+FFFD.
void append_xml_attribute_value(std::string& out, std::string_view text);

}  // namespace base
