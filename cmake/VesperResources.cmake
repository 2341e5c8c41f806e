# Resources beside the program in the build output folder.
#
# The share card's font is the Simplified Chinese face of Debian's
# fonts-noto-cjk collection, written as a font file of its own at build time
# (python3-fonttools), with its licence text beside it.
find_file(VESPER_CJK_FONT NotoSansCJK-Regular.ttc
  PATHS /usr/share/fonts/opentype/noto /usr/share/fonts/opentype/noto-cjk
  NO_DEFAULT_PATH)
if(NOT VESPER_CJK_FONT)
  message(FATAL_ERROR "NotoSansCJK-Regular.ttc not found: install the package fonts-noto-cjk")
endif()
find_file(VESPER_CJK_COPYRIGHT copyright PATHS /usr/share/doc/fonts-noto-cjk NO_DEFAULT_PATH)
if(NOT VESPER_CJK_COPYRIGHT)
  message(FATAL_ERROR "/usr/share/doc/fonts-noto-cjk/copyright not found: install the package fonts-noto-cjk")
endif()

# Debian's interpreter, which has Debian's python3-fonttools.
find_program(VESPER_PYTHON3 python3 HINTS /usr/bin)
execute_process(COMMAND ${VESPER_PYTHON3} -c "import fontTools"
  RESULT_VARIABLE vesper_fonttools_missing OUTPUT_QUIET ERROR_QUIET)
if(NOT VESPER_PYTHON3 OR vesper_fonttools_missing)
  message(FATAL_ERROR "python3 with fontTools not found: install the package python3-fonttools")
endif()

set(VESPER_FONT_DIR ${CMAKE_BINARY_DIR}/resources/fonts)
set(VESPER_FONT_OUTPUT ${VESPER_FONT_DIR}/NotoSansSC-Regular.ttf)
set(VESPER_FONT_LICENCE ${VESPER_FONT_DIR}/OFL.txt)
set(VESPER_FONT_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/extract_font_face.py)
add_custom_command(
  OUTPUT ${VESPER_FONT_OUTPUT} ${VESPER_FONT_LICENCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VESPER_FONT_DIR}
  COMMAND ${VESPER_PYTHON3} ${VESPER_FONT_SCRIPT} ${VESPER_CJK_FONT} "Noto Sans CJK SC"
          ${VESPER_FONT_OUTPUT} ${VESPER_CJK_COPYRIGHT} SIL-1.1 ${VESPER_FONT_LICENCE}
  DEPENDS ${VESPER_CJK_FONT} ${VESPER_CJK_COPYRIGHT} ${VESPER_FONT_SCRIPT}
  COMMENT "Extracting the share card font (Noto Sans CJK SC)")
add_custom_target(vesper_resources ALL DEPENDS ${VESPER_FONT_OUTPUT} ${VESPER_FONT_LICENCE})

# Whatever links the library runs with its resources in place.
add_dependencies(vesper_lib vesper_resources)
