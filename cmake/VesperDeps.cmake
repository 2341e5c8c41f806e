# System libraries, all from Debian's packages.
# spdlog is used header-only, so that sanitizer builds instrument it too.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Freetype REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

add_library(vesper_deps INTERFACE)
target_compile_definitions(vesper_deps INTERFACE
  ASIO_STANDALONE ASIO_NO_DEPRECATED
  SPDLOG_FMT_EXTERNAL)
target_link_libraries(vesper_deps INTERFACE
  Threads::Threads nlohmann_json::nlohmann_json OpenSSL::SSL OpenSSL::Crypto CURL::libcurl
  spdlog::spdlog_header_only fmt::fmt ICU::uc ICU::i18n Freetype::Freetype JPEG::JPEG GIF::GIF
  PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::SOUP PkgConfig::TOMLPP PkgConfig::BROTLI
  PkgConfig::QRENCODE PkgConfig::SPNG PkgConfig::WEBP PkgConfig::LIBNOTIFY PkgConfig::WAYLAND
  PkgConfig::GIO)

# Under clang, asio looks for <experimental/coroutine> only; libstdc++ has
# the standard <coroutine>, which clang 16 supports.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(vesper_deps INTERFACE ASIO_HAS_CO_AWAIT=1)
endif()
