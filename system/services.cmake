add_library(vorn_system STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FilePath.h ${CMAKE_CURRENT_LIST_DIR}/Process.h ${CMAKE_CURRENT_LIST_DIR}/Process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecentDocs.h ${CMAKE_CURRENT_LIST_DIR}/RecentDocs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CdDrive.h ${CMAKE_CURRENT_LIST_DIR}/CdDrive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mci.h ${CMAKE_CURRENT_LIST_DIR}/Mci.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Network.h ${CMAKE_CURRENT_LIST_DIR}/Network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Gio.h)
target_link_libraries(vorn_system PUBLIC Qt6::Core vorn_outside PRIVATE PkgConfig::GLIB vorn_module)
add_dependencies(vorn_system vorn_modules)

# GIO, loaded by the first network question or recent document.
vorn_add_module(vorn-gio SOURCES ${CMAKE_CURRENT_LIST_DIR}/GioModule.cpp LIBS Qt6::Core PkgConfig::GIO)

# What runs the metafile decoder program (decoder/) for the picture loader.
add_library(vorn_metafile_client STATIC ${CMAKE_CURRENT_LIST_DIR}/MetafileDecoder.h ${CMAKE_CURRENT_LIST_DIR}/MetafileDecoder.cpp)
target_link_libraries(vorn_metafile_client PUBLIC Qt6::Core PRIVATE vorn_module vorn_decoder_confine)
if(VORN_SANITIZE)
  target_compile_definitions(vorn_metafile_client PRIVATE VORN_SANITIZE)
endif()
# The program cannot read a metafile without it, so building it builds the decoder.
add_dependencies(vorn_metafile_client vorn-metafile-decoder)
