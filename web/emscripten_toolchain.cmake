# The toolchain of the page's build: emscripten as the system installs it,
# with the module path its JavaScript optimiser needs. Debian keeps node's
# modules (acorn among them) in /usr/share/nodejs, where a node that did not
# come from Debian does not look; every compile and link is told so.
#
#   cmake -S . -B build/web-build -DCMAKE_TOOLCHAIN_FILE=web/emscripten_toolchain.cmake
set(VAQAPP_NODE_PATH "/usr/share/nodejs" CACHE PATH "Where node finds the modules emscripten needs")
set(ENV{NODE_PATH} "${VAQAPP_NODE_PATH}")
set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env "NODE_PATH=${VAQAPP_NODE_PATH}")
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E env "NODE_PATH=${VAQAPP_NODE_PATH}")

find_program(VAQAPP_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND "${VAQAPP_EM_CONFIG}" EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE VAQAPP_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include("${VAQAPP_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
