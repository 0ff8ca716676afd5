# velvoraPrism-32: x86 code from the host's multilib g++ or clang, against Debian's i386 libraries only.
# CMakeLists.txt picks this file when configured with -DVP_32BIT=ON.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# SSE maths rather than x87, so both builds compute the same bytes.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Libraries, CMake packages and pkg-config files come from the i386 folders; the x86_64 ones
# are hidden so that a missing i386 package fails the configure instead of linking 64-bit code.
set(CMAKE_FIND_USE_PACKAGE_REGISTRY OFF)
list(APPEND CMAKE_IGNORE_PATH
     /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib64 /lib64
     /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)
set(wxWidgets_CONFIG_EXECUTABLE /usr/lib/i386-linux-gnu/wx/config/gtk3-unicode-3.2 CACHE FILEPATH
    "The i386 wx-config")
