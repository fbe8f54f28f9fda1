# The data exchange stands on the reports and through them on every layer below.
target_link_libraries(exchange PUBLIC reporting)

# The server program links the exchange's server half and what it stands on, none of which may
# stand on the window layer (CONTRIBUTING.md, "Code the server shares"). As in
# datasources/deps.cmake, a unity build batches the files by side, so that no batch the server
# takes holds a client file. The server's side: the table drivers, the srv_ files of each
# sub-folder (the import's plug-in among them), the export scheme (the record the server half
# reads) and the server's module record. Everything else (the dialogs, the plug-ins' client
# steps, the import's scheme and engine, the client's module record) is the client's.
set(exchange_server_parts tables/ export/srv_ export/export_scheme import/srv_ documents/srv_
    service/srv_ exchange_module_server.cpp)
get_target_property(exchange_unity exchange UNITY_BUILD)
if(exchange_unity)
  set(server_sources "")
  set(client_sources "")
  foreach(source ${sources})
    file(RELATIVE_PATH name ${KR_ROOT}/exchange ${source})
    set(side client)
    foreach(part ${exchange_server_parts})
      string(FIND "${name}" "${part}" at)
      if(at EQUAL 0)
        set(side server)
      endif()
    endforeach()
    list(APPEND ${side}_sources ${source})
  endforeach()
  foreach(part ${exchange_server_parts})
    file(GLOB part_files ${KR_ROOT}/exchange/${part}*)
    if(NOT part_files)
      message(FATAL_ERROR "exchange/deps.cmake names a server part that does not exist: ${part}")
    endif()
  endforeach()
  set_target_properties(exchange PROPERTIES UNITY_BUILD_MODE GROUP)
  kr_unity_groups(exchange_server ${server_sources})
  kr_unity_groups(exchange_client ${client_sources})
endif()
