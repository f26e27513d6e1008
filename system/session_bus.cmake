find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
add_library(vorn_session_bus STATIC ${CMAKE_CURRENT_LIST_DIR}/SessionBus.h ${CMAKE_CURRENT_LIST_DIR}/SessionBus.cpp)
target_link_libraries(vorn_session_bus PUBLIC Qt6::Core PRIVATE Qt6::DBus)
