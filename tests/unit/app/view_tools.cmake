morvex_add_unit_test(view_tools_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/view_tools_test_pick.cpp
    ${CMAKE_CURRENT_LIST_DIR}/view_tools_test_silhouette.cpp
    ${CMAKE_CURRENT_LIST_DIR}/view_tools_test_resolution.cpp
    ${CMAKE_CURRENT_LIST_DIR}/view_tools_test_capture.cpp
  LIBS morvex_view_tools)
