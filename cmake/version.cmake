# The program's version, in one place: the CMake project, the running version the update check
# compares, the User-Agent of every request and the Windows version block all come from here.
set(VELLUMAR_VERSION 1.0.5)
# The build number of the Windows version block ("1.0.5+6").
set(VELLUMAR_BUILD_NUMBER 6)
