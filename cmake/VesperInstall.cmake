# The installed layout:
#   bin/Vesper
#   lib/Vesper/resources/fonts/NotoSansSC-Regular.ttf   (VesperResources.cmake)
#   lib/Vesper/resources/fonts/OFL.txt                  the font's licence
#   lib/Vesper/icons/                                   the bundle icons for installer packages
#   share/applications/com.brindle.zephra-face-converter.desktop
#   share/metainfo/com.brindle.zephra-face-converter.metainfo.xml
#   share/icons/hicolor/<size>/apps/vesper.png, scalable/apps/vesper.svg
# bin and lib stay siblings whatever GNUInstallDirs says: the program finds
# its resources at ../lib/Vesper beside its own folder.

# The folders the rules below install into. Before anything is installed,
# those of them (and their parents) that do not exist yet are noted in
# install_folders.txt, so that the uninstall target removes no folder the
# install did not make.
set(VESPER_INSTALL_FOLDERS bin lib/Vesper/resources/fonts lib/Vesper/icons share/applications share/metainfo)
file(GLOB_RECURSE vesper_hicolor_icons RELATIVE ${PROJECT_SOURCE_DIR}/icons ${PROJECT_SOURCE_DIR}/icons/hicolor/*)
foreach(icon IN LISTS vesper_hicolor_icons)
  cmake_path(GET icon PARENT_PATH folder)
  list(APPEND VESPER_INSTALL_FOLDERS share/icons/${folder})
endforeach()
list(REMOVE_DUPLICATES VESPER_INSTALL_FOLDERS)
set(VESPER_FOLDER_RECORD ${CMAKE_BINARY_DIR}/install_folders.txt)
install(CODE "set(VESPER_INSTALL_FOLDERS \"${VESPER_INSTALL_FOLDERS}\")\nset(VESPER_FOLDER_RECORD \"${VESPER_FOLDER_RECORD}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/VesperInstallFolders.cmake)

install(TARGETS Vesper RUNTIME DESTINATION bin)

install(FILES ${VESPER_FONT_OUTPUT} ${VESPER_FONT_LICENCE} DESTINATION lib/Vesper/resources/fonts)

install(FILES
    ${PROJECT_SOURCE_DIR}/icons/32x32.png
    ${PROJECT_SOURCE_DIR}/icons/128x128.png
    ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png
    ${PROJECT_SOURCE_DIR}/icons/icon.icns
    ${PROJECT_SOURCE_DIR}/icons/icon.ico
  DESTINATION lib/Vesper/icons)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/icons/hicolor DESTINATION share/icons)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.brindle.zephra-face-converter.desktop
  DESTINATION share/applications)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.brindle.zephra-face-converter.metainfo.xml
  DESTINATION share/metainfo)

# `cmake --build build --target uninstall`: removes the files of the last
# `cmake --install` from this build folder (install_manifest.txt), then the
# folders that installs made, once they are empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DVESPER_MANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DVESPER_FOLDER_RECORD=${VESPER_FOLDER_RECORD} -P ${PROJECT_SOURCE_DIR}/cmake/VesperUninstall.cmake
  VERBATIM)
