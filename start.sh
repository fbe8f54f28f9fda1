#!/usr/bin/env bash
# The first start on a Debian machine: installs the packages the build needs (the list that
# .ci/run installs too), builds the programs, makes a data folder and starts the program in it.
#
#   ./start.sh          build/run: korvalenta in local mode, its login dialog in a window
#   ./start.sh server   build/server: korvalenta-server, headless, listening on NetworkPort
#   ./start.sh remote   build/remote: a second korvalenta of its own name that logs in to the
#                       server of build/server over TCP
#   ./start.sh --help   what the modes do
#
# Environment:
#   KR_BUILD_DIR=<folder>   use the programs of an existing build, <folder>/bin, as they are:
#                           nothing is installed or built (CI runs start.sh in a fresh clone
#                           against its own build this way). The data folders are still made
#                           here, in build/run, build/server and build/remote.
#
# build/run and build/server are made from app/default: its configuration, and a store given
# the standard metadata and the built-in users by one designer data start ("korvalenta
# --data-start"). The server's data start ("--data-start --server") gives "admin" and "user"
# random passwords, printed once and kept in build/server/server-passwords.txt (mode 0600): the
# server refuses the built-in passwords to its clients. build/remote is made from app/remote and
# gets the server's "MetaClient.xml" and its forms; when the server has not written the metadata
# yet, "remote" waits for it (start the server in another terminal). A folder is made once: a later run keeps its configuration and its store, and runs
# the data start again only when the store is gone.
set -euo pipefail

usage="usage: $0 [server|remote|--help]"
help="$usage

Builds the programs (the first time), makes a data folder and starts a program in it:
  (none)   build/run: korvalenta in local mode, its login dialog in a window
  server   build/server: korvalenta-server, headless, listening on the port of
           app/default/config.ini (NetworkPort); the first passwords of \"admin\" and
           \"user\" are printed once and kept in build/server/server-passwords.txt
  remote   build/remote: a second korvalenta that logs in to the server of
           build/server over TCP (start the server first, in another terminal)
Each folder's program writes its log there (korvalenta.log; the server's:
korvalenta-server.log). Ctrl+C in the terminal ends it: the client at once (what
it stored stays, edits not yet stored are dropped), the server after closing its
connections. A second start of a running mode brings its window forward.

Environment: KR_BUILD_DIR=<folder> runs the programs of <folder>/bin as they are
(nothing installed or built); CMAKE_BUILD_PARALLEL_LEVEL=<n> builds with n jobs."
mode=${1:-local}
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
case "$mode" in
  -h|--help) echo "$help"; exit 0 ;;
esac
case "$mode" in
  local) folder=build/run program=korvalenta ;;
  server) folder=build/server program=korvalenta-server ;;
  remote) folder=build/remote program=korvalenta ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

# The build folder given is taken relative to where start.sh was called from.
if [ -n "${KR_BUILD_DIR:-}" ]; then
  if [ ! -d "$KR_BUILD_DIR/bin" ]; then
    echo "start.sh: KR_BUILD_DIR=$KR_BUILD_DIR has no bin/ folder" >&2
    exit 1
  fi
  bin=$(cd "$KR_BUILD_DIR/bin" && pwd)
fi
cd "$(dirname "$0")"

# Every mode runs korvalenta (the data start or the client); the server mode runs
# korvalenta-server as well. The helpers are loaded or started from the programs' folder.
programs=(korvalenta)
[ "$mode" = server ] && programs+=(korvalenta-server)
if [ -n "${KR_BUILD_DIR:-}" ]; then
  for p in "${programs[@]}"; do
    if [ ! -x "$bin/$p" ]; then
      echo "start.sh: $bin/$p is missing: build it in $KR_BUILD_DIR first" >&2
      exit 1
    fi
  done
else
  .ci/install-packages
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  mkdir -p build
  # Ninja runs one job a core unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise (cmake --build
  # reads it).
  jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
  # Two start.sh at once (the server and the remote client) take turns on the one build folder.
  (
    flock 9
    if [ ! -x build/bin/korvalenta ]; then
      # About 50 minutes of one core's compile work without the compiler cache (the processor
      # time of a quarter of this build, taken on a busy machine and scaled up), spread over
      # the jobs.
      minutes=$(( (50 + jobs - 1) / jobs ))
      echo "start.sh: first build: about $minutes minutes on this machine's $(nproc) cores" \
        "($jobs jobs; CMAKE_BUILD_PARALLEL_LEVEL sets them; the compiler cache makes later" \
        "builds faster)"
    fi
    [ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja
    cmake --build build --target "${programs[@]}" krlog krsym krpadeg zorovidi cpmoriondrv \
      listavo krfrdrv krdevserver
  ) 9>build/.start.lock
  bin=$PWD/build/bin
fi

# make_folder FOLDER DEFAULTS: the folder with the configuration of DEFAULTS, unless it has one,
# and the report viewer linked in as "listavo.exe".
# Each folder gets an application name of its own (the mode and a checksum of the folder's full
# path): a program refuses to start, and the data start to touch its folder, while a program of
# the same name runs, so that the modes and the folders of other checkouts run side by side.
make_folder() {
  mkdir -p "$1"
  # The report viewer is looked for in the base folder by this name.
  ln -sfn "$bin/listavo" "$1/listavo.exe"
  [ -f "$1/config.ini" ] && return
  local name
  name="korvalenta-$mode-$(cd "$1" && pwd | cksum | cut -d' ' -f1)"
  sed "s/^appname=.*/appname=$name/" "$2/config.ini" > "$1/config.ini"
}

# data_start FOLDER [OPTION...]: the designer's data start with the options, unless it has
# succeeded there before and the store it made is still there (the data start keeps a store that
# has the metadata and users already, and refuses while the folder's program runs).
data_start() {
  local folder=$1
  shift
  [ -f "$folder/.data-started" ] && [ -d "$folder/krs/WorkArea" ] && return
  rm -f "$folder/.data-started"
  (cd "$folder" && "$bin/korvalenta" --data-start "$@")
  touch "$folder/.data-started"
}

case "$mode" in
  local)
    make_folder "$folder" app/default
    data_start "$folder"
    ;;
  server)
    make_folder "$folder" app/default
    data_start "$folder" --server
    ;;
  remote)
    make_folder "$folder" app/remote
    # Until the file updater fetches it, the client takes the server's metadata from the
    # server's update folder, where the server writes it at each start.
    server_meta=build/server/Client/Update/meta/MetaClient.xml
    if [ ! -f "$server_meta" ]; then
      echo "start.sh: waiting for the server's $server_meta: start the server (./start.sh server)" \
        "in another terminal" >&2
      for ((waited = 0; waited < 1800; waited += 2)); do
        [ -f "$server_meta" ] && break
        sleep 2
      done
      if [ ! -f "$server_meta" ]; then
        echo "start.sh: $server_meta is still missing after 30 minutes: start the server first" \
          "(./start.sh server)" >&2
        exit 1
      fi
    fi
    mkdir -p "$folder/meta"
    cp "$server_meta" "$folder/meta/MetaClient.xml"
    # The server's forms likewise (its data start made the example's): the form stores and their
    # configuration folders, as the server's folder has them.
    for forms in Scenario.stg ScenarioDesigner.stg Forms FormsDesigner; do
      if [ -e "build/server/$forms" ]; then
        rm -rf "${folder:?}/$forms"
        cp -R "build/server/$forms" "$folder/$forms"
      fi
    done
    ;;
esac

cd "$folder"
exec "$bin/$program"
