add_library(vorn_tray STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.h ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.cpp)
target_link_libraries(vorn_tray PUBLIC Qt6::Widgets PRIVATE PkgConfig::XCB)
