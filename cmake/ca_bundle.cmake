# Values of the model download fixed at build time and compiled into vx_ocr: the root
# certificates of its built-in trust set (a PEM bundle turned into a byte array, again
# whenever the bundle changes) and the base address the model files are fetched from.
set(VX_CA_BUNDLE /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH
  "PEM bundle of the root certificates built into the model download")
set(VX_OCR_MODEL_ENDPOINT "https://models.vantelorix.com/ocr/v1/" CACHE STRING
  "Base address of the text-recognition model files (https, ending in /)")

if(NOT EXISTS ${VX_CA_BUNDLE})
  message(FATAL_ERROR "Missing ${VX_CA_BUNDLE}: install the ca-certificates package")
endif()
if(NOT VX_OCR_MODEL_ENDPOINT MATCHES "^https://[^\"\\\\ ]+/$")
  message(FATAL_ERROR "VX_OCR_MODEL_ENDPOINT must be an https address ending in /")
endif()

set(vx_roots_source ${CMAKE_CURRENT_BINARY_DIR}/built_in_roots.cpp)
add_custom_command(OUTPUT ${vx_roots_source}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${VX_CA_BUNDLE} -DOUTPUT=${vx_roots_source}
    -P ${PROJECT_SOURCE_DIR}/cmake/embed_pem.cmake
  DEPENDS ${VX_CA_BUNDLE} ${PROJECT_SOURCE_DIR}/cmake/embed_pem.cmake
  COMMENT "Embedding the root certificates of ${VX_CA_BUNDLE}" VERBATIM)

set(vx_endpoint_source ${CMAKE_CURRENT_BINARY_DIR}/built_in_endpoint.cpp)
file(CONFIGURE OUTPUT ${vx_endpoint_source} CONTENT
  "#include \"ocr/models/built_in.hpp\"\n\nnamespace vx_ocr::models::built_in {\nconst char kEndpoint[] = \"${VX_OCR_MODEL_ENDPOINT}\";\n}\n")

target_sources(vx_ocr PRIVATE ${vx_roots_source} ${vx_endpoint_source})
