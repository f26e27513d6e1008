add_library(vorn_system STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Process.h ${CMAKE_CURRENT_LIST_DIR}/Process.cpp)
target_link_libraries(vorn_system PUBLIC Qt6::Core)
