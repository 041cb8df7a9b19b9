# Script mode: writes the bytes of INPUT as the definition of built_in::kRoots into OUTPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
# Sixteen bytes a line (CMake's expressions have no repetition counts).
string(REPEAT "[0-9a-f][0-9a-f]" 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}.new
  "#include \"ocr/models/built_in.hpp\"\n\nnamespace vx_ocr::models::built_in {\n"
  "const unsigned char kRoots[] = {\n${bytes}\n};\n"
  "const std::size_t kRootsSize = sizeof(kRoots);\n}\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
