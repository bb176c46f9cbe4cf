#!/bin/sh
# install_test.sh <build tree> <scratch dir> <consumer sources> <ON|OFF> <libdir> <C compiler>
# Installs the rproc component into a scratch prefix, checks the installed
# files and, with ON, builds and runs a consumer found through the CMake
# package and one built with pkg-config.
set -eu
build=$1 scratch=$2 consumer=$3 consumers=$4 libdir=$5 cc=$6
prefix=$scratch/prefix
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$prefix" --component rproc >/dev/null

for f in include/vesk/rproc.h "$libdir/libvesk_rproc.so" "$libdir/cmake/vesk_rproc/vesk_rproc-config.cmake" \
         "$libdir/cmake/vesk_rproc/vesk_rproc-config-version.cmake" "$libdir/cmake/vesk_rproc/vesk_rproc-targets.cmake" \
         "$libdir/pkgconfig/vesk_rproc.pc"; do
  if [ ! -e "$prefix/$f" ]; then
    echo "missing after install: $f"
    exit 1
  fi
done
[ "$consumers" = ON ] || { echo "installed files present"; exit 0; }

cmake -S "$consumer" -B "$scratch/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-consumer" >/dev/null
"$scratch/cmake-consumer/rproc_consumer"

PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic -o "$scratch/pkg-consumer" "$consumer/main.c" \
  $(pkg-config --cflags --libs vesk_rproc)
LD_LIBRARY_PATH=$prefix/$libdir "$scratch/pkg-consumer"
