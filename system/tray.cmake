find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
add_library(vorn_tray STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.h ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrayWidget.h ${CMAKE_CURRENT_LIST_DIR}/TrayWidget.cpp)
target_link_libraries(vorn_tray PUBLIC Qt6::Widgets PRIVATE Qt6::DBus vorn_x11 vorn_session_bus)
