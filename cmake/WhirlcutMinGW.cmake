# A Windows build cross-compiled with MinGW-w64 (see scripts/build-windows.sh).
# Debian's JUCE has no bundled image codecs or zlib: they come from the MinGW
# sysroot (zlib) and from the prefix the script builds (libpng, libjpeg-turbo),
# all static.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

function(whirlcut_link_image_codecs target)
    target_link_libraries(${target} PUBLIC PNG::PNG JPEG::JPEG ZLIB::ZLIB)
endfunction()
