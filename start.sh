#!/usr/bin/env bash
# The first start on a Debian machine: installs the packages the build needs (the list that
# .ci/run installs too), builds the programs, makes a data folder and starts the program in it.
#
#   ./start.sh          build/run: korvalenta in local mode, its login dialog in a window
#   ./start.sh server   build/server: korvalenta-server, headless, listening on NetworkPort
#   ./start.sh remote   build/remote: a second korvalenta of its own name that logs in to the
#                       server of build/server over TCP
#
# build/run and build/server are made from app/default: its configuration, and a store given
# the standard metadata and the built-in users by one designer data start ("korvalenta
# --data-start"). build/remote is made from app/remote and gets the server's "MetaClient.xml".
# A folder is made once: a later run keeps its configuration and its store.
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: $0 [server|remote]"
mode=${1:-local}
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
case "$mode" in
  local) folder=build/run program=korvalenta ;;
  server) folder=build/server program=korvalenta-server ;;
  remote) folder=build/remote program=korvalenta ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

.ci/install-packages

# The programs and the helpers they load or start from their own folder (build/bin).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja
cmake --build build --target "$program" krlog krsym krpadeg zorovidi cpmoriondrv

# make_folder FOLDER DEFAULTS: the folder with the configuration of DEFAULTS, unless it has one.
make_folder() {
  mkdir -p "$1"
  [ -f "$1/config.ini" ] || cp "$2/config.ini" "$1/config.ini"
}

# data_start FOLDER: the designer's data start, until it has once succeeded there (it keeps a
# store that has the metadata and users already, and refuses while the folder's program runs).
data_start() {
  [ -f "$1/.data-started" ] && return
  (cd "$1" && ../bin/korvalenta --data-start)
  touch "$1/.data-started"
}

case "$mode" in
  local | server)
    make_folder "$folder" app/default
    data_start "$folder"
    ;;
  remote)
    make_folder "$folder" app/remote
    # Until the file updater fetches it, the client takes the server's metadata from the
    # server's update folder, where the server writes it at each start.
    server_meta=build/server/Client/Update/meta/MetaClient.xml
    if [ ! -f "$server_meta" ]; then
      echo "start.sh: $server_meta is missing: start the server first (./start.sh server)" >&2
      exit 1
    fi
    mkdir -p "$folder/meta"
    cp "$server_meta" "$folder/meta/MetaClient.xml"
    ;;
esac

cd "$folder"
exec "../bin/$program"
