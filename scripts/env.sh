# Shared settings of the build scripts (sourced).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# ccache keys an object also on the compiler's name: scikit-build-core would
# otherwise take Python's (x86_64-linux-gnu-g++ or g++) for the wheel where
# CMake takes c++, and the test build would compile every object of the
# module's build again. Both builds name the same one.
export CC="${CC:-cc}" CXX="${CXX:-c++}"
jobs=$(nproc 2>/dev/null || echo 2)
