# The data sources stand on the application runtime and through it on every layer below.
target_link_libraries(datasources PUBLIC runtime)

# The server program links the server half and what it stands on, none of which may stand on the
# window layer (CONTRIBUTING.md, "Code the server shares"). As in runtime/deps.cmake, a unity
# build batches the files by side, so that no batch the server takes holds a client file. The
# server's side is named by folder, so that a new file of the server half joins it by where it
# lies: the base, the protocol, the filters, the reference-value selector (the editability marks
# ask it), the server half, the server half of the settings and its module record. Everything
# else (the client half, the client setting, the client's module record) is the client's.
set(datasources_server_parts base/ protocol/ filters/ selector/ server/ settings/srv_ settings/setting_
    datasources_module_server.cpp)
get_target_property(datasources_unity datasources UNITY_BUILD)
if(datasources_unity)
  set(server_sources "")
  set(client_sources "")
  foreach(source ${sources})
    file(RELATIVE_PATH name ${KR_ROOT}/datasources ${source})
    set(side client)
    foreach(part ${datasources_server_parts})
      string(FIND "${name}" "${part}" at)
      if(at EQUAL 0)
        set(side server)
      endif()
    endforeach()
    list(APPEND ${side}_sources ${source})
  endforeach()
  foreach(part ${datasources_server_parts})
    file(GLOB part_files ${KR_ROOT}/datasources/${part}*)
    if(NOT part_files)
      message(FATAL_ERROR "datasources/deps.cmake names a server part that does not exist: ${part}")
    endif()
  endforeach()
  set_target_properties(datasources PROPERTIES UNITY_BUILD_MODE GROUP)
  kr_unity_groups(datasources_server ${server_sources})
  kr_unity_groups(datasources_client ${client_sources})
endif()
