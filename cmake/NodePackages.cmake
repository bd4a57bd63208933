# The npm packages of web/package.json (three and esbuild for the viewer page's bundle,
# gltf-validator and puppeteer-core for the tests), installed from its lock file with
# `npm ci` into the build folder. Their install scripts are not run (--ignore-scripts):
# none of these packages needs one to work, and none runs code that was downloaded.
#
# Sets VLX_NODE_PACKAGES (TRUE when Node.js and npm were found), VLX_NODE (the node
# program) and VLX_NODE_MODULES (the node_modules folder), and the target
# vlx_node_packages that installs them; a machine without Node.js or npm builds the rest
# and says what is missing.
# VLX_WITH_NODE=OFF builds without them, and so downloads nothing (the Python wheel's build).
option(VLX_WITH_NODE "Use Node.js and npm when found: the viewer page and the glTF checks" ON)
find_program(VLX_NODE NAMES node nodejs)
find_program(VLX_NPM NAMES npm)
set(VLX_NODE_PACKAGES FALSE)
if(NOT VLX_WITH_NODE)
  message(STATUS "Viewer and glTF checks: off (VLX_WITH_NODE)")
elseif(VLX_NODE AND VLX_NPM)
  execute_process(COMMAND ${VLX_NODE} --version OUTPUT_VARIABLE vlx_node_version OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE vlx_node_result)
  if(vlx_node_result EQUAL 0 AND vlx_node_version MATCHES "^v([0-9]+)")
    if(CMAKE_MATCH_1 GREATER_EQUAL 18)
      set(VLX_NODE_PACKAGES TRUE)
    else()
      message(STATUS "Viewer and glTF checks: unavailable (Node.js ${vlx_node_version} is older than 18)")
    endif()
  endif()
elseif(NOT VLX_NODE)
  message(STATUS "Viewer and glTF checks: unavailable (no Node.js: install nodejs)")
else()
  message(STATUS "Viewer and glTF checks: unavailable (no npm: install npm)")
endif()

if(VLX_NODE_PACKAGES)
  set(vlx_web_dir ${CMAKE_BINARY_DIR}/web)
  set(VLX_NODE_MODULES ${vlx_web_dir}/node_modules)
  set(vlx_web_stamp ${VLX_NODE_MODULES}/.package-lock.json)
  add_custom_command(
    OUTPUT ${vlx_web_stamp}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/package.json ${PROJECT_SOURCE_DIR}/web/package-lock.json
            ${vlx_web_dir}
    COMMAND ${VLX_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${vlx_web_dir}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/package.json ${PROJECT_SOURCE_DIR}/web/package-lock.json
    COMMENT "Installing the npm packages of web/package-lock.json"
    VERBATIM)
  file(MAKE_DIRECTORY ${vlx_web_dir})
  add_custom_target(vlx_node_packages ALL DEPENDS ${vlx_web_stamp})
  message(STATUS "Viewer and glTF checks: Node.js ${vlx_node_version}")
endif()
