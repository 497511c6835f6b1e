# Settings fixed at build time. The client secret is a placeholder: release
# builds pass the real one with -DKESTREL_LOGIN_CLIENT_SECRET=...
set(KESTREL_VERSION_TEXT "230203-e24666a" CACHE STRING "Version text shown by --version and sent as User-Agent")
set(KESTREL_LOGIN_HOST "login.tarvex.example" CACHE STRING "Login service host, production profile")
set(KESTREL_LOGIN_HOST_E2E "login.e2e.tarvex.example" CACHE STRING "Login service host, e2e profile")
set(KESTREL_ZONE_SERVICE_HOST "zones.tarvex.example" CACHE STRING "Zone service host, production profile")
set(KESTREL_ZONE_SERVICE_HOST_E2E "zones.e2e.tarvex.example" CACHE STRING "Zone service host, e2e profile")
set(KESTREL_LOGIN_CLIENT_ID "kestrel-cli" CACHE STRING "The tool's client identifier at the login service")
set(KESTREL_LOGIN_CLIENT_SECRET "changeme9" CACHE STRING "The tool's client secret at the login service")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
add_library(kestrel_build_settings INTERFACE)
target_include_directories(kestrel_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
