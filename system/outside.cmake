add_library(vorn_outside STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Outside.cpp ${CMAKE_CURRENT_LIST_DIR}/Outside.h
  ${CMAKE_CURRENT_LIST_DIR}/ErrorText.cpp ${CMAKE_CURRENT_LIST_DIR}/ErrorText.h)
target_link_libraries(vorn_outside PUBLIC Qt6::Core)
