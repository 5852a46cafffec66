# Every library comes from Debian's packages (scripts/install-deps installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(URIPARSER REQUIRED IMPORTED_TARGET liburiparser)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo pangocairo)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)

add_library(cr_deps INTERFACE)
target_link_libraries(cr_deps INTERFACE
  PkgConfig::ICU PkgConfig::PLIST PkgConfig::URIPARSER PkgConfig::CAIRO PkgConfig::PNG PkgConfig::JPEG
  PkgConfig::LZ4 PkgConfig::LZMA PkgConfig::ZLIB PkgConfig::SQLITE
  OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json)

if(CR_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(CR_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  find_package(spdlog REQUIRED)
endif()
