# Embeds the served files (loader page, brand images) and plain resources
# (the window icon, the page scripts) into the program as generated C++
# sources. Sets NORVEL_EMBEDDED_SOURCES.

set(NORVEL_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)

# The page carries the web application's host; it is written in here.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/dist/index.html
               ${NORVEL_GENERATED_DIR}/dist/index.html @ONLY)

# Served under the local app origin, in table order: key, how it is stored, file.
set(NORVEL_EMBEDDED_SERVED
  /marka/norvel-simge-256.webp       stored ${CMAKE_CURRENT_SOURCE_DIR}/dist/marka/norvel-simge-256.webp
  /index.html                        page   ${NORVEL_GENERATED_DIR}/dist/index.html
  /marka/norvel-yazi-koyu-zemin.webp stored ${CMAKE_CURRENT_SOURCE_DIR}/dist/marka/norvel-yazi-koyu-zemin.webp)

# The names shared by the page scripts and the program, written only here:
# the local app origin, the page-API global, the command bridge's scheme and
# the header of the page API's call key.
# The C++ constants are generated from them.
set(NORVEL_LOCAL_APP_SCHEME app)
set(NORVEL_LOCAL_APP_HOST localhost)
set(NORVEL_PAGE_API_GLOBAL __desktop__)
set(NORVEL_BRIDGE_SCHEME norvel-command)
set(NORVEL_CALL_KEY_HEADER X-Norvel-Call)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/build_names.h.in
               ${NORVEL_GENERATED_DIR}/build_names.h @ONLY)

# The injected page scripts test for the web application's host and the
# local app origin, and call the page-API global.
foreach(_script offline_banner title_bar)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/scripts/${_script}.js
                 ${NORVEL_GENERATED_DIR}/scripts/${_script}.js @ONLY)
endforeach()

# The page-API scripts, in the order they run: each body goes into a
# strict-mode function of its own that names the global and the bridge.
set(NORVEL_PAGE_API_SCRIPTS core autostart notification opener updater)
foreach(_script ${NORVEL_PAGE_API_SCRIPTS})
  set(_body_file ${CMAKE_CURRENT_SOURCE_DIR}/scripts/page_api/${_script}.js)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_body_file})
  file(READ ${_body_file} NORVEL_PAGE_API_BODY)
  string(CONFIGURE "${NORVEL_PAGE_API_BODY}" NORVEL_PAGE_API_BODY @ONLY)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/scripts/page_api/wrap.js.in
                 ${NORVEL_GENERATED_DIR}/scripts/page_api/${_script}.js @ONLY)
endforeach()

# Kept as they are: function name, file (relative to the source tree, or absolute).
set(NORVEL_EMBEDDED_PLAIN
  window_icon_ico icons/icon.ico
  offline_banner_js ${NORVEL_GENERATED_DIR}/scripts/offline_banner.js
  title_bar_js ${NORVEL_GENERATED_DIR}/scripts/title_bar.js)
foreach(_script ${NORVEL_PAGE_API_SCRIPTS})
  list(APPEND NORVEL_EMBEDDED_PLAIN
    page_api_${_script}_js ${NORVEL_GENERATED_DIR}/scripts/page_api/${_script}.js)
endforeach()

add_executable(norvel_embed_files tools/embed_files.cpp)
target_link_libraries(norvel_embed_files PRIVATE PkgConfig::BROTLI)

set(_embed_args)
set(_embed_inputs)
list(LENGTH NORVEL_EMBEDDED_SERVED _embed_count)
math(EXPR _embed_last "${_embed_count} - 1")
foreach(_i RANGE 0 ${_embed_last} 3)
  math(EXPR _j "${_i} + 1")
  math(EXPR _k "${_i} + 2")
  list(GET NORVEL_EMBEDDED_SERVED ${_i} _key)
  list(GET NORVEL_EMBEDDED_SERVED ${_j} _how)
  list(GET NORVEL_EMBEDDED_SERVED ${_k} _file)
  list(APPEND _embed_args --${_how} ${_key} ${_file})
  list(APPEND _embed_inputs ${_file})
endforeach()

list(LENGTH NORVEL_EMBEDDED_PLAIN _embed_count)
math(EXPR _embed_last "${_embed_count} - 1")
foreach(_i RANGE 0 ${_embed_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET NORVEL_EMBEDDED_PLAIN ${_i} _name)
  list(GET NORVEL_EMBEDDED_PLAIN ${_j} _file)
  if(NOT IS_ABSOLUTE ${_file})
    set(_file ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
  endif()
  file(RELATIVE_PATH _shown ${CMAKE_CURRENT_SOURCE_DIR} ${_file})
  list(APPEND _embed_args --raw ${_name} ${_file} ${_shown})
  list(APPEND _embed_inputs ${_file})
endforeach()

add_custom_command(
  OUTPUT ${NORVEL_GENERATED_DIR}/embedded_files.h ${NORVEL_GENERATED_DIR}/embedded_files.cpp
  COMMAND norvel_embed_files ${NORVEL_GENERATED_DIR}/embedded_files.h
          ${NORVEL_GENERATED_DIR}/embedded_files.cpp ${_embed_args}
  DEPENDS norvel_embed_files ${_embed_inputs}
  COMMENT "Embedding the loader page, brand images, icon and page scripts"
  VERBATIM)

set(NORVEL_EMBEDDED_SOURCES
  ${NORVEL_GENERATED_DIR}/embedded_files.cpp
  ${NORVEL_GENERATED_DIR}/embedded_files.h)
