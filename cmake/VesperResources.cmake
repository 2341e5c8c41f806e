# Resources beside the program in the build output folder.
#
# The share card's font comes from Debian's fonts-noto-cjk; of the collection
# the renderer uses the first face.
find_file(VESPER_CJK_FONT NotoSansCJK-Regular.ttc
  PATHS /usr/share/fonts/opentype/noto /usr/share/fonts/opentype/noto-cjk
  NO_DEFAULT_PATH)
if(NOT VESPER_CJK_FONT)
  message(FATAL_ERROR "NotoSansCJK-Regular.ttc not found: install the package fonts-noto-cjk")
endif()

set(VESPER_FONT_OUTPUT ${CMAKE_BINARY_DIR}/resources/fonts/NotoSansSC-Regular.ttf)
add_custom_command(
  OUTPUT ${VESPER_FONT_OUTPUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources/fonts
  COMMAND ${CMAKE_COMMAND} -E copy ${VESPER_CJK_FONT} ${VESPER_FONT_OUTPUT}
  DEPENDS ${VESPER_CJK_FONT}
  COMMENT "Copying the share card font")
add_custom_target(vesper_resources ALL DEPENDS ${VESPER_FONT_OUTPUT})

install(FILES ${VESPER_CJK_FONT}
  DESTINATION lib/Vesper/resources/fonts
  RENAME NotoSansSC-Regular.ttf)

# Whatever links the library runs with its resources in place.
add_dependencies(vesper_lib vesper_resources)
