# Warnings and sanitizer variants shared by every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)

if(KVN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KVN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KVN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KVN_SANITIZE must be empty, address or thread")
endif()

# Coverage feedback for the fuzzers from every library, not only the fuzz targets.
if(KVN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# One function per project library so every module is declared the same way.
# QT turns on Qt's meta-object compiler for the GUI modules.
function(kvn_library name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ${ARG_QT})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()
