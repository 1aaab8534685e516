# The libraries of the Windows build: OpenSSL and SQLite from VESK_WIN_PREFIX (built for mingw by
# scripts/deps-windows); Boost, nlohmann/json and fmt as headers taken from the build machine's
# Debian packages, through a folder that holds only them (the rest of /usr/include is Linux's).
# Everything is linked statically, so vesk.exe needs no DLLs beside it.
set(VESK_HOST_INCLUDE /usr/include CACHE PATH "Where the header-only libraries are")
set(host_headers ${CMAKE_BINARY_DIR}/host-include)
foreach(dir boost nlohmann fmt)
  if(NOT EXISTS ${host_headers}/${dir})
    file(MAKE_DIRECTORY ${host_headers})
    file(CREATE_LINK ${VESK_HOST_INCLUDE}/${dir} ${host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(vesk_host_headers INTERFACE)
target_include_directories(vesk_host_headers SYSTEM INTERFACE ${host_headers})
add_library(Boost::headers ALIAS vesk_host_headers)
add_library(nlohmann_json::nlohmann_json ALIAS vesk_host_headers)
add_library(vesk_fmt INTERFACE)
target_link_libraries(vesk_fmt INTERFACE vesk_host_headers)
target_compile_definitions(vesk_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS vesk_fmt)

set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR ${VESK_WIN_PREFIX})
find_package(OpenSSL REQUIRED)

add_library(vesk_sqlite3 STATIC IMPORTED)
set_target_properties(vesk_sqlite3 PROPERTIES
  IMPORTED_LOCATION ${VESK_WIN_PREFIX}/lib/libsqlite3.a
  INTERFACE_INCLUDE_DIRECTORIES ${VESK_WIN_PREFIX}/include)

# Windows 10 and later; sockets, the shell, and what OpenSSL's static library calls.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
set(VESK_SYSTEM_LIBS ws2_32 mswsock crypt32 bcrypt shell32 user32 advapi32)
add_link_options(-static -static-libgcc -static-libstdc++)
# Large objects (Asio and Beast in one unity file) pass COFF's section limit without it.
add_compile_options(-Wa,-mbig-obj)
