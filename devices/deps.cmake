# The fiscal devices stand on the runtime (its device command exchange) and the layers below it;
# the driver control loads its library at run time.
target_link_libraries(devices PUBLIC runtime ${CMAKE_DL_LIBS})
