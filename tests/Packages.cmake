# The release packages: made from this build (and the Windows build, when this
# tree has one) by scripts/package.sh into dist/ first, then checked by
# package-test.sh (the archives, the Debian package installed and removed) and
# setup-test.sh (the Windows setup program under wine).
if(WHIRLCUT_WINDOWS_BUILD_DIR)
    get_filename_component(win "${WHIRLCUT_WINDOWS_BUILD_DIR}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    set(windows WINDOWS=1 WINDOWS_BUILD_DIR=${win})
else()
    set(windows WINDOWS=0)
endif()

add_test(NAME Packages.Make COMMAND bash scripts/package.sh WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(Packages.Make PROPERTIES FIXTURES_SETUP packages
    ENVIRONMENT "WHIRLCUT_PREBUILT=1;LINUX_BUILD_DIR=${PROJECT_BINARY_DIR};${windows}")

add_test(NAME Packages.ArchivesAndDebianPackage COMMAND bash tests/package-test.sh WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(Packages.ArchivesAndDebianPackage PROPERTIES FIXTURES_REQUIRED packages
    ENVIRONMENT "LINUX_BUILD_DIR=${PROJECT_BINARY_DIR};${windows}")

if(WHIRLCUT_WINDOWS_BUILD_DIR)
    add_test(NAME Packages.WindowsSetupUnderWine COMMAND bash tests/setup-test.sh WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(Packages.WindowsSetupUnderWine PROPERTIES FIXTURES_REQUIRED packages
        ENVIRONMENT "WINDOWS_BUILD_DIR=${win}")
endif()
