# The application runtime stands on the control library (design actions, the message loop of the
# window layer) and through it on every layer below.
target_link_libraries(runtime PUBLIC ui)

# The challenge login's HMAC-SHA256 and random challenge (nettle).
find_package(PkgConfig REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
target_link_libraries(runtime PRIVATE PkgConfig::NETTLE)

# The server program takes from this library only the object files it uses, and none of those may
# stand on the window layer (CONTRIBUTING.md, "Code the server shares"): the client's parts are
# files of their own. A unity batch is one object file, so in a unity build the files are batched
# by side: the files the server program links (listed here, found with the linker's
# --why-extract) only with each other, all other files (the client's) with each other. A file the
# server comes to use joins the list; otherwise the server takes a whole client batch with it and
# the test ServerLinksNoGraphics fails.
set(runtime_server_files
    app_start.cpp base/bases.cpp session/client_plugins.cpp transport/command_table.cpp
    base/common_types.cpp transport/distributed_maker.cpp base/error_snap.cpp
    transport/file_list.cpp session/login_plugin.cpp session/login_throttle.cpp base/om_value.cpp
    omui/attr_path.cpp omui/packed_atom.cpp omui/portable_addr.cpp runtime_module.cpp runtime_start.cpp scenario/sc_var_list.cpp server/server_application.cpp
    server_listener.cpp server/server_script.cpp session/server_session.cpp
    setting/custom_setting.cpp setting/setting_options.cpp transport/sock_transport.cpp
    transport/transport.cpp)
get_target_property(runtime_unity runtime UNITY_BUILD)
if(runtime_unity)
  set(server_sources "")
  set(client_sources "")
  foreach(source ${sources})
    file(RELATIVE_PATH name ${KR_ROOT}/runtime ${source})
    if(name IN_LIST runtime_server_files)
      list(APPEND server_sources ${source})
    else()
      list(APPEND client_sources ${source})
    endif()
  endforeach()
  foreach(name ${runtime_server_files})
    if(NOT EXISTS ${KR_ROOT}/runtime/${name})
      message(FATAL_ERROR "runtime/deps.cmake names a server file that does not exist: ${name}")
    endif()
  endforeach()
  set_target_properties(runtime PROPERTIES UNITY_BUILD_MODE GROUP)
  kr_unity_groups(runtime_server ${server_sources})
  kr_unity_groups(runtime_client ${client_sources})
endif()
