# The installed layout:
#   bin/Vesper
#   lib/Vesper/resources/fonts/NotoSansSC-Regular.ttf   (VesperResources.cmake)
#   lib/Vesper/resources/fonts/OFL.txt                  the font's licence
#   lib/Vesper/icons/                                   the bundle icons for installer packages
#   share/applications/com.brindle.zephra-face-converter.desktop
#   share/icons/hicolor/<size>/apps/vesper.png, scalable/apps/vesper.svg
# bin and lib stay siblings whatever GNUInstallDirs says: the program finds
# its resources at ../lib/Vesper beside its own folder.
install(TARGETS Vesper RUNTIME DESTINATION bin)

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
