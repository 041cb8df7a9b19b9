# Builds the four faces of the default family into vx_core. The generated assembly file
# pulls each face in with .incbin; it is rewritten only when its text changes, and its object
# depends on the font files, so the faces are rebuilt only when a font file changes.
enable_language(ASM)

set(VX_INTER_DIR /usr/share/fonts/opentype/inter CACHE PATH "Folder of the Inter OpenType faces")
set(vx_font_faces Regular Bold Italic BoldItalic)
set(vx_font_asm "")
set(vx_font_files "")
foreach(face ${vx_font_faces})
  set(file ${VX_INTER_DIR}/Inter-${face}.otf)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Missing ${file}: install the fonts-inter package")
  endif()
  list(APPEND vx_font_files ${file})
  string(TOLOWER ${face} lower)
  string(APPEND vx_font_asm
    "  .section .rodata.vx_font_inter_${lower},\"a\",@progbits\n"
    "  .balign 16\n"
    "  .global vx_font_inter_${lower}\n"
    "  .hidden vx_font_inter_${lower}\n"
    "vx_font_inter_${lower}:\n"
    "  .incbin \"${file}\"\n"
    "  .global vx_font_inter_${lower}_end\n"
    "  .hidden vx_font_inter_${lower}_end\n"
    "vx_font_inter_${lower}_end:\n")
endforeach()
string(APPEND vx_font_asm "  .section .note.GNU-stack,\"\",@progbits\n")

set(vx_font_source ${CMAKE_CURRENT_BINARY_DIR}/embedded_fonts.S)
file(CONFIGURE OUTPUT ${vx_font_source} CONTENT "${vx_font_asm}")
set_source_files_properties(${vx_font_source} PROPERTIES OBJECT_DEPENDS "${vx_font_files}")
target_sources(vx_core PRIVATE ${vx_font_source})

# The SVG renderer lays out text through Pango; its fonts are given to it per render.
pkg_check_modules(PANGO_FT REQUIRED IMPORTED_TARGET pangocairo pangoft2)
target_link_libraries(vx_core PUBLIC PkgConfig::PANGO_FT)
