# The loader threads and the file dialog. The dialog test starts its own
# virtual X server when Xvfb is installed and skips its window part otherwise.
morvex_add_unit_test(loader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp LIBS morvex_loader)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
morvex_add_unit_test(file_dialog_test
  SOURCES ${PROJECT_SOURCE_DIR}/tests/unit/platform/file_dialog_test.cpp
  LIBS morvex_platform PkgConfig::GTK3)
