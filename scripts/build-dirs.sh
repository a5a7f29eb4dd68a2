# Sourced: the build folders of the Debian release this runs on. Debian 12 keeps build/ and
# build-win/; any other release builds in build-deb<N>/ and build-win-deb<N>/, so two releases
# sharing one tree never share a CMake cache.
release=$(. /etc/os-release && echo "${VERSION_ID:-}")
if [ "$release" = 12 ]; then
  build=build build_win=build-win
else
  build=build-deb$release build_win=build-win-deb$release
fi
