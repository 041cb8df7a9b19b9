# The pinned SHA-256 of the two bundled recognition models, read from a sha256sum listing
# ("<64 hex>  <file name>" a line) and written as a header of constants. Included from the
# build, it reads resources/ocr-models/SHA256SUMS at configure time, configures again whenever
# that file changes and puts the header on vx_ocr's include path. In script mode
# (cmake -DSUMS=<listing> -DOUTPUT=<header> -P ocr_pins.cmake) it writes the header alone.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Sets `out_detection` and `out_recognition` to the digests of text-detection.onnx and
# text-recognition.onnx in the listing; fails with a message naming the file and the fault.
function(vx_read_ocr_pins sums out_detection out_recognition)
  if(NOT EXISTS "${sums}" OR IS_DIRECTORY "${sums}")
    message(FATAL_ERROR "Missing ${sums}: the checksums of the bundled recognition models "
      "(sha256sum format) are needed to build")
  endif()
  file(READ "${sums}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  # Characters that CMake lists treat specially (and sha256sum's escaped names) are no part of
  # a line we take.
  foreach(special ";" "[" "]" "\\")
    string(FIND "${text}" "${special}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${sums}: malformed listing: a \"${special}\" in it "
        "(expected lines \"<64 hex digits>  <file name>\")")
    endif()
  endforeach()
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([0-9a-fA-F]+) [ *](.+)$")
      message(FATAL_ERROR "${sums} line ${number}: malformed line \"${line}\" "
        "(expected \"<64 hex digits>  <file name>\")")
    endif()
    set(digest "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    string(LENGTH "${digest}" length)
    if(NOT length EQUAL 64)
      message(FATAL_ERROR "${sums} line ${number}: the SHA-256 of ${name} has ${length} hex "
        "digits instead of 64")
    endif()
    string(TOLOWER "${digest}" digest)
    if(DEFINED pin_${name} AND NOT pin_${name} STREQUAL digest)
      message(FATAL_ERROR "${sums} line ${number}: a second, different SHA-256 of ${name}")
    endif()
    set(pin_${name} "${digest}")
  endforeach()
  foreach(name text-detection.onnx text-recognition.onnx)
    if(NOT DEFINED pin_${name})
      message(FATAL_ERROR "${sums}: no line for ${name}")
    endif()
  endforeach()
  set(${out_detection} "${pin_text-detection.onnx}" PARENT_SCOPE)
  set(${out_recognition} "${pin_text-recognition.onnx}" PARENT_SCOPE)
endfunction()

# Writes the header (only when its text changes, so that nothing rebuilds needlessly).
function(vx_write_ocr_pins sums header)
  vx_read_ocr_pins("${sums}" detection recognition)
  set(content [[
#pragma once
// Generated from the bundled models' SHA256SUMS when the build is configured.

#include <string_view>

namespace vx_ocr::models::built_in {

// The SHA-256 of the bundled models, which every installed or downloaded copy must have.
inline constexpr std::string_view kDetectionSha256 = "@detection@";
inline constexpr std::string_view kRecognitionSha256 = "@recognition@";

}  // namespace vx_ocr::models::built_in
]])
  file(CONFIGURE OUTPUT "${header}" CONTENT "${content}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  vx_write_ocr_pins("${SUMS}" "${OUTPUT}")
else()
  set(vx_ocr_sums ${PROJECT_SOURCE_DIR}/resources/ocr-models/SHA256SUMS)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vx_ocr_sums})
  set(vx_ocr_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  vx_write_ocr_pins(${vx_ocr_sums} ${vx_ocr_generated}/ocr/models/built_in_pins.hpp)
  target_include_directories(vx_ocr PUBLIC ${vx_ocr_generated})
endif()
