# korvinel_embed_assets(TARGET name DIR folder SYMBOL [namespace::]function)
#
# Makes a static library `name` holding every file under `folder` as an AssetTable returned by
# `const korvinel::AssetTable& function()`. The table is generated again whenever a file under
# the folder changes, is added or is removed.
#
# The generator always runs on the build machine. In a native build it is an ordinary target;
# when cross compiling it is compiled at configure time with the build machine's own compiler,
# because a program made by the cross compiler could not run here.

set(KORVINEL_EMBED_ASSETS_SOURCE ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVINEL_BROTLIENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
  add_executable(embed_assets ${KORVINEL_EMBED_ASSETS_SOURCE})
  target_compile_options(embed_assets PRIVATE ${KORVINEL_WARNINGS})
  target_link_libraries(embed_assets PRIVATE PkgConfig::KORVINEL_BROTLIENC)
  set_property(GLOBAL PROPERTY KORVINEL_EMBED_ASSETS_COMMAND $<TARGET_FILE:embed_assets>)
  set_property(GLOBAL PROPERTY KORVINEL_EMBED_ASSETS_DEPENDS embed_assets)
else()
  find_program(KORVINEL_BUILD_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  find_program(KORVINEL_BUILD_PKG_CONFIG NAMES pkg-config REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(tool ${CMAKE_BINARY_DIR}/build-tools/embed_assets)
  # A toolchain may point pkg-config at the target's libraries; the generator needs the
  # build machine's.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH
            --unset=PKG_CONFIG_SYSROOT_DIR ${KORVINEL_BUILD_PKG_CONFIG} --cflags --libs libbrotlienc
    OUTPUT_VARIABLE brotlienc_flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_VARIABLE message)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "embed_assets needs the build machine's libbrotlienc "
                        "(apt-get install libbrotli-dev): ${message}")
  endif()
  separate_arguments(brotlienc_flags UNIX_COMMAND "${brotlienc_flags}")
  if(NOT EXISTS ${tool} OR ${KORVINEL_EMBED_ASSETS_SOURCE} IS_NEWER_THAN ${tool})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/build-tools)
    message(STATUS "Building embed_assets for the build machine")
    execute_process(
      COMMAND ${KORVINEL_BUILD_CXX} -std=c++20 -O2 ${KORVINEL_EMBED_ASSETS_SOURCE} -o ${tool}
              ${brotlienc_flags}
      RESULT_VARIABLE status ERROR_VARIABLE message)
    if(NOT status EQUAL 0)
      file(REMOVE ${tool})
      message(FATAL_ERROR "building embed_assets with ${KORVINEL_BUILD_CXX} failed:\n${message}")
    endif()
  endif()
  # Editing the generator configures again, which rebuilds it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORVINEL_EMBED_ASSETS_SOURCE})
  set_property(GLOBAL PROPERTY KORVINEL_EMBED_ASSETS_COMMAND ${tool})
  set_property(GLOBAL PROPERTY KORVINEL_EMBED_ASSETS_DEPENDS ${tool})
endif()

function(korvinel_embed_assets)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;DIR;SYMBOL" "")
  if(NOT arg_TARGET OR NOT arg_DIR OR NOT arg_SYMBOL)
    message(FATAL_ERROR "korvinel_embed_assets needs TARGET, DIR and SYMBOL")
  endif()
  get_property(command GLOBAL PROPERTY KORVINEL_EMBED_ASSETS_COMMAND)
  get_property(depends GLOBAL PROPERTY KORVINEL_EMBED_ASSETS_DEPENDS)
  get_filename_component(dir ${arg_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY ${dir})
    message(FATAL_ERROR "korvinel_embed_assets: ${dir} is not a folder")
  endif()
  # CONFIGURE_DEPENDS notices added and removed files; DEPENDS notices edited ones.
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}.stamp)
  # The stamp is always touched while the source is only rewritten when it changes, so an
  # unchanged table recompiles nothing and the generator does not run again.
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${out}
    COMMAND ${command} --dir ${dir} --out ${out} --symbol ${arg_SYMBOL}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${depends} ${files}
    COMMENT "Embedding ${dir} as ${arg_SYMBOL}()"
    VERBATIM)
  add_library(${arg_TARGET} STATIC ${out} ${stamp})
  # The table's lookup lives in the core.
  target_link_libraries(${arg_TARGET} PUBLIC korvinel_core)
  target_compile_options(${arg_TARGET} PRIVATE ${KORVINEL_WARNINGS})
endfunction()
